#pragma once
// Template generation: the base every generator shares (checks of the request, frame buffers
// per level slot, correction of incoming frames with the templates that already exist, frame
// statistics) and the offset generator, which averages dark frames per level slot.
#include <cstdint>
#include <memory>
#include <vector>

#include "portable/Applying.h"
#include "portable/ImageGroups.h"
#include "portable/ParamSetting.h"

namespace fpd::portable {

using morvane::GenerationParams;

class TemplateApplyingOfOffset;
class TemplateApplyingOfGain;
class TemplateApplyingOfDefect;

// Settings every generator reads; the key area is stored in output-image terms.
struct GenerationSettings {
    double pedestal = 100.0;
    bool imageMeanEnabled = false;
    int32_t keyAreaBeginX = -1;
    int32_t keyAreaBeginY = -1;
    int32_t keyAreaEndX = -1;
    int32_t keyAreaEndY = -1;
    bool finalImageMeanOnly = false;

    void Read(const ParamSetting &params, const ImageSizeMode &mode);
};

class TemplateGeneration {
public:
    TemplateGeneration();
    TemplateGeneration(const TemplateGeneration &) = delete;
    TemplateGeneration &operator=(const TemplateGeneration &) = delete;
    virtual ~TemplateGeneration();

    virtual int32_t Prepare(const FpdParams &fpd, const ImageSizeMode &mode, const ParamSetting &params,
                            const GenerationParams &request, const InnerCacheParams &cache) = 0;
    virtual void Release() = 0;
    // Routes the frame into the buffers by its kind and corrects it in place. 4 when the level
    // slot is not one of the cache's.
    virtual int32_t PushImage(void *pixels, uint32_t byteLength, PortableImageResult *result,
                              const PortableImageInfo &info, const ImageSlot *slot);
    virtual int32_t SelectLastImage(uint32_t, uint32_t) { return kPortableBadState; }
    virtual int32_t UnselectImageGroup(uint32_t, bool, bool) { return kPortableBadState; }
    virtual int32_t LoadExistImage(void *, int32_t, int32_t, PortableImageResult *) { return kPortableBadState; }
    virtual int32_t Generate(uint32_t kind) = 0;
    virtual uint32_t GetValidFrameCount(uint32_t) const { return 0; }
    virtual uint32_t GetTotalFrameCount(uint32_t) const { return 0; }
    // Dark subtraction (or the light-minus-dark pair, or the offset template), the means, then
    // gain and defects; dark and light may be null.
    virtual void ApplyTemplates(void *pixels, PortableImageResult *result, const PortableImageInfo *info,
                                uint32_t slot, const void *dark, const void *light);
    virtual void ComputeImageMeans(PortableImageResult *result, const void *pixels) const;

    bool IsPrepared() const { return pixelType_ != nullptr; }

protected:
    // 0, 2 already prepared, 4 a request rule broken, 12 a factory template the request needs
    // cannot be loaded (the base then stays made).
    int32_t PrepareCommon(const FpdParams &fpd, const ImageSizeMode &mode, const ParamSetting &params,
                          const GenerationParams &request, const InnerCacheParams &cache);
    void ReleaseCommon();
    uint64_t ImageBytes() const { return static_cast<uint64_t>(pixelType_->bytesPerPixel) * cache_->pixelCount; }

    std::unique_ptr<GenerationSettings> settings_;
    const FpdParams *fpd_ = nullptr;
    const ImageSizeMode *mode_ = nullptr;
    const ParamSetting *params_ = nullptr;
    const InnerCacheParams *cache_ = nullptr;
    const GenerationParams *request_ = nullptr;
    std::unique_ptr<PixelTypeInfo> pixelType_;
    std::vector<uint32_t> flags_;  // per-entry states of the generators that keep entries
    std::unique_ptr<MultiplePartImageBuf> firstBuffer_;
    std::unique_ptr<MultiplePartImageBuf> secondBuffer_;
    std::unique_ptr<TemplateApplyingOfOffset> offsetApplier_;
    std::unique_ptr<TemplateApplyingOfGain> gainApplier_;
    std::unique_ptr<TemplateApplyingOfDefect> defectApplier_;
    bool wantFirstBuffer_ = false;
    bool wantSecondBuffer_ = false;
    bool wantOffset_ = false;
    bool wantGain_ = false;
    bool wantDefect_ = false;
    bool secondBufferWritten_ = false;
};

// Reads the per-level averages from a frame group's second list or from running sums.
class SaveOffsetData {
public:
    virtual ~SaveOffsetData() = default;
    virtual void SetImageGroup(const ImageGroup *group) {
        group_ = group;
        sum_ = nullptr;
    }
    virtual void SetImageSum(const ImageSum *sum) {
        sum_ = sum;
        group_ = nullptr;
    }
    virtual bool IsComplete(bool mustWhole) const;
    virtual void CopyAverage(void *destination, uint32_t slot) const;

private:
    const ImageGroup *group_ = nullptr;
    const ImageSum *sum_ = nullptr;
};

// PGA value of a level number: levels 2, 3 and 4 take the second to fourth, all others the
// first.
uint8_t PgaOfLevel(const FpdParams &fpd, uint8_t level);

// Writes one "offset" template per level slot: 0, 20 when the source is not complete, 1 when a
// file cannot be made or saved (files of earlier levels stay). With a copy buffer, part i
// receives level slot i's template as well.
int32_t SaveOffsetTemplate(MultiplePartImageBuf *copyBuffer, const SaveOffsetData &source, const FpdParams &fpd,
                           const ImageSizeMode &mode, const InnerCacheParams &cache, const GenerationParams &request,
                           const PixelTypeInfo &type);

class TemplateGenerationOfOffset : public TemplateGeneration {
public:
    ~TemplateGenerationOfOffset() override;
    int32_t Prepare(const FpdParams &fpd, const ImageSizeMode &mode, const ParamSetting &params,
                    const GenerationParams &request, const InnerCacheParams &cache) override;
    void Release() override;
    // Adds the frame, uncorrected, into the sums of its level slot.
    int32_t PushImage(void *pixels, uint32_t byteLength, PortableImageResult *result, const PortableImageInfo &info,
                      const ImageSlot *slot) override;
    int32_t Generate(uint32_t kind) override;
    uint32_t GetValidFrameCount(uint32_t kind) const override;
    uint32_t GetTotalFrameCount(uint32_t kind) const override;

private:
    std::unique_ptr<OffsetPedestal> pedestal_;
    std::unique_ptr<ImageSum> sum_;
};

}  // namespace fpd::portable
