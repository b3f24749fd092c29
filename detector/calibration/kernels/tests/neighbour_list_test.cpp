/*
 * Checks that a prebuilt neighbour list, once applied, gives the same image as the direct defect
 * interpolation. Case holds one set of inputs and runs both routes on separate copies of its
 * image, so neither sees the other's output. Further tests cover list capacity, refused builds and
 * the release of the defect tables.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "morvane/DefectKernels.h"

using namespace morvane;

namespace {

struct Case {
    int w, h;
    uint16_t l, t, r, b, chamfer;
    std::vector<uint16_t> image;
    std::vector<uint8_t> map;
    std::vector<LinePairRecord> pairs;
    Case(int w_, int h_, uint16_t l_, uint16_t t_, uint16_t r_, uint16_t b_, uint16_t c_, unsigned seed)
        : w(w_), h(h_), l(l_), t(t_), r(r_), b(b_), chamfer(c_), image(std::size_t(w_ * h_)), map(std::size_t(w_ * h_)) {
        // A fixed seed and plain modulo give the same image with any standard library.
        std::mt19937 rng(seed);
        for (auto &v : image) v = uint16_t(rng() % 65536);
    }
    std::vector<uint16_t> direct() const {
        auto out = image;
        InterpolateDefectPixels(out.data(), map.data(), pairs.data(), uint32_t(pairs.size()), 16, w, h, l, t, r, b,
                                chamfer);
        return out;
    }
    // The caller's vector supplies the storage and its size is the capacity, so the records can be
    // inspected afterwards. The list is applied even after a refused build, which is why callers
    // assert built before they compare.
    std::vector<uint16_t> listed(std::vector<NeighbourRecord> &records, bool &built) const {
        DefectNeighbourList list;
        list.capacity = uint32_t(records.size());
        list.records = records.data();
        built = BuildDefectNeighbourList(&list, map.data(), pairs.data(), uint32_t(pairs.size()), w, h, l, t, r, b,
                                         chamfer);
        auto out = image;
        ApplyDefectNeighbourList(out.data(), &list, 16);
        return out;
    }
};

TEST(DefectNeighbourList, EqualsDirectPassOnRandomDefects) {
    Case c(256, 200, 3, 2, 4, 1, 4, 11);
    std::mt19937 rng(5);
    for (int placed = 0; placed < 5000;) {
        uint8_t &m = c.map[rng() % c.map.size()];
        // Only a pixel that was still free counts, so exactly 5000 distinct pixels are marked.
        if (!m) m = 1, ++placed;
    }
    // More records than defects: a pixel with over eight sources takes more than one.
    std::vector<NeighbourRecord> records(8000);
    bool built = false;
    const auto listed = c.listed(records, built);
    ASSERT_TRUE(built);
    EXPECT_EQ(listed, c.direct());
}

TEST(DefectNeighbourList, CornerWithMoreThanEightSources) {
    Case c(40, 40, 0, 0, 0, 0, 0, 3);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) c.map[std::size_t(y * 40 + x)] = 1;  // ring 6 is the first with good pixels
    std::vector<NeighbourRecord> records(200);
    bool built = false;
    const auto listed = c.listed(records, built);
    ASSERT_TRUE(built);
    // Index 41 is pixel (1, 1). Its good pixels at distance 6 are column 7 for rows 0 to 7 and row
    // 7 for columns 0 to 6, 8 + 7 = 15 sources, hence two records.
    const auto direct = c.direct();
    EXPECT_EQ(listed, direct);
    EXPECT_NE(direct[41], c.image[41]);
    EXPECT_EQ(records[0].kind, kNeighbourContinue);
    EXPECT_EQ(records[1].kind, 7);  // 15 sources: 8 carried, 7 in the record
    EXPECT_EQ(records[1].target, 41);
}

TEST(DefectNeighbourList, LinePairsWithinSinglePrecision) {
    Case c(60, 50, 2, 2, 2, 2, 0, 9);
    c.map[std::size_t(10 * 60 + 10)] = 1;
    c.pairs = {{1, 1, 2}, {1, 1, 3}, {1, 1, 20}, {1, 1, 45}, {1, 1, 44}, {1, 0, 30}, {1, 0, 2}, {0, 1, 25}};
    std::vector<NeighbourRecord> records(2000);
    bool built = false;
    const auto listed = c.listed(records, built);
    ASSERT_TRUE(built);
    const auto direct = c.direct();
    int differ = 0;
    for (std::size_t i = 0; i < direct.size(); ++i) {
        EXPECT_LE(std::abs(int(listed[i]) - int(direct[i])), 1) << i;
        differ += listed[i] != direct[i];
    }
    // Each pixel may be off by 1, but fewer than 20 of the 3000 may differ, so a general shift by
    // 1 would still fail.
    EXPECT_LT(differ, 20);
    // Without this, two routes that both did nothing would pass.
    EXPECT_NE(direct, c.image);
}

TEST(DefectNeighbourList, RefusalsAndKinds) {
    Case c(10, 10, 0, 0, 0, 0, 0, 1);
    c.map[std::size_t(5 * 10 + 5)] = 1;
    std::vector<NeighbourRecord> records(1);
    DefectNeighbourList list;
    EXPECT_FALSE(BuildDefectNeighbourList(&list, c.map.data(), nullptr, 0, 10, 10, 0, 0, 0, 0, 0)) << "no array";
    list.records = records.data();
    list.capacity = 1;
    EXPECT_FALSE(BuildDefectNeighbourList(&list, nullptr, nullptr, 0, 10, 10, 0, 0, 0, 0, 0)) << "no map";
    ASSERT_TRUE(BuildDefectNeighbourList(&list, c.map.data(), nullptr, 0, 10, 10, 0, 0, 0, 0, 0));
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(records[0].kind, 8);
    EXPECT_EQ(records[0].target, 55);
    // Neighbours are stored in row order: 55 - 11 = 44 is the upper left one and 55 + 11 = 66 the
    // lower right.
    EXPECT_EQ(records[0].neighbours[0], 44);
    EXPECT_EQ(records[0].neighbours[7], 66);
    // A pair needs 2 x 10 records: one free record is too few.
    const LinePairRecord pair{1, 1, 0};
    EXPECT_FALSE(BuildDefectNeighbourList(&list, c.map.data(), &pair, 1, 10, 10, 0, 0, 0, 0, 0));
    EXPECT_EQ(list.count, 1u);
    // A second defect needs a second record, and capacity is still 1.
    c.map[std::size_t(3 * 10 + 3)] = 1;
    EXPECT_FALSE(BuildDefectNeighbourList(&list, c.map.data(), nullptr, 0, 10, 10, 0, 0, 0, 0, 0)) << "two pixels";
}

TEST(DefectTables, ReleaseFreesEverything) {
    DefectTables t;
    t.map.assign(16, 1);
    t.workingMap.assign(16, 1);
    t.rowFlags.assign(4, 1);
    t.linePairs.resize(3);
    t.linePairCount = 2;
    t.dirty = 1;
    t.Release();
    // A null pointer is expected, not just size 0: clearing a vector alone would keep its buffer.
    EXPECT_EQ(t.map.data(), nullptr);
    EXPECT_EQ(t.workingMap.data(), nullptr);
    EXPECT_EQ(t.linePairs.data(), nullptr);
    EXPECT_EQ(t.linePairCount, 0u);
    EXPECT_EQ(t.dirty, 0);
}

}  // namespace
