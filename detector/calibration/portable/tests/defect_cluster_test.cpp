/*
 * Checks DoDefectDataByCluster, which groups the bad pixels of a map into clusters and corrects
 * each by its size, shape and distance from the edge. A ClusterScene holds the map, the image and
 * the parameters and lends them to InitCluster, which may succeed once for an object. GetClusters
 * can be read after that; Apply then corrects the image in place, and the work map tells by a code
 * for each pixel how it was treated. MarkSeamLines is tested on its own at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "portable/DefectCluster.h"

using namespace fpd::portable;

namespace {

struct ClusterScene {
    DefectDataParams p;
    ClusterParams cp;
    std::vector<uint8_t> map;
    std::vector<uint16_t> img;
    // The image is flat, so any mean or interpolation of good pixels gives exactly 1000, and a bad
    // pixel that was left alone still shows 9999.
    ClusterScene(uint32_t w, uint32_t h) : map(w * h, 0), img(w * h, 1000) {
        p.width = w;
        p.height = h;
        p.linePercent = 100;
    }
    void bad(uint32_t x, uint32_t y, uint16_t value = 9999) {
        map[y * p.width + x] = 255;  // as the defect finder writes
        img[y * p.width + x] = value;
    }
    void block(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
        for (uint32_t y = y0; y < y0 + h; ++y)
            for (uint32_t x = x0; x < x0 + w; ++x) bad(x, y);
    }
    bool init(DoDefectDataByCluster &d) {
        DoDefectData_Buffers s;
        // The map memory belongs to the scene's vector, so the buffer set is told that it does not
        // own it.
        s.owns = false;
        s.map = map.data();
        return d.InitCluster(&p, &s, &cp);
    }
    uint8_t code(const DoDefectDataByCluster &d, uint32_t x, uint32_t y) const { return d.GetWorkMap()[y * p.width + x]; }
};

}  // namespace

// The blocks sit on the class limits: up to 4 pixels is small, 5 to 40 medium, and 41 or more
// large.
TEST(PortableDefectCluster, SizeClasses) {
    ClusterScene s(60, 60);
    s.block(10, 10, 2, 2);  // 4: small
    s.block(30, 15, 5, 1);  // 5: medium
    s.block(20, 30, 5, 8);  // 40: medium
    s.block(5, 50, 41, 1);  // 41: large, line-like
    DoDefectDataByCluster d;
    ASSERT_TRUE(s.init(d));
    std::vector<uint64_t> counts;
    for (const DefectCluster &c : d.GetClusters()) counts.push_back(c.count);
    EXPECT_EQ(counts, (std::vector<uint64_t>{4, 5, 40, 41}));
    d.Apply(s.img.data(), PixelTypeInfo(0, 16));
    EXPECT_EQ(s.code(d, 10, 10), kClusterSmall);
    EXPECT_EQ(s.code(d, 32, 15), kClusterInpainted);
    EXPECT_EQ(s.code(d, 22, 34), kClusterInpainted);
    EXPECT_EQ(s.code(d, 25, 50), kClusterLarge);
    // on a flat image every method restores the flat value
    for (uint32_t y = 0; y < 60; ++y)
        for (uint32_t x = 0; x < 60; ++x) ASSERT_EQ(s.img[y * 60 + x], 1000) << x << "," << y;
}

TEST(PortableDefectCluster, LargeClustersByShape) {
    ClusterScene s(60, 60);
    // 15 x 15 = 225 pixels is far above 40, so the shape decides. A compact block keeps its values
    // and its plain defect code, while the 300-pixel column below is corrected.
    s.block(20, 20, 15, 15);  // compact: left as it is
    DoDefectDataByCluster d;
    ASSERT_TRUE(s.init(d));
    d.Apply(s.img.data(), PixelTypeInfo(0, 16));
    EXPECT_EQ(s.img[27 * 60 + 27], 9999);
    EXPECT_EQ(s.code(d, 27, 27), kClusterDefect);

    ClusterScene column(40, 320);
    column.block(20, 10, 1, 300);  // a column: corrected pixel by pixel
    DoDefectDataByCluster c;
    ASSERT_TRUE(column.init(c));
    c.Apply(column.img.data(), PixelTypeInfo(0, 16));
    for (uint32_t y = 10; y < 310; ++y) ASSERT_EQ(column.img[y * 40 + 20], 1000) << y;
}

TEST(PortableDefectCluster, FourConnectedClustersAndEdges) {
    ClusterScene s(40, 40);
    for (auto xy : {std::make_pair(10, 10), {10, 11}, {11, 11}, {12, 11}, {12, 10}}) s.bad(xy.first, xy.second);  // U
    s.bad(30, 30);
    // Pixels touching only at a corner are not joined, so this pair counts as two clusters of one.
    s.bad(31, 31);           // a diagonal pair
    s.block(2, 3, 5, 1);     // medium, within the range radius of the edge
    DoDefectDataByCluster d;
    ASSERT_TRUE(s.init(d));
    std::vector<uint64_t> counts;
    for (const DefectCluster &c : d.GetClusters()) counts.push_back(c.count);
    // The list is sorted by size: the two single pixels come first although they lie lowest in the
    // image.
    EXPECT_EQ(counts, (std::vector<uint64_t>{1, 1, 5, 5}));
    // equal sizes keep the order of their first pixels
    EXPECT_EQ(d.GetClusters()[2].pixels.front(), std::make_pair(2u, 3u));
    d.Apply(s.img.data(), PixelTypeInfo(0, 16));
    // This cluster has 5 pixels like the U, but its place near the edge gives it a mean instead of
    // inpainting.
    EXPECT_EQ(s.code(d, 4, 3), kClusterEdgeMean);
    EXPECT_EQ(s.code(d, 11, 11), kClusterInpainted);
}

TEST(PortableDefectCluster, SetUpRefusals) {
    ClusterScene s(30, 30);
    DoDefectDataByCluster d;
    DoDefectData_Buffers src;
    src.owns = false;
    src.map = s.map.data();
    // The plain Init is refused because this class also needs the ClusterParams that InitCluster
    // takes.
    EXPECT_FALSE(d.Init(&s.p, &src));
    s.cp.windowRadius = 10;
    EXPECT_FALSE(d.InitCluster(&s.p, &src, &s.cp));
    s.cp.windowRadius = 1;
    s.cp.rangeRadius = 0;
    EXPECT_FALSE(d.InitCluster(&s.p, &src, &s.cp));
    s.cp.rangeRadius = 15;  // a search of 31 does not fit 30 rows
    EXPECT_FALSE(d.InitCluster(&s.p, &src, &s.cp));
    // A radius of 10 searches 2 * 10 + 1 = 21 rows, which fits in 30. The refused calls before it
    // leave the object usable, but after one success a further call is refused.
    s.cp.rangeRadius = 10;
    EXPECT_TRUE(d.InitCluster(&s.p, &src, &s.cp));
    EXPECT_FALSE(d.InitCluster(&s.p, &src, &s.cp));
}

TEST(PortableDefectCluster, SeamLinesOfSplicedPanels) {
    struct Case {
        int product;
        uint32_t binning;
        std::vector<uint32_t> rows, columns;
    } cases[] = {
        {152, 0, {19, 20, 21}, {}}, {152, 1, {10}, {}}, {196, 0, {}, {19, 20, 21}}, {10, 0, {}, {}},
    };
    for (const Case &c : cases) {
        FpdParams fpd;
        fpd.ints[FpdParams::kProductNo] = c.product;
        SizeParams sp;
        sp.slots[SizeParams::kFullWidth] = sp.slots[SizeParams::kFullHeight] = 40;
        sp.slots[SizeParams::kBinning] = c.binning;
        ImageSizeMode mode;
        mode.Init(sp, false, false, false);
        // The size must come from the mode and not from the slots, since binning changes it.
        const uint32_t w = mode.GetWidth(), h = mode.GetHeight();
        std::vector<uint8_t> map(w * h, 0);
        MarkSeamLines(map.data(), fpd, mode);
        std::vector<uint32_t> rows, columns;
        // A row counts only if it is marked near both ends, so a column seam in the middle cannot
        // be taken for a row.
        for (uint32_t y = 0; y < h; ++y)
            if (map[y * w + 1] && map[y * w + w - 2]) rows.push_back(y);
        for (uint32_t x = 0; x < w; ++x)
            if (map[x] && map[(h - 1) * w + x]) columns.push_back(x);
        EXPECT_EQ(rows, c.rows) << c.product << " " << c.binning;
        EXPECT_EQ(columns, c.columns) << c.product;
    }
}
