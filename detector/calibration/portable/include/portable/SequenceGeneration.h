#pragma once
// One long series of exposure groups gives the gain template and the defect-frames files:
// the first groups are defect groups kept frame by frame, the last ones gain groups kept as
// running sums, and one gain group (the shared group) is kept both ways. With lag2 the shared
// group and two lag frames also give the lag maps, and the gain is then made from the shared
// group's lag-corrected frames.
#include <cstdint>
#include <memory>

#include "portable/ConciseGeneration.h"

namespace fpd::portable {

class PhysicalLibrary;

// Carries the lag maps to the frame averaging: every frame is lag-corrected by the library.
class DoLag2Data : public FrameProcessor {
public:
    ~DoLag2Data() override { Clear(); }
    virtual void Set(const PixelTypeInfo *type, PhysicalLibrary *library, const float *lagMaps, int32_t width,
                     int32_t height);
    virtual void Clear() { Set(nullptr, nullptr, nullptr, 0, 0); }
    // The library's lag correction of frame (previous frame ignored for the first frame).
    virtual int32_t Correct(void *frame, const void *previous, bool first);
    int32_t Process(void *current, void *previous, bool first) override { return Correct(current, previous, first); }

private:
    const PixelTypeInfo *type_ = nullptr;
    PhysicalLibrary *library_ = nullptr;
    const float *lagMaps_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

class TemplateGenerationOfSequenceGainAndDefect : public TemplateGeneration {
public:
    ~TemplateGenerationOfSequenceGainAndDefect() override;
    int32_t Prepare(const FpdParams &fpd, const ImageSizeMode &mode, const ParamSetting &params,
                    const GenerationParams &request, const InnerCacheParams &cache) override;
    void Release() override;
    // Kind 2 frames with frame value 0 or 1 are the two lag frames (with lag2); the others are
    // kept as the last frame of their level slot and corrected.
    int32_t PushImage(void *pixels, uint32_t byteLength, PortableImageResult *result, const PortableImageInfo &info,
                      const ImageSlot *slot) override;
    int32_t SelectLastImage(uint32_t group, uint32_t image) override;
    int32_t UnselectImageGroup(uint32_t group, bool light, bool dark) override;
    int32_t LoadExistImage(void *pixels, int32_t byteLength, int32_t entry, PortableImageResult *result) override;
    // 2 gain, 4 and 64 defect frames, 0xFFFFFFFF gain then defect frames.
    int32_t Generate(uint32_t kind) override;
    uint32_t GetValidFrameCount(uint32_t kind) const override;
    uint32_t GetTotalFrameCount(uint32_t kind) const override;
    virtual int32_t GenerateGain();
    virtual int32_t GenerateLag2AndGain();
    virtual int32_t GenerateDefectFrames();

    uint32_t SharedGroup() const { return shared_; }

private:
    uint32_t Groups() const { return static_cast<uint32_t>(request_->group_count_of_data); }
    uint32_t Tail() const { return static_cast<uint32_t>(request_->group_count_of_data_tail); }
    uint32_t Count() const { return static_cast<uint32_t>(request_->image_count_of_group); }
    uint32_t Half() const { return Count() / 2; }
    uint32_t FirstGain() const { return Groups() - Tail() - 1; }
    bool Factory() const { return request_->defect_type == 3; }
    void MarkPair(uint32_t group, uint32_t frame, uint32_t state) {
        flags_[group * Count() + frame] = flags_[group * Count() + frame + Half()] = state;
    }
    int32_t WriteLag2Template(uint8_t level, const float *map) const;

    std::unique_ptr<LastDefectSetting> lastDefect_;
    std::unique_ptr<ImageGroupArray> defects_;
    std::unique_ptr<ImageAccumulatorGroupArray> gainSums_;
    uint32_t shared_ = 0;
    std::unique_ptr<MultiplePartImageBuf> lagFrames_[2];
    bool lagReceived_[2] = {false, false};
};

}  // namespace fpd::portable
