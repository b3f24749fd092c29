/*
 * Checks how ImageSizeMode turns frame size, binning, region, zoom and comb settings into an
 * output size, and how the margins, key areas, blocks and seams follow from that mode. Each case
 * fills a SizeParams, runs Init and reads the results back; the three flags of Init are switched
 * on as a test needs them. The last test passes a geometry on to InnerCacheParams, which derives
 * the pixel count and the list of levels. Expected values are worked out by hand from the
 * settings.
 */
#include <gtest/gtest.h>

#include "portable/Geometry.h"

using namespace fpd::portable;

namespace {
// The listed slots are applied last, so an entry may also replace the width or height given first.
SizeParams sizes(uint32_t w, uint32_t h, std::initializer_list<std::pair<int, uint32_t>> slots = {}) {
    SizeParams p;
    p.slots[SizeParams::kFullWidth] = w;
    p.slots[SizeParams::kFullHeight] = h;
    for (const auto &s : slots) p.slots[s.first] = s.second;
    return p;
}
}  // namespace

TEST(PortableGeometry, SizeModes) {
    using S = SizeParams;
    // Binning 1 halves both sides, 129 the height alone. A region of 1000 x 100 with binning 2 is
    // divided by 3 and cut to 333 x 33. A region that covers the whole frame together with binning
    // counts as binning, mode 4, and comb Y 2 keeps a third of the rows: 3072 / 3 = 1024.
    const struct {
        const char *name;
        SizeParams params;
        int32_t mode;
        uint32_t width, height;
    } cases[] = {
        {"binning 129", sizes(3072, 3072, {{S::kBinning, 129}}), 4, 3072, 1536},
        {"binning 1", sizes(3072, 3072, {{S::kBinning, 1}}), 4, 1536, 1536},
        {"binning 1, product 87", sizes(2252, 68, {{S::kBinning, 1}, {S::kProductNo, 87}}), 4, 1125, 34},
        {"full region", sizes(100, 50, {{S::kRoiColEnd, 99}, {S::kRoiRowEnd, 49}}), 1, 100, 50},
        {"full region, binned", sizes(100, 50, {{S::kRoiColEnd, 99}, {S::kRoiRowEnd, 49}, {S::kBinning, 1}}), 4, 50,
         25},
        {"region binned 2",
         sizes(3072, 3072, {{S::kRoiColStart, 10}, {S::kRoiColEnd, 1009}, {S::kRoiRowEnd, 99}, {S::kBinning, 2}}), 2,
         333, 33},
        {"region end outside", sizes(100, 50, {{S::kRoiColEnd, 100}, {S::kRoiRowEnd, 10}}), 0, 100, 50},
        {"region end before start", sizes(100, 50, {{S::kRoiColStart, 20}, {S::kRoiColEnd, 10}}), 0, 100, 50},
        {"zoom 11 equals the frame", sizes(1024, 1024, {{S::kZoom, 11}}), 0, 1024, 1024},
        {"zoom 6", sizes(1024, 1024, {{S::kZoom, 6}}), 3, 512, 512},
        {"zoom 5", sizes(1024, 1024, {{S::kZoom, 5}}), 1, 1024, 1024},
        {"zoom larger than the frame", sizes(1024, 1024, {{S::kZoom, 8}}), 0, 3072, 3072},
        {"comb Y 1", sizes(3072, 3072, {{S::kCombY, 1}}), 5, 3072, 1536},
        {"comb Y 2", sizes(3072, 3072, {{S::kCombY, 2}}), 5, 3072, 1024},
        {"comb X 1", sizes(3072, 3071, {{S::kCombX, 1}}), 5, 1536, 3072},
        {"comb with a dummy", sizes(3072, 3072, {{S::kCombY, 1}, {S::kDummyTop, 2}}), 0, 3072, 3072},
    };
    for (const auto &c : cases) {
        ImageSizeMode m;
        m.Init(c.params, true, true, true);
        EXPECT_EQ(m.GetMode(), c.mode) << c.name;
        // Mode 0 rows end here, so their width and height are not compared.
        if (c.mode == 0) continue;
        EXPECT_EQ(m.GetWidth(), c.width) << c.name;
        EXPECT_EQ(m.GetHeight(), c.height) << c.name;
    }
    ImageSizeMode region;
    // The cases are picked by index, so a row inserted above them would change what is tested
    // here. The region ends are pulled in to whole binned pixels: 333 * 3 = 999 columns from 10
    // end at 1008, and 33 * 3 = 99 rows end at 98.
    region.Init(cases[5].params, false, false, false);
    EXPECT_EQ(region.GetRoiColumnEnd(), 1008u);
    EXPECT_EQ(region.GetRoiRowEnd(), 98u);
    EXPECT_EQ(region.GetRoiOutputLeft(), 3u);  // 10 / (3072 / 1024)
    ImageSizeMode zoom;
    zoom.Init(cases[9].params, false, false, false);
    // The zoomed window is centred: (1024 - 512) / 2 = 256, and 256 + 511 = 767.
    EXPECT_EQ(zoom.GetRoiColumnStart(), 256u);
    EXPECT_EQ(zoom.GetRoiColumnEnd(), 767u);
    EXPECT_EQ(zoom.GetRoiRowStart(), 256u);
    EXPECT_EQ(zoom.GetRoiRowEnd(), 767u);
}

