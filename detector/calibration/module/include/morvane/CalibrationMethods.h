#pragma once
// The per-TFT holder of a correction's templates: geometry and product values, the offset
// and gain templates read from their files, a scratch map, and the operations that apply
// them to one image of its TFT on the object's own lane pool.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "morvane/ClusterDefect.h"
#include "morvane/ClusterDefectCorrector.h"
#include "morvane/DefectKernels.h"
#include "morvane/DefectLineByPointMatching.h"
#include "morvane/GhostCorrection.h"
#include "morvane/GridLineFilter.h"
#include "morvane/Lanes.h"
#include "morvane/OdmlFilter.h"
#include "morvane/Settings.h"
#include "morvane/Support.h"
#include "morvane/TemplateNames.h"
#include "portable/FactoryShading.h"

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
    const FpdParams *fpd = nullptr;
    const SizeParams *size = nullptr;
    // The calibration object's own filters, set up for the image (OD_ML: inside the margins).
    GridLineFilter *gridFilter = nullptr;
    OdmlFilter *odmlFilter = nullptr;
    bool *gridReady = nullptr;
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
    // The pre-offset template's path for a TFT number (0 when TFTs are not grouped), an
    // exposure mode and a sequence interval; 6 before Prepare.
    int PreOffsetTemplatePath(int tftNumber, int expMode, int interval, std::string &out) const;
    // The gain and the defect template's path for a TFT number; 6 before Prepare.
    int GainTemplatePathOf(int tftNumber, std::string &out) const;
    int DefectTemplatePathOf(int tftNumber, std::string &out) const;
    int LoadGainTemplate();
    void ReleaseOffset();
    void ReleaseGain();
    void ReleaseScratch();
    void ReleaseAll();

    // Defect template: 0, 6, 14, 15 or the code of AllocateDefectTables. The merged flags
    // tell which default maps were ORed in.
    int LoadDefectTemplate(bool markReferences, bool *factoryMerged, bool *userMerged);
    // 0, or 38 (tables released) when memory runs out.
    int AllocateDefectTables(bool withLinePairs, bool zeroFill);
    void ReleaseDefect();
    int LoadRegistrationTemplate();
    void ReleaseRegistration();
    // The registration template's path for a TFT number; 6 before Prepare.
    int RegistrationTemplatePathOf(int tftNumber, std::string &out) const;
    // Merges the default maps into the defect template at path and saves it under the merged
    // name when one was merged (path then names the saved file): 0, 2 or 14.
    int MergeDefectTemplate(std::string &path, const std::string &workDir, int *count, bool *factoryMerged,
                            bool *userMerged);
    // ORs the factory map, then the user-edited map, of the default folder into map (a
    // template of tw x th at left, top of the full frame); a missing or mismatched map is skipped.
    static void MergeDefaultDefectMaps(uint8_t *map, int product, bool dualDrive, int tw, int th, int fullWidth,
                                       int fullHeight, int left, int top, int tftNumber, const std::string &workDir,
                                       bool shortNames, bool *factoryMerged, bool *userMerged);
    const DefectTables *GetDefectTables() const { return defect_.map.empty() ? nullptr : &defect_; }
    const DefectNeighbourList &NeighbourList() const { return neighbours_; }
    const uint8_t *GetRegistrationData() const { return registration_.empty() ? nullptr : registration_.data(); }

    // Defect correction of one image; exposure line and status as the host reports them.
    int ApplyDefectCorrection(uint16_t *image, int line, int status, bool linePass, bool skipPixels,
                              bool lineDetector);
    // Rebuilds the line-pair list from the given flags; total gets the pair pixels.
    void FindDoubleBadLines(const uint8_t *rowFlags, const uint8_t *columnFlags, uint32_t *total);
    void ResetWorkingDefects();
    int BuildDefectReferences();
    // Row r rebuilt from its copy taken before the pixel pass: 0, 20 or 3001.
    int CorrectExposureLine(uint16_t *image, int row, int ceiling, const uint16_t *reference);
    // Rebuilds the rows an exposure hit (status 2: gate-block readout): 0 or 20.
    int InterpolateExposureLines(uint16_t *image, int line, int status) const;
    // image += weight x (mean of the reference - reference) inside the margins, except the
    // pixels of the scratch map; the reference is raised to the pedestal first.
    int SubtractReferenceDeviation(uint16_t *image, uint16_t *reference, double weight) const;
    // Ghost correction of the image against the job's ghost frame on this holder's lanes.
    int ApplyGhostCorrection(uint16_t *image, const GhostJob &job, double *factor, uint16_t *level);
    template <class T> void FillChamfer(T *buffer, T value) const;
    // Splice seam of the two-half panels: 0 nothing to do, 38 no memory, 3001 after a correction.
    int CorrectSplice(uint16_t *image);
    Margins WindowMargins() const;

    bool IsLastTft() const { return lastTft_; }
    int GetOffsetType() const { return offsetType_; }
    // The lanes of this TFT's kernels, lent to the defect finder: the owner's, which its other
    // stages run on too, when it lends them, else this holder's own.
    LanePool *Pool() { return sharedPool_ ? sharedPool_ : &pool_; }
    void UseLanePool(LanePool *pool) { sharedPool_ = pool; }
    // A request of a portable applier that runs on these lanes.
    fpd::portable::ApplyRequest laneRequest() {
        fpd::portable::ApplyRequest r;
        r.pool = Pool();
        return r;
    }
    const uint16_t *GetOffsetData() const { return offset_.empty() ? nullptr : offset_.data(); }
    // With the factory templates switched on the factory-gain applier stands for the tables.
    bool FactoryGainAsked() const { return fpd_ && fpd_->flags[FpdParams::kEnableFactoryTemplate]; }
    bool HasGain() const { return FactoryGainAsked() ? factoryGain_ != nullptr : gain_.count > 0; }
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
    // Names of this holder's templates: its folder, geometry and TFT.
    NamingContext Naming() const;
    void SetMatrixClass(int product, int expMode);
    void CompensateThreeNLines(uint16_t *image);
    void MarkSaturation(const uint16_t *image);
    void SubtractOffset(uint16_t *image, const uint16_t *offset);
    void ClearScratch();
    void MarkDefectRows(const std::vector<int> &rows, bool everyOther, bool oddColumns, bool linePass,
                        bool skipPixels, CDefectLineByPointMatching *detector);
    int CorrectSeam(uint16_t *image, bool columns);
    void InterpolateSeamLine(uint16_t *image, int line, bool column) const;
    std::size_t Pixels() const { return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_); }
    // Copies a template plane of tw x th into a plane of the image's size (direct or cropped
    // from the full frame).
    bool TakePlane(const uint8_t *bytes, std::size_t length, int tw, int th, uint16_t *out) const;
    int LoadFactoryGain();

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
    LanePool *sharedPool_ = nullptr;
    const FpdParams *fpd_ = nullptr;
    const SizeParams *size_ = nullptr;
    int defectMethod_ = 0;
    bool markReferences_ = false;
    DefectTables defect_;
    DefectNeighbourList neighbours_;
    std::vector<NeighbourRecord> neighbourRecords_;
    std::unique_ptr<ClusterDefectCorrector> clusterCorrector_;
    std::unique_ptr<CClusterDefect> clusterDefect_;
    std::unique_ptr<CDefectLineByPointMatching> lineDetector_;
    std::vector<uint8_t> registration_;
    std::unique_ptr<fpd::portable::TemplateApplyingOfGainFactoryAndShading> factoryGain_;
};

}  // namespace morvane
