#pragma once
// Gain templates from flood frames: the adapter the builder reads frames through, the builder
// itself (classic, factory, shading and library-made gain frames), the store of selected gain
// frames on disk, and the gain generator that collects and selects the frames.
#include <cstdint>
#include <string>
#include <vector>

#include "portable/Generation.h"

namespace fpd::portable {

class DoGainData;
class DoOffsetData;

// Reads averages and frames from exactly one frame store.
class SaveGainData {
public:
    virtual ~SaveGainData() = default;
    void SetImageGroup(const ImageGroup *g, FrameProcessor *processor = nullptr) {
        Reset();
        group_ = g;
        processor_ = processor;
    }
    void SetAccumulatorGroup(const ImageAccumulatorGroup *g) {
        Reset();
        accumulator_ = g;
    }
    void SetGroupArray(const ImageGroupArray *a) {
        Reset();
        groups_ = a;
    }
    void SetAccumulatorArray(const ImageAccumulatorGroupArray *a) {
        Reset();
        accumulators_ = a;
    }

    virtual uint32_t GroupCount() const;
    virtual bool IsAccumulated() const { return accumulator_ || accumulators_; }
    virtual bool HasTwoHalves() const;
    // Frame 0 of the level slot from the primary and the second list, for a single frame group.
    virtual void GetFramePair(const uint8_t **light, const uint8_t **dark, uint32_t slot) const;
    virtual uint32_t GetValidImageCount() const;
    // Every group's average of the slot, dark-corrected, at output + g x image bytes; 51 or a
    // processor's failure from a processing group, else 0.
    virtual int32_t AverageInto(void *output, const void *dark, double base, uint32_t slot) const;
    // Frame 0 of the group's slot, minus its dark frame plus the pedestal with two halves.
    virtual void CopyFirstFrame(void *output, uint32_t group, const PixelTypeInfo &type, uint64_t pixelCount,
                                double pedestal, uint32_t slot) const;

private:
    void Reset() {
        group_ = nullptr;
        accumulator_ = nullptr;
        groups_ = nullptr;
        accumulators_ = nullptr;
        processor_ = nullptr;
    }
    const ImageGroup *group_ = nullptr;
    const ImageAccumulatorGroup *accumulator_ = nullptr;
    const ImageGroupArray *groups_ = nullptr;
    const ImageAccumulatorGroupArray *accumulators_ = nullptr;
    FrameProcessor *processor_ = nullptr;
};

struct GainBuilderParams {
    double base = 100.0;
    int32_t targetMethod = 0;  // 1: largest block median, else key-area mean
    int32_t gridWidth = 64;
    int32_t gridHeight = 64;
    ImageRectArea keyArea;      // output-image pixels
    ImageRectArea fullKeyArea;  // full-frame pixels
    int32_t medianKernel = 3;
    int32_t shadingMethod = 0;
};
void ReadGainTargetParams(GainBuilderParams &out, const ParamSetting &params, const ImageSizeMode &mode);
void ReadGainBuilderParams(GainBuilderParams &out, const ParamSetting &params, const ImageSizeMode &mode);

// Factory gain on the frame, then a K x K median over the rectangle (inclusive), whose weak
// pixels take the rectangle's mean. ratio (may be null): signal after / before the factory
// gain, 0 when there was no signal before. work: (rows + K - 1) x (columns + K - 1) pixels of
// the rectangle at least.
void BuildShadingMap(void *frame, uint64_t *mean, double *ratio, const PixelTypeInfo &type, uint32_t rowLength,
                     uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, const DoGainData &factory, int32_t kernel,
                     void *work, double base);

// One gain template per level slot from the source's frames. offsets: the offset templates
// per level slot, used with a single dose only.
int32_t BuildGainTemplates(const FpdParams &fpd, const SaveGainData &source, const ImageSizeMode &mode,
                           const ParamSetting &params, const InnerCacheParams &cache, const GenerationParams &request,
                           const PixelTypeInfo &type, const std::vector<DoOffsetData> *offsets);

// "<WorkDir>Correct/<Subset or Default>/gainframes[-fac]/" and its frame files "<n>.gnf".
std::string GainFramesFolder(const FpdParams &fpd, bool factory);
std::string GainFramesFile(const FpdParams &fpd, bool factory, uint32_t number);
// Saves the complete positions of groups without halves with their "count.ini"; 0 or 1.
int32_t SaveGainFrames(const ImageGroupArray &groups, bool factory, const FpdParams &fpd, const ImageSizeMode &mode,
                       const PixelTypeInfo &type, const InnerCacheParams &cache);

class TemplateGenerationOfGain : public TemplateGeneration {
public:
    ~TemplateGenerationOfGain() override;
    int32_t Prepare(const FpdParams &fpd, const ImageSizeMode &mode, const ParamSetting &params,
                    const GenerationParams &request, const InnerCacheParams &cache) override;
    void Release() override;
    // Stores the frame as the last light (or, with dark pairs, dark) frame of its level slot.
    int32_t PushImage(void *pixels, uint32_t byteLength, PortableImageResult *result, const PortableImageInfo &info,
                      const ImageSlot *slot) override;
    int32_t SelectLastImage(uint32_t group, uint32_t image) override;
    int32_t UnselectImageGroup(uint32_t group, bool firstHalf, bool secondHalf) override;
    int32_t Generate(uint32_t kind) override;
    uint32_t GetValidFrameCount(uint32_t kind) const override;
    uint32_t GetTotalFrameCount(uint32_t kind) const override;
    virtual bool UsesDarkPairs() const { return request_ && request_->image_series == 2; }

private:
    bool prepared_ = false;
    std::unique_ptr<ImageGroupArray> groups_;
    std::unique_ptr<ImageGroupArray> darkGroups_;
};

}  // namespace fpd::portable
