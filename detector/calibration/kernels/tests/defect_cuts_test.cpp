/*
 * Checks the cuts that mark outlying pixels of a frame in a defect map. A cut gets the map, the
 * pixels, the frame size and a region, cell grid or partition; it writes 255 into the map and
 * reports how many pixels it marked, with -1 for invalid input where the count is the return
 * value. The tests plant outliers in flat or lightly noisy frames and compare counts and marks.
 * The later ones check that threaded runs agree with a single run and that whole maps equal stored
 * references.
 */
#include "morvane/DefectCuts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "TestData.h"

using namespace morvane;

namespace {

// One frame with its defect map, where 0 is good and 255 is marked. Copying it copies both
// vectors, so tests can run two cuts from the same starting state.
struct Img {
    int w, h;
    std::vector<uint16_t> px;
    std::vector<uint8_t> map;
    Img(int w_, int h_, uint16_t v) : w(w_), h(h_), px(std::size_t(w_ * h_), v), map(std::size_t(w_ * h_), 0) {}
    CutFrame frame() const { return CutFrame{w, h, w}; }
    // Both corners are inclusive, hence the - 1: a 4 x 4 frame spans 0 to 3.
    CutRect all() const { return CutRect{0, 0, w - 1, h - 1}; }
    uint16_t &at(int x, int y) { return px[std::size_t(y * w + x)]; }
    uint8_t &mark(int x, int y) { return map[std::size_t(y * w + x)]; }
    int marked() const { return int(std::count(map.begin(), map.end(), 255)); }
};

// A frame of small noise around 1000 (deterministic).
Img noisy(int w, int h, unsigned seed = 7) {
    Img im(w, h, 1000);
    // The standard fixes the generator's sequence but not how the distribution uses it, so the
    // values repeat with one standard library and may differ with another.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-10, 10);
    for (auto &v : im.px) v = uint16_t(1000 + d(rng));
    return im;
}

CGridPartition tiles(int w, int h, int tw, int th, int threads) {
    GridPartitionRecord r;
    r.bounds = CGridRect(0, 0, w - 1, h - 1);
    // Corners are inclusive and the last tile of a row or column is clipped to the frame. A 64 x
    // 48 frame in tiles of 16 gives 4 * 3 = 12 rectangles.
    for (int y = 0; y < h; y += th)
        for (int x = 0; x < w; x += tw) r.rects.emplace_back(x, y, std::min(x + tw, w) - 1, std::min(y + th, h) - 1);
    r.tileWidth = tw;
    r.tileHeight = th;
    // Needs the finished list, as the runs are split over the number of rectangles.
    r.starts = CGridPartition::SplitRuns(int32_t(r.rects.size()), threads);
    CGridPartition p;
    p.Assign(std::move(r));
    return p;
}

}  // namespace

TEST(CutByValueRange, LimitsAndDarkFrame) {
    struct { uint16_t light, dark; bool marked; } cases[] = {
        {5000, 30000, true},  {5001, 30000, false}, {65000, 30000, false},
        {65001, 30000, true}, {30000, 5000, true},  {30000, 65535, true},
    };
    for (const auto &c : cases) {
        Img light(2, 2, 30000), dark(2, 2, 30000);
        light.at(1, 1) = c.light;
        dark.at(1, 1) = c.dark;
        // The lower limit itself is out and the upper one is in: 5000 is marked, 5001 and 65000
        // stay, 65001 is marked. The dark frame is held to the same limits, so either frame alone
        // can mark the pixel.
        const int n = CutByValueRange(light.map.data(), light.px.data(), dark.px.data(), light.frame(), light.all(), 5000,
                                      65000);
        EXPECT_EQ(n, c.marked ? 1 : 0) << c.light << "/" << c.dark;
        EXPECT_EQ(light.mark(1, 1), c.marked ? 255 : 0);
    }
    // A pixel already marked is not counted again; the region limits the test.
    Img im(4, 4, 100);
    im.mark(0, 0) = 255;
    // The region covers four pixels of value 100, all under the lower limit. One was premarked, so
    // three are new while the map holds four. A null dark frame leaves only the light test.
    EXPECT_EQ(CutByValueRange(im.map.data(), im.px.data(), nullptr, im.frame(), CutRect{0, 0, 1, 1}, 5000, 65000), 3);
    EXPECT_EQ(im.marked(), 4);
}

