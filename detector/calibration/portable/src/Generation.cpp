/*
 * Provides the steps shared by template generators and the complete generator for offset
 * templates. PrepareCommon checks the request, keeps pointers to the caller's objects, then
 * allocates buffers and loads correction templates as the want flags ask, so those flags must be
 * set beforehand. The shared PushImage sorts an image by kind into one of two buffers and may pass
 * it to ApplyTemplates, which corrects it in place: offset, then gain, then defects. The offset
 * generator bypasses that path, adding each image to a sum whose average Generate writes to one
 * file per level.
 */
#include "portable/Generation.h"

#include <cstring>
#include <filesystem>

#include "portable/DataFile.h"
#include "portable/DefectApplying.h"
#include "portable/GainApplying.h"
#include "portable/OffsetApplying.h"
#include "portable/TemplatePath.h"

namespace fpd::portable {

void GenerationSettings::Read(const ParamSetting &params, const ImageSizeMode &mode) {
    const std::string none;
    ReadPedestal(params, pedestal);
    params.GetBool(imageMeanEnabled, "Cfg_EnableCalcAvgValueOfImage", "else", none);
    params.GetInt(keyAreaBeginX, "Cfg_DefKeyAreaBeginX", "else", none);
    params.GetInt(keyAreaBeginY, "Cfg_DefKeyAreaBeginY", "else", none);
    params.GetInt(keyAreaEndX, "Cfg_DefKeyAreaEndX", "else", none);
    params.GetInt(keyAreaEndY, "Cfg_DefKeyAreaEndY", "else", none);
    params.GetBool(finalImageMeanOnly, "Cfg_EnableFinalImageAvg", "else", none);
    // AdjustKeyArea changes its arguments and works on unsigned values, so the area is passed
    // through locals. Afterwards the settings hold the key area fitted to the current mode, as
    // ComputeImageMeans needs it.
    uint32_t l = static_cast<uint32_t>(keyAreaBeginX), t = static_cast<uint32_t>(keyAreaBeginY);
    uint32_t r = static_cast<uint32_t>(keyAreaEndX), b = static_cast<uint32_t>(keyAreaEndY);
    mode.AdjustKeyArea(l, t, r, b);
    keyAreaBeginX = static_cast<int32_t>(l);
    keyAreaBeginY = static_cast<int32_t>(t);
    keyAreaEndX = static_cast<int32_t>(r);
    keyAreaEndY = static_cast<int32_t>(b);
}

// ---- TemplateGeneration ----------------------------------------------------------------

TemplateGeneration::TemplateGeneration() = default;

TemplateGeneration::~TemplateGeneration() { ReleaseCommon(); }

namespace {

// Refuses requests whose counts or types do not fit together, before anything is allocated.
int32_t checkRequest(const GenerationParams &r) {
    if (r.group_count_of_data == 0) return kPortableBadArgument;
    // With two halves the images are split evenly into light and dark, so 10 is accepted and 7 is
    // not.
    if (r.image_count_of_group == 0 || (r.group_has_two_half_light_and_dark && r.image_count_of_group % 2 != 0))
        return kPortableBadArgument;
    const int32_t routine = r.template_routine;
    if (r.gain_type < 0 || r.gain_type > 4) return kPortableBadArgument;
    if (r.gain_type == 1 && routine != 2 && routine != 3) return kPortableBadArgument;
    if (r.gain_type == 4 && routine != 9) return kPortableBadArgument;
    // Defect type 3 is tied to routines 4, 5 and 7. Types 0 and 5 pass with any routine, and every
    // other defect type is refused.
    if (r.defect_type == 3) {
        if (routine != 4 && routine != 5 && routine != 7) return kPortableBadArgument;
    } else if (r.defect_type != 0 && r.defect_type != 5) {
        return kPortableBadArgument;
    }
    return kPortableOk;
}

// Loads the applier with the first kind, else (unless that kind is required) with the
// fallback kind; the applier is dropped when neither loads. True unless the required kind
// failed.
template <class Applier>
bool loadApplier(std::unique_ptr<Applier> &applier, TemplateLoadContext context, int32_t kind, int32_t fallback,
                 bool required) {
    // The context is passed by value, so changing its kind does not affect the caller's next load.
    // A null applier afterwards makes ApplyTemplates skip that correction.
    applier.reset(new Applier);
    context.kind = kind;
    if (applier->Load(context) == kPortableOk) return true;
    if (required) {
        applier.reset();
        return false;
    }
    if (fallback) {
        // Clears what the failed first attempt may have left before the same object loads the
        // fallback.
        applier->Release();
        context.kind = fallback;
        if (applier->Load(context) == kPortableOk) return true;
    }
    applier.reset();
    return true;
}

}  // namespace

// Only the addresses of fpd, mode, params, request and cache are kept, so these objects must stay
// alive and in place until ReleaseCommon.
int32_t TemplateGeneration::PrepareCommon(const FpdParams &fpd, const ImageSizeMode &mode,
                                          const ParamSetting &params, const GenerationParams &request,
                                          const InnerCacheParams &cache) {
    if (IsPrepared()) return kPortableBadState;
    if (const int32_t r = checkRequest(request)) return r;
    settings_.reset(new GenerationSettings);
    settings_->Read(params, mode);
    fpd_ = &fpd;
    mode_ = &mode;
    params_ = &params;
    cache_ = &cache;
    request_ = &request;
    pixelType_.reset(new PixelTypeInfo(static_cast<uint32_t>(fpd.ints[FpdParams::kPixelType]),
                                       fpd.ints[FpdParams::kBitDepth]));
    const uint64_t partBytes = ImageBytes();
    if (wantFirstBuffer_) {
        firstBuffer_.reset(new MultiplePartImageBuf);
        firstBuffer_->Init(partBytes, cache.levelCount, true, true);
    }
    if (wantSecondBuffer_) {
        secondBuffer_.reset(new MultiplePartImageBuf);
        secondBuffer_->Init(partBytes, cache.levelCount, true, true);
    }
    TemplateLoadContext context;
    context.fpdParams = &fpd;
    context.sizeMode = &mode;
    context.paramSetting = &params;
    context.cache = &cache;
    // The offset template is optional and has no fallback kind, so the call cannot return false
    // and its result is not needed.
    if (wantOffset_) loadApplier(offsetApplier_, context, 1, 0, false);
    if (wantGain_) {
        // Gain types 2 to 4 build on the factory template and fail without kind 16. Other types
        // prefer kind 16, then try kind 2, and go on without gain correction if neither loads.
        const bool factoryNeeded = request.gain_type >= 2 && request.gain_type <= 4;
        if (!loadApplier(gainApplier_, context, 16, 2, factoryNeeded)) return kPortableNoFactoryTemplate;
    }
    if (wantDefect_) {
        // Defects follow the same pattern with kinds 64 and 4; the first is mandatory only for
        // defect type 5 in routine 9.
        const bool factoryNeeded = request.defect_type == 5 && request.template_routine == 9;
        if (!loadApplier(defectApplier_, context, 64, 4, factoryNeeded)) return kPortableNoFactoryTemplate;
    }
    return kPortableOk;
}

// Destroys the owned objects and only forgets the borrowed ones. Calling it twice does no harm,
// since resetting an empty pointer has no effect.
void TemplateGeneration::ReleaseCommon() {
    settings_.reset();
    pixelType_.reset();
    firstBuffer_.reset();
    secondBuffer_.reset();
    offsetApplier_.reset();
    gainApplier_.reset();
    defectApplier_.reset();
    fpd_ = nullptr;
    mode_ = nullptr;
    params_ = nullptr;
    cache_ = nullptr;
    request_ = nullptr;
}

// Kind 1 is stored as the dark image without correction. Kinds 2 and 3 are stored the same way but
// also subtracted from a complete light image. Any other kind is treated as a light image.
int32_t TemplateGeneration::PushImage(void *pixels, uint32_t, PortableImageResult *result,
                                      const PortableImageInfo &info, const ImageSlot *slotRecord) {
    if (!IsPrepared()) return kPortableBadState;
    const uint32_t slot = slotRecord ? slotRecord->slot : 0;
    if (slot >= cache_->levelCount) return kPortableBadArgument;
    // Cleared on every push, so the flag tells whether this very image went into the second
    // buffer.
    secondBufferWritten_ = false;
    auto intoSecond = [&] {
        if (!secondBuffer_) return false;
        secondBuffer_->SetPart(pixels, slot);
        secondBufferWritten_ = true;
        return true;
    };
    if (info.kind == 1) {
        intoSecond();
        if (result) result->takenOnly = 1;
        return kPortableOk;
    }
    if (info.kind == 2 || info.kind == 3) {
        // The image is put into the second buffer before ApplyTemplates overwrites pixels with the
        // pair difference. Until the first buffer is complete, the image is stored but not
        // corrected.
        if (intoSecond() && firstBuffer_ && firstBuffer_->IsComplete())
            ApplyTemplates(pixels, result, &info, slot, nullptr, firstBuffer_->PartData(slot));
        return kPortableOk;
    }
    // This comes before any correction, because ApplyTemplates changes pixels in place and the
    // buffer must receive the uncorrected image.
    if (firstBuffer_) firstBuffer_->SetPart(pixels, slot);
    const int32_t series = request_->image_series;
    // Series 3 and 4 without offset correction only take the image. Series 3 with it uses the
    // loaded offset template and ignores a held dark image. All remaining cases, series 4 with
    // offset correction included, prefer a complete dark image and otherwise fall back to the
    // offset template.
    if ((series == 3 || series == 4) && !request_->correct_with_offset) {
        if (result) result->takenOnly = 1;
    } else if (series == 3) {
        ApplyTemplates(pixels, result, &info, slot, nullptr, nullptr);
    } else {
        const bool darkHeld = secondBuffer_ && secondBuffer_->IsComplete();
        ApplyTemplates(pixels, result, &info, slot, darkHeld ? secondBuffer_->PartData(slot) : nullptr, nullptr);
    }
    return kPortableOk;
}

// Exactly one offset source is used, tried in the order dark, light, template. The bits in applied
// stand for offset (1), gain (2) and defects (4), so all three give 7. A subtracted pair is
// reported through pairSubtracted and leaves bit 1 unset.
void TemplateGeneration::ApplyTemplates(void *pixels, PortableImageResult *result, const PortableImageInfo *info,
                                        uint32_t slot, const void *dark, const void *light) {
    const uint64_t count = static_cast<uint64_t>(mode_->GetWidth()) * mode_->GetHeight();
    uint32_t applied = 0;
    ApplyRequest request;
    request.slot = slot;
    if (dark) {
        SubtractDark(pixels, pixels, *pixelType_, count, dark, settings_->pedestal, 0);
        applied |= 1;
    } else if (light) {
        // light - frame + P: the frame is the dark half of the pair.
        SubtractDark(pixels, light, *pixelType_, count, pixels, settings_->pedestal, 0);
        if (result) result->pairSubtracted = 1;
    } else if (offsetApplier_) {
        offsetApplier_->Apply(pixels, request);
        applied |= 1;
    }
    // The means are taken here so that they describe the image after the offset step but before
    // gain and defect correction. Moving this call would change the reported values.
    if (result) ComputeImageMeans(result, pixels);
    if (gainApplier_) {
        gainApplier_->Apply(pixels, request);
        applied |= 2;
    }
    if (defectApplier_) {
        // The defect step works on a copy of the request that also carries result and info; the
        // gain step runs without them.
        ApplyRequest defects = request;
        defects.result = result;
        defects.info = info;
        defectApplier_->Apply(pixels, defects);
        applied |= 4;
    }
    // Adds to the bits already in result instead of replacing them.
    if (result) result->appliedCorrections |= applied;
}

// finalImageMeanOnly suppresses both means here and leaves the fields of result as they were.
// Otherwise the key area mean is always computed, while the image mean covers the frame without
// its dummy margins and is 0 when disabled.
void TemplateGeneration::ComputeImageMeans(PortableImageResult *result, const void *pixels) const {
    if (!result || !pixels || settings_->finalImageMeanOnly) return;
    const uint32_t w = mode_->GetWidth(), h = mode_->GetHeight();
    ImageRectArea dummy;
    mode_->GetDummyArea(dummy);
    const uint32_t type = pixelType_->type;
    result->keyAreaMean = MeanOfArea(type, pixels, w, h, static_cast<uint32_t>(settings_->keyAreaBeginX),
                                     static_cast<uint32_t>(settings_->keyAreaBeginY),
                                     static_cast<uint32_t>(settings_->keyAreaEndX),
                                     static_cast<uint32_t>(settings_->keyAreaEndY));
    result->imageMean = settings_->imageMeanEnabled ? MeanOfArea(type, pixels, w, h, dummy.left, dummy.top,
                                                                 w - dummy.right - 1, h - dummy.bottom - 1)
                                                    : 0;
}

// ---- Offset templates ------------------------------------------------------------------

bool SaveOffsetData::IsComplete(bool mustWhole) const {
    // A frame group takes precedence over a sum. With neither set the data counts as incomplete,
    // so SaveOffsetTemplate stops before writing anything.
    if (group_) return group_->IsFilled(mustWhole, false, true);
    if (sum_) return sum_->IsReady(mustWhole);
    return false;
}

void SaveOffsetData::CopyAverage(void *destination, uint32_t slot) const {
    if (group_)
        group_->Average(destination, slot, nullptr, nullptr, true);
    else if (sum_)
        sum_->Average(destination, slot);
}

// Levels 2 to 4 use the entries that follow kPga1 in the ints array: level 3 reads kPga1 + 2. All
// other levels, 0 and 1 included, read kPga1 itself. This depends on those entries staying next to
// each other.
uint8_t PgaOfLevel(const FpdParams &fpd, uint8_t level) {
    const int index = level >= 2 && level <= 4 ? FpdParams::kPga1 + level - 1 : FpdParams::kPga1;
    return static_cast<uint8_t>(fpd.ints[index]);
}

// Writes one offset file per level. Completeness is tested once at the start, so incomplete data
// leaves no files; a failure later on keeps the files of the levels already saved.
int32_t SaveOffsetTemplate(MultiplePartImageBuf *copyBuffer, const SaveOffsetData &source, const FpdParams &fpd,
                           const ImageSizeMode &mode, const InnerCacheParams &cache, const GenerationParams &request,
                           const PixelTypeInfo &type) {
    if (!source.IsComplete(request.must_whole_images_every_group)) return kPortableIncomplete;
    const uint32_t interval = static_cast<uint32_t>(fpd.ints[FpdParams::kSequenceIntervalTime]);
    for (uint32_t i = 0; i < cache.levelCount; ++i) {
        const uint8_t level = cache.levels[i];
        DataFileWithHeaderBySdkTemplate file;
        if (!file.Create(kFileOffset)) return kPortableFileFailed;
        file.SetWordField(static_cast<uint16_t>(fpd.ints[FpdParams::kProductNo]), 1);
        file.SetWordField(static_cast<uint16_t>(mode.GetWidth()), 3);
        file.SetWordField(static_cast<uint16_t>(mode.GetHeight()), 4);
        file.SetByteField(static_cast<uint8_t>(mode.GetBinningMode()), 1);
        file.SetByteField(static_cast<uint8_t>(mode.GetZoomMode()), 2);
        file.SetByteField(PgaOfLevel(fpd, level), 3);
        // Whole-number division: an interval of 66 gives 15, and anything above 1000 gives 0. The
        // test avoids dividing by an interval of 0.
        file.SetWordField(static_cast<uint16_t>(interval ? 1000 / interval : 0), 5);
        file.SetDwordField(interval, 1);
        file.SetByteField(level, 4);
        file.SetDwordField(static_cast<uint32_t>(fpd.ints[FpdParams::kEnergyType]), 2);
        file.SetTextField(fpd.narrow[FpdParams::kProductSerialNo], 1);
        uint8_t *block = nullptr;
        const uint64_t bytes = static_cast<uint64_t>(mode.GetWidth()) * mode.GetHeight() * type.bytesPerPixel;
        if (!file.ResizeBlock(bytes, &block, 0, true) || !block) return kPortableFileFailed;
        std::string path;
        TemplateDescriptor descriptor(&path, 1, level, 0);
        descriptor.final = 1;
        TemplatePathOfOffset().Compose(descriptor, fpd, mode);
        // The average goes directly into the file's own block, so this has to come after
        // ResizeBlock and before SaveAs.
        source.CopyAverage(block, i);
        // The optional buffer also receives each level's average; Generate passes null because it
        // needs only the files.
        if (copyBuffer) copyBuffer->SetPart(block, i);
        // A fresh work folder has no template folder yet.
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        if (!file.SaveAs(path, true)) return kPortableFileFailed;
    }
    return kPortableOk;
}

TemplateGenerationOfOffset::~TemplateGenerationOfOffset() { Release(); }

int32_t TemplateGenerationOfOffset::Prepare(const FpdParams &fpd, const ImageSizeMode &mode,
                                            const ParamSetting &params, const GenerationParams &request,
                                            const InnerCacheParams &cache) {
    // pedestal_ exists from a successful Prepare until Release, so a second Prepare in between is
    // refused.
    if (IsPrepared() || pedestal_) return kPortableBadState;
    if (request.image_count_of_group == 0) return kPortableBadArgument;
    if (const int32_t r = PrepareCommon(fpd, mode, params, request, cache)) return r;
    pedestal_.reset(new OffsetPedestal);
    pedestal_->Read(params);
    sum_.reset(new ImageSum);
    // The sum is told how many images the request asks for, which is what IsReady is later
    // measured against.
    sum_->Init(*pixelType_, cache.pixelCount, cache.levelCount, static_cast<uint32_t>(request.image_count_of_group));
    return kPortableOk;
}

void TemplateGenerationOfOffset::Release() {
    pedestal_.reset();
    sum_.reset();
    ReleaseCommon();
}

// Adds the image to the sum of its slot at once, with no separate selection step, so every pushed
// image counts and must be a wanted one. sum_ also marks the prepared state: it is null before
// Prepare and after Release.
int32_t TemplateGenerationOfOffset::PushImage(void *pixels, uint32_t, PortableImageResult *result,
                                              const PortableImageInfo &, const ImageSlot *slotRecord) {
    if (!sum_) return kPortableBadState;
    const uint32_t slot = slotRecord ? slotRecord->slot : 0;
    if (slot >= cache_->levelCount) return kPortableBadArgument;
    sum_->Add(pixels, slot);
    if (result) result->takenOnly = 1;
    return kPortableOk;
}

int32_t TemplateGenerationOfOffset::Generate(uint32_t) {
    if (!sum_) return kPortableBadState;
    // Checked before the source is set up; SaveOffsetTemplate asks the same sum again through
    // IsComplete.
    if (!sum_->IsReady(request_->must_whole_images_every_group)) return kPortableIncomplete;
    SaveOffsetData source;
    // The source only borrows the sum, which this object keeps until Release.
    source.SetImageSum(sum_.get());
    return SaveOffsetTemplate(nullptr, source, *fpd_, *mode_, *cache_, *request_, *pixelType_);
}

// Offset data answers for kind 1 only. Other kinds, and calls made before Prepare, give 0.
uint32_t TemplateGenerationOfOffset::GetValidFrameCount(uint32_t kind) const {
    return kind == 1 && sum_ ? sum_->MinCount() : 0;
}

// The total is the number of images requested, not the number received so far.
uint32_t TemplateGenerationOfOffset::GetTotalFrameCount(uint32_t kind) const {
    return kind == 1 && request_ ? static_cast<uint32_t>(request_->image_count_of_group) : 0;
}

}  // namespace fpd::portable