TEST(PortableGeometry, MarginsAndKeyAreas) {
    using S = SizeParams;
    ImageSizeMode zoom;
    // Margins are counted from the full frame, and the part the zoom cuts away is taken off. The
    // left margin of 4 lies wholly in the 256 columns cut there, so nothing of it remains.
    zoom.Init(sizes(1024, 1024, {{S::kZoom, 6}, {S::kDummyLeft, 4}, {S::kDummyRight, 300}}), true, false, false);
    ImageRectArea d;
    zoom.GetDummyArea(d);
    EXPECT_TRUE(d.Equals(ImageRectArea(0, 0, 44, 0)));  // 300 - (1023 - 767)

    ImageSizeMode p87;
    p87.Init(sizes(2252, 68, {{S::kBinning, 1}, {S::kProductNo, 87}, {S::kDummyLeft, 5}, {S::kStatTop, 3}}), true,
             false, false);
    ImageRectArea stat;
    p87.GetDefectStatisticArea(stat);
    EXPECT_TRUE(stat.Equals(ImageRectArea(3, 2, 0, 0)));  // 5 / step 2 rounded up; 3 / step 2 rounded up

    ImageSizeMode comb;
    // The left margin of 7 is set on purpose: in comb mode the area has to come out empty in spite
    // of it.
    comb.Init(sizes(3072, 3072, {{S::kCombY, 1}, {S::kStatLeft, 7}}), true, false, false);
    comb.GetDefectStatisticArea(stat);
    EXPECT_TRUE(stat.IsEmpty());

    ImageSizeMode narrow;
    narrow.Init(sizes(80, 200, {{S::kDummyRight, 3}}), false, false, false);
    // All ones asks for the default area, 100 x 100 in the middle. Of 80 columns 77 are left
    // beside the right margin, fewer than 100, so the width is taken whole as 0 to 76; the rows
    // run from (200 - 100) / 2 = 50 to 149.
    ImageRectArea key(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    narrow.AdjustKeyArea(key);
    EXPECT_TRUE(key.Equals(ImageRectArea(0, 50, 76, 149)));
    // An area of zeros is not the same as all ones: it grows to the whole usable frame, rows 0 to
    // 199.
    ImageRectArea empty;
    narrow.AdjustKeyArea(empty);
    EXPECT_TRUE(empty.Equals(ImageRectArea(0, 0, 76, 199)));

    ImageSizeMode binned;
    binned.Init(sizes(3072, 3072, {{S::kBinning, 1}}), false, false, false);
    // Key areas are given in full-frame coordinates and have to be halved along with the image.
    ImageRectArea area(100, 200, 300, 400);
    binned.AdjustKeyArea(area);
    EXPECT_TRUE(area.Equals(ImageRectArea(50, 100, 150, 200)));

    // Each side is limited by itself, so even an area whose ends lie before its starts becomes
    // valid: right 2 rises to 6 and bottom 1 to 4.
    ImageRectArea c(5, 9, 2, 1);
    c.Clamp(6, 0, 8, 4);
    EXPECT_TRUE(c.Equals(ImageRectArea(6, 4, 6, 4)));
}

TEST(PortableGeometry, Blocks) {
    using S = SizeParams;
    ImageSizeMode m;
    // Fifteen full channels take 3840 of the 4267 columns. The other 427 are split between the
    // edges, 214 at the start and 213 at the end, which makes 17 blocks.
    m.Init(sizes(4267, 4267, {{S::kAfeChSize, 256}}), false, false, true);
    const auto &starts = m.GetColumnBlockStarts();
    const auto &ends = m.GetColumnBlockEnds();
    ASSERT_EQ(starts.size(), 17u);
    ASSERT_EQ(ends.size(), 17u);
    EXPECT_EQ(starts[0], 0u);
    EXPECT_EQ(ends[0], 213u);
    EXPECT_EQ(starts[1], 214u);
    EXPECT_EQ(ends[1], 469u);
    EXPECT_EQ(starts[16], 4054u);
    EXPECT_EQ(ends[16], 4266u);

    // The object is reused, so Init must also drop the earlier lists; the column blocks are
    // checked to be gone. Rows split as 336 + 4 * 600 + 336 = 3072.
    m.Init(sizes(1000, 3072, {{S::kGateSize, 600}, {S::kGateEdge, 336}}), false, false, true);
    EXPECT_EQ(m.GetRowBlockStarts(), (std::vector<uint32_t>{0, 336, 936, 1536, 2136, 2736}));
    EXPECT_EQ(m.GetRowBlockEnds(), (std::vector<uint32_t>{335, 935, 1535, 2135, 2735, 3071}));
    EXPECT_TRUE(m.GetColumnBlockStarts().empty());  // no channel size

    // a last block equal to the last middle block is listed once
    m.Init(sizes(1000, 1536, {{S::kGateSize, 600}, {S::kGateEdge, 336}}), false, false, true);
    EXPECT_EQ(m.GetRowBlockStarts(), (std::vector<uint32_t>{0, 336, 936}));
    EXPECT_EQ(m.GetRowBlockEnds(), (std::vector<uint32_t>{335, 935, 1535}));

    // a frame one channel wide has no channel blocks
    m.Init(sizes(256, 100, {{S::kAfeChSize, 256}}), false, false, true);
    EXPECT_TRUE(m.GetColumnBlockStarts().empty());
    // Binning halves the channel too: 256 output columns hold two blocks of 128.
    m.Init(sizes(512, 100, {{S::kAfeChSize, 256}, {S::kBinning, 1}}), false, false, true);
    EXPECT_EQ(m.GetColumnBlockStarts(), (std::vector<uint32_t>{0, 128}));
    EXPECT_EQ(m.GetColumnBlockEnds(), (std::vector<uint32_t>{127, 255}));
    // The boundary at column 256 falls inside the region and moves to 256 - 200 = 56. The lists
    // hold just the boundaries inside the region, so here starts[0] and ends[0] belong to
    // neighbouring blocks, not to the same one.
    m.Init(sizes(512, 100, {{S::kAfeChSize, 256}, {S::kRoiColStart, 200}, {S::kRoiColEnd, 300}, {S::kRoiRowEnd, 99}}),
           false, false, true);
    EXPECT_EQ(m.GetColumnBlockStarts(), (std::vector<uint32_t>{56}));
    EXPECT_EQ(m.GetColumnBlockEnds(), (std::vector<uint32_t>{55}));
}

TEST(PortableGeometry, Seams) {
    using S = SizeParams;
    ImageSizeMode m;
    m.Init(sizes(2252, 68, {{S::kProductNo, 87}}), false, true, false);
    EXPECT_EQ(m.GetColumnSeams(), (std::vector<uint32_t>{750, 1501}));
    // Seams follow the region: 750 and 1501 become 650 and 1401 once the start column 100 is taken
    // off.
    m.Init(sizes(2252, 68, {{S::kProductNo, 87}, {S::kRoiColStart, 100}, {S::kRoiColEnd, 1999}, {S::kRoiRowEnd, 67}}),
           false, true, false);
    EXPECT_EQ(m.GetColumnSeams(), (std::vector<uint32_t>{650, 1401}));
    m.Init(sizes(3000, 68, {{S::kProductNo, 97}, {S::kSubProductNo, 6}}), false, true, false);
    EXPECT_EQ(m.GetFullColumnSeams(), (std::vector<uint32_t>{1512}));
    m.Init(sizes(100, 200, {{S::kProductNo, 152}}), false, true, false);
    EXPECT_EQ(m.GetRowSeams(), (std::vector<uint32_t>{100}));
    m.Init(sizes(100, 200, {{S::kProductNo, 196}}), false, true, false);
    EXPECT_EQ(m.GetColumnSeams(), (std::vector<uint32_t>{50}));
}

TEST(PortableGeometry, LevelsOfTheCache) {
    ImageSizeMode m;
    m.Init(sizes(30, 20), false, false, false);
    FpdParams f;
    // Binary 110: the second and third bits select levels 2 and 3. levelSlot is the way back, from
    // a level to its place in the list.
    f.ints[FpdParams::kEnergyType] = 6;
    f.ints[FpdParams::kBitDepth] = 14;
    InnerCacheParams c;
    c.Init(f, m, false, 0);
    EXPECT_EQ(c.pixelCount, 600u);
    EXPECT_EQ(c.levelCount, 2u);
    EXPECT_EQ(c.levels, (std::vector<uint8_t>{2, 3}));
    EXPECT_EQ(c.levelSlot[2], 0);
    EXPECT_EQ(c.levelSlot[3], 1);
    // The largest 14-bit value, 2^14 - 1.
    EXPECT_DOUBLE_EQ(c.typeInfo.maxValue, 16383);
    // An empty mask still gives one level, numbered 0, so there is a slot to work with.
    f.ints[FpdParams::kEnergyType] = 0;
    c.Init(f, m, false, 0);
    EXPECT_EQ(c.levels, (std::vector<uint8_t>{0}));
    // A nonzero last argument names the level itself and replaces what the mask would give.
    c.Init(f, m, false, 4);
    EXPECT_EQ(c.levels, (std::vector<uint8_t>{4}));
    EXPECT_EQ(c.levelSlot[4], 0);
}