TEST(CutByLightDarkOrder, Rules) {
    struct { uint16_t light, dark; bool zero, equalGood, marked; } cases[] = {
        {9, 10, false, false, true},  {10, 10, false, false, true}, {10, 10, false, true, false},
        {11, 10, false, false, false}, {0, 10, true, false, true},   {5, 10, true, false, false},
    };
    for (const auto &c : cases) {
        Img light(2, 2, 50), dark(2, 2, 10);
        light.at(0, 1) = c.light;
        dark.at(0, 1) = c.dark;
        // By default light must be above dark, and equality is marked unless equalGood is set.
        // With the zero rule only a light value of 0 is marked, so 5 against 10 stays.
        const int n = CutByLightDarkOrder(light.map.data(), light.px.data(), dark.px.data(), light.frame(), light.all(),
                                          c.zero, c.equalGood);
        EXPECT_EQ(n, c.marked ? 1 : 0) << c.light << " vs " << c.dark << " zero " << c.zero;
    }
}

TEST(DefectCuts, InvalidGeometryReturnsMinusOne) {
    Img im(8, 8, 100);
    const CutFrame f = im.frame();
    const CellGrid ok{0, 0, 0, 0, 4, 4};
    CellGrid smallGrid = ok;
    smallGrid.gridX = 1;
    CellGrid emptyRegion = ok;
    // left and right are margins cut from each side, not coordinates: 5 + 3 uses up all 8 columns
    // and leaves nothing to test.
    emptyRegion.left = 5;
    emptyRegion.right = 3;
    CellGrid negative = ok;
    negative.top = -1;
    for (const CellGrid &g : {smallGrid, emptyRegion, negative})
        EXPECT_EQ(CutByMedianSigmaInCells(im.map.data(), im.px.data(), f, g, 3, 3, {}, 0, 0, nullptr), -1);
    EXPECT_EQ(CutByMedianSigmaInCells(nullptr, im.px.data(), f, ok, 3, 3, {}, 0, 0, nullptr), -1);
    EXPECT_EQ(CutByMedianSigmaInCells(im.map.data(), nullptr, f, ok, 3, 3, {}, 0, 0, nullptr), -1);
    EXPECT_EQ(CutByMadInCells(im.map.data(), im.px.data(), f, ok, 3, 3, false, false, false, false), -1)
        << "the robust cut needs a minimum cell size";
    // Column 8 is one past the end, as the corners are inclusive and the last column is 7. The
    // next call has its right side before its left.
    EXPECT_EQ(CutByValueRange(im.map.data(), im.px.data(), nullptr, f, CutRect{0, 0, 8, 7}, 1, 2), -1);
    EXPECT_EQ(CutByValueRange(im.map.data(), im.px.data(), nullptr, f, CutRect{3, 0, 2, 7}, 1, 2), -1);
    EXPECT_EQ(CutBandLines(im.map.data(), im.px.data(), f, 0.5, 0, 0.1), -1);
    EXPECT_EQ(CutBandLines(im.map.data(), im.px.data(), f, 0.5, 9, 0.1), -1) << "segment longer than a line";
    // A rejected call must not have touched the map before it returned.
    EXPECT_EQ(im.marked(), 0);
}

