/*
 * Applies gain to an image in place, mapping each pixel through a line or a piecewise linear curve
 * built from its own values in the gain frames and one target per frame. Pixel type, limit policy
 * and method are turned into template arguments once per call, so the pixel loops do not decide
 * them again. Load copies frames from template files into per-level buffers, and Apply passes
 * these on to lanes that write disjoint pixel ranges. The factory shading code shares the lane
 * split, the output limit, the frame copy and the level setup. Load has to precede Apply, and
 * Release has to precede another Load.
 */
#include "portable/GainApplying.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "TemplateFit.h"
#include "morvane/GainVectors.h"
#include "portable/DataFile.h"
#include "portable/TemplatePath.h"

namespace fpd::portable {
namespace {

// How a kernel stores its result, chosen once per call from max.
enum Policy { kUnclamped, kRounded, kLimited };

// The comparison is made in the pixel type, after max was converted to it. A limit of 65535
// selects kRounded for every type, also for 32-bit and floating-point pixels.
template <class T>
Policy policyOf(T max) {
    if (max == T(0)) return kUnclamped;
    if (max == T(65535)) return kRounded;
    return kLimited;
}

// Integer pixels work in int64 under the limited policy, in double otherwise; floating-point
// pixels always in double.
template <class T, Policy P>
using NumOf = std::conditional_t<std::is_integral<T>::value && P == kLimited, int64_t, double>;

// Clamps and converts a result according to the policy. An integer pixel is never rounded in the
// middle of the range, only near the ends under kRounded.
template <class T, Policy P, class Num>
inline T store(Num out, T max) {
    if constexpr (std::is_integral<T>::value) {
        if constexpr (P == kUnclamped) {
            return static_cast<T>(detail::TruncToI64(double(out)));
        } else if constexpr (P == kRounded) {
            // Only the ends round: 0.5 gives 0, 65534.5 gives 65535, but 1234.9 becomes 1234.
            if (out <= 0.5) return 0;
            if (out >= 65534.5) return T(65535);
            return static_cast<T>(out);
        } else {
            // out is an int64 here, so anything below 1 is zero or negative. The comparison with
            // max is made in int64 as well, which keeps the conversion to T within range.
            if (out < 1) return 0;
            if (out >= Num(max)) return max;
            return static_cast<T>(out);
        }
    } else {
        if constexpr (P == kUnclamped) {
            return static_cast<T>(out);
        } else if constexpr (P == kRounded) {
            // Floating-point pixels keep their fraction between the ends, but values within 0.5 of
            // 0 or of max snap to that end.
            if (out <= 0.5) return 0;
            if (out >= double(max) - 0.5) return max;
            return static_cast<T>(out);
        } else {
            if (out <= 0) return 0;
            if (out >= double(max)) return max;
            return static_cast<T>(out);
        }
    }
}

// The line through the pedestal point (b, b) and (g, t).
template <class T, class Num>
inline Num throughBase(T v, T g, Num t, T b) {
    // Multiplying before dividing matters for int64: with b 0, g 3, t 10 and v 2 this gives 20 / 3
    // = 6, whereas dividing first would give 0. The caller must rule out g == b, which would
    // divide by zero.
    return Num(b) + (Num(v) - Num(b)) * (t - Num(b)) / (Num(g) - Num(b));
}

template <class T, Policy P>
void singleKernel(T *image, const T *gain, uint64_t count, T target, T base, T max) {
    using Num = NumOf<T, P>;
    // Keeps the pedestal within the output limit; for unsigned pixels with max 0 it becomes 0.
    const T b = std::min(base, max);
    for (uint64_t i = 0; i < count; ++i) {
        const T g = gain[i];
        // A gain value at the pedestal defines no line, so the pixel is set to the pedestal
        // whatever it held.
        image[i] = g == b ? store<T, P, Num>(Num(b), max) : store<T, P>(throughBase(image[i], g, Num(target), b), max);
    }
}

// Finds the segment k that holds the pixel, then interpolates between frames k - 1 and k. Here k =
// 0 stands for below the first frame and k = n for above the last one; both use a line through the
// pedestal. Take n 2, gains 200 and 300, targets 1000 and 3000, b 0 and v 400: method 0 stops at k
// 1 and gives 1000 + 200 * 2000 / 100 = 5000, method 2 reaches k 2 and gives 400 * 3000 / 300 =
// 4000, and method 1 stops at k 0 and gives 400 * 1000 / 200 = 2000.
template <class T, Policy P, int Method>
void multipleKernel(T *image, uint32_t n, uint64_t count, uint64_t stride, const T *gain, const T *targets, T base,
                    T max) {
    using Num = NumOf<T, P>;
    const T b = std::min(base, max);
    for (uint64_t i = 0; i < count; ++i) {
        const T v = image[i];
        const T *g = gain + i;
        uint32_t k = 0;
        // Method 1 compares the pixel with the targets, so equal pixel values choose the same
        // segment everywhere in the image. The other methods compare it with the pixel's own gain
        // values.
        if constexpr (Method == 1) {
            while (k + 1 < n && !(v <= targets[k])) ++k;
            // The search stops at n - 1 even when v lies beyond the last bound, so that case needs
            // this extra test to move k on to n.
            if (k == n - 1 && v > targets[n - 1]) k = n;
        } else {
            while (k + 1 < n && !(v <= g[k * stride])) ++k;
            // Method 0 leaves k at n - 1, which extends the last segment's line beyond the last
            // frame.
            if (Method == 2 && k == n - 1 && v > g[(n - 1) * stride]) k = n;
        }
        Num out;
        // Two equal neighbouring gain values give no slope; the pixel becomes the pedestal, which
        // also avoids an integer division by zero.
        if (k > 0 && k < n) {
            const T g0 = g[(k - 1) * stride], g1 = g[k * stride];
            out = g1 == g0 ? Num(b)
                           : Num(targets[k - 1]) + (Num(v) - Num(g0)) * (Num(targets[k]) - Num(targets[k - 1])) /
                                                       (Num(g1) - Num(g0));
        } else {
            // Outside the segments only an end frame counts: the first for k = 0, the last for k =
            // n.
            const uint32_t j = k == 0 ? 0 : n - 1;
            const T gj = g[j * stride];
            out = gj == b ? Num(b) : throughBase(v, gj, Num(targets[j]), b);
        }
        image[i] = store<T, P>(out, max);
    }
}

// The policy is settled here, outside the loop, and each case runs its own instance of the kernel.
// A null image or gain pointer leaves everything untouched.
template <class T>
void single(T *image, const T *gain, uint64_t count, T target, T base, T max) {
    if (!image || !gain) return;
    switch (policyOf(max)) {
    case kUnclamped: singleKernel<T, kUnclamped>(image, gain, count, target, base, max); break;
    case kRounded: singleKernel<T, kRounded>(image, gain, count, target, base, max); break;
    case kLimited: singleKernel<T, kLimited>(image, gain, count, target, base, max); break;
    }
}

template <class T, Policy P>
void multipleByMethod(T *image, uint32_t n, uint64_t count, uint64_t stride, const T *gain, const T *targets,
                      int32_t method, T base, T max) {
    // Every method number other than 1 and 2 runs as method 0.
    if (method == 1)
        multipleKernel<T, P, 1>(image, n, count, stride, gain, targets, base, max);
    else if (method == 2)
        multipleKernel<T, P, 2>(image, n, count, stride, gain, targets, base, max);
    else
        multipleKernel<T, P, 0>(image, n, count, stride, gain, targets, base, max);
}

template <class T>
void multiple(T *image, uint32_t n, uint64_t count, uint64_t stride, const T *gain, const T *targets, int32_t method,
              T base, T max) {
    if (!image || !gain || !targets || n == 0) return;
    // One frame has no segment to interpolate in, so the method is irrelevant and the line through
    // the pedestal is used for the whole range.
    if (n == 1) return single(image, gain, count, targets[0], base, max);
    switch (policyOf(max)) {
    case kUnclamped: multipleByMethod<T, kUnclamped>(image, n, count, stride, gain, targets, method, base, max); break;
    case kRounded: multipleByMethod<T, kRounded>(image, n, count, stride, gain, targets, method, base, max); break;
    case kLimited: multipleByMethod<T, kLimited>(image, n, count, stride, gain, targets, method, base, max); break;
    }
}

// The range of one lane as the pool runs it.
struct LaneJob {
    // Borrowed from the caller of RunGainLanes, so it has to stay alive until all lanes are done.
    const ApplyMultipleGain_Params *params;
    uint64_t start, count;
    int32_t lanes;
};

// Selects the typed routine for one pixel range. Image and gain pointers advance by start while
// the targets stay, being one per frame; the stride remains that of the whole frame, so the same
// pixel is reached in each one. Unknown pixel types leave the image unchanged.
void runInline(const ApplyMultipleGain_Params &p, uint64_t start, uint64_t count) {
    const uint64_t s = p.frameStride;
    switch (p.pixelType) {
    case 0:
        MultipleGainU16(static_cast<uint16_t *>(p.image) + start, p.frameCount, count, s,
                        static_cast<const uint16_t *>(p.gainFrames) + start,
                        static_cast<const uint16_t *>(p.targetValues), p.method,
                        static_cast<uint16_t>(detail::TruncToI64(p.base)),
                        static_cast<uint16_t>(detail::TruncToI64(p.max)));
        break;
    case 4:
        MultipleGainU32(static_cast<uint32_t *>(p.image) + start, p.frameCount, count, s,
                        static_cast<const uint32_t *>(p.gainFrames) + start,
                        static_cast<const uint32_t *>(p.targetValues), p.method,
                        static_cast<uint32_t>(detail::TruncToI64(p.base)),
                        static_cast<uint32_t>(detail::TruncToI64(p.max)));
        break;
    case 8:
        MultipleGainFloat(static_cast<float *>(p.image) + start, p.frameCount, count, s,
                          static_cast<const float *>(p.gainFrames) + start, static_cast<const float *>(p.targetValues),
                          p.method, static_cast<float>(p.base), static_cast<float>(p.max));
        break;
    case 9:
        MultipleGainDouble(static_cast<double *>(p.image) + start, p.frameCount, count, s,
                           static_cast<const double *>(p.gainFrames) + start,
                           static_cast<const double *>(p.targetValues), p.method, p.base, p.max);
        break;
    default: break;
    }
}

// Computes its own range from the lane number, for the split without a pool; the pool uses
// runPiece instead.
void runLane(void *context, int lane) {
    const LaneJob &job = *static_cast<const LaneJob *>(context);
    const GainLaneRange r = GainLaneOf(job.start, job.count, job.lanes, lane);
    runInline(*job.params, r.start, r.count);
}

// Pixels first ... first + count - 1 of the job's range, as the pool hands them out.
void runPiece(void *context, uint64_t first, uint64_t count) {
    const LaneJob &job = *static_cast<const LaneJob *>(context);
    runInline(*job.params, job.start + first, count);
}

// Valid for types 0 and 4 only; SetData stops before using it for any other type.
uint64_t elementBytes(const PixelTypeInfo &t) { return t.type == 4 ? 4 : 2; }

}  // namespace

// The result has no lower bound: with autoLanes off, a configured count of zero or less comes back
// as it is, and callers must treat it as a single lane.
int32_t GainLaneCount(bool autoLanes, int32_t lanes) {
    const int32_t processors = std::max(1, morvane::ProcessorCount());
    const int32_t configured = std::min(lanes, morvane::kMaxLanes);
    // In automatic mode the configured count is added to the processor count and the sum is then
    // cut back. With 8 processors, 2 configured lanes and a lane limit of at least 10, the sum is
    // 10 and the result 8.
    const int32_t n = autoLanes ? std::min(configured + processors, morvane::kMaxLanes) : configured;
    // More lanes than processors only add threads.
    return std::min(n, processors);
}

// The last lane takes the remainder, so the ranges cover every pixel once: 10 pixels from 0 in 3
// lanes give 0 to 2, 3 to 5 and 6 to 9. lanes must be above zero because it is the divisor.
GainLaneRange GainLaneOf(uint64_t start, uint64_t count, int32_t lanes, int32_t lane) {
    const uint64_t n = static_cast<uint64_t>(lanes), q = count / n, first = start + q * uint64_t(lane);
    return {first, uint64_t(lane) + 1 == n ? start + count - first : q};
}

void ShareGainLanes(LanePool &pool, int32_t lanes, const void *image, int32_t pixelType, uint64_t start,
                    uint64_t count, LanePool::RangeFn piece, void *context) {
    // Piece bounds on 64-byte lines of the image: no line is written by two lanes.
    constexpr uint64_t kLine = 64, kGrain = 32768;
    const uint64_t bytes = pixelType == 9 ? 8 : pixelType == 4 || pixelType == 8 ? 4 : 2;
    const uintptr_t first = reinterpret_cast<uintptr_t>(image) + start * bytes;
    // The outer remainder turns a full 64 into 0 when the range already begins on a line. A 16-bit
    // image that begins 16 bytes into a line has 48 bytes left, so 24 pixels are passed to the
    // pool as the head.
    const uint64_t toLine = (kLine - first % kLine) % kLine;
    pool.Share(lanes, count, kGrain, toLine / bytes, piece, context);
}

void RunGainLanes(const ApplyMultipleGain_Params &p, uint64_t start, uint64_t count, bool autoLanes, int32_t lanes,
                  LanePool *pool) {
    const int32_t n = GainLaneCount(autoLanes, lanes);
    // One lane, or no more pixels than lanes, is handled directly on the calling thread and never
    // touches the pool.
    if (n < 2 || count <= static_cast<uint64_t>(n)) return runInline(p, start, count);
    // The job is a local variable, so its address must not be used after this function returns.
    LaneJob job{&p, start, count, n};
    if (!pool) {
        for (int32_t i = 0; i < n; ++i) runLane(&job, i);
        return;
    }
    ShareGainLanes(*pool, n, p.image, p.pixelType, start, count, runPiece, &job);
}

void MultipleGainU16(uint16_t *image, uint32_t frames, uint64_t count, uint64_t frameStride, const uint16_t *gain,
                     const uint16_t *targets, int32_t method, uint16_t base, uint16_t max) {
    uint64_t done = 0;
    const morvane::vectors::GainVectors *v = morvane::vectors::Active();
    // All pointers are checked before the vector routine sees them, and an unclamped call, with
    // max 0, stays scalar.
    if (v && image && gain && targets && frames > 0 && max != 0)
        done = v->portableMultiple(image, frames, count, frameStride, gain, targets, method, base, max);
    // Continues behind the pixels already done. A null pointer is passed on without an offset so
    // that multiple still recognises it and returns.
    multiple(image ? image + done : image, frames, count - done, frameStride, gain ? gain + done : gain, targets,
             method, base, max);
}
void MultipleGainU32(uint32_t *image, uint32_t frames, uint64_t count, uint64_t frameStride, const uint32_t *gain,
                     const uint32_t *targets, int32_t method, uint32_t base, uint32_t max) {
    multiple(image, frames, count, frameStride, gain, targets, method, base, max);
}
void MultipleGainFloat(float *image, uint32_t frames, uint64_t count, uint64_t frameStride, const float *gain,
                       const float *targets, int32_t method, float base, float max) {
    multiple(image, frames, count, frameStride, gain, targets, method, base, max);
}
void MultipleGainDouble(double *image, uint32_t frames, uint64_t count, uint64_t frameStride, const double *gain,
                        const double *targets, int32_t method, double base, double max) {
    multiple(image, frames, count, frameStride, gain, targets, method, base, max);
}
void SingleGainU16(uint16_t *image, const uint16_t *gain, uint64_t count, uint16_t target, uint16_t base,
                   uint16_t max) {
    single(image, gain, count, target, base, max);
}
void SingleGainU32(uint32_t *image, const uint32_t *gain, uint64_t count, uint32_t target, uint32_t base,
                   uint32_t max) {
    single(image, gain, count, target, base, max);
}
void SingleGainFloat(float *image, const float *gain, uint64_t count, float target, float base, float max) {
    single(image, gain, count, target, base, max);
}
void SingleGainDouble(double *image, const double *gain, uint64_t count, double target, double base, double max) {
    single(image, gain, count, target, base, max);
}

double GainOutputMax(const PixelTypeInfo &type, double clip) {
    // A clip of 0 means no clipping, and a clip at or above the type's maximum has no effect. With
    // a maxValue of 65535, clips of 0 and 70000 both give 65535 and so the kRounded policy, while
    // 50000 is kept and leads to kLimited.
    return clip != 0 && !(clip >= type.maxValue) ? clip : type.maxValue;
}

void ApplyMultipleGain(void *image, const PixelTypeInfo &type, uint64_t pixelCount, uint32_t frames,
                       const void *gainFrames, const void *targets, int32_t method, bool autoLanes, int32_t lanes,
                       double base, double clip, LanePool *pool) {
    ApplyMultipleGain_Params p;
    p.image = image;
    p.pixelType = static_cast<int32_t>(type.type);
    p.pixelCount = pixelCount;
    // The buffers made by SetData hold frames back to back, so the step between frames equals the
    // pixel count.
    p.frameStride = pixelCount;
    p.frameCount = frames;
    p.gainFrames = gainFrames;
    p.targetValues = targets;
    p.method = method;
    p.base = base;
    p.max = GainOutputMax(type, clip);
    RunGainLanes(p, 0, pixelCount, autoLanes, lanes, pool);
}

// ---- DoGainData --------------------------------------------------------------------------

bool DoGainData::SetData(const PixelTypeInfo &type, uint64_t pixelCount, uint32_t frames,
                         const std::vector<double> &targets, const void *source, uint64_t rowLength,
                         uint64_t sourceOffset, uint64_t sourceRowStride, uint64_t sourceFrameStride) {
    // Memory is reused only for the same type, bit depth, pixel count and frame count; targets and
    // frames are rewritten either way. type_ may be read here because it is set whenever gain_ is.
    const bool reuse = gain_ && type_->type == type.type && type_->bitDepth == type.bitDepth &&
                       pixelCount_ == pixelCount && frames_ == frames;
    if (!reuse) {
        Release();
        // An unsupported type counts as success but leaves the object empty, since Release has
        // just run. SetGainLevel turns such types away beforehand.
        if (type.type != 0 && type.type != 4) return true;
        const uint64_t e = elementBytes(type);
        gain_.reset(new (std::nothrow) uint8_t[frames * pixelCount * e + 1]);
        targets_.reset(new (std::nothrow) uint8_t[frames * e + 1]);
        // Both buffers are needed, so losing one releases the other, and the caller sees false
        // with an empty object.
        if (!gain_ || !targets_) {
            Release();
            return false;
        }
        type_ = std::make_unique<PixelTypeInfo>(type.type, type.bitDepth);
        pixelCount_ = pixelCount;
        frames_ = frames;
    }
    for (uint32_t j = 0; j < frames; ++j) {
        // Frames beyond the end of the target list get a target of 0.
        const double t = j < targets.size() ? targets[j] : 0.0;
        if (type_->type == 0)
            reinterpret_cast<uint16_t *>(targets_.get())[j] = static_cast<uint16_t>(detail::TruncToI64(t));
        else
            reinterpret_cast<uint32_t *>(targets_.get())[j] = static_cast<uint32_t>(detail::TruncToI64(t));
    }
    CopyFrames(gain_.get(), elementBytes(*type_), pixelCount_, frames, source, rowLength, sourceOffset,
               sourceRowStride, sourceFrameStride);
    return true;
}

// Packs frames into dest without gaps. All lengths, offsets and strides count elements and become
// bytes through e. With a null source or destination nothing is written.
void DoGainData::CopyFrames(uint8_t *dest, uint64_t e, uint64_t pixelCount, uint32_t frames, const void *source,
                            uint64_t rowLength, uint64_t sourceOffset, uint64_t sourceRowStride,
                            uint64_t sourceFrameStride) {
    if (!dest || !source) return;
    const uint8_t *src = static_cast<const uint8_t *>(source);
    // A row length of 0 marks a source that is already packed, so all frames go over in one copy
    // and the offset and strides are ignored.
    if (rowLength == 0) {
        std::memcpy(dest, src, frames * pixelCount * e);
        return;
    }
    // pixelCount has to be a multiple of rowLength, or the pixels of the last partial row are not
    // copied. With 12 pixels, rowLength 4, e 2, offset 10 and row stride 8, three rows of 8 bytes
    // are read from bytes 20, 36 and 52.
    const uint64_t rows = pixelCount / rowLength;
    for (uint32_t j = 0; j < frames; ++j) {
        const uint8_t *from = src + (sourceOffset + j * sourceFrameStride) * e;
        uint8_t *to = dest + j * pixelCount * e;
        for (uint64_t r = 0; r < rows; ++r) {
            std::memcpy(to, from, rowLength * e);
            to += rowLength * e;
            from += sourceRowStride * e;
        }
    }
}

void DoGainData::Release() {
    gain_.reset();
    targets_.reset();
    type_.reset();
    pixelCount_ = 0;
    frames_ = 0;
}

void DoGainData::Apply(void *image, int32_t method, double base, double clip, bool autoLanes, int32_t lanes,
                       LanePool *pool) const {
    // An empty level leaves the image as it is and reports nothing; the template's Apply checks
    // HasData first so that its caller gets an error code.
    if (!gain_ || !image) return;
    ApplyMultipleGain(image, *type_, pixelCount_, frames_, gain_.get(), targets_.get(), method, autoLanes, lanes, base,
                      clip, pool);
}

// ---- TemplateApplyingOfGain ----------------------------------------------------------------

void TemplateApplyingOfGain::ReadParams(GainApplyingParams &p, const ParamSetting &s) {
    // Starts from defaults, so values of an earlier read cannot survive when the clipping part is
    // left early.
    p = GainApplyingParams();
    const std::string none;
    ReadPedestal(s, p.base);
    s.GetInt(p.method, "Cfg_MethodOfMultiGain", "gain", none);
    s.GetBool(p.autoLanes, "Cfg_AutoParellelLanesOfGain", "parellel", none);
    s.GetInt(p.lanes, "Cfg_ParellelLanesOfGain", "parellel", none);
    bool enable = false;
    s.GetBool(enable, "Cfg_EnableClipping", "clipping", none);
    if (!enable) return;
    int32_t clipMethod = 0;
    s.GetInt(clipMethod, "Cfg_ClippingMethod", "clipping", none);
    // Clip values are read only for clipping method 0; with any other method both keep their
    // defaults.
    if (clipMethod != 0) return;
    // The common key is read before the specific one, for both limits, so that a specific value
    // can replace the common one. Swapping the two reads would reverse that.
    s.GetDouble(p.preClip, "Cfg_ClippingValue", "clipping", none);
    s.GetDouble(p.preClip, "Cfg_ClippingPreValue", "clipping", none);
    s.GetDouble(p.postClip, "Cfg_ClippingValue", "clipping", none);
    s.GetDouble(p.postClip, "Cfg_ClippingPostValue", "clipping", none);
}

namespace detail {

int32_t SetGainLevel(DoGainData &level, const DataFileWithHeaderBySdkTemplate &file, const PixelTypeInfo &type,
                     uint64_t count, uint32_t frames, const FrameFit &fit) {
    // Everything is checked before the level is changed: a mismatch leaves its earlier data
    // intact. The block has to hold all frames because the copy does not check the source length.
    if (frames == 0 || (type.type != 0 && type.type != 4) || !BlockHolds(file, frames, type.bytesPerPixel))
        return kPortableMismatch;
    std::vector<double> targets(frames);
    for (uint32_t j = 0; j < frames; ++j) targets[j] = file.GetTarget(1, j);
    if (!level.SetData(type, count, frames, targets, file.GetBlockData(0), fit.rowLength, fit.sourceOffset,
                       fit.sourceRowStride, fit.sourceFrameStride))
        return kPortableNoMemory;
    return kPortableOk;
}

}  // namespace detail

double RequestedClip(const ApplyRequest &r, double preClip, double postClip) {
    // Returns 0 when clipping is not requested, which GainOutputMax takes as the full range of the
    // pixel type.
    if (!r.clipFlag) return 0.0;
    return r.preClipSelector ? preClip : postClip;
}

int32_t TemplateApplyingOfGain::Load(const TemplateLoadContext &c) {
    // Also refuses after a Load that failed part way, because params_ and any levels made so far
    // remain until Release.
    if (params_ || !levels_.empty()) return kPortableBadState;
    if (!ContextComplete(c)) return kPortableBadArgument;
    const ImageSizeMode &mode = *c.sizeMode;
    // One factor is widened first so that the product is computed in 64 bits.
    const uint64_t count = uint64_t(mode.GetWidth()) * mode.GetHeight();
    const PixelTypeInfo type(static_cast<uint32_t>(c.fpdParams->ints[FpdParams::kPixelType]),
                             c.fpdParams->ints[FpdParams::kBitDepth]);
    params_ = std::make_unique<GainApplyingParams>();
    ReadParams(*params_, *c.paramSetting);
    for (uint32_t s = 0; s < c.cache->levelCount; ++s) levels_.push_back(std::make_unique<DoGainData>());
    for (uint32_t s = 0; s < levels_.size(); ++s) {
        // Slots beyond the cache's level list load level 0. The slot index s, not the level
        // number, is what Apply and GetLevelData expect later.
        const uint8_t level = s < c.cache->levels.size() ? c.cache->levels[s] : 0;
        DataFileWithHeaderBySdkTemplate file;
        if (detail::OpenTemplate<TemplatePathOfGain>(file, kFileGain, c.kind, level, c) != kPortableOk)
            return kPortableCannotRead;
        detail::FrameFit fit;
        if (!detail::FitFrames(file, *c.fpdParams, mode, true, fit)) return kPortableMismatch;
        // The frames are copied into the level's own buffers, so the file object may go away at
        // the end of each pass.
        const int32_t r = detail::SetGainLevel(*levels_[s], file, type, count, file.GetWord(7), fit);
        if (r != kPortableOk) return r;
    }
    return kPortableOk;
}

void TemplateApplyingOfGain::Release() {
    levels_.clear();
    params_.reset();
}

int32_t TemplateApplyingOfGain::Apply(void *pixels, const ApplyRequest &request) {
    // Covers a missing Load, a slot out of range, a level without data and a null image with the
    // same error code, before any pixel is touched.
    if (!params_ || request.slot >= levels_.size() || !levels_[request.slot]->HasData() || !pixels)
        return kPortableCannotRead;
    const GainApplyingParams &p = *params_;
    levels_[request.slot]->Apply(pixels, p.method, p.base, RequestedClip(request, p.preClip, p.postClip),
                                 p.autoLanes, p.lanes, request.pool ? request.pool : &pool_);
    return kPortableOk;
}

// The pointer is borrowed from levels_ and becomes invalid with Release.
const DoGainData *TemplateApplyingOfGain::GetLevelData(uint32_t slot) const {
    return params_ && slot < levels_.size() ? levels_[slot].get() : nullptr;
}

}  // namespace fpd::portable
