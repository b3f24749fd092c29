#pragma once
// OD_ML: removes horizontal line artefacts (line group) and row-correlated noise (row group)
// from 16-bit detector images in place, on the detail layer of a self-guided filter built on
// running sums. Each owner holds its own filter; nothing is shared between instances.
#include <cstdint>
#include <type_traits>
#include <vector>

#include "morvane/Lanes.h"
#include "morvane/Settings.h"

namespace morvane {

class OdmlFilter {
public:
    OdmlFilter() = default;
    ~OdmlFilter() = default;
    OdmlFilter(const OdmlFilter &) = delete;
    OdmlFilter &operator=(const OdmlFilter &) = delete;

    // The record with its zero fields replaced by the defaults.
    static OdmlParameters LoadParameters(const OdmlParameters &record);

    // Readies the filter for W x H images. 0 when ready; -1 (not ready) when a buffer cannot
    // be allocated, an epsilon of a pass in use is not positive, or a window of a pass in use
    // does not fit the mirrored border (half the image each way, at least three rows and
    // columns).
    int SetUp(int width, int height, const OdmlParameters &record);
    // Corrects the image in place; with clip, saturated pixels are put back to the level found
    // before. Does nothing unless ready and at least one group is enabled.
    void Apply(uint16_t *image, bool clip);
    // Not ready; every buffer freed. Safe in any state.
    void Release();

    bool Ready() const { return ready_ == -1; }
    int width() const { return W_; }
    int height() const { return H_; }
    const OdmlParameters &parameters() const { return p_; }
    // Linear index of the image pixel standing at (row, column) of the mirrored border
    // (-H/2 <= row < H + H/2, -W/2 <= column < W + W/2); pair mode reflects whole column pairs.
    int32_t MirrorIndex(int row, int column) const {
        return rowMap_[std::size_t(row + padY_)] * W_ + colMap_[std::size_t(column + padX_)];
    }
    // The owner's worker pool of the lanes (a lane it cannot start runs on the caller).
    LanePool &pool() { return pool_; }

    // Stages, in the order the apply runs them; public so that each can be checked alone.
    void GuidedDetail(const uint16_t *image, int rx, int ry, int32_t eps, bool maskMode, double threshold);
    void GuidedDetailOfDetail(int rx, int ry, int32_t eps);
    void DetectLines(int samples, int hits, bool clearFirst, double threshold);
    void FillLinePixels(const uint16_t *source);
    void RefineLines(int samples, int hits, int rows, int cols, double threshold);
    void CorrectLines(uint16_t *image, int windowSamples);
    void BuildExclusionMask(int cols, int rows, bool close, bool pairUnion);
    void RemoveRowPattern(uint16_t *image, int radius, int32_t eps, uint8_t mode);
    void FindClipLevel(const uint16_t *image);
    void RestoreClipLevel(uint16_t *image);

    const std::vector<double> &detail() const { return detail_; }
    const std::vector<uint8_t> &lineMask() const { return lineMask_; }
    std::vector<uint8_t> &lineMaskForTest() { return lineMask_; }
    const std::vector<uint8_t> &aboveMask() const { return above_; }
    const std::vector<uint8_t> &belowMask() const { return below_; }
    std::vector<uint8_t> &aboveMaskForTest() { return above_; }
    std::vector<uint8_t> &belowMaskForTest() { return below_; }
    const std::vector<uint8_t> &exclusionMask() const { return exclusion_; }
    std::vector<uint8_t> &exclusionMaskForTest() { return exclusion_; }
    const std::vector<uint16_t> &filledImage() const { return filled_; }
    std::vector<double> &detailForTest() { return detail_; }
    uint16_t clipLevel() const { return clipLevel_; }

private:
    template <typename F>
    void Lanes(int lanes, F &&f);
    template <typename Acc, typename Sample, typename Emit>
    void WindowSums(int rx, int ry, int lane, Acc *acc1, Acc *acc2, Sample sample, Emit emit);
    template <typename Input>
    void GuidedPass(const Input *input, int rx, int ry, int32_t eps, bool maskMode, double threshold);
    void RowGroup(uint16_t *image);
    void LineRepair(uint16_t *image);
    bool WindowsFit() const;
    int ColumnOf(int sample, int parity) const { return colMap_[std::size_t(sample * step() + parity + padX_)]; }
    int step() const { return p_.IsDual ? 2 : 1; }
    int Sequences() const { return p_.IsDual ? 2 : 1; }
    int SequenceLength(int parity) const { return p_.IsDual ? (W_ - parity + 1) / 2 : W_; }
    // Marks positions of rows that a window of the given size sees as all ones of src (bit);
    // the window is rows x cols samples, columns one sample (step) apart.
    void Erode(const std::vector<uint8_t> &src, uint8_t bit, int rows, int cols, int colStep,
               std::vector<uint8_t> &dst, uint8_t dstBit, int lanes);
    // Sets dst on every window position of every src pixel (sources extended by the window's
    // before-centre length when extend).
    void Dilate(const std::vector<uint8_t> &src, int rows, int cols, int colStep, bool extend,
                std::vector<uint8_t> &dst);
    void DetectInto(int samples, int hits, double threshold, int lanes, std::vector<uint8_t> &mask, uint8_t value);

    int ready_ = 0;  // 0 never set up, 1 not ready, -1 ready
    int W_ = 0, H_ = 0, N_ = 0, padX_ = 0, padY_ = 0;
    OdmlParameters p_{};
    std::vector<double> valueTable_, halfTable_;
    std::vector<double> a_, b_, detail_;
    std::vector<int64_t> accI_[2][2];
    std::vector<double> accD_[2][2];
    std::vector<uint8_t> lineMask_, above_, below_, exclusion_, saturation_;
    std::vector<uint8_t> scratch_, seed_, hitRows_;  // working masks of the window stages
    std::vector<uint16_t> filled_;
    std::vector<int32_t> nextFree_, diff_;
    std::vector<int64_t> laneCounts_;  // per-column counters of up to six lanes
    std::vector<int32_t> rowMap_, colMap_;
    uint16_t clipLevel_ = 0;
    LanePool pool_;
};

}  // namespace morvane