TEST(CutByMedianSigma, EvenSelectionTakesIntegerMedian) {
    // Good pixels 3 and 4: median 3 (not 3.5), sigma 0.707; band 3 -/+ 0.9 s marks 4 only.
    Img im(2, 2, 0);
    im.at(0, 0) = 3;
    im.at(1, 0) = 4;
    im.mark(0, 1) = im.mark(1, 1) = 255;
    SelectionFlags sel;
    sel.goodOnly = 1;
    // The upper limit is 3 + 0.9 * 0.707 = 3.64, so 4 is out, while 3 is above the lower limit of
    // 2.36. Around 3.5 the band would be 2.86 to 4.14 and nothing would be marked, which is how
    // the test tells the two medians apart.
    EXPECT_EQ(CutByMedianSigmaInCells(im.map.data(), im.px.data(), im.frame(), CellGrid{0, 0, 0, 0, 2, 2}, 0.9, 0.9,
                                      sel, 0, 0, nullptr),
              1);
    EXPECT_EQ(im.mark(1, 0), 255);
    EXPECT_EQ(im.mark(0, 0), 0);
}

TEST(CutByMedianSigma, SelectionsIterationAndExclusion) {
    Img base = noisy(16, 16);
    base.at(4, 4) = 1300;
    base.at(9, 9) = 1080;  // revealed only once 1300 is out of the statistic
    {
        Img im = base;
        SelectionFlags sel;
        sel.goodOnly = 1;
        const CellGrid g{0, 0, 0, 0, 16, 16};
        // With 1300 included, sigma is about 20 and five sigma about 100, so the 80 of the second
        // outlier passes. Without 1300 sigma falls to about 8 and the limit to about 40, and 1080
        // is caught on the next round.
        EXPECT_EQ(CutByMedianSigmaInCells(im.map.data(), im.px.data(), im.frame(), g, 5, 5, sel, 0, 0, nullptr), 1);
        // The map is cleared because goodOnly would otherwise leave out the pixel marked by the
        // first call, and 1080 would be found without iterating.
        im.map.assign(im.map.size(), 0);
        sel.iterate = 1;
        EXPECT_EQ(CutByMedianSigmaInCells(im.map.data(), im.px.data(), im.frame(), g, 5, 5, sel, 0, 0, nullptr), 2);
        EXPECT_EQ(im.mark(9, 9), 255);
    }
    {
        // Excluded rows (flag bytes) and columns (list) take part in the statistic but are
        // never marked: with row 4 excluded the 1300 stays and keeps 1080 hidden.
        SelectionFlags sel;
        sel.iterate = 1;
        const CellGrid g{0, 0, 0, 0, 16, 16};
        auto ex = std::make_unique<GateDividerExclusion>();
        ex->mode = 1;
        ex->rowCount = 1;
        ex->rowArea[4] = 1;
        Img a = base;
        EXPECT_EQ(CutByMedianSigmaInCells(a.map.data(), a.px.data(), a.frame(), g, 5, 5, sel, 0, 0, ex.get()), 0);
        auto list = std::make_unique<GateDividerExclusion>();
        // Without the mode setting the area is read as a list of 32-bit column numbers, and
        // columnCount is the length of that list. The numbers are copied in as raw bytes for this
        // reason.
        list->columnCount = 2;
        const int32_t cols[2] = {2, 9};
        std::memcpy(list->columnArea, cols, sizeof cols);
        Img b = base;
        // Here 1300 in column 4 may be marked, which brings 1080 over the limit, but its column 9
        // is on the list. Only one mark remains.
        EXPECT_EQ(CutByMedianSigmaInCells(b.map.data(), b.px.data(), b.frame(), g, 5, 5, sel, 0, 0, list.get()), 1);
        EXPECT_EQ(b.mark(4, 4), 255);
        EXPECT_EQ(b.mark(9, 9), 0);
        EXPECT_FALSE(ex->ExcludesColumn(4)) << "no column counted";
    }
}

