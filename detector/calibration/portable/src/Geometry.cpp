/*
 * Works out the geometry of one output image from a table of size parameters: width and height
 * after binning, region, zoom or comb readout, then edge margins, seams and block borders. Init
 * settles the mode and sizes first; margin conversion, seam and block building and the position
 * mapping all depend on that state, so it must run before them. Region limits are trimmed or
 * centred inside the stored parameters themselves. The last methods fill a cache with pixel type,
 * pixel count and energy levels taken from the finished geometry, and load a library on request.
 */
#include "portable/Geometry.h"

#include <algorithm>

namespace fpd::portable {

// The order matters: right is held against the left just set, and bottom against the top just set,
// so an inverted area collapses to one column or row. With limits 0 to 99, left 40 and right 20
// give 40 and 40, while 120 and 150 give 99 and 99.
void ImageRectArea::Clamp(uint32_t minLeft, uint32_t minTop, uint32_t maxRight, uint32_t maxBottom) {
    left = left < minLeft ? minLeft : std::min(left, maxRight);
    right = right < left ? left : std::min(right, maxRight);
    top = top < minTop ? minTop : std::min(top, maxBottom);
    bottom = bottom < top ? top : std::min(bottom, maxBottom);
}

void ImageRectArea::MaxWith(const ImageRectArea &o) {
    Set(std::max(left, o.left), std::max(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom));
}

void ImageRectArea::MinWith(const ImageRectArea &o) {
    Set(std::min(left, o.left), std::min(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom));
}

namespace {

struct ZoomSize {
    uint32_t w, h;
};
const ZoomSize kZoomTable[11] = {{512, 512},   {256, 256},  {3072, 3072}, {2048, 2048}, {1536, 1536}, {1024, 1024},
                            {3072, 16},   {3072, 32},  {3072, 48},   {3072, 72},   {3072, 144}};

bool spliced(uint32_t product) { return product == 87 || product == 97 || product == 104 || product == 125; }

// Rounds up so that a margin covering part of a binned pixel takes the whole of it: 5 at step 2
// gives 3. The 64-bit sum cannot wrap, and a step of 0 returns v unchanged.
uint32_t ceilDiv(uint32_t v, uint32_t step) { return step ? static_cast<uint32_t>((uint64_t(v) + step - 1) / step) : v; }

// Both limits are inclusive and the kept values are counted from the lower one: {0, 256, 512}
// within 200 to 600 becomes {56, 312}.
void keepWithin(std::vector<uint32_t> &list, uint32_t from, uint32_t to) {
    std::vector<uint32_t> kept;
    for (uint32_t v : list)
        if (v >= from && v <= to) kept.push_back(v - from);
    list.swap(kept);
}

void divideAll(std::vector<uint32_t> &list, uint32_t step) {
    if (step == 0) return;
    for (uint32_t &v : list) v /= step;
}

}  // namespace

// Binning sets the base size, a region or else a zoom window may replace it, and comb readout is
// considered only while no mode is chosen. Until the end kInvalid also means that nothing has been
// chosen yet. The early returns leave it in place, with empty seam and block lists and unconverted
// margins.
void ImageSizeMode::Init(const SizeParams &params, bool convertMargins, bool buildSeams, bool buildBlocks) {
    params_ = params;
    mode_ = kInvalid;
    for (auto *l : {&winColSeams_, &winRowSeams_, &fullColSeams_, &fullRowSeams_, &rowStarts_, &rowEnds_,
                    &colStarts_, &colEnds_})
        l->clear();
    const uint32_t W = slot(SizeParams::kFullWidth), H = slot(SizeParams::kFullHeight);
    uint32_t cf = 1, rf = 1;
    width_ = binnedWidth_ = W;
    height_ = binnedHeight_ = H;

    const uint32_t b = slot(SizeParams::kBinning);
    if (b != 0) {
        if (b == 129) {
            rf = 2;
        } else {
            cf = rf = b + 1;
        }
        width_ = W / cf;
        height_ = H / rf;
        const uint32_t product = slot(SizeParams::kProductNo);
        if ((product == 87 || product == 97 || product == 125) && width_ > 0) width_ -= 1;
        // Kept apart from width_ and height_, which a region or zoom changes below, because the
        // binning step is later recovered from the full size divided by this one.
        binnedWidth_ = width_;
        binnedHeight_ = height_;
        mode_ = kBinned;
    }

    uint32_t &x1 = params_.slots[SizeParams::kRoiColStart], &x2 = params_.slots[SizeParams::kRoiColEnd];
    uint32_t &y1 = params_.slots[SizeParams::kRoiRowStart], &y2 = params_.slots[SizeParams::kRoiRowEnd];
    const uint32_t z = slot(SizeParams::kZoom);
    if (x1 || x2 || y1 || y2) {
        if (x2 < x1 || x2 >= W || y2 < y1 || y2 >= H) {
            mode_ = kInvalid;
            return;
        }
        // A region covering the whole detector keeps the mode found so far. A smaller one is cut
        // to whole binned pixels and its end pulled in to match: columns 10 to 14 at a factor of 2
        // give width 2 and end 13.
        if (!(x1 == 0 && y1 == 0 && x2 == W - 1 && y2 == H - 1)) {
            width_ = (x2 - x1 + 1) / cf;
            height_ = (y2 - y1 + 1) / rf;
            x2 = x1 + width_ * cf - 1;
            y2 = y1 + height_ * rf - 1;
            mode_ = kRegion;
        }
    } else if (z >= 6 && z <= 16) {
        const ZoomSize s = kZoomTable[z - 6];
        if (s.w > binnedWidth_ || s.h > binnedHeight_ || (s.w == binnedWidth_ && s.h == binnedHeight_)) {
            mode_ = kInvalid;
            return;
        }
        width_ = s.w;
        height_ = s.h;
        // Centres the window in detector pixels: 1024 output columns at a factor of 2 on W = 3072
        // cover 2048 columns, from 512 to 2559.
        x1 = (W - cf * width_) / 2;
        x2 = x1 + cf * width_ - 1;
        y1 = (H - rf * height_) / 2;
        y2 = y1 + rf * height_ - 1;
        mode_ = kZoom;
    }

    const uint32_t combX = slot(SizeParams::kCombX), combY = slot(SizeParams::kCombY);
    if (mode_ == kInvalid && (combX || combY)) {
        if (slot(SizeParams::kDummyLeft) || slot(SizeParams::kDummyTop) || slot(SizeParams::kDummyRight) ||
            slot(SizeParams::kDummyBottom))
            return;
        const uint32_t v = combY + 1;
        // w is v made even by doubling if needed. Rows are taken in groups of w, a started group
        // counting in full, and each gives w / v output rows: combY = 2 gives v = 3 and w = 6, so
        // H = 1000 makes 167 groups and 334 rows.
        const uint32_t w = (v % 2) ? 2 * v : v;
        width_ = W / (combX + 1);
        height_ = static_cast<uint32_t>((uint64_t(H) + w - 1) / w * (w / v));
        mode_ = kCombWise;
    }
    if (mode_ == kInvalid) mode_ = kFull;

    if (convertMargins) {
        convertSlots(SizeParams::kDummyLeft);
        convertSlots(SizeParams::kStatLeft);
    }
    if (buildSeams) BuildSeams();
    if (buildBlocks) BuildBlocks();
}

// Expects the left, top, right and bottom margins in four consecutive slots, beginning at first.
void ImageSizeMode::convertSlots(int first) {
    uint32_t *s = params_.slots + first;
    ConvertMargins(s[0], s[1], s[2], s[3]);
}

// Takes margins in full detector pixels and converts them in place, so the mode and binned size
// from Init must already be set.
void ImageSizeMode::SetMargins(const ImageRectArea &dummy, const ImageRectArea &statistic) {
    uint32_t *s = params_.slots;
    dummy.Get(s[SizeParams::kDummyLeft], s[SizeParams::kDummyTop], s[SizeParams::kDummyRight],
              s[SizeParams::kDummyBottom]);
    statistic.Get(s[SizeParams::kStatLeft], s[SizeParams::kStatTop], s[SizeParams::kStatRight],
                  s[SizeParams::kStatBottom]);
    convertSlots(SizeParams::kDummyLeft);
    convertSlots(SizeParams::kStatLeft);
}

// Integer division recovers the binning factor even when the binned width is one column short:
// 3072 / 1535 is 2, so a region starting at column 100 begins at output column 50.
uint32_t ImageSizeMode::GetRoiOutputLeft() const {
    if (mode_ != kRegion || binnedWidth_ == 0) return 0;
    const uint32_t step = GetFullWidth() / binnedWidth_;
    return step ? GetRoiColumnStart() / step : 0;
}

uint32_t ImageSizeMode::GetRoiOutputTop() const {
    if (mode_ != kRegion || binnedHeight_ == 0) return 0;
    const uint32_t step = GetFullHeight() / binnedHeight_;
    return step ? GetRoiRowStart() / step : 0;
}

void ImageSizeMode::GetDummyArea(ImageRectArea &a) const {
    a.Set(slot(SizeParams::kDummyLeft), slot(SizeParams::kDummyTop), slot(SizeParams::kDummyRight),
          slot(SizeParams::kDummyBottom));
}

void ImageSizeMode::GetDefectStatisticArea(ImageRectArea &a) const {
    a.Set(slot(SizeParams::kStatLeft), slot(SizeParams::kStatTop), slot(SizeParams::kStatRight),
          slot(SizeParams::kStatBottom));
    ImageRectArea dummy;
    GetDummyArea(dummy);
    a.MaxWith(dummy);
}

void ImageSizeMode::ConvertMargins(uint32_t &l, uint32_t &t, uint32_t &r, uint32_t &b) const {
    if (mode_ == kInvalid || mode_ == kFull) return;
    if (mode_ == kCombWise) {
        l = t = r = b = 0;
        return;
    }
    const uint32_t W = GetFullWidth(), H = GetFullHeight();
    if (mode_ == kRegion || mode_ == kZoom) {
        const uint32_t x1 = GetRoiColumnStart(), x2 = GetRoiColumnEnd();
        const uint32_t y1 = GetRoiRowStart(), y2 = GetRoiRowEnd();
        // Only the part of a margin that reaches into the window remains. With W = 1000, x2 = 989
        // and r = 15, ten columns are already cut off and 5 remain, which a binning step of 2 then
        // turns into 3.
        l = l > x1 ? l - x1 : 0;
        t = t > y1 ? t - y1 : 0;
        r = uint64_t(x2) + 1 + r > W ? r - (W - 1 - x2) : 0;
        b = uint64_t(y2) + 1 + b > H ? b - (H - 1 - y2) : 0;
    }
    const uint32_t cs = binnedWidth_ ? W / binnedWidth_ : 1, rs = binnedHeight_ ? H / binnedHeight_ : 1;
    l = ceilDiv(l, cs);
    r = ceilDiv(r, cs);
    t = ceilDiv(t, rs);
    b = ceilDiv(b, rs);
}

void ImageSizeMode::AdjustKeyArea(uint32_t &l, uint32_t &t, uint32_t &r, uint32_t &b) const {
    ImageRectArea a(l, t, r, b);
    AdjustKeyArea(a);
    a.Get(l, t, r, b);
}

void ImageSizeMode::AdjustKeyArea(ImageRectArea &a) const {
    if (mode_ == kInvalid) return;
    const uint32_t W = GetFullWidth(), H = GetFullHeight();
    if (a.IsEmpty()) {
        a.Set(0, 0, width_ - 1, height_ - 1);
    } else {
        // Four coordinates of 0xFFFFFFFF request a 100 x 100 area at the detector centre, columns
        // 450 to 549 for W = 1000. It is built in detector pixels so that the scaling below
        // applies to it as well.
        if (a.left == 0xFFFFFFFFu && a.top == 0xFFFFFFFFu && a.right == 0xFFFFFFFFu && a.bottom == 0xFFFFFFFFu) {
            a.left = W / 2 > 50 ? W / 2 - 50 : 0;
            a.right = a.left + 99;
            a.top = H / 2 > 50 ? H / 2 - 50 : 0;
            a.bottom = a.top + 99;
        }
        if (mode_ != kFull && W && H) {
            a.left = static_cast<uint32_t>(uint64_t(width_) * a.left / W);
            a.right = static_cast<uint32_t>(uint64_t(width_) * a.right / W);
            a.top = static_cast<uint32_t>(uint64_t(height_) * a.top / H);
            a.bottom = static_cast<uint32_t>(uint64_t(height_) * a.bottom / H);
        }
        a.Clamp(0, 0, width_ - 1, height_ - 1);
    }
    a.Clamp(slot(SizeParams::kDummyLeft), slot(SizeParams::kDummyTop),
            width_ - slot(SizeParams::kDummyRight) - 1, height_ - slot(SizeParams::kDummyBottom) - 1);
}

void ImageSizeMode::MapPosition(uint32_t &p, int32_t axis) const {
    if (axis == 0) MapColumn(p);
    if (axis == 1) MapRow(p);
}

// Multiplies in 64 bits before dividing, to keep precision without overflow. In region and zoom
// mode p must not lie before the region start, since the subtraction is unsigned.
void ImageSizeMode::MapColumn(uint32_t &p) const {
    const uint32_t W = GetFullWidth();
    if (W == 0) return;
    if (mode_ == kRegion || mode_ == kZoom)
        p = static_cast<uint32_t>(uint64_t(p - GetRoiColumnStart()) * binnedWidth_ / W);
    else if (mode_ == kBinned)
        p = static_cast<uint32_t>(uint64_t(p) * binnedWidth_ / W);
    else if (mode_ == kCombWise)
        p = static_cast<uint32_t>(uint64_t(p) * width_ / W);
}

void ImageSizeMode::MapRow(uint32_t &q) const {
    const uint32_t H = GetFullHeight();
    if (H == 0) return;
    if (mode_ == kRegion || mode_ == kZoom)
        q = static_cast<uint32_t>(uint64_t(q - GetRoiRowStart()) * binnedHeight_ / H);
    else if (mode_ == kBinned)
        q = static_cast<uint32_t>(uint64_t(q) * binnedHeight_ / H);
}

void ImageSizeMode::BuildSeams() {
    winColSeams_.clear();
    winRowSeams_.clear();
    fullColSeams_.clear();
    fullRowSeams_.clear();
    if (mode_ == kInvalid) return;
    const uint32_t product = slot(SizeParams::kProductNo);
    if (spliced(product)) {
        const uint32_t x1 = GetRoiColumnStart(), x2 = GetRoiColumnEnd();
        if (slot(SizeParams::kSubProductNo) == 6) {
            if (GetFullWidth() >= 1512) fullColSeams_.push_back(1512);
            if (mode_ == kRegion && x1 <= 1512 && 1512 <= x2) winColSeams_.push_back(1512 - x1);
        } else {
            // A width_ of 3072 gives seams at 750, 1501, 2252 and 3003. The region list counts
            // from x1: x1 = 1000 gives 750 - 249 = 501, which is detector column 1501.
            for (uint32_t i = 0; i < width_ / 751; ++i) fullColSeams_.push_back(750 + 751 * i);
            if (mode_ == kRegion)
                for (uint64_t e = 750 - (x1 % 751); e < width_; e += 751) winColSeams_.push_back(uint32_t(e));
        }
    } else if (product == 152) {
        fullRowSeams_.push_back(height_ / 2);
    } else if (product == 196) {
        fullColSeams_.push_back(width_ / 2);
    }
}

// Lists inclusive borders of a first block of a, n blocks of s and a last block of b that ends at
// length. For 2448 with 200, 256 and 200, n is 8, the middle blocks span 200 to 2247 and the last
// 2248 to 2447. Sizes that do not fit leave both lists empty.
void BuildBlockList(uint32_t length, uint32_t a, uint32_t s, uint32_t b, std::vector<uint32_t> &starts,
                    std::vector<uint32_t> &ends) {
    starts.clear();
    ends.clear();
    if (a == 0 || s == 0 || uint64_t(a) + b > length) return;
    const uint32_t n = (length - a - b) / s;
    starts.push_back(0);
    ends.push_back(a - 1);
    for (uint32_t i = 0; i < n; ++i) {
        starts.push_back(a + i * s);
        ends.push_back(a + (i + 1) * s - 1);
    }
    // With b = 0 the last block of s may already start here, and the test keeps it from being
    // listed twice: length 1000 with a and s of 200 ends with start 800.
    const uint32_t lastStart = length - (b ? b : s);
    if (starts.back() != lastStart) {
        starts.push_back(lastStart);
        ends.push_back(length - 1);
    }
}

void ImageSizeMode::BuildBlocks() {
    rowStarts_.clear();
    rowEnds_.clear();
    colStarts_.clear();
    colEnds_.clear();
    if (mode_ < kFull || mode_ > kBinned) return;
    const uint32_t W = GetFullWidth(), H = GetFullHeight();
    uint32_t A = 0, S = 0, B = 0;
    if (W == 2342) {
        A = 238, S = 238, B = 200;
    } else if (W == 2448) {
        A = 200, S = 256, B = 200;
    } else if (W == 4267) {
        A = 214, S = 256, B = 213;
    } else {
        const uint32_t C = slot(SizeParams::kAfeChSize);
        if (C != 0 && W % C == 0) A = S = B = C;
    }
    if (A) BuildBlockList(W, A, S, B, colStarts_, colEnds_);

    // A and B still hold column values here, but the row cases either set both again or clear
    // build. H = 1000 with gate size 256 and edge 100 gives A = 100 and B = 900 % 256 = 132.
    const uint32_t G = slot(SizeParams::kGateSize), E = slot(SizeParams::kGateEdge);
    if (G != 0) {
        bool build = true;
        if (E == 0) {
            if (H % G == 0) {
                A = B = G;
            } else {
                build = false;
            }
        } else {
            A = E;
            B = (H - E) % G;
        }
        if (build) {
            // Tested first because an edge larger than H makes H - E wrap, and B is then
            // meaningless.
            if (H <= A) {
                rowStarts_ = {0};
                rowEnds_ = {H ? H - 1 : 0};
            } else if (uint64_t(A) + B >= H) {
                rowStarts_ = {0, H - (B ? B : G)};
                rowEnds_ = {A - 1, H - 1};
            } else {
                BuildBlockList(H, A, G, B, rowStarts_, rowEnds_);
            }
        }
    }

    // Starts and ends are filtered separately, so a block cut by the window keeps only the border
    // that lies inside, and the two lists can differ in length.
    if (mode_ == kRegion || mode_ == kZoom) {
        keepWithin(colStarts_, GetRoiColumnStart(), GetRoiColumnEnd());
        keepWithin(colEnds_, GetRoiColumnStart(), GetRoiColumnEnd());
        keepWithin(rowStarts_, GetRoiRowStart(), GetRoiRowEnd());
        keepWithin(rowEnds_, GetRoiRowStart(), GetRoiRowEnd());
    } else if (mode_ == kBinned) {
        divideAll(colStarts_, binnedWidth_ ? W / binnedWidth_ : 0);
        divideAll(colEnds_, binnedWidth_ ? W / binnedWidth_ : 0);
        divideAll(rowStarts_, binnedHeight_ ? H / binnedHeight_ : 0);
        divideAll(rowEnds_, binnedHeight_ ? H / binnedHeight_ : 0);
    }
}

// library is non-null afterwards only if Load succeeded; an existing object is unloaded and used
// again.
void InnerCacheParams::Init(const FpdParams &fpd, const ImageSizeMode &mode, bool loadLibrary, uint8_t singleLevel) {
    initLevels(fpd, mode, singleLevel);
    if (loadLibrary) {
        if (!library) library = std::make_unique<PhysicalLibrary>();
        library->Unload();
        if (library->Load(fpd.narrow[FpdParams::kDllDirPath])) return;
    }
    library.reset();
}

void InnerCacheParams::initLevels(const FpdParams &fpd, const ImageSizeMode &mode, uint8_t singleLevel) {
    pixelType = fpd.ints[FpdParams::kPixelType];
    typeInfo = PixelTypeInfo(static_cast<uint32_t>(pixelType), fpd.ints[FpdParams::kBitDepth]);
    pixelCount = mode.GetHeight() * mode.GetWidth();
    cleared = 0;
    levels.clear();
    std::fill(std::begin(levelSlot), std::end(levelSlot), 0);
    if (singleLevel != 0) {
        levelCount = 1;
        levels.push_back(singleLevel);
        return;
    }
    const uint32_t m = static_cast<uint32_t>(fpd.ints[FpdParams::kEnergyType]);
    if (m == 0) {
        levelCount = 1;
        levels.push_back(0);
        return;
    }
    int32_t rank = 0;
    // Bit k stands for level k + 1, and levelSlot gives the position of that level in levels. A
    // mask of binary 101 gives levels {1, 3}, with slot 0 for level 1 and slot 1 for level 3.
    // Absent levels also read 0, so a slot of 0 does not prove that a level exists.
    for (uint32_t bit = 0; bit < 32; ++bit)
        if (m & (1u << bit)) {
            levels.push_back(static_cast<uint8_t>(bit + 1));
            levelSlot[bit + 1] = rank++;
        }
    levelCount = static_cast<uint32_t>(rank);
}

}  // namespace fpd::portable
