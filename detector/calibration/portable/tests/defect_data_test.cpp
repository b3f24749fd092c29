#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "portable/DefectData.h"

using namespace fpd::portable;

namespace {

// A W x H image and defect map with the params of the pass.
struct Scene {
    DefectDataParams p;
    std::vector<uint8_t> map, rows, cols;
    std::vector<uint16_t> img;
    Scene(uint32_t w, uint32_t h) : map(w * h, 0), rows(h, 0), cols(w, 0), img(w * h) {
        p.width = w;
        p.height = h;
        p.linePercent = 100;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) img[y * w + x] = uint16_t(1000 + 10 * y + x);
    }
    uint16_t &at(uint32_t x, uint32_t y) { return img[y * p.width + x]; }
    void bad(uint32_t x, uint32_t y) { map[y * p.width + x] = 1; }
    void source(DoDefectData_Buffers &b) {
        b.owns = false;
        b.map = map.data();
        b.rowFlags = rows.data();
        b.columnFlags = cols.data();
    }
    template <class D>
    std::vector<uint16_t> corrected(D &d) {
        DoDefectData_Buffers s;
        source(s);
        EXPECT_TRUE(d.Init(&p, &s));
        std::vector<uint16_t> out = img;
        d.Apply(out.data(), PixelTypeInfo(0, 16));
        return out;
    }
};

}  // namespace

TEST(PortableDefectData, MeansOfGoodNeighbours) {
    Scene s(8, 8);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) s.at(x, y) = 10;
    s.at(4, 5) = 11;
    s.bad(4, 4);
    s.at(4, 4) = 999;
    DoDefectData d;
    EXPECT_EQ(s.corrected(d)[4 * 8 + 4], 11);  // (7 x 10 + 11 + 7) / 8
    // a border-row pixel counts its inner-row neighbours twice: (100 + 100 + 6 x 200 + 7) / 8
    Scene b(8, 8);
    b.bad(3, 0);
    b.at(2, 0) = b.at(4, 0) = 100;
    b.at(2, 1) = b.at(3, 1) = b.at(4, 1) = 200;
    DoDefectData e;
    EXPECT_EQ(b.corrected(e)[3], 175);
    // without any defect nothing changes, in every class
    Scene clean(8, 8);
    DoDefectData plain;
    DoDefectDataByMark marks;
    DoDefectDataTemporary temporary;
    EXPECT_EQ(clean.corrected(plain), clean.img);
    EXPECT_EQ(clean.corrected(marks), clean.img);
    EXPECT_EQ(clean.corrected(temporary), clean.img);
    EXPECT_TRUE(marks.GetMarks().empty());
}

TEST(PortableDefectData, BadLinesByPercent) {
    struct Case {
        uint8_t percent;
        bool dual;
        int defects;  // in row 1 of a 10 x 10 map
        uint64_t marked;
    } cases[] = {
        {0, false, 1, 100},   // the row, then every column
        {0, true, 1, 50},     // only the half that holds the pixel
        {100, false, 10, 10},  // a full row is not above the limit of 100 %
        {20, false, 2, 2},    // exactly 20 %: not a line
        {20, false, 3, 10},   // one more: the row
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> map(100, 0), rows(10, 0), cols(10, 0), second(10, 0);
        for (int x = 0; x < c.defects; ++x) map[10 + x] = 1;
        EXPECT_EQ(MarkBadLines(rows.data(), cols.data(), second.data(), map.data(), 10, 10, c.percent, c.dual), c.marked)
            << int(c.percent) << " " << c.defects;
    }
}

TEST(PortableDefectData, DoubleBadRowsUseTheFiveTaps) {
    Scene s(12, 12);
    s.p.doubleLines = 1;
    s.rows[5] = s.rows[6] = 255;  // flagged lines: the map follows the flags after preparation
    for (uint32_t x = 0; x < 12; ++x) s.bad(x, 5), s.bad(x, 6);
    s.p.linePercent = 50;
    DoDefectData d;
    const std::vector<uint16_t> out = s.corrected(d);
    ASSERT_EQ(d.GetDoubleRows(), (std::vector<uint32_t>{5}));
    // a linear ramp is rebuilt exactly by the weights (0.5 + 0.5 - 0.3 + 0.5 - 0.2 = 1)
    for (uint32_t x = 1; x <= 10; ++x) {
        EXPECT_NEAR(out[5 * 12 + x], 1050 + x, 1) << x;
        EXPECT_NEAR(out[6 * 12 + x], 1060 + x, 1) << x;
    }
    // three adjacent bad rows are no double line; a dual-drive panel has none
    Scene three(12, 12);
    three.p.doubleLines = 1;
    three.p.linePercent = 50;
    for (uint32_t r : {5u, 6u, 7u}) {
        three.rows[r] = 255;
        for (uint32_t x = 0; x < 12; ++x) three.bad(x, r);
    }
    DoDefectData t;
    three.corrected(t);
    EXPECT_TRUE(t.GetDoubleRows().empty());
    s.p.dualDrive = 1;
    DoDefectData dual;
    s.corrected(dual);
    EXPECT_TRUE(dual.GetDoubleRows().empty());
}