TEST(CutByEdgeCuts, SixteenGoodPixelsSkippedSeventeenTested) {
    for (int good : {16, 17}) {
        // A 5 x 5 cell of 1000 with one 5000; 25 - good pixels premarked.
        Img im(5, 5, 1000);
        im.at(2, 2) = 5000;
        int pre = 25 - good;
        // Premarks from the last pixel backwards: 9 pixels down to index 16, or 8 down to index
        // 17. The hot pixel at index 12 therefore stays good in both cases.
        for (int i = 24; pre > 0; --i, --pre) im.map[std::size_t(i)] = 255;
        std::vector<float> fimg(im.px.begin(), im.px.end());
        // Copied before the first cut runs, since that cut writes its mark into im.map and would
        // lower the number of good pixels for the second.
        Img im2 = im;
        const CellGrid g{0, 0, 0, 0, 5, 5};
        // With 17 good pixels the median is 1000 and sigma about 970, so 5000 is far outside. For
        // the ratio cut the mean is about 1235 and 1.5 times that is 1853. Only the pixel count
        // can thus decide whether it is marked.
        const int a = CutByEdgeMedianSigmaInCells(im.map.data(), im.px.data(), im.frame(), g, CutBand{1, 1, 1, 1}, false,
                                                  false);
        const int b = CutByEdgeMeanRatioInCells(im2.map.data(), fimg.data(), im2.frame(), g, CutBand{0.5, 1.5, 0.5, 1.5},
                                                false);
        EXPECT_EQ(a, good == 17 ? 1 : 0) << good;
        EXPECT_EQ(b, good == 17 ? 1 : 0) << good;
    }
}

TEST(CutByEdgeCuts, PairModeTestsTheBorderStripWithEdgeBand) {
    // Region without the outer 2 columns on each side; a hot pixel in the left strip is judged
    // with the edge band of the first cell only in pair mode.
    Img im = noisy(24, 8);
    im.at(0, 3) = 1400;
    const CellGrid g{2, 0, 2, 0, 10, 8};
    Img plain = im;
    // Without pair mode, column 0 lies outside the region and is never tested, so even a value of
    // 1400 gives no mark.
    EXPECT_EQ(CutByEdgeMedianSigmaInCells(plain.map.data(), plain.px.data(), plain.frame(), g, CutBand{6, 6, 6, 6},
                                          false, false),
              0);
    EXPECT_EQ(
        CutByEdgeMedianSigmaInCells(im.map.data(), im.px.data(), im.frame(), g, CutBand{6, 6, 6, 6}, true, false), 1);
    EXPECT_EQ(im.mark(0, 3), 255);
}

TEST(CutByMad, CornerFactorDoublesTopCornerBands) {
    // Identical deviations in the top-left, top-middle and top-right cells and one row lower:
    // the corner factor spares the two top corner cells only.
    Img base(30, 20, 0);
    std::mt19937 rng(3);
    std::normal_distribution<double> d(1000, 10);
    for (auto &v : base.px) v = uint16_t(std::lround(d(rng)));
    const CellGrid g{0, 0, 0, 0, 10, 10, 0, 0, 10, 10};
    Img probe = base;
    // The noise alone must give no marks with this band; only then do the counts below belong to
    // the planted pixels.
    EXPECT_EQ(CutByMadInCells(probe.map.data(), probe.px.data(), probe.frame(), g, 6, 6, false, false, false, false),
              0);
    // The frame has three by two cells of 10 x 10, and each gets one pixel 70 above the centre,
    // six in all.
    for (int x : {4, 14, 24}) {
        base.at(x, 4) = 1070;   // cells of the top row
        base.at(x, 14) = 1070;  // cells of the second row
    }
    Img off = base, on = base;
    EXPECT_EQ(CutByMadInCells(off.map.data(), off.px.data(), off.frame(), g, 6, 6, false, false, false, false), 6);
    // The deviation of 70 is outside the plain band but inside the doubled one, so the two top
    // corner cells drop out and 6 becomes 4.
    EXPECT_EQ(CutByMadInCells(on.map.data(), on.px.data(), on.frame(), g, 6, 6, false, false, false, true), 4);
    EXPECT_EQ(on.mark(4, 4), 0);
    EXPECT_EQ(on.mark(24, 4), 0);
    EXPECT_EQ(on.mark(14, 4), 255);
    EXPECT_EQ(on.mark(4, 14), 255);
}

