#pragma once
// Geometry of the images the portable engine works on: size mode (full frame, region,
// zoom window, binning, comb-wise subset), output size, margins and key areas in output
// terms, seams of spliced sensors, channel and gate blocks; and the per-side cache of
// pixel type, pixel count and energy levels.
#include <cstdint>
#include <memory>
#include <vector>

#include "morvane/Support.h"
#include "portable/Library.h"
#include "portable/Records.h"

namespace fpd::portable {

using morvane::FpdParams;
using morvane::SizeParams;

class ImageRectArea {
public:
    uint32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom inclusive

    ImageRectArea() = default;
    ImageRectArea(uint32_t l, uint32_t t, uint32_t r, uint32_t b) : left(l), top(t), right(r), bottom(b) {}
    virtual ~ImageRectArea() = default;
    ImageRectArea(const ImageRectArea &) = default;
    ImageRectArea &operator=(const ImageRectArea &) = default;

    void Assign(const ImageRectArea &o) { Set(o.left, o.top, o.right, o.bottom); }
    void Set(uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    bool Equals(const ImageRectArea &o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool IsEmpty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    void SetSum(const ImageRectArea &a, const ImageRectArea &b) {
        Set(a.left + b.left, a.top + b.top, a.right + b.right, a.bottom + b.bottom);
    }
    void Add(const ImageRectArea &o) { SetSum(*this, o); }
    void Clamp(uint32_t minLeft, uint32_t minTop, uint32_t maxRight, uint32_t maxBottom);
    void MaxWith(const ImageRectArea &o);
    void MinWith(const ImageRectArea &o);
    void Get(uint32_t &l, uint32_t &t, uint32_t &r, uint32_t &b) const {
        l = left;
        t = top;
        r = right;
        b = bottom;
    }
};

class ImageSizeMode {
public:
    enum Mode : int32_t { kInvalid = 0, kFull = 1, kRegion = 2, kZoom = 3, kBinned = 4, kCombWise = 5 };

    ImageSizeMode() = default;
    virtual ~ImageSizeMode() = default;

    virtual void Init(const SizeParams &params, bool convertMargins, bool buildSeams, bool buildBlocks);
    virtual void SetMargins(const ImageRectArea &dummy, const ImageRectArea &statistic);
    const SizeParams *GetSizeParams() const { return &params_; }
    int32_t GetMode() const { return mode_; }
    bool IsValid() const { return mode_ != kInvalid; }
    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }
    uint64_t GetPixelCount() const { return static_cast<uint32_t>(width_ * height_); }
    uint32_t GetFullWidth() const { return slot(SizeParams::kFullWidth); }
    uint32_t GetFullHeight() const { return slot(SizeParams::kFullHeight); }
    uint32_t GetBinningMode() const { return slot(SizeParams::kBinning); }
    uint32_t GetZoomMode() const { return slot(SizeParams::kZoom); }
    uint32_t GetRoiColumnStart() const { return slot(SizeParams::kRoiColStart); }
    uint32_t GetRoiRowStart() const { return slot(SizeParams::kRoiRowStart); }
    uint32_t GetRoiColumnEnd() const { return slot(SizeParams::kRoiColEnd); }
    uint32_t GetRoiRowEnd() const { return slot(SizeParams::kRoiRowEnd); }
    uint32_t GetRoiOutputLeft() const;
    uint32_t GetRoiOutputTop() const;
    uint32_t GetBinnedWidth() const { return binnedWidth_; }
    uint32_t GetBinnedHeight() const { return binnedHeight_; }
    void GetDummyArea(ImageRectArea &a) const;
    void GetDefectStatisticArea(ImageRectArea &a) const;
    const std::vector<uint32_t> &GetColumnSeams() const { return mode_ == kFull ? fullColSeams_ : winColSeams_; }
    const std::vector<uint32_t> &GetRowSeams() const { return mode_ == kFull ? fullRowSeams_ : winRowSeams_; }
    const std::vector<uint32_t> &GetFullColumnSeams() const { return fullColSeams_; }
    const std::vector<uint32_t> &GetFullRowSeams() const { return fullRowSeams_; }
    const std::vector<uint32_t> &GetRowBlockStarts() const { return rowStarts_; }
    const std::vector<uint32_t> &GetRowBlockEnds() const { return rowEnds_; }
    const std::vector<uint32_t> &GetColumnBlockStarts() const { return colStarts_; }
    const std::vector<uint32_t> &GetColumnBlockEnds() const { return colEnds_; }
    void AdjustKeyArea(uint32_t &l, uint32_t &t, uint32_t &r, uint32_t &b) const;
    void AdjustKeyArea(ImageRectArea &a) const;
    void ConvertMargins(uint32_t &l, uint32_t &t, uint32_t &r, uint32_t &b) const;
    void ConvertMargins(ImageRectArea &a) const { ConvertMargins(a.left, a.top, a.right, a.bottom); }
    void MapPosition(uint32_t &p, int32_t axis) const;
    void MapColumn(uint32_t &p) const;
    void MapRow(uint32_t &q) const;
    void BuildSeams();
    void BuildBlocks();

private:
    uint32_t slot(int i) const { return params_.slots[i]; }
    void convertSlots(int first);

    int32_t mode_ = kInvalid;
    SizeParams params_;
    uint32_t width_ = 0, height_ = 0, binnedWidth_ = 0, binnedHeight_ = 0;
    std::vector<uint32_t> winColSeams_, winRowSeams_, fullColSeams_, fullRowSeams_;
    std::vector<uint32_t> rowStarts_, rowEnds_, colStarts_, colEnds_;
};

// Channel or gate blocks of one axis: first block a wide, middle blocks of step s, last
// block b wide. No blocks for a length that cannot hold the first and the last block; a last
// block equal to the last middle block is listed once.
void BuildBlockList(uint32_t length, uint32_t a, uint32_t s, uint32_t b, std::vector<uint32_t> &starts,
                    std::vector<uint32_t> &ends);

struct InnerCacheParams {
    int32_t pixelType = 0;
    PixelTypeInfo typeInfo;
    uint32_t pixelCount = 0;
    uint32_t cleared = 0;
    uint32_t levelCount = 0;
    std::vector<uint8_t> levels;
    int32_t levelSlot[33] = {};
    std::unique_ptr<PhysicalLibrary> library;  // bound from DllDirPath when asked
    uint32_t extraValue = 0;                   // set by the engine facade
    uint8_t extraFlag = 0;

    virtual ~InnerCacheParams() = default;
    // singleLevel: one level number to set up alone, 0 for the levels of the energy mask.
    // loadLibrary: (re)bind the algorithm library from the DllDirPath text; without it, or
    // when it cannot be loaded, there is no library.
    void Init(const FpdParams &fpd, const ImageSizeMode &mode, bool loadLibrary, uint8_t singleLevel);

private:
    void initLevels(const FpdParams &fpd, const ImageSizeMode &mode, uint8_t singleLevel);
};

}  // namespace fpd::portable
