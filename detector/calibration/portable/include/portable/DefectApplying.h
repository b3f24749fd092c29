#pragma once
// The defect applier: loads the defect template of every level (with the factory and
// user-edited maps merged in), prepares one defect data object per level and corrects images
// with it; in FreeSync trigger mode an image's reported lines are added for that image.
#include <cstdint>
#include <memory>
#include <vector>

#include "portable/Applying.h"
#include "portable/DataFile.h"
#include "portable/DefectData.h"

namespace fpd::portable {

struct DefectApplyingParams {
    int32_t method = 0;
    int32_t linePercent = 5;
    bool markEnable = true;
    int32_t markMaxMB = 16;
    bool doubleLines = true;
    int32_t windowRadius = 1;
    int32_t rangeRadius = 10;
    int32_t minSize = 5;
    int32_t maxSize = 40;
    int32_t chamferLength = 0;
    bool splice = false;
};

void ReadDefectApplyingParams(DefectApplyingParams &out, const ParamSetting &settings, const FpdParams &fpd);

// ORs the factory and then the user-edited defect map of level into map (mapWidth x mapHeight).
// Extra maps have the expected size; when it differs from the map's, the map's rows are cut
// out of them at the origin. Maps that are missing or do not fit are skipped.
void MergeExtraDefectMaps(uint8_t *map, const TemplateLoadContext &context, uint8_t level, bool dualDrive,
                          uint32_t mapWidth, uint32_t mapHeight, uint32_t expectedWidth, uint32_t expectedHeight,
                          uint32_t originX, uint32_t originY);

// The lines read through the same gate or readout channel as the line an image reports.
void BuildTemporaryLines(std::vector<uint32_t> &rows, std::vector<uint32_t> &columns, const FpdParams &fpd,
                         const ImageSizeMode &mode, const PortableImageInfo &info);

// Whether a mark list of count defect pixels (80 bytes each) stays within maxMB whole MiB.
bool MarksFit(uint64_t count, int32_t maxMB);

class TemplateApplyingOfDefect : public TemplateApplying {
public:
    ~TemplateApplyingOfDefect() override { Release(); }
    // 0, 2 already loaded, 1 no data file object, 10 unreadable, 11 product, two-half flag,
    // size or short blocks, 5 a level's defect data refuses its data.
    int32_t Load(const TemplateLoadContext &context) override;
    void Release() override;
    int32_t Apply(void *pixels, const ApplyRequest &request) override;
    const DoDefectData *GetLevelData(uint32_t slot) const {
        return slot < levels_.size() ? levels_[slot].get() : nullptr;
    }
    const DefectApplyingParams *GetParams() const { return params_.get(); }

private:
    const FpdParams *fpd_ = nullptr;
    const ImageSizeMode *mode_ = nullptr;
    std::unique_ptr<DefectApplyingParams> params_;
    std::vector<std::unique_ptr<DoDefectData>> levels_;
    std::unique_ptr<PixelTypeInfo> pixelType_;
};

}  // namespace fpd::portable