TEST(CutByTrimmedSigma, ClippedSpreadFindsModerateOutliers) {
    Img im = noisy(16, 16);
    im.at(3, 3) = 60000;
    im.at(8, 8) = 1100;
    const CellGrid g{0, 0, 0, 0, 16, 16};
    Img wide = im;
    // Without trimming, the 60000 pixel inflates sigma so that 1100 stays.
    EXPECT_EQ(CutByTrimmedSigmaInCells(wide.map.data(), wide.px.data(), wide.frame(), g, 5, 5, 1e9, false), 1);
    EXPECT_EQ(CutByTrimmedSigmaInCells(im.map.data(), im.px.data(), im.frame(), g, 5, 5, 30, false), 2);
    EXPECT_EQ(im.mark(8, 8), 255);
    // A trim below 0.1 clips nothing (a zero spread would mark every pixel off the median).
    Img none = noisy(16, 16);
    none.at(3, 3) = 60000;
    EXPECT_EQ(CutByTrimmedSigmaInCells(none.map.data(), none.px.data(), none.frame(), g, 5, 5, 0, false), 1);
}

TEST(CutByMeanRatio, RepeatsUntilStable) {
    std::vector<float> img(16, 100.f);
    img[0] = 200.f;  // mean 108.4: 200 > 1.3 x mean
    img[5] = 135.f;  // 135 > 1.3 x 102.3 only once 200 is gone
    std::vector<uint8_t> map(16, 0);
    // The limits are 1.3 * 108.4 = 141 in the first round and 1.3 * 102.3 = 133 in the second, so
    // 135 is caught only then. After that the rest is all 100 and the loop ends.
    EXPECT_EQ(CutByMeanRatio(map.data(), img.data(), CutFrame{4, 4, 4}, CutRect{0, 0, 3, 3}, 0.5, 1.3), 2);
    EXPECT_EQ(map[5], 255);
}

TEST(CutByColumnMedians, MarksTheDeviatingColumn) {
    Img im = noisy(20, 10);
    for (int y = 0; y < 10; ++y) im.at(7, y) = 1200;
    // The result counts pixels, not columns: one deviating column of 10 rows gives 10.
    EXPECT_EQ(CutByColumnMedians(im.map.data(), im.px.data(), im.frame(), CutRect{1, 0, 18, 9}, 3, 3), 10);
    for (int y = 0; y < 10; ++y) EXPECT_EQ(im.mark(7, y), 255);
    Img r = noisy(20, 10);
    for (int y = 0; y < 10; ++y) r.at(7, y) = 1200;
    // The tiles are 5 x 5, so column 7 runs through two of them; the count of 10 shows that the
    // whole column is marked, not just one tile's share.
    CGridPartition p = tiles(20, 10, 5, 5, 1);
    // A starting value that no cut would report shows that the call has set the count.
    int count = -5;
    ASSERT_TRUE(CutByColumnMediansInRect(r.map.data(), r.px.data(), r.frame(), p, 3, 3, &count));
    EXPECT_EQ(count, 10);
}

