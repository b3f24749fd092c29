#pragma once
// The object the module's create export makes: the calibration object with the dynamic
// (sequence) calibration on top: lag and ghost coefficients per PGA and binning from
// "DcMap", the push flow of light and post-dark frames, and the gain flow over several dose
// points (multi-gain points kept as sums, economy modes, the concise flow).
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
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
    int GeneratePreOffsetTemplate() override;
    int PrepareGainGeneration() override;
    int SelectLatelyFrameForGain(int dosePoint, int frameIndex) override;
    int ClearDosePoint(int dosePoint) override;
    int GenerateGainTemplate() override;
    int LoadTemporaryDefectData(int index, uint16_t *pixels, int length, fpd::FrameInfo *info) override;

    // How the dynamic gain flow keeps its frames: all in memory, each half point in a
    // temporary file written by a worker thread (one TFT group), only the half point being
    // taken (moved to defect frame files at its end), or none (every frame saved at once).
    enum Economy { kNoEconomy = 0, kFileEconomy = 1, kHeldEconomy = 2, kDirectEconomy = 3 };
    Economy EconomyMode() const { return economy_; }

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
    // A multi-gain point keeps sums and counts of its light and dark frames, and the frame each
    // column added, so that a column selected again replaces its frame in the sum.
    struct MultiGainAccumulator {
        bool used = false;
        int lightCount = 0, darkCount = 0;
        std::vector<int32_t> lightSum, darkSum;
        // By column, made with the sums when the flow is prepared: a selection never allocates.
        std::vector<std::vector<uint16_t>> lightFrames, darkFrames;
        std::vector<uint8_t> lightHeld, darkHeld;  // the column's frame is in the sum
        // Forgets the light (half 0), the dark (1) or both (-1) frames.
        void Clear(int half = -1);
    };

protected:
    void RefreshModeFlags() override;
    int RefreshDetectorParams() override;
    int PrepareGainDoseMap() override;
    int BuildGainTemplate(bool firstPointOnly) override;
    int UpdateGainFrameCounter() override;
    void ReleaseGainFrames() override;
    // Keeps a frame of all TFT groups at an image group (row) and column of the dynamic gain
    // flow; reload: the frame comes back from its defect frame file (nothing is saved).
    virtual int SaveGainFrame(const uint16_t *frame, int row, int column, bool reload);
    // False when the temporary-file writer failed or stopped; true at once outside file economy.
    virtual bool WaitWriterIdle();
    // Writes the frames of image group 0 to the temporary file of a stream; false on failure.
    virtual bool WriteHalfToTemporaryFile(int stream);
    void SelectActiveParams() override;
    void ResetFrameCounters() override;
    // In the dynamic one-pass mode: every point but the multi-gain ones, then those, light and
    // dark frames of each.
    int64_t GainFramesRequired() override;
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

    // The dynamic gain flow.
    bool DynamicGainFlow() const;
    int ChosenMultiGainPoint() const;
    // A row of the host's numbering to the kept order (the chosen multi-gain point at D - 1,
    // those before it one further) and back.
    int MapRow(int row) const;
    int UnmapRow(int mapped) const;
    // The defect frame file number of a mapped row and column of a half.
    int DefectFileNumber(int mappedRow, int column) const;
    int SaveRawHalf(int mappedRow, int half);
    int SaveMultiGainAverage(int point, int half);
    int SaveKeptDefectFrames();
    // Adds a frame to a multi-gain point's light or dark sum; the first one replaces it.
    void Accumulate(int point, int half, int column, const uint16_t *frame);
    void StopWriter();
    void GainFrameWriter();
    std::size_t AllPixels() const;

    bool lagActive_ = false, ghostActive_ = false;
    // The dynamic exposure mode as the last settings selection saw it: for the flows, and
    // for the concise flow (on until the first selection).
    bool conciseModeCopy_ = true;
    bool conciseFlow_ = false;
    int multiGainPoints_ = 1;
    std::vector<ImageGroup> groups_;
    std::vector<MultiGainAccumulator> accumulators_;
    // Sizes of the flow taken at its preparation: dose points, frames per point.
    int flowDoses_ = 1, flowFrames_ = 1;
    Economy economy_ = kNoEconomy;
    // File economy: the temporary files (one per half point), the stream the writer is asked
    // to write, and its state (events_: quit, write request, write done).
    std::vector<std::FILE *> tempFiles_;
    std::vector<std::string> tempPaths_;
    std::atomic<int> writeStream_{0};
    std::atomic<bool> writerFailed_{false}, writerRunning_{false};
};

}  // namespace morvane
