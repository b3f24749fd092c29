/*
 * Checks the arithmetic behind exposure correction, from line fits and factory table interpolation
 * to byte blocks, received image records and the bad pixel check. The functions under test are
 * called directly with small inputs whose results can be worked out by hand, and they hand results
 * back through output arguments or returned structs. Levels13 supplies a full factory table and
 * ImageEvent a well-formed image record, which single tests then alter. Several outputs start with
 * a marker value, so a test can tell a written result from an untouched one.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "exposuretool/Factors.h"
#include "fpd/Records.h"

using namespace exposuretool;

TEST(PolyFit, LineThroughExactPoints) {
    std::vector<double> out;
    // The third argument is the number of coefficients, not the degree: 2 asks for a line.
    // Coefficients come highest power first, so out[0] is the slope and out[1] the intercept.
    ASSERT_TRUE(PolyFitLeastSquares({1, 2, 3}, {2, 4, 6}, 2, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0], 2.0, 1e-9);
    EXPECT_NEAR(out[1], 0.0, 1e-9);
}

TEST(PolyFit, LeastSquaresOfNoisyPoints) {
    // y = 3x - 1 with symmetric noise: the fit recovers the line.
    std::vector<double> out{99};
    // By hand: the means are 1.5 and 3.5, the slope is 15 / 5 = 3 and the intercept 3.5 - 3 x 1.5
    // = -1. The 99 already in the vector must survive in front of the two coefficients.
    ASSERT_TRUE(PolyFitLeastSquares({0, 1, 2, 3}, {-0.5, 1.5, 4.5, 8.5}, 2, out));
    ASSERT_EQ(out.size(), 3u);  // appended
    EXPECT_NEAR(out[1], 3.0, 1e-9);
    EXPECT_NEAR(out[2], -1.0, 1e-9);
}

TEST(PolyFit, RefusesTooFewValuesAndLeavesOutUntouched) {
    // In order: one point for two coefficients, y shorter than x twice, zero coefficients, and
    // equal x values, for which no unique line exists. The 7 placed in the vector shows that a
    // refused fit appends nothing.
    struct Case {
        std::vector<double> x, y;
        int k;
    } cases[] = {{{1}, {2}, 2}, {{1, 2}, {2}, 2}, {{1, 2, 3}, {2, 4}, 2}, {{1, 2}, {2, 4}, 0}, {{2, 2, 2}, {1, 2, 3}, 2}};
    for (const Case &c : cases) {
        std::vector<double> out{7};
        EXPECT_FALSE(PolyFitLeastSquares(c.x, c.y, c.k, out));
        EXPECT_EQ(out, std::vector<double>{7});
    }
}

TEST(FitCorrectionTest, FactorsFromPointsAndAverageM) {
    CorrectionFactors f;
    // expected -> measured
    ASSERT_TRUE(FitCorrection({{2, 1}, {4, 2}, {6, 3}}, {100, 201}, f));
    // Each pair is expected first, measured second, and the fit runs from measured to expected: 2
    // = 2 x 1, 4 = 2 x 2. Swapping the pair would give 0.5 here.
    EXPECT_FLOAT_EQ(f.f1, 2.f);
    EXPECT_NEAR(f.f2, 0.f, 1e-6);
    EXPECT_EQ(f.f3, 150);  // integer mean
    // The same struct is reused, so the 150 from the first fit must be replaced by 0 when there
    // are no average values; the empty list must not lead to a division by zero.
    ASSERT_TRUE(FitCorrection({{10, 4}, {20, 9}}, {}, f));
    EXPECT_FLOAT_EQ(f.f1, 2.f);
    // f2 holds the negated intercept: expected = f1 x measured - f2, as in 2 x 4 + 2 = 10.
    EXPECT_FLOAT_EQ(f.f2, -2.f);  // expected = 2 x measured + 2
    EXPECT_EQ(f.f3, 0);
}

TEST(FitCorrectionTest, OnePointFailsWithZeroFactors) {
    // Starting from 5 shows that a failed fit clears the factors instead of leaving the old ones
    // in place.
    CorrectionFactors f{5, 5, 5};
    EXPECT_FALSE(FitCorrection({{2, 1}}, {10}, f));
    EXPECT_EQ(f.f1, 0.f);
    EXPECT_EQ(f.f2, 0.f);
    EXPECT_EQ(f.f3, 0);
}

namespace {
// A table with 13 filled levels, 40 to 160 kV in steps of 10. Level i has p1 = i + 1 and p3 = 5 x
// i, so 60 kV (i = 2) gives 3 and 10.
FactoryTable Levels13() {
    FactoryTable t;
    for (int i = 0; i < kLevels; ++i) {
        t.kv[i] = uint16_t(40 + 10 * i);
        t.p1[i] = float(i + 1);
        t.p3[i] = 5 * i;
    }
    return t;
}
}  // namespace

TEST(FactoryInterpolation, Table) {
    const FactoryTable full = Levels13();  // 60 kV: p3 10, 70 kV: p3 15
    // Only two levels are filled. The rest must read as zero, because a kV above the data takes
    // the last level's values, which are empty here.
    FactoryTable partial;
    partial.kv[0] = 60;
    partial.p1[0] = 2;
    partial.p3[0] = 8;
    partial.kv[1] = 80;
    partial.p1[1] = 4;
    partial.p3[1] = 12;
    FactoryTable far;  // values of the device's block far apart, and at the end of int's range
    // From 60 to 80 kV p3 grows by 2,341,244,044, more than int can hold. The exact midpoint is
    // -582,966,394; the expected -582,966,400 is the nearest float, as floats of that size lie 64
    // apart.
    far.kv[0] = 60;
    far.p3[0] = -1753588416;
    far.kv[1] = 80;
    far.p3[1] = 587655628;
    far.kv[2] = 90;
    far.p3[2] = INT_MAX;
    far.kv[3] = 100;
    far.p3[3] = INT_MAX;
    struct Case {
        const FactoryTable &t;
        int kv;
        float f1;
        int f3;
    } cases[] = {
        {full, 65, 3.5f, 12},     // 12.5 truncated
        {full, 70, 4.f, 15},      // a level's own values
        {full, 30, 1.f, 0},       // below the first level
        {full, 160, 13.f, 60},    // the last level
        {full, 170, 13.f, 60},    // above every level
        {partial, 70, 3.f, 10},   // between two levels
        {partial, 100, 0.f, 0},   // above the data, last level empty
        {far, 70, 0.f, -582966400},  // halfway, the difference beyond int
        {far, 95, 0.f, INT_MAX},     // float rounding above int's end is kept within it
    };
    for (const Case &c : cases) {
        // Both outputs start at -1, a value no case expects, so an output left unwritten fails the
        // comparison.
        float f1 = -1;
        int f3 = -1;
        InterpolateFactory(c.t, c.kv, f1, f3);
        EXPECT_FLOAT_EQ(f1, c.f1) << c.kv;
        EXPECT_EQ(f3, c.f3) << c.kv;
    }
}

TEST(FactoryTableBytes, LayoutAndShortAnswer) {
    FactoryTable t = Levels13();
    t.p2[3] = -0.5f;
    t.link = 0x11;
    const auto bytes = FactoryTableBlock(t);
    uint16_t kv12 = 0;
    // The kV values are 16-bit words from offset 156, so the one for level 12 is at 156 + 2 x 12 =
    // 180 and the link byte follows at 182. p3 starts at 104 with 4 bytes a level.
    std::memcpy(&kv12, bytes.data() + 156 + 24, 2);
    EXPECT_EQ(kv12, 160);
    EXPECT_EQ(bytes[182], 0x11);
    int32_t p3 = 0;
    std::memcpy(&p3, bytes.data() + 104 + 4, 4);
    EXPECT_EQ(p3, 5);
    const FactoryTable back = ParseFactoryTable(bytes.data(), bytes.size());
    EXPECT_EQ(back.p2[3], -0.5f);
    // The same link value yields a different name depending on the flag, so callers must pass the
    // flag that matches the table they queried.
    EXPECT_EQ(FactoryTableName(back, true), "Dynamic Cable");
    EXPECT_EQ(FactoryTableName(back, false), "Static Cable");
    // A short answer reads zeros beyond its end; a long one is cut at 256 bytes.
    const FactoryTable cut = ParseFactoryTable(bytes.data(), 52);
    EXPECT_EQ(cut.p1[12], 13.f);
    EXPECT_EQ(cut.kv[0], 0);
    std::vector<uint8_t> longer(bytes.begin(), bytes.end());
    longer.resize(4096, 0xFF);
    EXPECT_EQ(ParseFactoryTable(longer.data(), longer.size()).kv[12], 160);
    const auto lines = FactoryTableLogLines(back, "Dynamic Cable");
    ASSERT_EQ(lines.size(), 3u);
    // rfind with position 0 tests for a prefix: the P3 line lists kV:value pairs from the lowest
    // level up.
    EXPECT_EQ(lines[2].rfind("Query Factory Dynamic Cable P3:40:0,50:5,", 0), 0u) << lines[2];
}

TEST(Regulation, FactorAndBlock) {
    // The flag starts true so that the first call must clear it. It is written on each call, and
    // an out-of-range ratio yields the neutral factor 1 together with true.
    bool out = true;
    EXPECT_FLOAT_EQ(RegulationFactor(5000, 5000, out), 1.f);
    EXPECT_FALSE(out);
    // The ratio is first argument over second, 6000 / 5000 = 1.2.
    EXPECT_FLOAT_EQ(RegulationFactor(6000, 5000, out), 1.2f);
    EXPECT_FALSE(out);
    EXPECT_FLOAT_EQ(RegulationFactor(60000, 500, out), 1.f);  // 120 is out of range
    EXPECT_TRUE(out);
    EXPECT_FLOAT_EQ(RegulationFactor(0, 5000, out), 1.f);  // 0 is out of range
    EXPECT_TRUE(out);
    const auto block = RegulationBlock(1.25f, 26);
    float f = 0;
    // The float starts at byte 1, which is not aligned for a float, hence the memcpy instead of a
    // pointer cast.
    std::memcpy(&f, block.data() + 1, 4);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(f, 1.25f);
    EXPECT_EQ(block[5], 26);
    EXPECT_EQ(block.size(), 128u);
}

TEST(CorrectOption, WantedWordByCaptureMode) {
    EXPECT_EQ(WantedCorrectOption(1, 0), 21);
    // The two values of the first argument react in opposite ways to 0x15: with 1 it turns 21 into
    // 0, with 0 it gives 22.
    EXPECT_EQ(WantedCorrectOption(1, 0x15), 0);
    EXPECT_EQ(WantedCorrectOption(1, 0x16), 21);
    EXPECT_EQ(WantedCorrectOption(0, 0x15), 22);
    EXPECT_EQ(WantedCorrectOption(0, 0x16 | 0x10000), 0);
    EXPECT_FLOAT_EQ(SensitivityFactor(2400, 2.f, 10.f), 100.f);
}

namespace {
// Owns the pixels and tags that its record points to, so the record is usable only while this
// object lives. A copied ImageEvent would still point into the vectors of the source object.
struct ImageEvent {
    std::vector<uint16_t> pixels;
    std::vector<fpd::ImageProperty> tags;
    fpd::FpdImageRecord record{};
    ImageEvent(int w, int h, std::initializer_list<std::pair<uint32_t, int>> tagList) : pixels(size_t(w) * h, 1000) {
        for (auto [id, v] : tagList) {
            fpd::ImageProperty p{};
            p.id = id;
            p.value.intValue = v;
            tags.push_back(p);
        }
        record.width = uint32_t(w);
        record.height = uint32_t(h);
        record.bytesPerPixel = 2;
        // The pointers are taken after the vectors reach their final size; a later push_back could
        // move the tags and leave the record pointing at freed memory.
        record.pixels = pixels.data();
        record.propertyCount = uint32_t(tags.size());
        record.properties = tags.data();
    }
};
}  // namespace

TEST(ImageEventCopy, TagsAndPixelsCopied) {
    // The center tag keeps the low 16 bits, 0x12345 becoming 0x2345. The repeated tag 32797 adds
    // one average per occurrence, in record order.
    ImageEvent e(4, 3, {{32788, 0x12345}, {32797, 77}, {1, 5}, {32797, 79}});
    e.pixels[5] = 42;
    ReceivedImage img;
    ASSERT_TRUE(CopyImageEvent(&e.record, sizeof e.record, img));
    EXPECT_EQ(img.width, 4);
    EXPECT_EQ(img.height, 3);
    EXPECT_EQ(img.pixels[5], 42);
    EXPECT_TRUE(img.hasCenter);
    EXPECT_EQ(img.center, 0x2345);  // taken as 16 bits
    EXPECT_EQ(img.averageM, (std::vector<int>{77, 79}));
}

TEST(ImageEventCopy, RefusesMalformedRecords) {
    // Builds a good record, lets the caller spoil one field, and reports whether the copy was
    // refused. The length defaults to the full record size, so a case can shorten it separately.
    auto refused = [](auto change, int length = int(sizeof(fpd::FpdImageRecord))) {
        ImageEvent e(4, 3, {{32788, 1}});
        change(e.record);
        ReceivedImage img;
        return !CopyImageEvent(&e.record, length, img);
    };
    EXPECT_TRUE(refused([](fpd::FpdImageRecord &r) { r.bytesPerPixel = 1; }));
    EXPECT_TRUE(refused([](fpd::FpdImageRecord &r) { r.pixels = nullptr; }));
    EXPECT_TRUE(refused([](fpd::FpdImageRecord &r) { r.width = 0x10000; }));  // low 16 bits 0
    EXPECT_TRUE(refused([](fpd::FpdImageRecord &r) { r.height = 0; }));
    EXPECT_TRUE(refused([](fpd::FpdImageRecord &r) { r.properties = nullptr; }));
    // The record really holds one tag, so the count has to be rejected before the list is walked,
    // or the copy would read beyond the vector.
    EXPECT_TRUE(refused([](fpd::FpdImageRecord &r) { r.propertyCount = kMaxImageTags + 1; }));
    EXPECT_TRUE(refused([](fpd::FpdImageRecord &) {}, 16));
    // The unspoiled record must pass; otherwise the refusals above would prove nothing about the
    // field each one changes.
    EXPECT_FALSE(refused([](fpd::FpdImageRecord &) {}));
}

TEST(ImageCheck, BadPointTable) {
    // 10 x 10 image, gray range 500..2000, 3 bad pixels inside, margins of 1 with bad values.
    std::vector<uint16_t> img(100, 1000);
    for (int i = 0; i < 10; ++i) img[size_t(i)] = 0;   // top margin row
    img[size_t(5 * 10 + 3)] = 100;
    img[size_t(6 * 10 + 4)] = 3000;
    img[size_t(7 * 10 + 5)] = 2001;
    // The limit is taken from all 100 pixels, margins included: 3 % allows 3, while the 90
    // examined pixels would allow only 2. A count equal to the limit still passes. At 0 and 100 %
    // there is no tolerance: the first bad pixel makes the image invalid and the count stays 0.
    struct Case {
        int percent;
        bool valid;
        int64_t count;
    } cases[] = {{0, false, 0}, {100, false, 0}, {3, true, 3}, {2, false, 3}, {4, true, 3}};
    for (const Case &c : cases) {
        ImageCheckSettings s;
        s.minGray = 500;
        s.maxGray = 2000;
        s.badPointPercent = c.percent;
        s.top = 1;
        std::vector<std::string> log;
        const ImageCheckResult r = CheckImage(img.data(), 10, 10, s, &log);
        EXPECT_EQ(r.valid, c.valid) << c.percent;
        EXPECT_EQ(r.badCount, c.count) << c.percent;
        if (c.percent == 0) {
            // Positions are logged as column, row: index 53 is column 3 of row 5. The black top
            // row is not mentioned, since margins are skipped.
            EXPECT_EQ(log.front(), "Invalid Image Gray 100(3,5) out of range 500 ~ 2000");
        }
        if (c.percent == 2) {
            EXPECT_EQ(log.back(), "Image invalid, total bad count(3) more than threshold(2)");
        }
    }
}

TEST(ImageCheck, MarginsAreNeverExamined) {
    // Zeros fill the margins; only columns 2 to 4 of rows 1 to 3 hold good values, which matches
    // the margins set below exactly.
    std::vector<uint16_t> img(6 * 5, 0);
    for (int y = 1; y < 4; ++y)
        for (int x = 2; x < 5; ++x) img[size_t(y * 6 + x)] = 1000;
    ImageCheckSettings s;
    s.minGray = 500;
    s.maxGray = 2000;
    s.left = 2;
    s.right = 1;
    s.top = 1;
    s.bottom = 1;
    EXPECT_TRUE(CheckImage(img.data(), 6, 5, s).valid);
    img[size_t(2 * 6 + 4)] = 0;  // inside
    EXPECT_FALSE(CheckImage(img.data(), 6, 5, s).valid);
}

TEST(ImageCheck, PositionsLoggedWhenAsked) {
    std::vector<uint16_t> img(4 * 2, 1000);
    img[1] = 1;
    img[6] = 9;
    ImageCheckSettings s;
    s.minGray = 500;
    s.maxGray = 2000;
    s.badPointPercent = 50;
    s.showBadPointPos = true;
    std::vector<std::string> log;
    EXPECT_TRUE(CheckImage(img.data(), 4, 2, s, &log).valid);
    ASSERT_EQ(log.size(), 2u);
    // The index counts bad points from 0, so the second one, pixel 6 of a 4 wide image, is
    // Index[1] at column 2, row 1.
    EXPECT_EQ(log[1], "Point count Index[1], Image Gray 9(2,1) out of range 500 ~ 2000");
}

TEST(ImageCheck, LargePanelLimitInSixtyFourBits) {
    // 3072 x 8704 at 99 %: the product exceeds 32 bits; the limit is 26,471,301.
    const int w = 3072, h = 8704;
    std::vector<uint16_t> img(size_t(w) * h, 1000);
    // The step of 997 gives 1000 distinct positions, the highest being 996,003. The first is pixel
    // 0, which counts because no margin is set.
    for (size_t i = 0; i < 1000; ++i) img[i * 997] = 0;
    ImageCheckSettings s;
    s.minGray = 500;
    s.maxGray = 2000;
    s.badPointPercent = 99;
    const ImageCheckResult r = CheckImage(img.data(), w, h, s);
    // 26,738,688 pixels x 99 is 2,647,130,112, above the 2,147,483,647 of a signed 32-bit int;
    // dividing by 100 drops the fraction .12.
    EXPECT_EQ(r.limit, int64_t(26471301));
    EXPECT_EQ(r.badCount, 1000);
    EXPECT_TRUE(r.valid);
}