TEST(PortableDefectData, ChamferCornersAreRefilled) {
    Scene s(10, 10);
    s.p.chamferLength = 3;
    for (uint32_t x = 0; x < 10; ++x) s.bad(x, 0);  // row 0 all defects, corners included
    DoDefectData d;
    const std::vector<uint16_t> out = s.corrected(d);
    const uint8_t *map = d.GetDefectMap();
    EXPECT_EQ(map[0], 0);  // cleared corners
    EXPECT_EQ(map[2], 0);
    EXPECT_EQ(map[3], 1);
    // the corner pixel (2, 0) from its right neighbour (corrected first) and the pixel below
    EXPECT_EQ(out[2], (uint32_t(out[3]) + out[12] + 1) / 2);
    EXPECT_EQ(out[0], (uint32_t(out[1]) + out[10] + 1) / 2);
    EXPECT_EQ(out[9], (uint32_t(out[8]) + out[19] + 1) / 2);
}

TEST(PortableDefectData, MarksCorrectLikeTheDirectPass) {
    std::mt19937 rng(5);
    for (int round = 0; round < 3; ++round) {
        Scene s(120, 90);
        s.p.left = round;
        s.p.top = 1;
        s.p.right = 2;
        s.p.bottom = round;
        s.p.chamferLength = round == 2 ? 4 : 0;
        for (auto &v : s.img) v = uint16_t(rng() % 60000);
        for (int i = 0; i < 2500; ++i) s.map[rng() % s.map.size()] = 1;
        // a defect block around the first inner pixel: its search widens past eight members
        for (uint32_t y = s.p.top + s.p.chamferLength; y < s.p.top + s.p.chamferLength + 5; ++y)
            for (uint32_t x = s.p.left; x < s.p.left + 5; ++x) s.bad(x, y);
        DoDefectData direct;
        DoDefectDataByMark marks;
        EXPECT_EQ(s.corrected(marks), s.corrected(direct)) << round;
        bool continued = false;
        for (const DefectMark &k : marks.GetMarks()) continued = continued || k.code == 11;
        EXPECT_TRUE(continued) << round;
    }
}

TEST(PortableDefectData, TemporaryLinesLastOneImage) {
    Scene s(10, 10);
    DoDefectDataTemporary d;
    DoDefectData_Buffers src;
    s.source(src);
    ASSERT_TRUE(d.Init(&s.p, &src));
    EXPECT_FALSE(d.Init(&s.p, &src));
    s.at(4, 3) = 9000;
    std::vector<uint16_t> img = s.img;
    ASSERT_TRUE(d.AddTemporaryLines({3}, {}, true));
    d.Apply(img.data(), PixelTypeInfo(0, 16));
    d.ResetTemporary();
    EXPECT_LT(img[3 * 10 + 4], 2000);  // the reported row was rebuilt
    img = s.img;
    d.Apply(img.data(), PixelTypeInfo(0, 16));
    EXPECT_EQ(img, s.img);  // the next image keeps it
    EXPECT_FALSE(d.AddTemporaryLines({10}, {}, true));
    EXPECT_EQ(d.GetWorkBuffers()->rowFlags[3], 0);
    d.Apply(img.data(), PixelTypeInfo(4, 32));  // only 16-bit pixels
    EXPECT_EQ(img, s.img);
}

TEST(PortableDefectData, RefusesAreasTooSmall) {
    Scene s(6, 6);
    s.p.top = 2;
    s.p.bottom = 2;  // two rows left
    DoDefectData d;
    DoDefectData_Buffers src;
    s.source(src);
    EXPECT_FALSE(d.Init(&s.p, &src));
    s.p.bottom = 1;
    EXPECT_TRUE(d.Init(&s.p, &src));
}
