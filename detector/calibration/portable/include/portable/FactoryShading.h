#pragma once
// Gain templates of every accepted gain type through one applier: types 0, 1 and 4 as the
// multi-dose gain, type 3 as the factory multi-dose gain followed by the shading correction
// with the template's shading map.
#include <cstdint>
#include <memory>
#include <vector>

#include "portable/GainApplying.h"

namespace fpd::portable {

struct FactoryShadingParams : GainApplyingParams {
    double shadingThreshold = -1.0;
};

struct ApplyGainFactoryAndShading_Params {
    void *image = nullptr;
    int32_t pixelType = 0;
    uint64_t pixelCount = 0;
    uint64_t frameStride = 0;
    uint32_t factoryFrameCount = 0;
    const void *factoryFrames = nullptr;
    const void *factoryTargets = nullptr;
    const void *gainFrames = nullptr;    // the flat field, then the shading map
    const void *gainTargets = nullptr;   // their two targets
    double scale = 0;                    // A
    double threshold = 0;                // B
    double base = 0;
    double max = 0;  // 0: no clamping
};

// Corrects start ... start + count - 1; with at least one lane and more pixels than lanes the
// range is shared by the lanes as the gain lanes share theirs, else the kernel runs inline.
void RunFactoryShadingLanes(const ApplyGainFactoryAndShading_Params &p, uint64_t start, uint64_t count,
                            bool autoLanes, int32_t lanes, LanePool *pool = nullptr);

// Pixels up to B: flat-field correction scaled by A. Above B: the factory gain through the
// factory frames, then the shading map. max 0 stores unclamped, else 0.5 and max - 0.5 round.
void FactoryShadingU16(uint16_t *image, uint32_t factoryFrames, uint64_t count, uint64_t frameStride,
                       const uint16_t *factory, const uint16_t *factoryTargets, const uint16_t *gain,
                       const uint16_t *gainTargets, double base, double max, double scale, double threshold);
void FactoryShadingU32(uint32_t *image, uint32_t factoryFrames, uint64_t count, uint64_t frameStride,
                       const uint32_t *factory, const uint32_t *factoryTargets, const uint32_t *gain,
                       const uint32_t *gainTargets, double base, double max, double scale, double threshold);
void FactoryShadingFloat(float *image, uint32_t factoryFrames, uint64_t count, uint64_t frameStride,
                         const float *factory, const float *factoryTargets, const float *gain,
                         const float *gainTargets, double base, double max, double scale, double threshold);
void FactoryShadingDouble(double *image, uint32_t factoryFrames, uint64_t count, uint64_t frameStride,
                          const double *factory, const double *factoryTargets, const double *gain,
                          const double *gainTargets, double base, double max, double scale, double threshold);

void ApplyGainFactoryAndShading(void *image, const PixelTypeInfo &type, uint64_t pixelCount, uint32_t factoryFrames,
                                const void *factory, const void *factoryTargets, const void *gainFrames,
                                const void *gainTargets, bool autoLanes, int32_t lanes, double scale,
                                double threshold, double base, double clip, LanePool *pool = nullptr);

class DoGainFactoryAndShadingData : public DoGainData {
public:
    // With factory frames: the factory gain and shading; else the multi-dose gain with method.
    void Apply(void *image, int32_t method, double base, double clip, bool autoLanes, int32_t lanes,
               LanePool *pool = nullptr) const override;
    // Room for F factory frames of pixelCount pixels; false when it cannot be allocated.
    bool PrepareFactoryFrames(const PixelTypeInfo &type, uint64_t pixelCount, uint32_t frames);
    void ReleaseFactoryFrames();
    void SetShadingParams(double scale, double threshold) {
        scale_ = scale;
        threshold_ = threshold;
    }
    void CopyFactoryFrames(const void *source, uint64_t rowLength, uint64_t sourceOffset, uint64_t sourceRowStride,
                           uint64_t sourceFrameStride);
    void SetFactoryTarget(double value, uint32_t index);
    uint32_t GetFactoryFrameCount() const { return factoryCount_; }
    const void *GetFactoryFrames() const { return factory_.get(); }
    const void *GetFactoryTargets() const { return factoryTargets_.get(); }

private:
    std::unique_ptr<PixelTypeInfo> factoryType_;
    uint64_t factoryPixels_ = 0;
    uint32_t factoryCount_ = 0;
    std::unique_ptr<uint8_t[]> factory_;
    std::unique_ptr<uint8_t[]> factoryTargets_;
    double scale_ = 0;
    double threshold_ = 0;
};

class TemplateApplyingOfGainFactoryAndShading : public TemplateApplying {
public:
    ~TemplateApplyingOfGainFactoryAndShading() override { Release(); }
    // Reads the gain template of every level and, for gain type 3, the factory gain template.
    // 0, 2 already loaded, 10 unreadable, 11 does not fit, gain type refused or not that of
    // the first level, no frames or a short block; 5 no memory.
    int32_t Load(const TemplateLoadContext &context) override;
    void Release() override;
    int32_t Apply(void *pixels, const ApplyRequest &request) override;
    static void ReadParams(FactoryShadingParams &params, const ParamSetting &settings);
    const DoGainFactoryAndShadingData *GetLevelData(uint32_t slot) const;
    const FactoryShadingParams *GetParams() const { return params_.get(); }

private:
    int32_t loadFactory(DoGainFactoryAndShadingData &level, uint8_t levelNumber, const TemplateLoadContext &c,
                        const PixelTypeInfo &type, uint64_t count);

    std::unique_ptr<FactoryShadingParams> params_;
    std::vector<std::unique_ptr<DoGainFactoryAndShadingData>> levels_;
    LanePool pool_;
};

}  // namespace fpd::portable
