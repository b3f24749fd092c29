#pragma once
// The gain applier: maps each pixel through the flat-field frames of a gain template onto
// their target values, one frame (single dose) or piecewise linear between dose points.
#include <cstdint>
#include <memory>
#include <vector>

#include "morvane/Lanes.h"
#include "portable/Applying.h"

namespace fpd::portable {

using morvane::LanePool;

struct GainApplyingParams {
    double base = 100.0;
    int32_t method = 0;
    bool autoLanes = false;
    int32_t lanes = 4;
    double preClip = 0.0;
    double postClip = 0.0;
};

// One correction as the lane runner sees it.
struct ApplyMultipleGain_Params {
    void *image = nullptr;
    int32_t pixelType = 0;
    uint64_t pixelCount = 0;
    uint64_t frameStride = 0;
    uint32_t frameCount = 0;
    const void *gainFrames = nullptr;
    const void *targetValues = nullptr;
    int32_t method = 0;
    double base = 0;
    double max = 0;  // 0: no clamping
};

// Lanes of a run: the configured count plus the processor count when autoLanes is set.
int32_t GainLaneCount(bool autoLanes, int32_t lanes);

// Lane i of n over count pixels starting at start: count / n pixels each, the rest to the last.
struct GainLaneRange {
    uint64_t start = 0;
    uint64_t count = 0;
};
GainLaneRange GainLaneOf(uint64_t start, uint64_t count, int32_t lanes, int32_t lane);

// Runs piece(context, first, n) over pixels start ... start + count - 1 of an image of pixelType
// on up to lanes threads of the pool, the caller among them, in pieces that threads take as they
// become free (first counted from start); piece bounds fall on 64-byte lines of the image.
void ShareGainLanes(LanePool &pool, int32_t lanes, const void *image, int32_t pixelType, uint64_t start,
                    uint64_t count, LanePool::RangeFn piece, void *context);

// Corrects pixels start ... start + count - 1. With at least two lanes and more pixels than
// lanes the range is shared by that many threads of the pool (ShareGainLanes; a null pool runs
// the lane ranges one after another on the caller); otherwise the kernel of the pixel type runs
// inline. Results do not depend on the lanes.
void RunGainLanes(const ApplyMultipleGain_Params &p, uint64_t start, uint64_t count, bool autoLanes, int32_t lanes,
                  LanePool *pool = nullptr);

// Kernels: image and frames point at the first pixel of the range; frame j of the gain lies at
// gain + j * frameStride. Method 1 picks the segment by the targets, 2 and 0 by the pixel's gain
// values; 1 and 2 use the line through the pedestal above the last frame, 0 extends the last
// segment. max 0 stores unclamped, 65535 rounds at 0.5 and 65534.5, any other max works in
// integers clamped to 0 ... max.
void MultipleGainU16(uint16_t *image, uint32_t frames, uint64_t count, uint64_t frameStride, const uint16_t *gain,
                     const uint16_t *targets, int32_t method, uint16_t base, uint16_t max);
void MultipleGainU32(uint32_t *image, uint32_t frames, uint64_t count, uint64_t frameStride, const uint32_t *gain,
                     const uint32_t *targets, int32_t method, uint32_t base, uint32_t max);
void MultipleGainFloat(float *image, uint32_t frames, uint64_t count, uint64_t frameStride, const float *gain,
                       const float *targets, int32_t method, float base, float max);
void MultipleGainDouble(double *image, uint32_t frames, uint64_t count, uint64_t frameStride, const double *gain,
                        const double *targets, int32_t method, double base, double max);
void SingleGainU16(uint16_t *image, const uint16_t *gain, uint64_t count, uint16_t target, uint16_t base,
                   uint16_t max);
void SingleGainU32(uint32_t *image, const uint32_t *gain, uint64_t count, uint32_t target, uint32_t base,
                   uint32_t max);
void SingleGainFloat(float *image, const float *gain, uint64_t count, float target, float base, float max);
void SingleGainDouble(double *image, const double *gain, uint64_t count, double target, double base, double max);

// The output limit of a correction: the type's maximum, or the clip value when it is not 0
// and below that maximum.
double GainOutputMax(const PixelTypeInfo &type, double clip);

// The same correction as DoGainData::Apply on buffers the caller holds.
void ApplyMultipleGain(void *image, const PixelTypeInfo &type, uint64_t pixelCount, uint32_t frames,
                       const void *gainFrames, const void *targets, int32_t method, bool autoLanes, int32_t lanes,
                       double base, double clip, LanePool *pool = nullptr);

// The gain frames and targets of one level.
class DoGainData {
public:
    DoGainData() = default;
    DoGainData(const DoGainData &) = delete;
    DoGainData &operator=(const DoGainData &) = delete;
    virtual ~DoGainData() = default;
    // rowLength 0: the source frames have the image's size. Otherwise each frame j is read from
    // sourceOffset + j * sourceFrameStride, rowLength pixels per row, sourceRowStride apart.
    // Types other than 0 and 4 keep nothing. False when the buffers could not be allocated.
    virtual bool SetData(const PixelTypeInfo &type, uint64_t pixelCount, uint32_t frames,
                         const std::vector<double> &targets, const void *source, uint64_t rowLength,
                         uint64_t sourceOffset, uint64_t sourceRowStride, uint64_t sourceFrameStride);
    virtual void Release();
    virtual void Apply(void *image, int32_t method, double base, double clip, bool autoLanes, int32_t lanes,
                       LanePool *pool = nullptr) const;
    uint32_t GetFrameCount() const { return frames_; }
    const void *GetGainFrames() const { return gain_.get(); }
    const void *GetTargetValues() const { return targets_.get(); }
    const PixelTypeInfo *GetPixelType() const { return type_.get(); }
    uint64_t GetPixelCount() const { return pixelCount_; }
    virtual bool HasData() const { return gain_ != nullptr; }

protected:
    // Copies frames of pixelCount elements from source into dest as SetData describes.
    static void CopyFrames(uint8_t *dest, uint64_t elementBytes, uint64_t pixelCount, uint32_t frames,
                           const void *source, uint64_t rowLength, uint64_t sourceOffset, uint64_t sourceRowStride,
                           uint64_t sourceFrameStride);

    std::unique_ptr<PixelTypeInfo> type_;
    uint64_t pixelCount_ = 0;
    uint32_t frames_ = 0;
    std::unique_ptr<uint8_t[]> gain_;
    std::unique_ptr<uint8_t[]> targets_;
};

class TemplateApplyingOfGain : public TemplateApplying {
public:
    ~TemplateApplyingOfGain() override { Release(); }
    // Kind 2 reads the gain template, 16 the factory gain template. 0, 2 already loaded, 10
    // unreadable, 11 does not fit (product, size, region, pixel type, no frames, short block),
    // 5 no memory for a level.
    int32_t Load(const TemplateLoadContext &context) override;
    void Release() override;
    // Clip: preClip with the clip flag and the pre-clip selector, postClip with the flag alone.
    int32_t Apply(void *pixels, const ApplyRequest &request) override;
    const DoGainData *GetLevelData(uint32_t slot) const;
    static void ReadParams(GainApplyingParams &params, const ParamSetting &settings);
    const GainApplyingParams *GetParams() const { return params_.get(); }

private:
    std::unique_ptr<GainApplyingParams> params_;
    std::vector<std::unique_ptr<DoGainData>> levels_;
    LanePool pool_;
};

// The clip value a request asks for.
double RequestedClip(const ApplyRequest &request, double preClip, double postClip);

}  // namespace fpd::portable
