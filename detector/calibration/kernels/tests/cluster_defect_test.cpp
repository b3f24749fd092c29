/*
 * Checks the cluster defect correction from labelling to corrected pixels. Each scene pairs a
 * periodic image with a defect map; Init labels the map and fixes the radii, then Correct repairs
 * the image in place and records in statusMap how each pixel was treated. Since the texture
 * repeats, a good patch match restores the original exactly, while the mean-based paths are
 * compared with means worked out in the test or with the recorded status.
 */
#include <gtest/gtest.h>

#include <vector>

#include "morvane/ClusterDefect.h"

using namespace morvane;

namespace {

// A periodic texture (periods 7 across, 3 down) so that patch matching can find exact copies
// of any pixel away from the defects, with a defect map of the same size.
struct Scene {
    int w, h;
    std::vector<uint16_t> image, original;
    std::vector<uint8_t> map;
    Scene(int width, int height) : w(width), h(height), map(std::size_t(width * height), 0) {
        // Values run from 1000 to 1000 + 97 * 6 + 131 * 2 = 1844. The tests below use this: a
        // result under 2000 cannot still hold the 60000 spoil value.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.push_back(uint16_t(1000 + 97 * (x % 7) + 131 * (y % 3)));
        original = image;
    }
    std::size_t k(int x, int y) const { return std::size_t(y * w + x); }
    // Marks a block in the map and overwrites its pixels, so that a correction that skips or reads
    // them shows up in the result. original keeps the unspoiled texture. The block must lie inside
    // the scene, as nothing clips it.
    void mark(int x0, int y0, int cols, int rows, uint16_t spoil = 60000) {
        for (int y = y0; y < y0 + rows; ++y)
            for (int x = x0; x < x0 + cols; ++x) {
                map[k(x, y)] = 1;
                image[k(x, y)] = spoil;
            }
    }
};

TEST(ClusterDefect, SizeClassesByStatus) {
    struct Case {
        const char *name;
        int length;  // a horizontal line of this many pixels
        unsigned flags;
        int minSize, maxSize;
        uint8_t status;
    } cases[] = {
        {"4 pixels are small", 4, 0, -1, -1, kStatusSmall},
        {"5 pixels are medium", 5, 0, -1, -1, kStatusFilled},
        {"40 pixels are medium", 40, 0, -1, -1, kStatusFilled},
        {"41 pixels are large (and elongated)", 41, 0, -1, -1, kStatusLarge},
        {"a negative minimum means 5", 4, 0, -7, -1, kStatusSmall},
        {"explicit limits", 5, 0, 6, 40, kStatusSmall},
        {"flood: below the minimum is small", 4, kClusterFlood4, 5, -1, kStatusSmallFlood},
        {"flood: a negative minimum sends all to the flood mean", 4, kClusterFlood4, -1, -1, kStatusFloodMean},
    };
    for (const Case &c : cases) {
        Scene s(80, 40);
        // The line keeps 15 columns to its left and 20 rows above it, and even at 41 pixels it
        // ends in column 55 of 80. With this distance the medium cases report the filled status
        // and not the edge mean.
        s.mark(15, 20, c.length, 1);
        CClusterDefect cd;
        ASSERT_TRUE(cd.Init(s.map.data(), s.w, s.h, c.flags, -1, -1)) << c.name;
        // The size limits go to Correct, not to Init, so classes are decided per call while the
        // labelling stays the same.
        cd.Correct(s.image.data(), c.minSize, c.maxSize);
        for (int x = 15; x < 15 + c.length; ++x) EXPECT_EQ(cd.statusMap()[s.k(x, 20)], c.status) << c.name << " x " << x;
    }
}

TEST(ClusterDefect, LabellingGroupsAndOrders) {
    // A U (arms meeting only in the bottom row) first in the scan, a lone pixel, a 2 x 2 block.
    Scene s(20, 12);
    // The three marks overlap in two corners: 5 + 5 + 4 - 2 = 12 pixels. In the first rows the
    // arms look like separate clusters and must be merged once row 4 joins them.
    s.mark(1, 0, 1, 5);
    s.mark(4, 0, 1, 5);
    s.mark(1, 4, 4, 1);
    s.mark(10, 2, 1, 1);
    s.mark(14, 8, 2, 2);
    CClusterDefect cd;
    ASSERT_TRUE(cd.Init(s.map.data(), s.w, s.h, 0, -1, -1));
    ASSERT_EQ(cd.clusters().size(), 3u);
    // By default clusters come out smallest first, so the U, though met first in the scan, is
    // last.
    EXPECT_EQ(cd.clusters()[0].count, 1);
    EXPECT_EQ(cd.clusters()[1].count, 4);
    const ClusterRecord &u = cd.clusters()[2];
    EXPECT_EQ(u.count, 12);
    EXPECT_EQ(int(u.pixels.size()), 12);
    EXPECT_EQ(u.firstRow, 0);
    EXPECT_EQ(u.lastRow, 4);
    EXPECT_EQ(u.firstColumn, 1);
    EXPECT_EQ(u.lastColumn, 4);
    // The left arm's own pixels come first, the right arm's list is appended after them.
    EXPECT_EQ(u.pixels[0].first, 1);
    // Pixels are (column, row) pairs here: the first one is column 1 in row 0, the top of the left
    // arm.
    EXPECT_EQ(u.pixels[0].second, 0);
    EXPECT_EQ(u.pixels.back().first, 4);

    CClusterDefect labelOrder;
    ASSERT_TRUE(labelOrder.Init(s.map.data(), s.w, s.h, kClusterKeepLabelOrder, -1, -1));
    ASSERT_EQ(labelOrder.clusters().size(), 3u);
    // Keeping label order puts the U back in front, as its top pixel is the first defect in the
    // scan.
    EXPECT_EQ(labelOrder.clusters()[0].count, 12);

    // 8-connected flood joins diagonal neighbours, 4-connected does not.
    Scene d(10, 10);
    d.map[d.k(3, 3)] = d.map[d.k(4, 4)] = 1;
    CClusterDefect f8, f4;
    ASSERT_TRUE(f8.Init(d.map.data(), d.w, d.h, kClusterFlood8, -1, -1));
    ASSERT_TRUE(f4.Init(d.map.data(), d.w, d.h, kClusterFlood4, -1, -1));
    ASSERT_EQ(f8.floodClusters().size(), 1u);
    EXPECT_EQ(f8.floodClusters()[0].count, 2);
    // Each of the two pixels has the other as its one bad neighbour out of eight, so both land in
    // the bucket for seven good ones.
    EXPECT_EQ(f8.floodClusters()[0].byGoodNeighbours[7].size(), 2u);
    ASSERT_EQ(f8.floodClusters()[0].byGoodNeighbours[7][1].fromColumn, 3);
    EXPECT_EQ(f4.floodClusters().size(), 2u);
    // Counting only the four side neighbours, the diagonal pixel does not matter, and each cluster
    // holds one pixel with four good neighbours.
    EXPECT_EQ(f4.floodClusters()[0].byGoodNeighbours[4].size(), 1u);
}

TEST(ClusterDefect, NoDefectsAndNullMap) {
    Scene s(30, 30);
    // A null map is accepted and means that there are no defects, the same as a map of zeros. All
    // runs share one image, which works because each must leave it untouched.
    for (const uint8_t *map : {static_cast<const uint8_t *>(s.map.data()), static_cast<const uint8_t *>(nullptr)}) {
        for (unsigned flags : {0u, unsigned(kClusterFlood8)}) {
            CClusterDefect cd;
            ASSERT_TRUE(cd.Init(map, s.w, s.h, flags, -1, -1));
            EXPECT_TRUE(cd.clusters().empty());
            EXPECT_TRUE(cd.floodClusters().empty());
            cd.Correct(s.image.data(), -1, -1);
            EXPECT_EQ(s.image, s.original);
        }
    }
}

TEST(ClusterDefect, RadiusDefaultsAndLimits) {
    struct Case {
        int w, h;
        unsigned flags;
        int window, range;
        int expectWindow, expectRange, expectPad;
    } cases[] = {
        {64, 64, 0, -1, -1, 1, 10, 2},      {64, 64, 0, 0, 0, 1, 1, 2},
        {64, 64, 0, 12, 30, 9, 30, 9},      {64, 64, 0, 4, -5, 4, 1, 4},
        {2048, 2048, kClusterFlood8, -1, -1, 2, 16, 2},
        {512, 512, kClusterFlood4, -1, -1, 1, 10, 2},
    };
    // Only -1 selects a default; the other values are clamped, so a range of -5 becomes 1, a
    // window of 0 becomes 1 and a window of 12 becomes 9. The pad follows the window but is at
    // least 2: window 1 gives 2, window 9 gives 9.
    for (const Case &c : cases) {
        CClusterDefect cd;
        ASSERT_TRUE(cd.Init(nullptr, c.w, c.h, c.flags, c.window, c.range));
        EXPECT_EQ(cd.windowRadius(), c.expectWindow);
        EXPECT_EQ(cd.rangeRadius(), c.expectRange);
        EXPECT_EQ(cd.pad(), c.expectPad);
    }
    CClusterDefect cd;
    EXPECT_FALSE(cd.Init(nullptr, 0, 10, 0, -1, -1));
    // 16384 * 16385 = 268451840, so each side looks harmless and only the product breaks the
    // limit.
    EXPECT_FALSE(cd.Init(nullptr, 16384, 16385, 0, -1, -1));  // more than 268435455 pixels
}

TEST(ClusterDefect, MirrorTableReflectsWithoutRepeatingTheEdge) {
    CClusterDefect cd;
    ASSERT_TRUE(cd.Init(nullptr, 6, 5, 0, 3, 10));
    struct { int r, c, row, col; } cases[] = {
        {-1, 0, 1, 0}, {-3, -2, 3, 2}, {5, 6, 3, 4}, {7, 8, 1, 2}, {2, 3, 2, 3},
    };
    // The image has 6 columns and 5 rows. Row 5 maps to 2 * 5 - 2 - 5 = 3 and column 6 to 2 * 6 -
    // 2 - 6 = 4, index 3 * 6 + 4 = 22. The outermost cases lie 3 beyond the border, as far as the
    // window radius of 3 reaches.
    for (const auto &c : cases) EXPECT_EQ(cd.MirroredIndex(c.r, c.c), c.row * 6 + c.col) << c.r << "," << c.c;
}

TEST(ClusterDefect, CorrectionResults) {
    // Medium cluster inside: distance-ordered filling restores the texture exactly.
    {
        Scene s(60, 60);
        s.mark(25, 25, 3, 3);
        CClusterDefect cd;
        ASSERT_TRUE(cd.Init(s.map.data(), s.w, s.h, 0, -1, -1));
        cd.Correct(s.image.data(), -1, -1);
        EXPECT_EQ(s.image, s.original);
        EXPECT_EQ(cd.statusMap()[s.k(26, 26)], kStatusFilled);
    }
    // Medium cluster within the range radius of the edge: 3 x 3 means of the good pixels.
    {
        Scene s(60, 60);
        s.mark(5, 30, 5, 1);
        CClusterDefect cd;
        ASSERT_TRUE(cd.Init(s.map.data(), s.w, s.h, 0, -1, 10));
        cd.Correct(s.image.data(), -1, -1);
        // Of the eight neighbours of (5, 30), only (6, 30) is defective, which leaves seven; the
        // division truncates as integer arithmetic does.
        const int first = (s.original[s.k(4, 29)] + s.original[s.k(5, 29)] + s.original[s.k(6, 29)] +
                           s.original[s.k(4, 30)] + s.original[s.k(4, 31)] + s.original[s.k(5, 31)] +
                           s.original[s.k(6, 31)]) / 7;
        EXPECT_EQ(s.image[s.k(5, 30)], first);
        for (int x = 5; x < 10; ++x) EXPECT_EQ(cd.statusMap()[s.k(x, 30)], kStatusEdgeMean);
    }
    // The 1 x 60 line is large and elongated: patch matching restores it.
    {
        Scene s(100, 40);
        s.mark(20, 20, 60, 1);
        CClusterDefect cd;
        ASSERT_TRUE(cd.Init(s.map.data(), s.w, s.h, 0, -1, -1));
        cd.Correct(s.image.data(), -1, -1);
        EXPECT_EQ(s.image, s.original);
    }
    // A compact 150 x 150 cluster stays as it is unless flag 0x10.
    for (unsigned flags : {0u, unsigned(kClusterCompactLarge)}) {
        Scene s(200, 200);
        s.mark(25, 25, 150, 150);
        const std::vector<uint16_t> spoiled = s.image;
        CClusterDefect cd;
        ASSERT_TRUE(cd.Init(s.map.data(), s.w, s.h, flags, -1, -1));
        cd.Correct(s.image.data(), -1, -1);
        if (flags) {
            EXPECT_EQ(cd.statusMap()[s.k(100, 100)], kStatusLarge);
            // No exact value is asked for deep inside the block, only one that can no longer be
            // the spoil value.
            EXPECT_LT(s.image[s.k(100, 100)], 2000);
        } else {
            EXPECT_EQ(s.image, spoiled);
            EXPECT_EQ(cd.statusMap()[s.k(100, 100)], kStatusDefective);
        }
    }
    // Every usable position defective (the whole image): the pixels keep their values.
    {
        Scene s(8, 8);
        s.mark(0, 0, 8, 8, 1234);
        CClusterDefect cd;
        ASSERT_TRUE(cd.Init(s.map.data(), s.w, s.h, 0, -1, -1));
        // A minimum of 100 puts the 64 pixels in the small class, whose mask then finds no good
        // position to average.
        cd.Correct(s.image.data(), 100, 200);
        for (std::size_t i = 0; i < s.image.size(); ++i) {
            EXPECT_EQ(s.image[i], 1234);
            EXPECT_EQ(cd.statusMap()[i], kStatusDefective);
        }
    }
    // Small cluster: the masked 5 x 5 mean, usable positions only.
    {
        Scene s(20, 20);
        s.mark(10, 10, 2, 1);
        CClusterDefect cd;
        ASSERT_TRUE(cd.Init(s.map.data(), s.w, s.h, 0, -1, -1));
        cd.Correct(s.image.data(), -1, -1);
        long sum = 0;
        int n = 0;
        const int mask[5][5] = {{1, 0, 1, 0, 1}, {0, 1, 1, 1, 0}, {1, 1, 1, 1, 1}, {0, 1, 1, 1, 0}, {1, 0, 1, 0, 1}};
        // The mask has 17 positions; the pixel itself and its defective right neighbour drop out,
        // so the mean is over 15.
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (mask[dy + 2][dx + 2] && !(dy == 0 && (dx == 0 || dx == 1))) {
                    sum += s.original[s.k(10 + dx, 10 + dy)];
                    ++n;
                }
        EXPECT_EQ(s.image[s.k(10, 10)], sum / n);
    }
}

TEST(ClusterDefect, PatchSearchFlags) {
    // Every flag combination still restores an exact texture copy of a long line, or, with both
    // candidate parities excluded, falls back to the template mean.
    struct Case {
        unsigned flags;
        bool exact;
    } cases[] = {
        {0, true},
        {kClusterAngle, true},
        {kClusterRatio, true},
        {kClusterRowStep2, true},
        {kClusterRowStep2Late, true},
        {kClusterEvenOnly, true},
        {kClusterOddOnly, true},
        {kClusterEvenOnly | kClusterOddOnly, false},
    };
    for (const Case &c : cases) {
        Scene s(100, 40);
        s.mark(20, 20, 60, 1);
        CClusterDefect cd;
        ASSERT_TRUE(cd.Init(s.map.data(), s.w, s.h, c.flags, -1, -1));
        cd.Correct(s.image.data(), -1, -1);
        if (c.exact) {
            EXPECT_EQ(s.image, s.original) << c.flags;
        } else {
            // The line must still be repaired, so besides differing from the texture every pixel
            // has to be below 2000.
            EXPECT_NE(s.image, s.original) << c.flags;
            for (int x = 20; x < 80; ++x) EXPECT_LT(s.image[s.k(x, 20)], 2000) << x;
        }
    }
}

TEST(ClusterDefect, FloodPatchFillingByGoodNeighbourCount) {
    Scene s(60, 60);
    s.mark(25, 25, 3, 3);
    CClusterDefect cd;
    ASSERT_TRUE(cd.Init(s.map.data(), s.w, s.h, kClusterFlood8 | kClusterFloodPatch, 2, 10));
    cd.Correct(s.image.data(), -1, -1);
    // The status encodes the filling step as 42 less the number of good neighbours when labelled:
    // a corner has 5, the middle of a side 3 and the centre none. The ring is therefore told apart
    // from the centre by status alone.
    EXPECT_EQ(cd.statusMap()[s.k(25, 25)], 42 - 5);  // corner: five good neighbours
    EXPECT_EQ(cd.statusMap()[s.k(26, 25)], 42 - 3);
    EXPECT_EQ(cd.statusMap()[s.k(26, 26)], 42);
    EXPECT_EQ(s.image, s.original);
}

}  // namespace
