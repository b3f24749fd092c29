/*
 * Drives the line repair on small synthetic images and compares the outcome with known pixels. A
 * Scene keeps an untouched copy beside the image it spoils; a test marks lines, calls CorrectLines
 * and checks against that copy. Depending on threshold and flags, the expected value is the
 * original texture, the mean of the rows above and below, or a template mean. Init has to come
 * before MarkLine, because earlier marks are dropped.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "morvane/DefectLineByPointMatching.h"

using namespace morvane;

namespace {

// Records the order of the pixel repairs.
class Recorder : public CDefectLineByPointMatching {
public:
    std::vector<std::pair<int, int>> calls;  // (x, y)
    void CorrectPixelByPointMatching(uint16_t *image, int x, int y, int x1, int y1, int x2, int y2, int32_t t,
                                     uint8_t limit) override {
        // Lines are repaired pixel by pixel: the box passed in is the single pixel (x, y), and
        // limit is 254 for rows and columns alike.
        EXPECT_TRUE(x1 == x && x2 == x && y1 == y && y2 == y && limit == 254);
        calls.emplace_back(x, y);
        CDefectLineByPointMatching::CorrectPixelByPointMatching(image, x, y, x1, y1, x2, y2, t, limit);
    }
};

struct Scene {
    int w, h;
    std::vector<uint16_t> image, original;
    // texture: periodic (7 across, 3 down); noise: a pseudo-random field that nothing matches well.
    Scene(int width, int height, bool noise = false) : w(width), h(height) {
        uint32_t state = 12345;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The texture stays between 1000 and 1000 + 97 * 6 + 131 * 2 = 1844 and the noise
                // between 1000 and 20999, so a spoiled 60000 cannot be mistaken for either.
                state = state * 1664525u + 1013904223u;
                image.push_back(noise ? uint16_t(1000 + (state >> 16) % 20000)
                                      : uint16_t(1000 + 97 * (x % 7) + 131 * (y % 3)));
            }
        original = image;
    }
    uint16_t at(const std::vector<uint16_t> &v, int x, int y) const { return v[std::size_t(y * w + x)]; }
    void spoilRow(int y) {
        for (int x = 0; x < w; ++x) image[std::size_t(y * w + x)] = 60000;
    }
    void spoilColumn(int x) {
        for (int y = 0; y < h; ++y) image[std::size_t(y * w + x)] = 60000;
    }
};

TEST(DefectLineByPointMatching, RunsAreRepairedFromBothEndsRowsFirst) {
    Scene s(40, 40);
    Recorder r;
    ASSERT_TRUE(r.Init(nullptr, s.w, s.h, 0, -1, -1));
    for (int y : {10, 11, 12, 13, 14, 20, 30, 31}) {
        r.MarkLine(true, y);
        s.spoilRow(y);
    }
    // Column 5 crosses the marked rows, so those pixels are visited twice, first in the row pass
    // and then in the column pass.
    r.MarkLine(false, 5);
    s.spoilColumn(5);
    r.CorrectLines(s.image.data(), -1);
    std::vector<int> rowOrder;  // the row of every call at x = 0 while rows are repaired
    // Eight rows of 40 pixels come first, so the first 320 calls belong to rows. The size check
    // keeps the loop in range if fewer were recorded.
    for (std::size_t i = 0; i < 8 * 40 && i < r.calls.size(); ++i)
        if (r.calls[i].first == 0) rowOrder.push_back(r.calls[i].second);
    // Rows: each pixel from x = 0; then column 5 from y = 0 over 40 rows.
    ASSERT_EQ(r.calls.size(), std::size_t(8 * 40 + 40));
    EXPECT_EQ(r.calls[0], std::make_pair(0, 10));
    EXPECT_EQ(r.calls[1], std::make_pair(1, 10));
    // The run 10 to 14 is worked from the outside inwards, so each row has a good or already
    // repaired row on at least one side: 14 leans on 15, 11 on 10, 13 on 14.
    EXPECT_EQ(rowOrder, (std::vector<int>{10, 14, 11, 13, 12, 20, 30, 31}));
    EXPECT_EQ(r.calls[8 * 40], std::make_pair(5, 0));
    EXPECT_EQ(r.calls.back(), std::make_pair(5, 39));
    // The first row of the run has good rows above it to match against (column 5 crosses it).
    for (int x = 0; x < s.w; ++x) {
        // At x = 5 the final value comes from the later column pass, so it is left out of the
        // exact comparison.
        if (x != 5) {
            EXPECT_EQ(s.at(s.image, x, 10), s.at(s.original, x, 10)) << x;
        }
    }
    // Repair does not turn the status back to good: a marked line stays kStatusLarge.
    for (int x = 0; x < s.w; ++x) EXPECT_EQ(r.statusMap()[12 * s.w + x], kStatusLarge);
    for (int y = 0; y < s.h; ++y) EXPECT_EQ(r.statusMap()[y * s.w + 5], kStatusLarge);
    EXPECT_EQ(r.statusMap()[0], kStatusGood);
}

TEST(DefectLineByPointMatching, ThresholdsFlagsAndFallBacks) {
    enum Expect { kOriginal, kVertical, kTemplateMean, kNotVertical };
    struct Case {
        const char *name;
        bool noise;
        int row;
        unsigned flags;
        int32_t threshold;
        Expect expect;
    } cases[] = {
        {"texture matches within the default threshold", false, 10, 0, -1, kOriginal},
        {"noise: default 900 falls back to rows above and below", true, 10, 0, -1, kVertical},
        {"noise: a huge threshold takes the match", true, 10, 0, 1 << 30, kNotVertical},
        {"angle with threshold 0 always falls back", false, 10, kClusterAngle, 0, kVertical},
        {"angle with the default threshold takes the match", false, 10, kClusterAngle, -1, kOriginal},
        {"near-identical first ignores the threshold", false, 10, kClusterRatio, 0, kOriginal},
        {"row 0 falls back on the mirrored row 1", false, 0, kClusterAngle, 0, kVertical},
        {"row H - 1 falls back on the mirrored row H - 2", false, 29, kClusterAngle, 0, kVertical},
        {"no candidate scored: the template mean", false, 10, kClusterEvenOnly | kClusterOddOnly, -1, kTemplateMean},
    };
    for (const Case &c : cases) {
        Scene s(40, 30, c.noise);
        s.spoilRow(c.row);
        CDefectLineByPointMatching line;
        ASSERT_TRUE(line.Init(nullptr, s.w, s.h, c.flags, -1, -1)) << c.name;
        line.MarkLine(true, c.row);
        line.CorrectLines(s.image.data(), c.threshold);
        // At the border the outside row is mirrored, so both neighbours are the same row. For row
        // 0 both are row 1, and at x = 0 the expected value is (1131 + 1131) / 2 = 1131, while the
        // original is 1000.
        const int up = c.row == 0 ? 1 : c.row - 1, down = c.row == s.h - 1 ? s.h - 2 : c.row + 1;
        for (int x : {0, 1, 17, 39}) {
            const int vertical = (s.at(s.original, x, up) + s.at(s.original, x, down)) / 2;
            const int got = s.at(s.image, x, c.row);
            switch (c.expect) {
            case kOriginal: EXPECT_EQ(got, s.at(s.original, x, c.row)) << c.name << " x " << x; break;
            case kVertical: EXPECT_EQ(got, vertical) << c.name << " x " << x; break;
            case kNotVertical: EXPECT_NE(got, vertical) << c.name << " x " << x; break;
            case kTemplateMean:
                if (x == 0) {
                    // Window columns 0 ... 2 of rows 9 and 11; row 10 is still defective.
                    int sum = 0;
                    // Row 9 gives 1000 + 1097 + 1194 and row 11 gives 262 more per pixel, 7368 in
                    // all, so the mean is 1228; the original pixel is 1131.
                    for (int xx = 0; xx < 3; ++xx) sum += s.at(s.original, xx, 9) + s.at(s.original, xx, 11);
                    EXPECT_EQ(got, sum / 6) << c.name;
                }
                // The texture ends at 1844, so a result of 2000 or more would mean that spoiled
                // pixels entered the mean.
                EXPECT_LT(got, 2000) << c.name << " x " << x;
                break;
            }
        }
    }
}

TEST(DefectLineByPointMatching, MarksAndLifecycle) {
    CDefectLineByPointMatching line;
    line.MarkLine(true, 0);  // before Init: ignored
    std::vector<uint16_t> img(20 * 10, 7);
    line.CorrectLines(img.data(), -1);  // nothing to do before Init
    EXPECT_EQ(img, std::vector<uint16_t>(20 * 10, 7));
    ASSERT_TRUE(line.Init(nullptr, 20, 10, 0, -1, -1));
    EXPECT_TRUE(line.clusters().empty());
    struct { bool row; int index; } ignored[] = {{true, 10}, {true, -1}, {false, 20}, {false, -3}};
    for (const auto &m : ignored) line.MarkLine(m.row, m.index);
    EXPECT_EQ(line.rowMarks()[10], 0);
    EXPECT_EQ(line.columnMarks()[20], 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(line.rowMarks()[i], 0);
    line.MarkLine(true, 9);
    line.MarkLine(false, 19);
    EXPECT_EQ(line.rowMarks()[9], 1);
    EXPECT_EQ(line.columnMarks()[19], 1);
    line.ClearMarks();
    EXPECT_EQ(line.rowMarks()[9], 0);
    EXPECT_EQ(line.columnMarks()[19], 0);

    // Correct does nothing; a new Init drops the marks; Release frees them.
    line.MarkLine(true, 3);
    line.Correct(img.data(), -1, -1);
    EXPECT_EQ(img, std::vector<uint16_t>(20 * 10, 7));
    std::vector<uint8_t> map(20 * 10, 0);
    map[5 * 20 + 5] = 1;
    // Init may be called again without Release; the mark on row 3 must not survive into the new
    // set-up.
    ASSERT_TRUE(line.Init(map.data(), 20, 10, 0, -1, -1));
    EXPECT_EQ(line.rowMarks()[3], 0);
    EXPECT_EQ(line.clusters().size(), 1u);  // with a map the cluster labelling runs
    line.Release();
    EXPECT_EQ(line.rowMarks(), nullptr);
    // After Release the object behaves as before Init: the mark is ignored and allocates nothing.
    line.MarkLine(true, 3);
    EXPECT_EQ(line.rowMarks(), nullptr);
}

TEST(DefectLineByPointMatching, MapPixelsStayOutOfTheMatch) {
    // A defect-map pixel next to the marked row is treated as defective: it never serves as
    // a template cell nor as a source.
    Scene s(40, 30);
    s.spoilRow(10);
    std::vector<uint8_t> map(std::size_t(s.w * s.h), 0);
    map[9 * 40 + 20] = 1;
    // This pixel lies right above (20, 10). If its 60000 were read, the results below could not
    // equal the original.
    s.image[9 * 40 + 20] = 60000;
    CDefectLineByPointMatching line;
    ASSERT_TRUE(line.Init(map.data(), s.w, s.h, 0, -1, -1));
    line.MarkLine(true, 10);
    line.CorrectLines(s.image.data(), -1);
    for (int x = 0; x < s.w; ++x) EXPECT_EQ(s.at(s.image, x, 10), s.at(s.original, x, 10)) << x;
    EXPECT_EQ(line.statusMap()[9 * 40 + 20], kStatusDefective);
}

}  // namespace
