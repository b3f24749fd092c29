#pragma once
// The object the module's create export makes: the calibration object with the dynamic
// (sequence) calibration on top: lag and ghost coefficients per PGA and binning from
// "DcMap", the push flow of light and post-dark frames, the concise flow switch and the
// accumulation of multi-gain points.
#include <cstdint>
#include <vector>

#include "morvane/Calibration.h"
#include "morvane/DynamicCoefficientFile.h"

namespace morvane {

class CDynamicCalibration : public CCalibration {
public:
    CDynamicCalibration();
    ~CDynamicCalibration() override;

    int SwitchSubset(const char16_t *subset) override;
    int ClearAccumulation(int kind, int reserved, int mask) override;
    void Abort() override;

    // Read access for tests and callers.
    bool LagActive() const { return lagActive_; }
    bool GhostActive() const { return ghostActive_; }
    bool ConciseFlow() const { return conciseFlow_; }
    const LagParams &DynamicLagParams() const { return lagParams_; }
    const MainSettings &Main() const { return settings_.main; }

    // One kept frame of an image group: the light and the dark frame of one column.
    struct DoseFrame {
        bool light = false, dark = false;
        std::vector<uint16_t> lightPixels, darkPixels;
    };
    struct ImageGroup {
        bool used = false;
        std::vector<DoseFrame> frames;
    };
    // A multi-gain point keeps only sums and counts of its light and dark frames.
    struct MultiGainAccumulator {
        bool used = false;
        int lightCount = 0, darkCount = 0;
        std::vector<int32_t> lightSum, darkSum;
    };

protected:
    void RefreshModeFlags() override;
    void SelectActiveParams() override;
    void ResetFrameCounters() override;
    void PushDynamicFrame(const uint16_t *pixels, int byteCount, const fpd::FrameInfo *info,
                          fpd::FrameInfo &copy) override;
    int ApplySpliceDefectStage(uint16_t *image) override;

    // The lag and ghost coefficients of the current PGA and binning; lag and ghost off when
    // the file or its record cannot be used.
    void ReadDynamicCoefficients();
    void RecomputeConciseFlow();
    // Dose points, frames per point and multi-gain points of the dynamic gain flow.
    int DoseCount() const;
    int FramesPerPoint() const;
    int MultiGainPointNumber();
    // A stage of the push flow; throws with the stage's text when it fails.
    void RunPushStages(uint16_t *image, fpd::FrameInfo &copy, bool withDefect);

    bool lagActive_ = false, ghostActive_ = false;
    // The dynamic exposure mode as the last settings selection saw it: for the flows, and
    // for the concise flow (on until the first selection).
    bool conciseModeCopy_ = true;
    bool conciseFlow_ = false;
    int multiGainPoints_ = 1;
    std::vector<ImageGroup> groups_;
    std::vector<MultiGainAccumulator> accumulators_;
};

}  // namespace morvane
