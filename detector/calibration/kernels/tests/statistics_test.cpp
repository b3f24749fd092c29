/*
 * Checks the lag correction, the tile and grid-cell medians, the grid partition and the line
 * helpers against results worked out by hand. Inputs are small or follow a simple pattern, such as
 * a pixel equal to its row, so that each expected number can be derived on paper. The lag tests go
 * through LagState, which owns the buffers that the kernel carries from frame to frame. The
 * partition tests first check the cells themselves and then use partitions to compare medians
 * taken on one thread and on three. Refused input is tested beside the normal cases.
 */
#include "morvane/Statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

using namespace morvane;

namespace {

// Owns the buffers of one lag sequence for n pixels. history holds raw pointers into slots, so a
// copy of this struct would still point at the slots of the source; use one object per sequence
// and do not copy it.
struct LagState {
    int n, depth;
    std::vector<std::vector<double>> slots;
    std::vector<double *> history;
    std::vector<double> s1, s2, tail, nearSum;
    LagState(int n_, int depth_)
        : n(n_), depth(depth_), slots(std::size_t(depth_ + 1), std::vector<double>(std::size_t(n_))),
          s1(std::size_t(n_)), s2(std::size_t(n_)), tail(std::size_t(n_)), nearSum(std::size_t(n_)) {
        // Runs in the body, when slots has its final size; a later resize would leave the pointers
        // dangling.
        for (auto &s : slots) history.push_back(s.data());
    }
    // Corrects image in place and passes on the kernel's result. Call it with k rising from 0 on
    // the same object, because each frame builds on the state left by the ones before.
    bool run(uint16_t *image, int k, const LagParams &p, uint8_t bits = 16) {
        return ApplyLagCorrection(image, history.data(), s1.data(), s2.data(), tail.data(), nearSum.data(), k, p,
                                  depth, bits, n);
    }
};

// Traces: 8 - 0.05 x 10 = 7.5 gives 8, so a half rounds up, while 8 - 0.06 x 10 = 7.4 gives 7. In
// the last case 5 - 100 = -95 must become 0; a plain 16-bit wrap would give 65441.
TEST(ApplyLagCorrection, Rounding) {
    // a1 = 0: frame 1 = raw - b1 * frame 0.
    struct { uint16_t frame0, frame1; double b1; uint8_t bits; uint16_t expected; } cases[] = {
        {10, 1, 0.06, 16, 0},           // 0.4
        {10, 8, 0.05, 16, 8},           // 7.5
        {10, 8, 0.06, 16, 7},           // 7.4
        {10, 65535, 0.04, 16, 65535},   // M - 0.4
        {10, 16383, 0.04, 14, 16383},   // M - 0.4 at 14 bits
        {10, 16383, 0.06, 14, 16382},   // M - 0.6
        {100, 5, 1.0, 16, 0},           // negative
    };
    for (const auto &c : cases) {
        // A new state per case, or the frames of the previous case would enter the result.
        LagState s(1, 2);
        LagParams p;
        p.b1 = c.b1;
        uint16_t px = c.frame0;
        s.run(&px, 0, p, c.bits);
        EXPECT_EQ(px, c.frame0) << "frame 0 unchanged";
        px = c.frame1;
        s.run(&px, 1, p, c.bits);
        EXPECT_EQ(px, c.expected) << c.frame1 << " - " << c.b1 << " x " << c.frame0;
    }
}

// Exponents are set but the amplitudes keep their defaults, so nothing may be subtracted, even
// from 0 or 65535. Six frames go past the three history slots of depth 2.
TEST(ApplyLagCorrection, NoAmplitudesNoChange) {
    LagState s(3, 2);
    LagParams p;
    p.a1 = -0.5;
    p.c1 = -0.1;
    const uint16_t frames[6][3] = {{5, 6, 7}, {100, 0, 65535}, {1, 2, 3}, {4, 5, 6}, {9, 9, 9}, {0, 1, 2}};
    for (int k = 0; k < 6; ++k) {
        // The kernel writes into its image, so it gets a copy and the table row remains the
        // expected value.
        uint16_t img[3] = {frames[k][0], frames[k][1], frames[k][2]};
        s.run(img, k, p);
        EXPECT_TRUE(std::equal(img, img + 3, frames[k])) << k;
    }
}

// Coefficients whose weights are not doubles: refused before use, and a frame they would
// correct reports it.
TEST(ApplyLagCorrection, CoefficientsBeyondTheDoubles) {
    LagParams usable;
    usable.a1 = -0.5;
    usable.b1 = 0.05;
    usable.c1 = -0.3;
    usable.d1 = 0.01;
    EXPECT_TRUE(LagParamsUsable(usable, 10));
    struct Case {
        const char *what;
        // A pointer to member lets each case replace one coefficient in a copy of the usable set;
        // the others stay valid, so the verdict depends on that one alone.
        double LagParams::*field;
        double value;
        // The depth multiplies the exponent: 80 x 10 = 800 is past about 709.8, where e^x
        // overflows a double, while 80 x 1 = 80 is well inside. The same a1 is thus refused at
        // depth 10 and accepted at depth 1.
        int depth;
        bool usable;
    } cases[] = {
        {"a NaN amplitude", &LagParams::b2, std::nan(""), 10, false},
        {"an infinite exponent", &LagParams::c2, HUGE_VAL, 10, false},
        {"e^(10 x 80) beyond the doubles", &LagParams::a1, 80.0, 10, false},
        {"e^(1 x 80) within them", &LagParams::a1, 80.0, 1, true},
        {"a tail constant beyond the doubles", &LagParams::c1, 400.0, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LagParams p = usable;
        p.*c.field = c.value;
        EXPECT_EQ(LagParamsUsable(p, c.depth), c.usable);
    }
    LagParams nan = usable;
    nan.b1 = std::nan("");
    LagState s(3, 2);
    uint16_t img[3] = {500, 600, 700};
    EXPECT_TRUE(s.run(img, 0, nan)) << "frame 0 is only recorded";
    EXPECT_FALSE(s.run(img, 1, nan));
    uint16_t fine[3] = {500, 600, 700};
    // The counterpart with usable coefficients and the same pixels, on its own state: it shows
    // that the failure above comes from the NaN and not from the buffers or the frame.
    LagState t(3, 2);
    EXPECT_TRUE(t.run(fine, 0, usable));
    EXPECT_TRUE(t.run(fine, 1, usable));
}

TEST(TileMedians, ShiftedTilesAndBands) {
    // 100 x 100, value = row: the bottom tiles cover rows 36 ... 99, median row 68.
    std::vector<uint16_t> rows(100 * 100);
    for (int i = 0; i < 10000; ++i) rows[std::size_t(i)] = uint16_t(i / 100);
    uint16_t m16 = 0;
    ASSERT_TRUE(MaxTileMedianU16(rows.data(), 100, 100, &m16));
    // The last tile is moved up to end at row 99. It has 4096 values, 64 per row, so index 2048
    // lies 2048 / 64 = 32 rows below row 36.
    EXPECT_EQ(m16, 68);
    // 50 x 50: one tile of 2500, median at index 1250.
    std::vector<uint16_t> small(2500);
    std::iota(small.begin(), small.end(), uint16_t(0));
    // Shuffled so that the median cannot be read from its position; the result does not depend on
    // the order produced.
    std::shuffle(small.begin(), small.end(), std::mt19937(1));
    ASSERT_TRUE(MaxTileMedianU16(small.data(), 50, 50, &m16));
    EXPECT_EQ(m16, 1250);
    // 200 rows: four bands, the last of rows 192 ... 199 (median row 196); one band would end
    // with the tile of rows 136 ... 199 (median 168).
    std::vector<uint32_t> tall(64 * 200);
    for (int i = 0; i < 64 * 200; ++i) tall[std::size_t(i)] = uint32_t(i / 64);
    uint32_t m32 = 0;
    ASSERT_TRUE(MaxTileMedianU32(tall.data(), 64, 200, &m32));
    // The last band holds 8 x 64 = 512 values; index 256 is 4 rows below row 192, hence 196.
    EXPECT_EQ(m32, 196u);
    EXPECT_FALSE(MaxTileMedianU16(nullptr, 10, 10, &m16));
    EXPECT_FALSE(MaxTileMedianU16(small.data(), 50, 50, nullptr));
}

TEST(GridPartition, CellsAndThreadRanges) {
    CGridPartition part;
    // Four cells of 30 are needed to cover 100 pixels. The fourth would span 90 to 119, so it is
    // moved back to 70 to 99 and overlaps its neighbour. The end coordinates are inclusive.
    ASSERT_TRUE(BuildGridPartition(part, 100, 100, 0, 0, 0, 0, 30, 30, 1, false));
    ASSERT_EQ(part.Rects().size(), 16u);
    const CGridRect &last = part.Rects().back();
    EXPECT_EQ(last.x0, 70);
    EXPECT_EQ(last.x1, 99);
    EXPECT_EQ(last.y0, 70);
    EXPECT_EQ(last.y1, 99);
    EXPECT_EQ(part.Rects()[1].x0, 30);
    EXPECT_EQ(part.Rects()[1].x1, 59);

    // Aligned, with a first column 5: cells start on the grid but are moved onto the area.
    ASSERT_TRUE(BuildGridPartition(part, 100, 100, 5, 5, 0, 0, 30, 30, 1, true));
    EXPECT_EQ(part.Rects().size(), 16u);
    // The cell of grid column 0 is moved to column 5 and keeps its width of 30, so it ends at 34.
    EXPECT_EQ(part.Rects()[0].x0, 5);
    EXPECT_EQ(part.Rects()[0].x1, 34);

    ASSERT_TRUE(BuildGridPartition(part, 100, 10, 0, 0, 0, 0, 10, 10, 3, false));
    ASSERT_EQ(part.Rects().size(), 10u);
    // 10 / 3 gives 3 cells per thread, and the last thread also takes the remainder, cells 6 to 9.
    EXPECT_EQ(part.Starts(), (std::vector<int32_t>{0, 3, 6}));  // 3, 3 and 4 cells
    ASSERT_TRUE(BuildGridPartition(part, 20, 10, 0, 0, 0, 0, 10, 10, 3, false));
    EXPECT_EQ(part.Threads(), 1) << "fewer cells than threads";

    EXPECT_FALSE(BuildGridPartition(part, 20, 10, 0, 0, 0, 0, 30, 10, 1, false)) << "cell wider than the area";
    // A refused build also empties the partition, which still held the two cells of the call
    // before.
    EXPECT_EQ(part.Rects().size(), 0u);
    EXPECT_FALSE(BuildGridPartition(part, 20, 10, 0, 0, 0, 0, 0, 10, 1, false));
}

// Twelve cells on three threads make four each. The bright cell is number 8, the first of the
// third thread, so losing that thread's result would change the maximum. Its 900 pixels hold each
// value from 9000 to 9029 thirty times, and index 450 / 30 = 15 gives 9015.
TEST(GridPartition, CellMediansOnThreadsMatchOneThread) {
    std::vector<uint16_t> img(120 * 90);
    std::mt19937 rng(4);
    for (auto &v : img) v = uint16_t(rng() % 5000);
    for (int y = 60; y < 90; ++y)
        for (int x = 0; x < 30; ++x) img[std::size_t(y * 120 + x)] = uint16_t(9000 + x);  // one bright cell
    CGridPartition one, three;
    ASSERT_TRUE(BuildGridPartition(one, 120, 90, 0, 0, 0, 0, 30, 30, 1, false));
    ASSERT_TRUE(BuildGridPartition(three, 120, 90, 0, 0, 0, 0, 30, 30, 3, false));
    uint16_t a = 0, b = 0;
    ASSERT_TRUE(MaxGridRectMedianU16(&a, img.data(), 120, one));
    ASSERT_TRUE(MaxGridRectMedianU16(&b, img.data(), 120, three));
    EXPECT_EQ(a, 9015);
    EXPECT_EQ(b, 9015);
    std::vector<uint32_t> img32(img.begin(), img.end());
    uint32_t c = 0;
    ASSERT_TRUE(MaxGridRectMedianU32(&c, img32.data(), 120, three));
    EXPECT_EQ(c, 9015u);
    EXPECT_FALSE(MaxGridRectMedianU16(nullptr, img.data(), 120, one));
    // A partition that was never built has no cells and is refused.
    EXPECT_FALSE(MaxGridRectMedianU16(&a, img.data(), 120, CGridPartition()));
}

TEST(LineHelpers, InsertAndRemoveRoundTrip) {
    // A compact 3 x 2 map spread to 4 x 2 with column 2 inserted.
    std::vector<uint8_t> map = {1, 2, 3, 4, 5, 6, 0, 0};
    const int32_t col2[] = {2};
    InsertLinesIntoMap(map.data(), 4, 2, col2, 1, nullptr, 0);
    EXPECT_EQ(map, (std::vector<uint8_t>{1, 2, 255, 3, 4, 5, 255, 6}));

    std::vector<uint16_t> image(5 * 4);
    std::iota(image.begin(), image.end(), uint16_t(100));
    const auto full = image;
    const int32_t cols[] = {0, 3}, rows[] = {2, 2, 77};  // a repeat and a row outside are ignored
    // Columns 1, 2, 4 of rows 0, 1, 3 remain and are packed at the front, nine values in all.
    RemoveLinesFromImage(image.data(), 5, 4, cols, 2, rows, 3);
    EXPECT_EQ(std::vector<uint16_t>(image.begin(), image.begin() + 9),
              (std::vector<uint16_t>{101, 102, 104, 106, 107, 109, 116, 117, 119}));
    InsertLinesIntoImage(image.data(), 5, 4, cols, 2, rows, 3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const std::size_t i = std::size_t(y * 5 + x);
            // The removed lines do not get their old pixels back: they return as 0, unlike the 255
            // of the map, and all other pixels must be at their old places.
            EXPECT_EQ(image[i], (y == 2 || x == 0 || x == 3) ? 0 : full[i]) << y << "," << x;
        }
    auto untouched = image;
    // Counts of zero mean no lines, even with valid list pointers.
    RemoveLinesFromImage(image.data(), 5, 4, cols, 0, rows, 0);
    EXPECT_EQ(image, untouched);
}

}  // namespace
