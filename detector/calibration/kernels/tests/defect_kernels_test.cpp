#include "morvane/DefectKernels.h"

#include <gtest/gtest.h>

#include <vector>

using namespace morvane;

namespace {

struct Img {
    int w, h;
    std::vector<uint16_t> px;
    std::vector<uint8_t> map;
    Img(int w_, int h_, uint16_t fill = 0) : w(w_), h(h_), px(std::size_t(w_ * h_), fill), map(std::size_t(w_ * h_), 0) {}
    uint16_t &at(int y, int x) { return px[std::size_t(y * w + x)]; }
    void bad(int y, int x) { map[std::size_t(y * w + x)] = 1; }
    void run(uint16_t l = 0, uint16_t t = 0, uint16_t r = 0, uint16_t b = 0, uint16_t chamfer = 0,
             const std::vector<LinePairRecord> &pairs = {}) {
        InterpolateDefectPixels(px.data(), map.data(), pairs.data(), uint32_t(pairs.size()), 16, w, h, l, t, r, b,
                                chamfer);
    }
};

TEST(InterpolateDefectPixels, InnerPixelRoundedUpMean) {
    Img img(7, 7, 10);
    img.at(4, 4) = 11;  // the last of the eight neighbours of (3, 3)
    img.at(3, 3) = 60000;
    img.bad(3, 3);
    const auto before = img.px;
    img.run();
    EXPECT_EQ(img.at(3, 3), 11);  // (7 * 10 + 11 + 7) / 8
    img.px[3 * 7 + 3] = before[3 * 7 + 3];
    EXPECT_EQ(img.px, before) << "only the defective pixel changes";
}

TEST(InterpolateDefectPixels, NeighbourRulesOfTheScan) {
    // Two defective pixels side by side: the right one counts the left one's new value.
    Img img(8, 6, 100);
    img.at(3, 3) = 9000;
    img.at(3, 4) = 9000;
    img.at(2, 5) = 300;
    img.bad(3, 3);
    img.bad(3, 4);
    img.run();
    EXPECT_EQ(img.at(3, 3), 100);
    EXPECT_EQ(img.at(3, 4), (6 * 100 + 300 + 100 + 7) / 8);  // left (corrected) counted, right good
}

TEST(InterpolateDefectPixels, CornerRings) {
    struct { const char *name; int goodY, goodX; uint16_t expected; } cases[] = {
        {"ring 3 found", 0, 4, 500},   // column x0 + 4, rows 0 ... 4
        {"ring 6 found", 7, 2, 700},   // row y0 + 7, columns 0 ... 6
        {"no good pixel up to ring 6", -1, -1, 4242},
    };
    for (const auto &c : cases) {
        Img img(12, 12, 0);
        for (auto &m : img.map) m = 1;
        img.at(1, 1) = 4242;
        if (c.goodY >= 0) {
            img.map[std::size_t(c.goodY * 12 + c.goodX)] = 0;
            img.at(c.goodY, c.goodX) = c.goodY == 0 ? 500 : 700;
        }
        // Only the corner is checked: with everything else defective the scan rewrites the rest.
        img.run();
        EXPECT_EQ(img.at(1, 1), c.expected) << c.name;
    }
}

TEST(InterpolateDefectPixels, BoundaryRowAndColumnWeights) {
    {
        Img img(7, 5, 0);
        img.at(0, 2) = 100;
        img.at(0, 4) = 100;
        img.at(1, 2) = img.at(1, 3) = img.at(1, 4) = 200;
        img.at(0, 3) = 5;
        img.bad(0, 3);
        img.at(2, 2) = img.at(2, 3) = img.at(2, 4) = 200;
        img.at(0, 1) = img.at(0, 5) = 200;
        img.run();
        EXPECT_EQ(img.at(0, 3), 175);  // (200 + 1200 + 7) / 8
    }
    {
        // Left boundary column with margins: rows above and below weight 1, inner column weight 2.
        Img img(9, 9, 50);
        const uint16_t l = 2, t = 1;
        img.at(4, 2) = 7;
        img.bad(4, 2);
        img.at(3, 3) = 80;
        img.at(5, 3) = 80;
        img.at(4, 3) = 110;
        img.run(l, t, 1, 1);
        EXPECT_EQ(img.at(4, 2), (50 + 50 + 2 * (80 + 110 + 80) + 7) / 8);
    }
}

TEST(InterpolateDefectPixels, ChamferCorners) {
    const int w = 12, h = 10;
    Img img(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.at(y, x) = uint16_t(1000 + 10 * y + x);
    auto expected = img;
    // Rows 2, 1, 0 above the first row 3 of the pass: 1, 2, 3 corner pixels at each end.
    for (int k = 1; k <= 3; ++k) {
        const int y = 3 - k;
        for (int x = k - 1; x >= 0; --x) expected.at(y, x) = uint16_t((expected.at(y + 1, x) + expected.at(y, x + 1) + 1) / 2);
        for (int x = w - k; x <= w - 1; ++x) expected.at(y, x) = uint16_t((expected.at(y + 1, x) + expected.at(y, x - 1) + 1) / 2);
    }
    img.run(0, 0, 0, 0, 3);
    EXPECT_EQ(img.px, expected.px);
    int changed = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < w; ++x) changed += img.at(y, x) != uint16_t(1000 + 10 * y + x);
    EXPECT_EQ(changed, 12);
}

TEST(CorrectLinePairs, TopPairFromBelowAndMiddlePairWeighted) {
    const int w = 6, h = 12;
    Img img(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.at(y, x) = uint16_t(100 * y + 7 * x);
    const auto orig = img;
    const std::vector<LinePairRecord> pairs = {{1, 1, 0}, {1, 1, 5}, {0, 1, 9}};
    CorrectLinePairs(img.px.data(), pairs.data(), 3, 16, w, h, 0, 0, 0, 0);
    auto below = [&](int y, int x) { return orig.px[std::size_t((y + 1) * w + x)]; };
    // Row 1 from row 2, then row 0 from the new row 1.
    EXPECT_EQ(img.at(1, 0), (below(1, 0) + below(1, 1) + 1) / 2);
    EXPECT_EQ(img.at(1, 2), (below(1, 1) + below(1, 2) + below(1, 3) + 2) / 3);
    EXPECT_EQ(img.at(0, 5), (img.at(1, 4) + img.at(1, 5) + 1) / 2);
    // Middle pair rows 5 and 6: ends kept, inner from the weighted formulas.
    Img o = orig;
    EXPECT_EQ(img.at(5, 0), o.at(5, 0));
    EXPECT_EQ(img.at(6, 5), o.at(6, 5));
    const double a = 0.5 * o.at(4, 1) + 0.5 * o.at(4, 3) - 0.3 * o.at(3, 2) + 0.5 * o.at(7, 2) - 0.2 * o.at(8, 2);
    const double b = 0.5 * o.at(4, 2) - 0.2 * o.at(3, 2) + 0.5 * o.at(7, 1) + 0.5 * o.at(7, 3) - 0.3 * o.at(8, 2);
    EXPECT_EQ(img.at(5, 2), uint16_t(a));
    EXPECT_EQ(img.at(6, 2), uint16_t(b));
    // The unflagged pair stays.
    EXPECT_EQ(img.at(9, 2), o.at(9, 2));
}

TEST(CorrectLinePairs, ColumnsAndEdges) {
    const int w = 10, h = 6;
    Img img(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.at(y, x) = uint16_t(1000 + 50 * x + 3 * y);
    Img o = img;
    // Columns 8, 9 at the right edge (p = x1 - 1): column 8 from 7, column 9 from the new 8.
    // A pair whose lines would lie outside the image is left alone.
    const std::vector<LinePairRecord> pairs = {{1, 0, 8}, {1, 0, 40}, {1, 1, -3}};
    CorrectLinePairs(img.px.data(), pairs.data(), 3, 16, w, h, 0, 0, 0, 0);
    EXPECT_EQ(img.at(0, 8), (o.at(0, 7) + o.at(1, 7) + 1) / 2);
    EXPECT_EQ(img.at(2, 8), (o.at(1, 7) + o.at(2, 7) + o.at(3, 7) + 2) / 3);
    EXPECT_EQ(img.at(5, 9), (img.at(4, 8) + img.at(5, 8) + 1) / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(img.at(y, x), o.at(y, x)) << y << "," << x;
    // 14-bit results clamp at the maximum in the weighted formulas.
    Img hot(5, 10, 16383);
    for (int x = 0; x < 5; ++x) hot.at(2, x) = hot.at(7, x) = 0;  // the negative weights read 0
    const LinePairRecord mid{1, 1, 4};
    CorrectLinePairs(hot.px.data(), &mid, 1, 14, 5, 10, 0, 0, 0, 0);
    EXPECT_EQ(hot.at(4, 2), 16383);  // 1.5 of the maximum
    EXPECT_EQ(hot.at(5, 2), 16383);
}

}  // namespace
