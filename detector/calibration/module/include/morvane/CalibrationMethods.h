#pragma once
// The per-TFT holder of a correction's templates: geometry and product values, the offset
// and gain templates read from their files, a scratch map, and the operations that apply
// them to one image of its TFT on the object's own lane pool.
#include <cstdint>
#include <string>
#include <vector>

#include "morvane/Lanes.h"
#include "morvane/Settings.h"

namespace morvane {

struct MethodsPrepareArgs {
    int width = 0, height = 0;
    bool subWindow = false;
    int left = 0, top = 0, fullWidth = 0, fullHeight = 0;
    bool shortNames = false;
    int product = 0, subProduct = 0, binning = 0, triggerMode = 0, prepCapMode = 0, freeSyncSubFlow = 0,
        expMode = 0, sequenceInterval = 0, authority = 0;
    std::string workDir, subset;
    uint32_t option = 0, secondOptions = 0;
    bool gridRemoval = false;
    int tftNumber = 0;
    bool lastTft = false;
};

struct GainTables {
    uint16_t count = 0;
    std::vector<uint16_t> references, levels;
    std::vector<uint16_t> planes;  // count x width x height
};

class CCalibrationMethods {
public:
    enum : int { kNotPrepared = 6, kNoTemplate = 14, kBadTemplate = 15 };

    explicit CCalibrationMethods(CalibSettings &settings);
    CCalibrationMethods(const CCalibrationMethods &) = delete;
    CCalibrationMethods &operator=(const CCalibrationMethods &) = delete;
    virtual ~CCalibrationMethods();

    // Records the geometry and product values and loads the templates the option asks for;
    // step gets the number of the loading step that failed.
    int Prepare(const MethodsPrepareArgs &args, int *step);
    // path: null for the composed name.
    int LoadOffsetTemplate(const std::string *path);
    int LoadGainTemplate();
    void ReleaseOffset();
    void ReleaseGain();
    void ReleaseScratch();
    void ReleaseAll();

    bool IsLastTft() const { return lastTft_; }
    int GetOffsetType() const { return offsetType_; }
    const uint16_t *GetOffsetData() const { return offset_.empty() ? nullptr : offset_.data(); }
    bool HasGain() const { return gain_.count > 0; }
    const GainTables &Gain() const { return gain_; }
    const std::vector<uint8_t> &ScratchMap() const { return scratch_; }
    int ClippingLevel() const { return clippingLevel_; }
    int SpliceMode() const { return spliceMode_; }
    int SpliceIndex() const { return spliceIndex_; }

    // Offset from the dark frame when given, else from the template; gain in the same pass
    // when asked. 5 without an offset source, 3001 when a kernel throws.
    int ApplyOffsetByType(uint16_t *image, const uint16_t *dark, bool withGain);
    int ApplyOffset(uint16_t *image, bool withGain);
    // Gain, with the offset first when one is given.
    int ApplyGain(uint16_t *image, const uint16_t *offset);
    // Clips to level when it is 1 or more; else to value, which then becomes the held
    // level, or to the held level when value is 0.
    int ApplyClipping(uint16_t *image, int level, int value);

private:
    bool IsThreePlaneProduct() const;
    void SetMatrixClass(int product, int expMode);
    void CompensateThreeNLines(uint16_t *image);
    void MarkSaturation(const uint16_t *image);
    void SubtractOffset(uint16_t *image, const uint16_t *offset);
    void ClearScratch();
    std::size_t Pixels() const { return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_); }
    // Copies a template plane of tw x th into a plane of the image's size (direct or cropped
    // from the full frame).
    bool TakePlane(const uint8_t *bytes, std::size_t length, int tw, int th, uint16_t *out) const;

    CalibSettings &settings_;
    bool prepared_ = false;
    int bitDepth_ = -1, gateSize_ = -1, gateEdge_ = -1;
    int binning_ = 0, authority_ = 0;
    int clippingLevel_ = -1;
    int tftNumber_ = 0;
    bool lastTft_ = false, dualDrive_ = false, clippingOption_ = false;
    bool matrixClass_ = false, freeSync_ = false, flowKind1_ = false, shortNames_ = false;
    int product_ = 0, expMode_ = 0, sequenceInterval_ = 0, triggerMode_ = 0, prepCapMode_ = 0, freeSyncSubFlow_ = 0;
    int width_ = -1, height_ = -1;
    bool subWindow_ = false;
    int left_ = 0, top_ = 0, fullWidth_ = 0, fullHeight_ = 0;
    std::string templateFolder_, workDir_;
    int offsetType_ = 0;
    std::vector<uint16_t> offset_;
    GainTables gain_;
    std::vector<uint8_t> scratch_;
    int spliceMode_ = 0, spliceIndex_ = -1, spliceGap_ = 0, seamWidth_ = 3;
    int poolKey_ = 0;
    LanePool pool_;
};

}  // namespace morvane
