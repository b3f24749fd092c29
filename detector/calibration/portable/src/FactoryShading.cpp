/*
 * Corrects an image in place with two kinds of curve: a pixel at or below a threshold uses one
 * flat gain frame, and a pixel above it passes through a multi-frame factory curve and then a
 * shading line. Load reads the frames of each level into a data object that owns them; Apply picks
 * a level by slot, gathers raw pointers in one parameter block and splits the pixel range into
 * lanes. The lanes only read the frames and write disjoint parts of the image. A level without
 * factory frames falls back to the plain multi-gain path. Release must come before a second Load.
 */
#include "portable/FactoryShading.h"

#include <algorithm>
#include <limits>
#include <new>
#include <type_traits>

#include "TemplateFit.h"
#include "morvane/GainVectors.h"
#include "portable/DataFile.h"
#include "portable/TemplatePath.h"

namespace fpd::portable {
namespace {

// A max of 0 means no clamping. Otherwise only the two ends are rounded and integer values between
// them are cut: with max 1000, 0.5 gives 0, 999.5 gives 1000 and 700.9 gives 700.
template <class T>
inline T storeShading(double out, double max) {
    if (max == 0) {
        if constexpr (std::is_integral<T>::value) return static_cast<T>(detail::TruncToI64(out));
        return static_cast<T>(out);
    }
    if (out <= 0.5) return 0;
    if (out >= max - 0.5) return static_cast<T>(max);
    if constexpr (std::is_integral<T>::value) return static_cast<T>(out);
    return static_cast<T>(out);
}

// The factory gain of value v through frames f[0], f[stride], ...; false when the output is
// the pedestal itself (equal bracketing frames or a frame at the pedestal), zero when no
// segment holds v.
template <class T>
inline double factoryGain(double v, const T *f, uint32_t n, uint64_t stride, const T *tf, double b, bool &isBase) {
    isBase = false;
    const double first = f[0], last = f[(n - 1) * stride];
    // Below the first frame the result lies on the line through (b, b) and (first, tf[0]). With b
    // 100, first 1100, tf[0] 2100 and v 600 it is 100 + 2000 * 500 / 1000 = 1100. When first
    // equals b that line has no slope, so isBase is raised instead of dividing by zero.
    if (v < first) {
        if (first == b) return isBase = true, b;
        return b + (double(tf[0]) - b) * (v - b) / (first - b);
    }
    if (v > last) {
        if (last == b) return isBase = true, b;
        return b + (double(tf[n - 1]) - b) * (v - b) / (last - b);
    }
    // Both ends of a segment count as inside, and the first match wins. Only a pair with lo <= hi
    // can match, so a value that lies solely between falling frames finds no segment.
    for (uint32_t k = 0; k + 1 < n; ++k) {
        const double lo = f[k * stride], hi = f[(k + 1) * stride];
        if (lo <= v && v <= hi) {
            if (hi == lo) return isBase = true, b;
            return double(tf[k]) + (double(tf[k + 1]) - double(tf[k])) * (v - lo) / (hi - lo);
        }
    }
    return std::numeric_limits<double>::quiet_NaN();  // no segment: the output is 0
}

// gain holds two frames of stride elements, the flat one and then the shading one, with targets
// tg[0] and tg[1]; n counts factory frames only. Frame k of pixel i is at factory[i + k * stride],
// so stride stays the full frame length even when count covers a single lane.
template <class T>
void shadingKernel(T *image, uint32_t n, uint64_t count, uint64_t stride, const T *factory, const T *tf,
                   const T *gain, const T *tg, double base, double max, double scale, double threshold) {
    if (!image || !factory || !tf || !gain || !tg || n == 0) return;
    // The pedestal may not lie above the output limit. With max 0 a non-negative base therefore
    // becomes 0.
    const double b = std::min(base, max);
    const double ts0 = tg[0], ts1 = tg[1];
    const T *flat = gain, *shading = gain + stride;
    for (uint64_t i = 0; i < count; ++i) {
        const double v = image[i];
        double out;
        // A negative threshold sends no unsigned pixel into this branch. The scale stretches only
        // the distance from the pedestal: b 100, ts0 1100, s0 600, v 350 and scale 2 give 100 +
        // 1000 * 250 / 500 * 2 = 1100.
        if (v <= threshold) {
            const double s0 = flat[i];
            out = s0 == b ? b : b + (ts0 - b) * (v - b) / (s0 - b) * scale;
        } else {
            const double s1 = shading[i];
            // A shading value at the pedestal would make the later divisor s1 - b zero, so the
            // pixel is settled before the curve is searched.
            if (s1 == b) {
                image[i] = static_cast<T>(b);
                continue;
            }
            // The two special results must stay apart: isBase stores the pedestal, while NaN, the
            // only value for which u != u holds, stores 0. Otherwise u replaces v in the shading
            // line: b 100, u 600, ts1 1100 and s1 1350 give 100 + 500 * 1000 / 1250 = 500.
            bool isBase = false;
            const double u = factoryGain(v, factory + i, n, stride, tf, b, isBase);
            if (isBase)
                out = b;
            else if (u != u)
                out = 0;
            else
                out = b + (u - b) * (ts1 - b) / (s1 - b);
        }
        image[i] = storeShading<T>(out, max);
    }
}

// Context handed to the lane functions as a void pointer. It borrows the parameter block, so both
// must outlive every lane that runs; lanes is read by runLane alone.
struct LaneJob {
    const ApplyGainFactoryAndShading_Params *params;
    uint64_t start, count;
    int32_t lanes;
};

template <class T>
void runTyped(const ApplyGainFactoryAndShading_Params &p, uint64_t start, uint64_t count) {
    const T *gain = static_cast<const T *>(p.gainFrames);
    // Image, factory and gain pointers move by start, but the targets do not, because they hold
    // one value per frame and not per pixel.
    shadingKernel(static_cast<T *>(p.image) + start, p.factoryFrameCount, count, p.frameStride,
                  static_cast<const T *>(p.factoryFrames) + start, static_cast<const T *>(p.factoryTargets),
                  gain ? gain + start : nullptr, static_cast<const T *>(p.gainTargets), p.base, p.max, p.scale,
                  p.threshold);
}

void runInline(const ApplyGainFactoryAndShading_Params &p, uint64_t start, uint64_t count) {
    // These three pointers are tested before start is added, since a null pointer with an offset
    // would pass the kernel's own null test. The target pointers get no offset and are left to the
    // kernel.
    if (!p.image || !p.factoryFrames || !p.gainFrames) return;
    switch (p.pixelType) {
    case 0:
        FactoryShadingU16(static_cast<uint16_t *>(p.image) + start, p.factoryFrameCount, count, p.frameStride,
                          static_cast<const uint16_t *>(p.factoryFrames) + start,
                          static_cast<const uint16_t *>(p.factoryTargets),
                          static_cast<const uint16_t *>(p.gainFrames) + start,
                          static_cast<const uint16_t *>(p.gainTargets), p.base, p.max, p.scale, p.threshold);
        break;
    case 4: runTyped<uint32_t>(p, start, count); break;
    case 8: runTyped<float>(p, start, count); break;
    case 9: runTyped<double>(p, start, count); break;
    default: break;
    }
}

void runLane(void *context, int lane) {
    const LaneJob &job = *static_cast<const LaneJob *>(context);
    const GainLaneRange r = GainLaneOf(job.start, job.count, job.lanes, lane);
    runInline(*job.params, r.start, r.count);
}

// first counts from the start of the job's range, not from the start of the image, hence the
// addition.
void runPiece(void *context, uint64_t first, uint64_t count) {
    const LaneJob &job = *static_cast<const LaneJob *>(context);
    runInline(*job.params, job.start + first, count);
}

// Meaningful only for pixel types 0 and 4; PrepareFactoryFrames allocates nothing for other types,
// so no buffer is sized with the fallback of 2.
uint64_t elementBytes(const PixelTypeInfo &t) { return t.type == 4 ? 4 : 2; }

}  // namespace

void FactoryShadingU16(uint16_t *image, uint32_t n, uint64_t count, uint64_t stride, const uint16_t *factory,
                       const uint16_t *tf, const uint16_t *gain, const uint16_t *tg, double base, double max,
                       double scale, double threshold) {
    if (!image || !factory || !tf || !gain || !tg || n == 0) return;
    // The vector routine returns how many leading pixels it finished, and the scalar kernel
    // continues from there; with no active vector set, or with max 0, done stays 0 and the scalar
    // kernel does everything. The target arrays and stride are the same for both parts.
    uint64_t done = 0;
    if (const morvane::vectors::GainVectors *v = max != 0 ? morvane::vectors::Active() : nullptr)
        done = v->factoryShading(image, n, count, stride, factory, tf, gain, tg, base, max, scale, threshold);
    shadingKernel(image + done, n, count - done, stride, factory + done, tf, gain + done, tg, base, max, scale,
                  threshold);
}
void FactoryShadingU32(uint32_t *image, uint32_t n, uint64_t count, uint64_t stride, const uint32_t *factory,
                       const uint32_t *tf, const uint32_t *gain, const uint32_t *tg, double base, double max,
                       double scale, double threshold) {
    shadingKernel(image, n, count, stride, factory, tf, gain, tg, base, max, scale, threshold);
}
void FactoryShadingFloat(float *image, uint32_t n, uint64_t count, uint64_t stride, const float *factory,
                         const float *tf, const float *gain, const float *tg, double base, double max, double scale,
                         double threshold) {
    shadingKernel(image, n, count, stride, factory, tf, gain, tg, base, max, scale, threshold);
}
void FactoryShadingDouble(double *image, uint32_t n, uint64_t count, uint64_t stride, const double *factory,
                          const double *tf, const double *gain, const double *tg, double base, double max,
                          double scale, double threshold) {
    shadingKernel(image, n, count, stride, factory, tf, gain, tg, base, max, scale, threshold);
}

void RunFactoryShadingLanes(const ApplyGainFactoryAndShading_Params &p, uint64_t start, uint64_t count,
                            bool autoLanes, int32_t lanes, LanePool *pool) {
    const int32_t n = GainLaneCount(autoLanes, lanes);
    // Splitting needs more pixels than lanes: with n = 4, a count of 4 runs inline and a count of
    // 5 is split. A lane count of zero or less, which GainLaneCount can return, also ends here.
    if (n < 1 || count <= static_cast<uint64_t>(n)) return runInline(p, start, count);
    // The job lives on this stack frame, so no lane may still use it once this function returns.
    // Without a pool the same split runs lane after lane on the calling thread.
    LaneJob job{&p, start, count, n};
    if (pool) return ShareGainLanes(*pool, n, p.image, p.pixelType, start, count, runPiece, &job);
    for (int32_t i = 0; i < n; ++i) runLane(&job, i);
}

void ApplyGainFactoryAndShading(void *image, const PixelTypeInfo &type, uint64_t pixelCount, uint32_t factoryFrames,
                                const void *factory, const void *factoryTargets, const void *gainFrames,
                                const void *gainTargets, bool autoLanes, int32_t lanes, double scale,
                                double threshold, double base, double clip, LanePool *pool) {
    ApplyGainFactoryAndShading_Params p;
    p.image = image;
    p.pixelType = static_cast<int32_t>(type.type);
    p.pixelCount = pixelCount;
    // Frames are packed without gaps, so one frame's length in pixels is also the step to the same
    // pixel of the next frame.
    p.frameStride = pixelCount;
    p.factoryFrameCount = factoryFrames;
    p.factoryFrames = factory;
    p.factoryTargets = factoryTargets;
    p.gainFrames = gainFrames;
    p.gainTargets = gainTargets;
    p.scale = scale;
    p.threshold = threshold;
    p.base = base;
    p.max = GainOutputMax(type, clip);
    RunFactoryShadingLanes(p, 0, pixelCount, autoLanes, lanes, pool);
}

// ---- DoGainFactoryAndShadingData ----------------------------------------------------------

void DoGainFactoryAndShadingData::Apply(void *image, int32_t method, double base, double clip, bool autoLanes,
                                        int32_t lanes, LanePool *pool) const {
    if (!image) return;
    // At least two gain frames are required because the kernel reads the flat frame, the shading
    // frame and both targets. The method argument matters only on the fallback path below.
    if (factory_ && factoryCount_ > 0 && HasData() && frames_ >= 2) {
        ApplyGainFactoryAndShading(image, *type_, pixelCount_, factoryCount_, factory_.get(), factoryTargets_.get(),
                                   gain_.get(), targets_.get(), autoLanes, lanes, scale_, threshold_, base, clip,
                                   pool);
        return;
    }
    DoGainData::Apply(image, method, base, clip, autoLanes, lanes, pool);
}

bool DoGainFactoryAndShadingData::PrepareFactoryFrames(const PixelTypeInfo &type, uint64_t pixelCount,
                                                       uint32_t frames) {
    // Buffers are kept when type, bit depth, pixel count and frame count all agree; their old
    // contents remain until CopyFactoryFrames and SetFactoryTarget overwrite them. factoryType_ is
    // read only after factory_ is known to be set, as the two are filled and cleared together.
    if (factory_ && factoryType_->type == type.type && factoryType_->bitDepth == type.bitDepth &&
        factoryPixels_ == pixelCount && factoryCount_ == frames)
        return true;
    ReleaseFactoryFrames();
    factoryCount_ = frames;
    // Other pixel types succeed without buffers: the copy and target calls then do nothing, and
    // Apply takes the plain gain path.
    if (type.type != 0 && type.type != 4) return true;
    const uint64_t e = elementBytes(type);
    // A failed allocation gives a null pointer here instead of an exception, and the check below
    // drops both buffers so that no half-prepared state is left.
    factory_.reset(new (std::nothrow) uint8_t[frames * pixelCount * e + 1]);
    factoryTargets_.reset(new (std::nothrow) uint8_t[frames * e + 1]);
    if (!factory_ || !factoryTargets_) {
        ReleaseFactoryFrames();
        return false;
    }
    factoryType_ = std::make_unique<PixelTypeInfo>(type.type, type.bitDepth);
    factoryPixels_ = pixelCount;
    return true;
}

// The inherited gain frames stay in place, so a level can still be applied with plain gain
// afterwards.
void DoGainFactoryAndShadingData::ReleaseFactoryFrames() {
    factory_.reset();
    factoryTargets_.reset();
    factoryType_.reset();
    factoryPixels_ = 0;
    factoryCount_ = 0;
}

// Needs PrepareFactoryFrames first, which fixes the destination size. Offsets and strides count
// elements, not bytes.
void DoGainFactoryAndShadingData::CopyFactoryFrames(const void *source, uint64_t rowLength, uint64_t sourceOffset,
                                                    uint64_t sourceRowStride, uint64_t sourceFrameStride) {
    if (!factory_) return;
    CopyFrames(factory_.get(), elementBytes(*factoryType_), factoryPixels_, factoryCount_, source, rowLength,
               sourceOffset, sourceRowStride, sourceFrameStride);
}

void DoGainFactoryAndShadingData::SetFactoryTarget(double value, uint32_t index) {
    if (!factoryTargets_ || index >= factoryCount_) return;
    // Narrowing keeps the low bits of the integer: for 16-bit pixels 65537 is stored as 1.
    const int64_t v = detail::TruncToI64(value);
    if (factoryType_->type == 0)
        reinterpret_cast<uint16_t *>(factoryTargets_.get())[index] = static_cast<uint16_t>(v);
    else
        reinterpret_cast<uint32_t *>(factoryTargets_.get())[index] = static_cast<uint32_t>(v);
}

// ---- TemplateApplyingOfGainFactoryAndShading -------------------------------------------------

void TemplateApplyingOfGainFactoryAndShading::ReadParams(FactoryShadingParams &p, const ParamSetting &s) {
    TemplateApplyingOfGain::ReadParams(p, s);
    // The base reader resets only the shared part of p, so this field needs its own starting value
    // before the lookup.
    p.shadingThreshold = -1.0;
    s.GetDouble(p.shadingThreshold, "Cfg_ShadingThreshold", "gain", std::string());
}

int32_t TemplateApplyingOfGainFactoryAndShading::Load(const TemplateLoadContext &c) {
    // A Load that fails part way leaves params_ and levels_ filled, so Release is needed before
    // another attempt, not just before a reload.
    if (params_ || !levels_.empty()) return kPortableBadState;
    if (!ContextComplete(c)) return kPortableBadArgument;
    const ImageSizeMode &mode = *c.sizeMode;
    const uint64_t count = uint64_t(mode.GetWidth()) * mode.GetHeight();
    const PixelTypeInfo type(static_cast<uint32_t>(c.fpdParams->ints[FpdParams::kPixelType]),
                             c.fpdParams->ints[FpdParams::kBitDepth]);
    params_ = std::make_unique<FactoryShadingParams>();
    ReadParams(*params_, *c.paramSetting);
    for (uint32_t s = 0; s < c.cache->levelCount; ++s)
        levels_.push_back(std::make_unique<DoGainFactoryAndShadingData>());
    uint8_t gainType = 0;
    for (uint32_t s = 0; s < levels_.size(); ++s) {
        // A level missing from the cache list is loaded as level 0.
        const uint8_t level = s < c.cache->levels.size() ? c.cache->levels[s] : 0;
        DataFileWithHeaderBySdkTemplate file;
        if (detail::OpenTemplate<TemplatePathOfGain>(file, kFileGain, 2, level, c) != kPortableOk)
            return kPortableCannotRead;
        detail::FrameFit fit;
        if (!detail::FitFrames(file, *c.fpdParams, mode, true, fit)) return kPortableMismatch;
        const uint8_t t = file.GetByte(8);
        // The first level fixes the gain type and every later level must match it; of the possible
        // bytes only 0, 1, 3 and 4 are accepted.
        if (s == 0) gainType = t;
        if (t != gainType || t == 2 || t > 4) return kPortableMismatch;
        // Type 3 takes exactly two gain frames, whatever count the header gives, as the kernel
        // expects a flat and a shading frame. It is also the one type that loads a factory
        // template.
        const int32_t loaded = detail::SetGainLevel(*levels_[s], file, type, count, t == 3 ? 2u : file.GetWord(7), fit);
        if (loaded != kPortableOk) return loaded;
        if (t == 3) {
            const int32_t r = loadFactory(*levels_[s], level, c, type, count);
            if (r != kPortableOk) return r;
        }
    }
    return kPortableOk;
}

int32_t TemplateApplyingOfGainFactoryAndShading::loadFactory(DoGainFactoryAndShadingData &data, uint8_t level,
                                                             const TemplateLoadContext &c, const PixelTypeInfo &type,
                                                             uint64_t count) {
    DataFileWithHeaderBySdkTemplate file;
    if (detail::OpenTemplate<TemplatePathOfGain>(file, kFileGain, 16, level, c) != kPortableOk)
        return kPortableCannotRead;
    // A factory template of gain type 3 fits only as a region template.
    detail::FrameFit fit;
    if (!detail::FitFrames(file, *c.fpdParams, *c.sizeMode, file.GetByte(8) != 3, fit)) return kPortableMismatch;
    const uint32_t frames = file.GetWord(7);
    // The block size is confirmed before the copy, because CopyFrames has no way to check the
    // length of its source.
    if (frames == 0 || !detail::BlockHolds(file, frames, type.bytesPerPixel)) return kPortableMismatch;
    if (!data.PrepareFactoryFrames(type, count, frames)) return kPortableNoMemory;
    data.CopyFactoryFrames(file.GetBlockData(0), fit.rowLength, fit.sourceOffset, fit.sourceRowStride,
                           fit.sourceFrameStride);
    // Targets come after PrepareFactoryFrames, since SetFactoryTarget ignores an index at or above
    // the prepared frame count.
    for (uint32_t k = 0; k < frames; ++k) data.SetFactoryTarget(file.GetTarget(1, k), k);
    return kPortableOk;
}

// Both members are emptied because Load refuses to run while either is filled. Pointers obtained
// from GetLevelData dangle after this.
void TemplateApplyingOfGainFactoryAndShading::Release() {
    levels_.clear();
    params_.reset();
}

int32_t TemplateApplyingOfGainFactoryAndShading::Apply(void *pixels, const ApplyRequest &request) {
    if (!params_ || request.slot >= levels_.size() || !levels_[request.slot]->HasData() || !pixels)
        return kPortableCannotRead;
    const FactoryShadingParams &p = *params_;
    // A pool in the request takes precedence over the object's own pool_, so a pool is passed in
    // either case.
    levels_[request.slot]->Apply(pixels, p.method, p.base, RequestedClip(request, p.preClip, p.postClip),
                                 p.autoLanes, p.lanes, request.pool ? request.pool : &pool_);
    return kPortableOk;
}

// The level object keeps ownership; the result is null before Load and for a slot out of range.
const DoGainFactoryAndShadingData *TemplateApplyingOfGainFactoryAndShading::GetLevelData(uint32_t slot) const {
    return params_ && slot < levels_.size() ? levels_[slot].get() : nullptr;
}

}  // namespace fpd::portable
