/*
 * Runs detector calibration as two separate sessions, one that builds templates from pushed frames
 * and one that holds the state for applying them. A Prepare call stores the panel, size and
 * configuration data in the active Side and derives a cache and an optional output buffer from
 * them; the shared changed_ flag tells the later steps whether to rebuild. During generation a
 * frame goes to the generator first and then through finishing, which clips, fills and averages
 * it. A failed setup step or an End call empties the Side. The free functions convert frame data
 * and error codes and compose paths without a session.
 */
#include "portable/PortableCalibration.h"

#include <cstring>
#include <exception>
#include <limits>
#include <new>

#include "portable/ConciseGeneration.h"
#include "portable/DefectGeneration.h"
#include "portable/GainGeneration.h"
#include "portable/SequenceGeneration.h"

namespace fpd::portable {

// Starts from default settings and lets each key that is found override its field, so the return
// values of the getters can be ignored. Besides filling s it changes mode: the margins are
// replaced when the full-field switch is on, and the key area is passed through the mode's own
// adjustment.
void ReadImageFinishingSettings(ImageFinishingSettings &s, const ParamSetting &params, ImageSizeMode &mode) {
    s = ImageFinishingSettings();
    const std::string none;
    params.GetBool(s.imageMeanEnabled, "Cfg_EnableCalcAvgValueOfImage", "else", none);
    params.GetBool(s.fullFieldEnabled, "Cfg_EnableFullField", "else", none);
    params.GetBool(s.dummyFillEnabled, "Cfg_EnableFillDummy", "else", none);
    if (s.fullFieldEnabled) {
        ImageRectArea dummy, statistic;
        mode.GetDummyArea(dummy);
        mode.GetDefectStatisticArea(statistic);
        // The margin already in the mode is the default here: it is preloaded into v and survives
        // when the key is missing. The signed copy is needed because GetInt takes an int32_t
        // reference.
        auto read = [&](uint32_t &value, const char *key) {
            int32_t v = static_cast<int32_t>(value);
            params.GetInt(v, key, "non-full-field", none);
            value = static_cast<uint32_t>(v);
        };
        read(dummy.left, "Cfg_NFFDummyLeft");
        read(dummy.top, "Cfg_NFFDummyTop");
        read(dummy.right, "Cfg_NFFDummyRight");
        read(dummy.bottom, "Cfg_NFFDummyBottom");
        read(statistic.left, "Cfg_NFFInfoDummyLeft");
        read(statistic.top, "Cfg_NFFInfoDummyTop");
        read(statistic.right, "Cfg_NFFInfoDummyRight");
        read(statistic.bottom, "Cfg_NFFInfoDummyBottom");
        mode.SetMargins(dummy, statistic);
    }
    params.GetInt(s.keyAreaBeginX, "Cfg_DefKeyAreaBeginX", "else", none);
    params.GetInt(s.keyAreaBeginY, "Cfg_DefKeyAreaBeginY", "else", none);
    params.GetInt(s.keyAreaEndX, "Cfg_DefKeyAreaEndX", "else", none);
    params.GetInt(s.keyAreaEndY, "Cfg_DefKeyAreaEndY", "else", none);
    uint32_t l = static_cast<uint32_t>(s.keyAreaBeginX), t = static_cast<uint32_t>(s.keyAreaBeginY);
    uint32_t r = static_cast<uint32_t>(s.keyAreaEndX), b = static_cast<uint32_t>(s.keyAreaEndY);
    // Runs after SetMargins, so the mode already carries the configured margins when it adjusts
    // the key area.
    mode.AdjustKeyArea(l, t, r, b);
    s.keyAreaBeginX = static_cast<int32_t>(l);
    s.keyAreaBeginY = static_cast<int32_t>(t);
    s.keyAreaEndX = static_cast<int32_t>(r);
    s.keyAreaEndY = static_cast<int32_t>(b);
    params.GetBool(s.lowClippingEnabled, "Cfg_EnableLowClipping", "clipping", none);
    params.GetInt(s.lowClippingValue, "Cfg_LowClippingValue", "clipping", none);
    params.GetBool(s.chamferFillEnabled, "Cfg_EnableFillChamfering", "else", none);
    params.GetInt(s.chamferLength, "Cfg_ChamferingLength", "else", none);
    params.GetBool(s.finalImageMeanOnly, "Cfg_EnableFinalImageAvg", "else", none);
}

int32_t ApplyingRequest::First() const {
    int32_t v;
    // Copying the bytes avoids the alignment and aliasing trouble of reading an int through a cast
    // pointer.
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

namespace {

bool sameFpdParams(const FpdParams &a, const FpdParams &b) {
    // Flags and ints are compared as raw bytes, the wide and narrow arrays element by element with
    // their own operator.
    if (std::memcmp(a.flags, b.flags, sizeof a.flags) != 0 || std::memcmp(a.ints, b.ints, sizeof a.ints) != 0)
        return false;
    for (int i = 0; i < 64; ++i)
        if (a.wide[i] != b.wide[i] || a.narrow[i] != b.narrow[i]) return false;
    return true;
}

// The path rule of a template type bit, or none.
std::unique_ptr<TemplatePath> pathRule(int32_t type) {
    // The whole value is matched, not its single bits, so a combination such as 2 + 4 = 6 finds no
    // rule and yields null.
    switch (type) {
    case 1: return std::make_unique<TemplatePathOfOffset>();
    case 2:
    case 16: return std::make_unique<TemplatePathOfGain>();
    case 4:
    case 64: return std::make_unique<TemplatePathOfDefect>();
    default: return nullptr;
    }
}

// Routines 2 and 3 share a generator, as do 4 and 5. SetGenerationParams later folds 3 into 2 and
// 4 into 5 and records the difference in the gain or defect type. An unknown routine yields null,
// which PrepareGeneration reports as a bad argument.
std::unique_ptr<TemplateGeneration> makeGenerator(int32_t routine) {
    switch (routine) {
    case 1: return std::make_unique<TemplateGenerationOfOffset>();
    case 2:
    case 3: return std::make_unique<TemplateGenerationOfGain>();
    case 4:
    case 5: return std::make_unique<TemplateGenerationOfDefect>();
    case 7: return std::make_unique<TemplateGenerationOfSequenceGainAndDefect>();
    case 9: return std::make_unique<TemplateGenerationOfConciseOffsetAndGainAndDefect>();
    default: return nullptr;
    }
}

}  // namespace

void PortableCalibration::Side::Clear() {
    buffer.reset();
    bufferBytes = 0;
    cache.reset();
    finishing.reset();
    mode.reset();
    fpd.reset();
    // The setting object belongs to the caller, so only the pointer is dropped.
    params = nullptr;
}

PortableCalibration::~PortableCalibration() {
    EndGeneration();
    EndApplying();
}

// Opens a generation session, and is refused while one is open. The steps run in dependency order:
// settings need the size mode, the cache needs panel data and mode, and the generator needs all of
// them plus the normalised request. The first failing step stops the chain, and the session is
// then torn down so that a new attempt starts from an empty state.
int32_t PortableCalibration::PrepareGeneration(const GenerationParams &request, const FpdParams &fpd,
                                               const SizeParams &size, const ParamSetting &params) {
    if (generator_) return kPortableBadState;
    // The generator must exist before the setters run: they write to Active(), while the Prepare
    // call below reads generation_.
    generator_ = makeGenerator(request.template_routine);
    if (!generator_) return kPortableBadArgument;
    try {
        int32_t r = SetFpdParams(fpd);
        if (r == kPortableOk) r = SetSizeParams(size);
        if (r == kPortableOk) r = SetParamSetting(params);
        if (r == kPortableOk) r = PrepareCacheParams();
        if (r == kPortableOk) r = PrepareImageBuffer();
        if (r == kPortableOk) r = SetGenerationParams(request);
        if (r == kPortableOk)
            r = generator_->Prepare(*generation_.fpd, *generation_.mode, *generation_.params, *request_,
                                    *generation_.cache);
        if (r != kPortableOk) EndGeneration();
        return r;
    } catch (const std::exception &) {
        EndGeneration();
        throw;
    }
}

// Passes one frame to the generator and then finishes it. With out set, the work is done on a copy
// in the session buffer and *out points to that copy, which the next such push overwrites; without
// out, the caller's pixels are changed in place.
int32_t PortableCalibration::PushImage(void **out, void *pixels, uint32_t byteLength, PortableImageResult *result,
                                       const PortableImageInfo *info) {
    if (!generator_) return kPortableBadState;
    ImageSlot slot;
    if (info) {
        // The level table covers levels 0 to 32.
        if (info->level > 32) return kPortableBadArgument;
        slot.level = info->level;
        // Looks up the cache slot for the level; without info the slot keeps its default values.
        slot.slot = static_cast<uint32_t>(generation_.cache->levelSlot[info->level]);
    }
    const PortableImageInfo none;
    const PortableImageInfo &frameInfo = info ? *info : none;
    void *target = pixels;
    if (out) {
        // The buffer exists only if the panel's kEngineOutput flag was set during preparation.
        if (!generation_.buffer) return kPortableBadState;
        if (byteLength > generation_.bufferBytes) return kPortableBadArgument;
        std::memcpy(generation_.buffer.get(), pixels, byteLength);
        target = generation_.buffer.get();
    }
    int32_t r = kPortableOk;
    bool returned = false;
    try {
        r = generator_->PushImage(target, byteLength, result, frameInfo, &slot);
        returned = true;
        if (out) *out = target;
        // Finishing comes after the generator has received the frame, so clipping and filling do
        // not alter what the generator was given. It also runs when the generator returned an
        // error code.
        FinishImage(result, target);
    } catch (const std::exception &) {
        // If the generator had already returned an error and finishing then threw, the generator's
        // code wins over the exception. An exception from the generator itself, or one after a
        // successful push, goes on to the caller.
        if (returned && r != kPortableOk) return r;
        throw;
    }
    return r;
}

int32_t PortableCalibration::SelectLastImage(uint32_t a, uint32_t b) {
    return generator_ ? generator_->SelectLastImage(a, b) : kPortableBadState;
}

int32_t PortableCalibration::UnselectImageGroup(uint32_t group, bool light, bool dark) {
    return generator_ ? generator_->UnselectImageGroup(group, light, dark) : kPortableBadState;
}

int32_t PortableCalibration::LoadExistImageFile(void *pixels, int32_t byteLength, int32_t entry,
                                                PortableImageResult *result) {
    if (!generator_) return kPortableBadState;
    const int32_t r = generator_->LoadExistImage(pixels, byteLength, entry, result);
    // FinishImage covers width times height pixels of the size mode and is not given byteLength,
    // so pixels must span a whole frame.
    FinishImage(result, pixels);
    return r;
}

void PortableCalibration::SetCacheExtras(uint32_t value, uint8_t flag) {
    // The cache exists only between a successful PrepareCacheParams and EndGeneration; outside
    // that span the values are dropped.
    if (!generation_.cache) return;
    generation_.cache->extraValue = value;
    generation_.cache->extraFlag = flag;
}

int32_t PortableCalibration::GenerateTemplate(uint32_t kind) {
    return generator_ ? generator_->Generate(kind) : kPortableBadState;
}

void PortableCalibration::EndGeneration() {
    // The generator goes first because its Prepare was given references to the request and to the
    // objects in generation_. Repeated calls are harmless, which the destructor and the failure
    // paths rely on.
    generator_.reset();
    request_.reset();
    generation_.Clear();
}

// Reports the normalised routine, so a session requested with 3 answers 2 and one requested with 4
// answers 5. Zero means that no request is stored.
int32_t PortableCalibration::GetTemplateRoutine() const { return request_ ? request_->template_routine : 0; }

uint32_t PortableCalibration::GetValidFrameCount(uint32_t kind) const {
    return generator_ ? generator_->GetValidFrameCount(kind) : 0;
}

uint32_t PortableCalibration::GetTotalFrameCount(uint32_t kind) const {
    return generator_ ? generator_->GetTotalFrameCount(kind) : 0;
}

const ImageSizeMode *PortableCalibration::GetImageSizeMode() const { return Active().mode.get(); }

int32_t PortableCalibration::GetTemplateNameOrPath(const TemplateDescriptor *descriptor,
                                                   const ExposurePair *exposure) {
    if (!descriptor) return kPortableBadArgument;
    const Side &side = Active();
    // Both objects are stored by the Prepare methods, so this works in either session but not
    // before one.
    if (!side.fpd || !side.mode) return kPortableBadState;
    std::unique_ptr<TemplatePath> rule = pathRule(descriptor->type);
    if (!rule) return kPortableBadArgument;
    rule->Compose(*descriptor, *side.fpd, *side.mode, exposure);
    return kPortableOk;
}

// Type 1 selects the folder of gain frames and type 2 that of defect frames. On an error return
// out keeps its old content. Note that the two folder functions take their arguments in opposite
// order.
int32_t PortableCalibration::GetTemporaryDataPath(std::string &out, int32_t type, uint8_t factory) {
    const Side &side = Active();
    if (!side.fpd || !side.mode) return kPortableBadState;
    if (type == 1)
        out = GainFramesFolder(*side.fpd, factory != 0);
    else if (type == 2)
        out = DefectFramesFolder(factory != 0, *side.fpd);
    else
        return kPortableBadArgument;
    return kPortableOk;
}

// May be called again without EndApplying, unlike PrepareGeneration. When panel, size and settings
// match the stored ones, cache and buffer are kept as they are. It is refused while a generation
// session is open.
int32_t PortableCalibration::PrepareApplying(const ApplyingRequest &request, const FpdParams &fpd,
                                             const SizeParams &size, const ParamSetting &params) {
    if (generator_) return kPortableBadState;
    // Cleared first so that the flag reflects just the differences found by the setters in this
    // call.
    changed_ = false;
    try {
        int32_t r = SetFpdParams(fpd);
        if (r == kPortableOk) r = SetSizeParams(size);
        if (r == kPortableOk) r = SetParamSetting(params);
        if (r == kPortableOk) r = PrepareCacheParams();
        if (r == kPortableOk) r = PrepareImageBuffer();
        // Stands last, so a new request alone does not cause the cache or buffer to be rebuilt in
        // this call.
        if (r == kPortableOk) r = SetApplyingRequest(request);
        if (r != kPortableOk) EndApplying();
        return r;
    } catch (const std::exception &) {
        EndApplying();
        throw;
    }
}

void PortableCalibration::EndApplying() {
    applyingRequest_.reset();
    applying_.Clear();
}

int32_t PortableCalibration::SetFpdParams(const FpdParams &fpd) {
    // Sessions accept pixel type 0 alone, the 16-bit unsigned format.
    if (fpd.ints[FpdParams::kPixelType] != 0) return kPortableBadArgument;
    Side &side = Active();
    if (!side.fpd) {
        // The first store does not raise changed_. On a cleared Side the size mode is missing as
        // well, so SetSizeParams raises it right after.
        side.fpd = std::make_unique<FpdParams>(fpd);
        return kPortableOk;
    }
    if (side.fpd.get() == &fpd || sameFpdParams(*side.fpd, fpd)) return kPortableOk;
    *side.fpd = fpd;
    changed_ = true;
    return kPortableOk;
}

int32_t PortableCalibration::SetSizeParams(const SizeParams &size) {
    Side &side = Active();
    // Equal size data keeps the existing mode together with the margins read into it. Validity
    // need not be tested again, because both Prepare methods clear the Side when Init leaves the
    // mode invalid.
    if (side.mode && std::memcmp(side.mode->GetSizeParams()->slots, size.slots, 128 * sizeof(uint32_t)) == 0)
        return kPortableOk;
    if (!side.mode) side.mode = std::make_unique<ImageSizeMode>();
    side.mode->Init(size, true, true, true);
    // Makes SetParamSetting read the configuration again, which puts the configured margins into
    // the newly initialised mode.
    changed_ = true;
    return side.mode->IsValid() ? kPortableOk : kPortableBadArgument;
}

// Reads the configuration when an earlier step changed something, on first use, or when a
// different object names another path or preferred section. The same object counts as unchanged.
// Only a pointer is kept, and the next call dereferences it, so the setting object must live as
// long as the Side uses it.
int32_t PortableCalibration::SetParamSetting(const ParamSetting &params) {
    Side &side = Active();
    bool read = changed_;
    if (!side.finishing) {
        side.finishing = std::make_unique<ImageFinishingSettings>();
        read = changed_ = true;
    } else if (side.params != &params && side.params &&
               (side.params->GetPath() != params.GetPath() ||
                side.params->GetPreferredSection() != params.GetPreferredSection())) {
        read = changed_ = true;
    }
    side.params = &params;
    if (read) ReadImageFinishingSettings(*side.finishing, params, *side.mode);
    return kPortableOk;
}

int32_t PortableCalibration::PrepareCacheParams() {
    Side &side = Active();
    if (side.cache && !changed_) return kPortableOk;
    if (!side.cache) side.cache = std::make_unique<InnerCacheParams>();
    // Needs the panel data and the size mode, so both setters must have succeeded. FinishImage
    // later takes the pixel type and its limits from this cache.
    side.cache->Init(*side.fpd, *side.mode, true, 0);
    return kPortableOk;
}

int32_t PortableCalibration::PrepareImageBuffer() {
    Side &side = Active();
    if (!changed_ || side.fpd->flags[FpdParams::kEngineOutput] == 0) return kPortableOk;
    // The old buffer is freed before the new one is requested, so the two are not held at once and
    // bufferBytes stays 0 if the allocation throws.
    side.buffer.reset();
    side.bufferBytes = 0;
    const int32_t type = side.fpd->ints[FpdParams::kPixelType];
    if (type != 0 && type != 4) return kPortableBadArgument;
    // The 64-bit cast comes first so that the product cannot wrap at 32 bits. A frame of 3000 x
    // 3000 pixels of type 0 takes 18,000,000 bytes.
    const uint64_t bytes = static_cast<uint64_t>(side.mode->GetWidth()) * side.mode->GetHeight() * (type == 0 ? 2 : 4);
    // PushImage measures frames with a 32-bit length, so a larger buffer is refused.
    if (bytes > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    side.buffer.reset(new uint8_t[static_cast<std::size_t>(bytes)]);
    side.bufferBytes = bytes;
    return kPortableOk;
}

// Stores a normalised copy of the request for the generator. Routine 3 becomes routine 2 with gain
// type 1, and routine 4 becomes routine 5 with defect type 3. All bytes come from the caller
// except the last reserved one, which keeps its default.
int32_t PortableCalibration::SetGenerationParams(const GenerationParams &gp) {
    request_ = std::make_unique<GenerationParams>();
    GenerationParams &copy = *request_;
    const uint8_t lastReserved = copy.reserved[sizeof copy.reserved - 1];
    copy = gp;
    copy.reserved[sizeof copy.reserved - 1] = lastReserved;
    if (copy.template_routine == 3) {
        copy.template_routine = 2;
        copy.gain_type = 1;
    } else if (copy.template_routine == 4) {
        copy.template_routine = 5;
        copy.defect_type = 3;
    }
    // Routine 9 with gain type 0 and a single group of two images is switched to gain type 4.
    if (gp.gain_type == 0 && gp.template_routine == 9 && gp.image_count_of_group == 2 && gp.group_count_of_data == 1)
        copy.gain_type = 4;
    // Tests the rewritten copy, so requests that arrived as routine 3 or 4 get whole groups too.
    if (copy.gain_type == 1 || copy.defect_type == 3) copy.must_whole_images_every_group = true;
    return kPortableOk;
}

int32_t PortableCalibration::SetApplyingRequest(const ApplyingRequest &request) {
    if (!applyingRequest_) {
        applyingRequest_ = std::make_unique<ApplyingRequest>(request);
        // Only the leading integer decides whether a later request replaces the stored one.
        changed_ = true;
    } else if (applyingRequest_.get() != &request && applyingRequest_->First() != request.First()) {
        *applyingRequest_ = request;
        changed_ = true;
    }
    return kPortableOk;
}

// Applies the enabled finishing steps in place, in a fixed order: clip, fill the border, clear the
// corners, then average. Each step works on the output of the one before, so the means describe
// the finished pixels. Without pixels, settings, mode or cache it does nothing.
void PortableCalibration::FinishImage(PortableImageResult *result, void *pixels) {
    const Side &side = Active();
    if (!pixels || !side.finishing || !side.mode || !side.cache) return;
    const ImageFinishingSettings &s = *side.finishing;
    const uint32_t w = side.mode->GetWidth(), h = side.mode->GetHeight();
    const PixelTypeInfo &p = side.cache->typeInfo;
    const uint32_t t = static_cast<uint32_t>(side.cache->pixelType);
    ImageRectArea m;
    side.mode->GetDummyArea(m);
    // A maximum of 0 means that the type has no known limit. A negative value turns into a huge
    // unsigned number, so for 16-bit pixels -1 exceeds 65535 and clipping is skipped.
    if (s.lowClippingEnabled && s.lowClippingValue != 0 &&
        (p.maxValue == 0 || p.maxValue >= static_cast<double>(static_cast<uint32_t>(s.lowClippingValue)))) {
        // RaiseAboveFloor lifts pixels at or below the level to level + 1, hence the minus one.
        // For a clipping value of 10 the level is 9: a pixel of 3 becomes 10, and a pixel of 10
        // stays.
        const double floor = s.lowClippingValue - 1.0;
        RaiseAboveFloor(pixels, p, static_cast<uint64_t>(w) * h, &floor, nullptr);
    }
    if (s.dummyFillEnabled) FillImageBorder(p, pixels, w, h, m.left, m.top, m.right, m.bottom);
    if (s.chamferFillEnabled && s.chamferLength != 0) {
        const uint32_t length = static_cast<uint32_t>(s.chamferLength);
        if (t == 0) ClearCornerTriangles(static_cast<uint16_t *>(pixels), w, length, m.left, m.top);
        if (t == 4) ClearCornerTriangles(static_cast<uint32_t *>(pixels), w, length, m.left, m.top);
    }
    // Means that the generator has already delivered are kept unless the setting asks for means of
    // the final image. A key area mean of 0 counts as not delivered.
    if (result && (s.finalImageMeanOnly || result->keyAreaMean == 0)) {
        result->keyAreaMean =
            MeanOfArea(t, pixels, w, h, static_cast<uint32_t>(s.keyAreaBeginX), static_cast<uint32_t>(s.keyAreaBeginY),
                       static_cast<uint32_t>(s.keyAreaEndX), static_cast<uint32_t>(s.keyAreaEndY));
        // The area ends are inclusive: with a width of 1000 and a right margin of 10 the last
        // column is 989.
        result->imageMean =
            s.imageMeanEnabled ? MeanOfArea(t, pixels, w, h, m.left, m.top, w - m.right - 1, h - m.bottom - 1) : 0;
    }
}

// ---- Free functions ------------------------------------------------------------------------

int32_t QueryTemplatePath(const TemplateDescriptor *descriptor, const FpdParams *fpd, const SizeParams *size) {
    // Works without a session: it builds a temporary size mode and composes the path with no
    // exposure data.
    if (!descriptor || !fpd || !size) return kPortableBadArgument;
    ImageSizeMode mode;
    mode.Init(*size, false, false, false);
    if (!mode.IsValid()) return kPortableBadArgument;
    std::unique_ptr<TemplatePath> rule = pathRule(descriptor->type);
    if (!rule) return kPortableBadArgument;
    rule->Compose(*descriptor, *fpd, mode, nullptr);
    return kPortableOk;
}

void ToPortableImageInfo(PortableImageInfo &out, const fpd::FrameInfo &in) {
    switch (static_cast<uint32_t>(in.imageType)) {
    case 0xAB21: out.kind = 1; break;
    case 0xAB23: out.kind = 2; break;
    case 0xABAB: out.kind = 3; break;
    case 0xAB33: out.kind = 4; break;
    default: out.kind = 0; break;
    }
    out.frameValue = static_cast<uint32_t>(in.sequenceFrameIndex);
    // Levels start one above tftBit, and the narrowing to 8 bits turns 255 into level 0. PushImage
    // accepts levels up to 32, so 31 is the highest tftBit it takes.
    out.level = static_cast<uint8_t>(in.tftBit + 1);
    // Status 255 marks a frame without a line report, and the position is then set to all ones
    // instead of being copied.
    if (in.exposureStatus == 255) {
        out.lineReportPosition = 0xFFFFFFFFu;
        out.lineReportKind = 255;
    } else {
        out.lineReportPosition = in.exposureLine;
        out.lineReportKind = in.exposureStatus;
    }
}

void FromPortableImageResult(fpd::FrameInfo &out, const PortableImageResult &in) {
    out.averageValue = static_cast<uint16_t>(in.imageMean);
    out.centreAverage = static_cast<uint16_t>(in.keyAreaMean);
    // The four bits owned by this function are cleared first, so results of an earlier frame do
    // not linger; the other bits pass through. Applied corrections of 5 (1 + 4) set bits 16 and 20
    // and leave 18 clear.
    uint32_t bits = out.actualCorrection & ~((1u << 16) | (1u << 17) | (1u << 18) | (1u << 20));
    if (in.appliedCorrections & 1) bits |= 1u << 16;
    if (in.appliedCorrections & 2) bits |= 1u << 18;
    if (in.appliedCorrections & 4) bits |= 1u << 20;
    if (in.pairSubtracted) bits |= 1u << 17;
    out.actualCorrection = bits;
}

int32_t ToSdkErrorCode(int32_t code) {
    switch (code) {
    case kPortableOk: return 0;
    case kPortableBadState: return 5;
    case kPortableBadArgument: return 20;
    case kPortableNoMemory: return 38;
    case kPortableCannotRead: return 14;
    case kPortableMismatch: return 15;
    case kPortableNoFactoryTemplate: return 48;
    case kPortableIncomplete: return 3005;
    case kPortableCannotOpen: return 11;
    case kPortableLibraryMissing: return 9;
    case kPortableEntryMissing: return 7;
    case kPortableConfigMissing: return 13;
    // Codes from 10000 to 19999 pass through unchanged, and any other unknown code becomes 2. So
    // 12345 stays 12345, while 20000 gives 2.
    default: return code >= 10000 && code <= 19999 ? code : 2;
    }
}

}  // namespace fpd::portable
