/*
 * Checks the pixel statistics, bit, file, formatting, timing and partition helpers on small inputs
 * with known results, mainly at their limits. The tests share no state, so they can run in any
 * order. Inside a test the order often matters, because later checks reuse a file, buffer or
 * record that earlier steps left behind.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "TempDir.h"
#include "fpd/Text.h"
#include "morvane/Support.h"

using namespace morvane;

namespace {
fpd::WString w(const std::string &s) { return fpd::StringToWString(s); }
}  // namespace

TEST(CalibSupport, MediansOfRectangles) {
    const struct {
        std::vector<uint16_t> values;
        uint16_t median;
    } cases[] = {
        {{4, 1, 3, 2}, 3},       // even count: the upper middle value
        {{3, 1, 2}, 2},          // odd count: the middle value
        {{7}, 7},                // one value
        {{9, 9, 1, 1, 5, 5}, 5}, // ties
    };
    for (const auto &c : cases) {
        const int n = static_cast<int>(c.values.size());
        EXPECT_EQ(MedianOfRect16(c.values.data(), n, 1, 0, 0, n - 1, 0), c.median);
        std::vector<int32_t> wide(c.values.begin(), c.values.end());
        EXPECT_EQ(MedianOfRect32(wide.data(), 1, n, 0, 0, 0, n - 1), c.median);  // one column
    }
    const uint16_t img[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 3 x 3
    EXPECT_EQ(MedianOfRect16(img, 3, 3, 1, 1, 2, 2), 8);  // 5, 6, 8, 9
    EXPECT_EQ(MedianOfRect16(img, 3, 3, 2, 0, 1, 2), 0);  // x1 < x0
    EXPECT_EQ(MedianOfRect16(img, 3, 3, 0, 0, 3, 0), 0);  // past the row
}

TEST(CalibSupport, MeansOfRectangles) {
    std::vector<uint16_t> img(70000 * 2, 65535);
    // The single zero pulls the true mean to about 65534.53, so the expected 65534 shows that the
    // fraction is dropped, not rounded. The sum is 139999 x 65535 = 9174834465.
    img[0] = 0;
    const struct {
        int x0, y0, x1, y1;
        uint32_t mean;
    } cases[] = {
        {0, 0, 69999, 1, 65534},  // 140000 values: sums past 32 bits
        {1, 0, 69999, 1, 65535},
        {0, 0, 0, 0, 0},
        {5, 0, 4, 0, 0},          // x1 < x0
        {0, 1, 0, 0, 0},          // y1 < y0
        {0, 0, 70000, 0, 0},      // outside
        {-1, 0, 3, 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MeanOfRect(img.data(), 70000, 2, c.x0, c.y0, c.x1, c.y1), c.mean) << c.x0 << "," << c.x1;
    EXPECT_EQ(MeanOfPixels(img.data(), img.size()), 65534u);
    EXPECT_EQ(MeanOfPixels(img.data(), 0), 0u);
}

TEST(CalibSupport, BitRank) {
    const struct {
        uint32_t mask, bit;
        int rank;
    } cases[] = {{0b1011, 3, 2}, {0b1011, 2, -1}, {0b1011, 0, 0}, {0, 0, 0}, {0, 1, -1},
                 {0xffffffffu, 31, 31}, {0xffffffffu, 32, -1}};
    // The rank is the number of set bits below the asked one: 0b1011 has bits 0, 1 and 3, so bit 3
    // gives 2. A clear bit gives -1, but bit 0 of an empty mask gives 0.
    for (const auto &c : cases) EXPECT_EQ(BitRank(c.mask, c.bit), c.rank) << c.mask << "/" << c.bit;
}

TEST(CalibSupport, FillMargins) {
    std::vector<uint16_t> img(5 * 4, 0);
    // The third of the four counts is the left margin, two columns here. The others are all 1, so
    // this case would not notice them being swapped.
    FillMargins(img.data(), 7, 5, 4, 1, 1, 2, 1);
    const std::vector<uint16_t> want = {7, 7, 7, 7, 7,  //
                                        7, 7, 0, 0, 7,  //
                                        7, 7, 0, 0, 7,  //
                                        7, 7, 7, 7, 7};
    EXPECT_EQ(img, want);
    std::vector<uint16_t> untouched(4, 0);
    // A negative margin, or a zero width as in the next call, leaves the buffer as it was.
    FillMargins(untouched.data(), 7, 2, 2, -1, 0, 0, 0);
    FillMargins(untouched.data(), 7, 0, 2, 1, 0, 0, 0);
    EXPECT_EQ(untouched, std::vector<uint16_t>(4, 0));
    std::vector<uint16_t> small(4, 0);
    FillMargins(small.data(), 3, 2, 2, 5, 5, 5, 5);  // counts past the image stay inside it
    EXPECT_EQ(small, std::vector<uint16_t>(4, 3));
}

TEST(CalibSupport, WriteBinaryFile) {
    TempDir dir;
    const char bytes[] = "abc";
    EXPECT_EQ(WriteBinaryFile(bytes, 3, w(dir.file("a.bin")).c_str()), 0);
    EXPECT_EQ(readFile(dir.file("a.bin")), "abc");
    // The missing folder is not created; the call fails with its own code, distinct from the 20
    // for null arguments.
    EXPECT_EQ(WriteBinaryFile(bytes, 3, w(dir.file("missing/a.bin")).c_str()), 3001);
    EXPECT_EQ(WriteBinaryFile(nullptr, 3, w(dir.file("b.bin")).c_str()), 20);
    EXPECT_EQ(WriteBinaryFile(bytes, 3, nullptr), 20);
}

TEST(CalibSupport, IniValueAndLastTick) {
    TempDir dir;
    const fpd::WString path = w(dir.file("rec.ini"));
    // Starts non-empty, so the check below proves that the reader stores an empty string while the
    // file does not exist yet.
    char16_t buf[260] = {u'x'};
    ReadLastImageTick(buf, path.c_str());
    EXPECT_EQ(fpd::WString(buf), u"");
    WriteIniValue(u"params", u"LastImgTimeTick", u"123456", path.c_str());
    ReadLastImageTick(buf, path.c_str());
    EXPECT_EQ(fpd::WString(buf), u"123456");
    // a long value is cut to the buffer
    WriteIniValue(u"params", u"LastImgTimeTick", fpd::WString(300, u'7').c_str(), path.c_str());
    // No size is passed, so a caller's buffer needs 260 units: 259 characters and the terminator.
    ReadLastImageTick(buf, path.c_str());
    EXPECT_EQ(fpd::WString(buf), fpd::WString(259, u'7'));
    ReadLastImageTick(nullptr, path.c_str());  // nothing happens
    WriteIniValue(nullptr, u"k", u"v", path.c_str());
}

TEST(CalibSupport, Formatting) {
    char16_t wide[8];
    EXPECT_EQ(FormatWide(wide, 8, u"%s-%d", u"ab", 5), 4);
    EXPECT_EQ(fpd::WString(wide), u"ab-5");
    // The capacity includes the terminator, so 4 keeps three characters. A cut result returns -1
    // but is still terminated.
    EXPECT_EQ(FormatWide(wide, 4, u"%s", u"abcdef"), -1);
    EXPECT_EQ(fpd::WString(wide), u"abc");
    char narrow[6];
    EXPECT_EQ(FormatNarrow(narrow, sizeof narrow, "%d%s", 12, "ab"), 4);
    EXPECT_STREQ(narrow, "12ab");
    EXPECT_EQ(FormatNarrow(narrow, sizeof narrow, "%s", "abcd\u00e9"), -1);  // cut before the split character
    EXPECT_STREQ(narrow, "abcd");
    char ansi[5];
    // The third character takes three bytes in UTF-8, and 2 + 3 + 1 exceeds the 5 available, so it
    // is dropped whole.
    EXPECT_EQ(WideToAnsiBuffer(u"ab\u63a2", ansi, sizeof ansi), 2u);
    EXPECT_STREQ(ansi, "ab");
}

TEST(CalibSupport, StopwatchAndRecords) {
    PerfTimer t;
    t.frequency = 1000;
    t.start = 0;
    t.stop = 2500;
    t.stopped = true;
    EXPECT_EQ(ElapsedMicroseconds(t), 2500000u);
    t.frequency = 3;
    t.stop = 0x7fffffffffffffffLL;  // no overflow on a long span
    EXPECT_EQ(ElapsedMicroseconds(t), 0x7fffffffffffffffULL / 3 * 1000000 + (0x7fffffffffffffffULL % 3) * 1000000 / 3);

    GenerationParams g;
    EXPECT_EQ(g.template_routine, 0);
    EXPECT_EQ(g.image_series, 1);
    std::string out;
    TemplateDescriptor d(&out, 4, 2, 1);
    // The descriptor keeps the caller's pointer, so the string must outlive its use.
    EXPECT_EQ(d.output, &out);
    EXPECT_EQ(d.final, 0);
    EXPECT_EQ(std::accumulate(std::begin(d.reserved), std::end(d.reserved), 0), 0);

    SizeParams s;
    s.slots[SizeParams::kFullWidth] = 100;
    s.slots[SizeParams::kFullHeight] = 50;
    s.slots[SizeParams::kRoiColEnd] = 99;
    s.slots[SizeParams::kRoiRowEnd] = 49;
    // The ends are inclusive: 99 and 49 are the last indexes of a 100 x 50 image.
    EXPECT_FALSE(s.DropInappropriateRoi());
    s.slots[SizeParams::kRoiRowEnd] = 50;
    // One row too far drops the column end as well, though that was in range.
    EXPECT_TRUE(s.DropInappropriateRoi());
    EXPECT_EQ(s.slots[SizeParams::kRoiColEnd], 0u);
}

TEST(CalibSupport, GridPartition) {
    // Items left over by the even split go one each to the last runs: 10 over 3 gives lengths 3,
    // 3, 4, and 2 over 4 gives 0, 0, 1, 1, so leading runs can be empty.
    EXPECT_EQ(CGridPartition::SplitRuns(10, 3), (std::vector<int32_t>{0, 3, 6}));
    EXPECT_EQ(CGridPartition::SplitRuns(2, 4), (std::vector<int32_t>{0, 0, 0, 1}));
    CGridPartition p;
    EXPECT_TRUE(p.Bounds().Empty());
    GridPartitionRecord r;
    r.bounds = CGridRect(0, 0, 99, 49);
    r.rects.assign(4, CGridRect(0, 0, 9, 9));
    r.tileWidth = r.tileHeight = 10;
    r.starts = CGridPartition::SplitRuns(4, 2);
    p.Assign(std::move(r));
    EXPECT_EQ(p.Count(), 4u);
    EXPECT_EQ(p.Threads(), 2);
    // The bounds come from the record, not from its tiles, which reach only to 9 here.
    EXPECT_EQ(p.Bounds().x1, 99);
    p.Clear();
    EXPECT_EQ(p.Count(), 0u);
    EXPECT_EQ(p.Threads(), 0);
}