TEST(CutFixedColumns, TestsOnlyTheColumnsInsideTheImage) {
    // 200 columns: columns 62 and 188 exist, 314 onward do not.
    Img im = noisy(200, 6);
    for (int y = 0; y < 6; ++y) {
        im.at(62, y) = 1300;
        im.at(188, y) = 700;
        im.at(100, y) = 1300;  // not a tested column
    }
    // Two existing tested columns of 6 rows give 12. Column 100 deviates just as much and stays,
    // because the cut looks only at fixed positions.
    EXPECT_EQ(CutFixedColumns(im.map.data(), im.px.data(), im.frame(), 5, 5, false), 12);
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(im.mark(62, y), 255);
        EXPECT_EQ(im.mark(188, y), 255);
        EXPECT_EQ(im.mark(100, y), 0);
    }
    Img narrow = noisy(50, 4);
    // A frame that ends before column 62 has nothing to test, which counts as 0 marks and not as
    // an error.
    EXPECT_EQ(CutFixedColumns(narrow.map.data(), narrow.px.data(), narrow.frame(), 5, 5, false), 0);
}

TEST(CutBandLines, SegmentsAlignToTheLineEnd) {
    // w = 10, L = 4: segments 0..3, 4..7, 6..9; a flat image fails none (a short last segment would).
    Img flat(10, 10, 1000);
    EXPECT_EQ(CutBandLines(flat.map.data(), flat.px.data(), flat.frame(), 0.5, 4, 0.05), 0);
    // A dim pixel in column 9 of row 2: only segment 6..9 holds it; row 2 and column 9 are
    // marked whole, the crossing pixel counted twice.
    Img im(10, 10, 1000);
    im.at(9, 2) = 700;
    // The 700 lowers the mean of its segment of four to 925, which is 7.5 percent under 1000 and
    // past the allowed 5 percent. Column 9 fails in the same way through its rows 0 to 3. Ten
    // pixels each make 20, and the map holds 19 as (9, 2) belongs to both.
    EXPECT_EQ(CutBandLines(im.map.data(), im.px.data(), im.frame(), 0.5, 4, 0.05), 20);
    EXPECT_EQ(im.marked(), 19);
    EXPECT_EQ(im.mark(0, 2), 255);
    EXPECT_EQ(im.mark(9, 0), 255);
    // Values beyond the clip range count as the median: a dead pixel changes nothing.
    Img dead(10, 10, 1000);
    dead.at(5, 5) = 0;
    EXPECT_EQ(CutBandLines(dead.map.data(), dead.px.data(), dead.frame(), 0.5, 4, 0.05), 0);
}

TEST(RunCuts, ThreadedRunsEqualOneRun) {
    Img base = noisy(64, 48, 11);
    // 39 * 73 = 2847 is below the 3072 pixels, so the index does not wrap and 40 different pixels
    // are changed, odd i upwards and even i downwards.
    for (int i = 0; i < 40; ++i) base.px[std::size_t(i * 73 % base.px.size())] = uint16_t(1000 + (i % 2 ? 90 : -90));
    // The 12 tiles are the same in both partitions; only their split into runs differs, so any
    // difference in the maps comes from the threading.
    const CGridPartition one = tiles(64, 48, 16, 16, 1), four = tiles(64, 48, 16, 16, 4);
    SelectionFlags sel;
    sel.iterate = 1;
    // The lambdas capture this vector and sel by reference and both partitions read them, so they
    // must stay alive and unchanged until the loop below is done.
    std::vector<float> fimg(base.px.begin(), base.px.end());
    struct Run {
        const char *name;
        std::function<bool(Img &, const CGridPartition &, int *)> fn;
    } runs[] = {
        {"median-sigma",
         [&](Img &im, const CGridPartition &p, int *c) {
             return RunCutByMedianSigma(im.map.data(), im.px.data(), im.frame(), p, 4, 4, sel, 0, 0, nullptr, c);
         }},
        {"edge median-sigma",
         [&](Img &im, const CGridPartition &p, int *c) {
             return RunCutByEdgeMedianSigma(im.map.data(), im.px.data(), im.frame(), p, CutBand{4, 4, 8, 8}, false,
                                            false, c);
         }},
        {"edge mean-ratio",
         [&](Img &im, const CGridPartition &p, int *c) {
             return RunCutByEdgeMeanRatio(im.map.data(), fimg.data(), im.frame(), p, CutBand{0.95, 1.05, 0.9, 1.1},
                                          false, c);
         }},
        {"mad",
         [&](Img &im, const CGridPartition &p, int *c) {
             return RunCutByMad(im.map.data(), im.px.data(), im.frame(), p, 4, 4, false, true, c);
         }},
        {"trimmed",
         [&](Img &im, const CGridPartition &p, int *c) {
             return RunCutByTrimmedSigma(im.map.data(), im.px.data(), im.frame(), p, 4, 4, 30, true, true, false, c);
         }},
    };
    for (const auto &r : runs) {
        // Each run gets its own copy, because marks left by the first would change the counts of
        // the second.
        Img a = base, b = base;
        int ca = -1, cb = -1;
        ASSERT_TRUE(r.fn(a, one, &ca)) << r.name;
        ASSERT_TRUE(r.fn(b, four, &cb)) << r.name;
        // Two empty maps would also be equal, so the cut must have found something for the
        // comparison to mean anything.
        EXPECT_GT(ca, 0) << r.name;
        EXPECT_EQ(ca, cb) << r.name;
        EXPECT_EQ(a.map, b.map) << r.name;
        // The map started empty, so a count that differs from the marks would point to pixels
        // counted twice or lost when the runs are summed.
        EXPECT_EQ(a.marked(), ca) << r.name;
    }
}

