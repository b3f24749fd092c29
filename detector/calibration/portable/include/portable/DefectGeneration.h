#pragma once
// The defect routines' generator: it keeps the light and dark frames of every entry in a
// defect-frames file for the calibration object's own defect finding, reads them back and
// corrects the pair, and makes no defect template itself.
#include <cstdint>
#include <memory>
#include <string>

#include "portable/Generation.h"

namespace fpd::portable {

struct DefectFindingSettings {
    double pedestal = 100.0;
    int32_t findingVersion = 0;
};
void ReadDefectFindingSettings(DefectFindingSettings &out, const ParamSetting &params);

// "<WorkDir>Correct/<Subset or Default>/dftframes[-fac]/" and "<entry + 1>.dff" in it.
std::string DefectFramesFolder(bool factory, const FpdParams &fpd);
std::string DefectFramesPath(uint32_t entry, bool factory, const FpdParams &fpd);

// Light frames into block 0, dark frames into block 1 of the entry's file; a block not given
// keeps what the file held. 0, 1 failed, 2 no buffer.
int32_t SaveDefectFrames(const MultiplePartImageBuf *light, const MultiplePartImageBuf *dark, uint32_t entry,
                         bool factory, const FpdParams &fpd, const ImageSizeMode &mode, const PixelTypeInfo &type);
// Copies block 0 and block 1 into the destinations of destinationBytes each. 0, 2 no
// destination, 10 unreadable, 11 the file does not fit the detector or a block's length is not
// destinationBytes (nothing is copied then).
int32_t LoadDefectFrames(uint8_t *light, uint8_t *dark, uint64_t destinationBytes, uint32_t entry, bool factory,
                         const FpdParams &fpd, const ImageSizeMode &mode);

class TemplateGenerationOfDefect : public TemplateGeneration {
public:
    ~TemplateGenerationOfDefect() override;
    int32_t Prepare(const FpdParams &fpd, const ImageSizeMode &mode, const ParamSetting &params,
                    const GenerationParams &request, const InnerCacheParams &cache) override;
    void Release() override;
    // Saves the last light and dark frames as the entry's defect frames.
    int32_t SelectLastImage(uint32_t group, uint32_t entry) override;
    int32_t UnselectImageGroup(uint32_t, bool, bool) override { return kPortableNoUnselect; }
    // Reads the entry's frames back; with pixels, they receive the corrected light-dark pair.
    int32_t LoadExistImage(void *pixels, int32_t byteLength, int32_t entry, PortableImageResult *result) override;
    // 20 while entries are open, else 30 (the defects are found by the caller) or 2.
    int32_t Generate(uint32_t kind) override;
    uint32_t GetValidFrameCount(uint32_t kind) const override;
    uint32_t GetTotalFrameCount(uint32_t kind) const override;

private:
    bool Factory() const { return request_->defect_type == 3; }
    uint32_t EntriesWithoutHalves() const {
        return static_cast<uint32_t>(request_->image_count_of_group + request_->group_count_of_data - 1);
    }

    std::unique_ptr<OffsetPedestal> pedestal_;
};

}  // namespace fpd::portable
