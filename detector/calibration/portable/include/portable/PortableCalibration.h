#pragma once
// The facade of the portable engine: a generation side that owns one template generator, an
// applying side that holds the parameters the appliers need, the finishing of every frame
// (clipping, dummy margins, chamfers, means), and the conversions between the SDK's frame
// record and result codes and the engine's own.
#include <cstdint>
#include <memory>
#include <string>

#include "fpd/Calibration.h"
#include "portable/Generation.h"
#include "portable/TemplatePath.h"

namespace fpd::portable {

// Frame finishing read from calib.ini; the key area is stored in output-image terms.
struct ImageFinishingSettings {
    bool imageMeanEnabled = false;
    bool fullFieldEnabled = false;
    bool dummyFillEnabled = false;
    int32_t keyAreaBeginX = -1;
    int32_t keyAreaBeginY = -1;
    int32_t keyAreaEndX = -1;
    int32_t keyAreaEndY = -1;
    bool lowClippingEnabled = false;
    int32_t lowClippingValue = 0;
    bool chamferFillEnabled = false;
    int32_t chamferLength = 0;
    bool finalImageMeanOnly = false;
};

// Resets settings, reads them, and with the full-field switch moves the margins of mode.
void ReadImageFinishingSettings(ImageFinishingSettings &settings, const ParamSetting &params, ImageSizeMode &mode);

// The 128-byte applying request; the engine compares only its first value.
struct ApplyingRequest {
    uint8_t bytes[128] = {1};
    int32_t First() const;
};
static_assert(sizeof(ApplyingRequest) == 128, "the applying request is 128 bytes");

class PortableCalibration {
public:
    PortableCalibration() = default;
    PortableCalibration(const PortableCalibration &) = delete;
    PortableCalibration &operator=(const PortableCalibration &) = delete;
    virtual ~PortableCalibration();

    virtual int32_t PrepareGeneration(const GenerationParams &request, const FpdParams &fpd, const SizeParams &size,
                                      const ParamSetting &params);
    // With out, the frame is copied into the engine buffer, processed there and *out points at
    // it; without, the pixels are corrected in place.
    virtual int32_t PushImage(void **out, void *pixels, uint32_t byteLength, PortableImageResult *result,
                              const PortableImageInfo *info);
    virtual int32_t SelectLastImage(uint32_t a, uint32_t b);
    virtual int32_t UnselectImageGroup(uint32_t group, bool light, bool dark);
    virtual int32_t LoadExistImageFile(void *pixels, int32_t byteLength, int32_t entry, PortableImageResult *result);
    virtual void SetCacheExtras(uint32_t value, uint8_t flag);
    virtual int32_t GenerateTemplate(uint32_t kind);
    virtual void EndGeneration();
    virtual int32_t GetTemplateRoutine() const;
    virtual uint32_t GetValidFrameCount(uint32_t kind) const;
    virtual uint32_t GetTotalFrameCount(uint32_t kind) const;
    virtual const ImageSizeMode *GetImageSizeMode() const;
    virtual int32_t GetTemplateNameOrPath(const TemplateDescriptor *descriptor, const ExposurePair *exposure);
    // type 1 gain frames, 2 defect frames; the folder ends with a separator.
    virtual int32_t GetTemporaryDataPath(std::string &out, int32_t type, uint8_t factory);
    virtual int32_t PrepareApplying(const ApplyingRequest &request, const FpdParams &fpd, const SizeParams &size,
                                    const ParamSetting &params);
    virtual void EndApplying();
    virtual int32_t SetFpdParams(const FpdParams &fpd);
    virtual int32_t SetSizeParams(const SizeParams &size);
    virtual int32_t SetParamSetting(const ParamSetting &params);
    virtual int32_t PrepareCacheParams();
    virtual int32_t PrepareImageBuffer();
    virtual int32_t SetGenerationParams(const GenerationParams &request);
    virtual int32_t SetApplyingRequest(const ApplyingRequest &request);
    virtual void FinishImage(PortableImageResult *result, void *pixels);

    // For callers and tests that look at the state.
    bool IsGenerating() const { return generator_ != nullptr; }
    bool IsChanged() const { return changed_; }
    const GenerationParams *KeptGenerationParams() const { return request_.get(); }
    const InnerCacheParams *CacheParams() const { return Active().cache.get(); }
    const uint8_t *ImageBuffer() const { return Active().buffer.get(); }

private:
    struct Side {
        const ParamSetting *params = nullptr;
        std::unique_ptr<FpdParams> fpd;
        std::unique_ptr<ImageSizeMode> mode;
        std::unique_ptr<ImageFinishingSettings> finishing;
        std::unique_ptr<InnerCacheParams> cache;
        std::unique_ptr<uint8_t[]> buffer;
        uint64_t bufferBytes = 0;
        void Clear();
    };
    Side &Active() { return generator_ ? generation_ : applying_; }
    const Side &Active() const { return generator_ ? generation_ : applying_; }

    std::unique_ptr<TemplateGeneration> generator_;
    std::unique_ptr<GenerationParams> request_;
    Side generation_;
    std::unique_ptr<ApplyingRequest> applyingRequest_;
    Side applying_;
    bool changed_ = false;
};

// Name or path of a template from the caller's records alone: 0, 4 for a missing record,
// an invalid geometry or a template type without a path rule.
int32_t QueryTemplatePath(const TemplateDescriptor *descriptor, const FpdParams *fpd, const SizeParams *size);
void ToPortableImageInfo(PortableImageInfo &out, const fpd::FrameInfo &in);
void FromPortableImageResult(fpd::FrameInfo &out, const PortableImageResult &in);
int32_t ToSdkErrorCode(int32_t code);

}  // namespace fpd::portable