TEST(CutReference, MatchesNumpyMaps) {
    auto frame = LoadTestData<uint16_t>("cuts_frame.u16");
    // A missing file loads as an empty vector; stopping here keeps the cuts from reading past its
    // end.
    ASSERT_EQ(frame.size(), 96u * 64u);
    const CutFrame f{96, 64, 96};
    struct Case {
        const char *file;
        std::function<int(uint8_t *)> run;
    } cases[] = {
        {"cuts_median_sigma_plain.u8",
         [&](uint8_t *m) {
             SelectionFlags s;
             s.iterate = 1;
             // The margins leave 96 - 5 = 91 columns and 64 - 3 = 61 rows, neither a multiple of
             // 32, so the way the rest is shared among the cells is covered too.
             return CutByMedianSigmaInCells(m, frame.data(), f, CellGrid{2, 1, 3, 2, 32, 32}, 3.0, 3.5, s, 0, 0,
                                            nullptr);
         }},
        {"cuts_median_sigma_trim.u8",
         [&](uint8_t *m) {
             return CutByMedianSigmaInCells(m, frame.data(), f, CellGrid{0, 0, 0, 0, 24, 16}, 2.5, 2.5, {}, 50.0, 0,
                                            nullptr);
         }},
        {"cuts_mad_corner.u8",
         [&](uint8_t *m) {
             return CutByMadInCells(m, frame.data(), f, CellGrid{0, 0, 0, 0, 20, 20, 0, 0, 16, 16}, 3.03, 2.97, false,
                                    true, false, true);
         }},
        {"cuts_mad_bounds.u8",
         [&](uint8_t *m) {
             // The margins leave 87 columns and 59 rows; after whole cells of 40 x 24, a rest of 7
             // columns and 11 rows remains to be dealt with.
             return CutByMadInCells(m, frame.data(), f, CellGrid{5, 3, 4, 2, 40, 24, 0, 0, 32, 16}, 2.53, 3.01, false,
                                    true, false, false);
         }},
    };
    for (const auto &c : cases) {
        const auto expected = LoadTestData<uint8_t>(c.file);
        ASSERT_EQ(expected.size(), frame.size()) << c.file;
        std::vector<uint8_t> map(frame.size(), 0);
        const int n = c.run(map.data());
        EXPECT_EQ(n, int(std::count(expected.begin(), expected.end(), 255))) << c.file;
        // Comparing the whole map also proves that the margins outside the region stay 0, which
        // the count alone would not show.
        EXPECT_EQ(map, expected) << c.file;
    }
}
