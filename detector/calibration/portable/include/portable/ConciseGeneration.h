#pragma once
// One short series of a single group gives offset, gain and defect data together: the light
// half and its dark half make the gain template, the dark half the offset templates, and the
// pairs the defect-frames files the calibration object finds the defects in.
#include <cstdint>
#include <memory>

#include "portable/Generation.h"

namespace fpd::portable {

// "Cfg_LastDefectInGainGroups" of [gain]; -1 when absent.
struct LastDefectSetting {
    int32_t value = -1;
    void Read(const ParamSetting &params);
};

class TemplateGenerationOfConciseOffsetAndGainAndDefect : public TemplateGeneration {
public:
    ~TemplateGenerationOfConciseOffsetAndGainAndDefect() override;
    int32_t Prepare(const FpdParams &fpd, const ImageSizeMode &mode, const ParamSetting &params,
                    const GenerationParams &request, const InnerCacheParams &cache) override;
    void Release() override;
    // Images below half the count are light frames, the others their dark partners.
    int32_t SelectLastImage(uint32_t group, uint32_t image) override;
    int32_t UnselectImageGroup(uint32_t group, bool light, bool dark) override;
    int32_t LoadExistImage(void *pixels, int32_t byteLength, int32_t entry, PortableImageResult *result) override;
    // 1 offset, 2 gain, 4 defect frames, 0xFFFFFFFF all three up to the first failure.
    int32_t Generate(uint32_t kind) override;
    uint32_t GetValidFrameCount(uint32_t kind) const override;
    uint32_t GetTotalFrameCount(uint32_t kind) const override;
    virtual int32_t GenerateOffset();
    virtual int32_t GenerateGain();
    virtual int32_t GenerateDefectFrames();

private:
    uint32_t Count() const { return static_cast<uint32_t>(request_->image_count_of_group); }
    uint32_t Half() const { return Count() / 2; }
    bool Factory() const { return request_->defect_type == 3; }

    std::unique_ptr<LastDefectSetting> lastDefect_;
    std::unique_ptr<ImageGroup> group_;
};

}  // namespace fpd::portable
