/*
 * Tests the filter both as a whole, through SetUp and Apply, and stage by stage, by writing its
 * detail layer or line mask directly and calling one step. SetUp must succeed before Apply changes
 * anything, and a failed SetUp or a Release makes the filter inactive again. The images are small
 * enough to derive expected pixels by hand. The last test compares different lane schedules and
 * runs two filters at once to show that they share no results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "morvane/OdmlFilter.h"

using namespace morvane;

namespace {

// In pair mode the line window of 128 has to fit into half the width: 288 / 2 = 144 is enough.
// Half the height, 48, leaves room for the default vertical radius of 16.
constexpr int kW = 288, kH = 96;  // wide enough for the default line window in pair mode

// Switches on both filter groups and leaves the other parameters at zero or their defaults, for
// SetUp to complete.
OdmlParameters BothGroups() {
    OdmlParameters p;
    p.EnableP = p.EnableW = p.IsFirstP = 1;
    return p;
}

std::vector<uint16_t> Flat(uint16_t v = 2000) { return std::vector<uint16_t>(std::size_t(kW * kH), v); }

// A smooth scene with a little texture, so that every stage has something to work on.
std::vector<uint16_t> Scene() {
    std::vector<uint16_t> img(std::size_t(kW * kH));
    uint32_t state = 7;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The top four bits add 0 to 15, so the ramp runs from 3000 to at most 3000 + 4 * 287
            // + 3 * 95 + 15 = 4448. The clip levels used in later tests lie inside this range.
            state = state * 1664525u + 1013904223u;
            img[std::size_t(y * kW + x)] = uint16_t(3000 + 4 * x + 3 * y + (state >> 28));
        }
    for (int x = 40; x < 180; ++x) img[std::size_t(50 * kW + x)] += 60;  // a line artefact
    return img;
}

TEST(OdmlFilter, LoaderDefaults) {
    struct Case {
        const char *name;
        void (*set)(OdmlParameters &);
        bool (*check)(const OdmlParameters &);
    } cases[] = {
        {"PS 0 gives 7", [](OdmlParameters &p) { p.PS = 0; }, [](const OdmlParameters &p) { return p.PS == 7; }},
        {"PS 1 gives 3", [](OdmlParameters &p) { p.PS = 1; }, [](const OdmlParameters &p) { return p.PS == 3; }},
        {"PS 2 gives 3", [](OdmlParameters &p) { p.PS = 2; }, [](const OdmlParameters &p) { return p.PS == 3; }},
        {"PS 40 gives 31", [](OdmlParameters &p) { p.PS = 40; }, [](const OdmlParameters &p) { return p.PS == 31; }},
        {"WD 5 becomes 0", [](OdmlParameters &p) { p.WD = 5; }, [](const OdmlParameters &p) { return p.WD == 0; }},
        {"trailing: WPC from WPC2, 5 when 0",
         [](OdmlParameters &p) {
             // The 9 is set to show that it is discarded: with trailing control on, WPC is taken
             // from WPC2, which is still 0 here and so becomes 5.
             p.EnableControlTrailing = 1;
             p.WPC = 9;
             p.WPD2 = 3;
         },
         [](const OdmlParameters &p) { return p.WPC == 5 && p.WPD == 3; }},
        {"no trailing: zero WPC, WPD become 10", [](OdmlParameters &) {},
         [](const OdmlParameters &p) { return p.WPC == 10 && p.WPD == 10; }},
        {"pass 3 defaults to horizontal radius 1, the others vertical", [](OdmlParameters &) {},
         [](const OdmlParameters &p) {
             // Index 2 is pass 3. In the next case PB[2] = 4 leaves PA[2] at 0, so one configured
             // radius is enough to suppress the default of the pair.
             return p.PA[2] == 1 && p.PB[2] == 0 && p.PA[0] == 0 && p.PB[0] == 1 && p.PA[3] == 0 && p.PB[3] == 1;
         }},
        {"a configured radius is kept", [](OdmlParameters &p) { p.PB[2] = 4; },
         [](const OdmlParameters &p) { return p.PA[2] == 0 && p.PB[2] == 4; }},
        {"numeric defaults", [](OdmlParameters &) {},
         [](const OdmlParameters &p) {
             return p.PK[1] == 65535 && p.PF[0] == 128 && p.PG[2] == 98 && p.PPA == 1 && p.PPB == 2 && p.WB == 16 &&
                    p.WC == 64 && p.WK == 4000 && p.WL == 65535 && p.WPA == 1 && p.WPB == 16 && p.WPK == 65535 &&
                    p.WA == 0 && p.WP == 0;
         }},
    };
    for (const Case &c : cases) {
        OdmlParameters p;
        c.set(p);
        EXPECT_TRUE(c.check(OdmlFilter::LoadParameters(p))) << c.name;
    }
}

// In dual mode columns are mirrored in pairs and keep their parity: the pair (-2, -1) maps to (2,
// 3), and (10, 11) maps to (6, 7). Otherwise the mirror is about the edge pixel, which is not
// repeated, so -1 gives 1 and 10 gives 8.
TEST(OdmlFilter, MirrorIndexTable) {
    struct Case {
        bool dual;
        int row, col, expectRow, expectCol;
    } cases[] = {
        {true, 0, -1, 0, 3},  {true, 0, -2, 0, 2},  {true, 0, -3, 0, 5},  {true, 0, -4, 0, 4},
        {true, 0, 10, 0, 6},  {true, 0, 11, 0, 7},  {true, 0, 12, 0, 4},  {true, 0, 13, 0, 5},
        {false, 0, -1, 0, 1}, {false, 0, 10, 0, 8}, {false, -1, 4, 1, 4}, {false, 8, 4, 6, 4},
    };
    for (const Case &c : cases) {
        OdmlParameters p;
        p.IsDual = c.dual;
        OdmlFilter f;
        // With both groups off, the window and radius limits do not apply, so an image of 10 x 8
        // is accepted.
        ASSERT_EQ(f.SetUp(10, 8, p), 0);
        EXPECT_EQ(f.MirrorIndex(c.row, c.col), c.expectRow * 10 + c.expectCol) << c.dual << " " << c.row << "," << c.col;
    }
}

// Each case changes one thing in a set-up that otherwise fits. Width 120 fails because half of it,
// 60, is below the window of 128; height 30 fails because half of it, 15, is below the radius of
// 16.
TEST(OdmlFilter, SetUpRefusesWhatDoesNotFit) {
    struct Case {
        const char *name;
        int w, h;
        void (*set)(OdmlParameters &);
        int result;
    } cases[] = {
        {"defaults fit", kW, kH, [](OdmlParameters &) {}, 0},
        {"line window of 128 wider than half the image", 120, kH, [](OdmlParameters &) {}, -1},
        {"vertical radius 16 above half the height", kW, 30, [](OdmlParameters &) {}, -1},
        {"negative epsilon", kW, kH, [](OdmlParameters &p) { p.PK[0] = -3; }, -1},
        {"negative epsilon of a skipped pass", kW, kH,
         [](OdmlParameters &p) {
             // PP = 1 skips the pass that would use PK[2], so its negative value is not checked.
             p.PP = 1;
             p.PK[2] = -3;
         },
         0},
        {"row group epsilon", kW, kH, [](OdmlParameters &p) { p.WL = -1; }, -1},
        {"two rows", kW, 2, [](OdmlParameters &p) { p.EnableW = 0; }, -1},
        {"no size", 0, kH, [](OdmlParameters &) {}, -1},
    };
    for (const Case &c : cases) {
        OdmlParameters p = BothGroups();
        c.set(p);
        OdmlFilter f;
        EXPECT_EQ(f.SetUp(c.w, c.h, p), c.result) << c.name;
        EXPECT_EQ(f.Ready(), c.result == 0) << c.name;
    }
}

TEST(OdmlFilter, LeavesTheImageAloneWhenNotReadyOrOff) {
    const std::vector<uint16_t> scene = Scene();
    OdmlFilter f;
    std::vector<uint16_t> img = scene;
    f.Apply(img.data(), true);  // never set up
    EXPECT_EQ(img, scene);
    OdmlParameters off;
    // The scene starts at 3000, so a clip guard at this level would flatten nearly the whole image
    // if it ran.
    off.Pro[0] = 3000;
    ASSERT_EQ(f.SetUp(kW, kH, off), 0);
    f.Apply(img.data(), true);  // both groups off, even with the clip guard
    EXPECT_EQ(img, scene);
    ASSERT_EQ(f.SetUp(kW, kH, BothGroups()), 0);
    f.Release();
    f.Apply(img.data(), true);
    EXPECT_EQ(img, scene);
    // The filter was released before, and a refused SetUp must not make it ready.
    EXPECT_EQ(f.SetUp(kW, 30, BothGroups()), -1);  // failed set-up: not ready
    f.Apply(img.data(), false);
    EXPECT_EQ(img, scene);
    // A filter that is not ready has to return before it touches the pointer.
    f.Apply(nullptr, false);
}

TEST(OdmlFilter, ConstantImageIsUnchanged) {
    for (uint8_t dual : {0, 1}) {
        OdmlParameters p = BothGroups();
        p.IsDual = dual;
        OdmlFilter f;
        ASSERT_EQ(f.SetUp(kW, kH, p), 0);
        std::vector<uint16_t> img = Flat(1234);
        f.Apply(img.data(), false);
        EXPECT_EQ(img, Flat(1234)) << int(dual);
    }
}

// A window marks all its 128 columns once it holds enough hits. The run of 98 covers columns 40 to
// 137, so a window holding it needs s from 73 to 103, and the union is 73 - 63 = 10 to 103 + 64 =
// 167. A run of 97 also allows s = 72, which moves the first column to 9.
TEST(OdmlFilter, LineWindowNeedsEnoughHits) {
    // Row 40 of the detail layer holds a run of `run` hits; rows around it hold nothing.
    struct Case {
        int run, hits;
        int first, last;  // marked columns, or -1
    } cases[] = {
        {97, 98, -1, -1},
        {98, 98, 10, 167},  // the union of the windows [s - 63, s + 64] that hold the whole run
        {97, 97, 9, 167},
    };
    for (const Case &c : cases) {
        OdmlFilter f;
        // Both groups are off, but SetUp still provides the layers that the single steps work on.
        ASSERT_EQ(f.SetUp(kW, kH, OdmlParameters{}), 0);
        std::vector<double> &d = f.detailForTest();
        std::fill(d.begin(), d.end(), 0.0);
        for (int x = 40; x < 40 + c.run; ++x) d[std::size_t(40 * kW + x)] = 100;
        f.DetectLines(128, c.hits, true, 0);
        int first = -1, last = -1, count = 0;
        for (int i = 0; i < kW * kH; ++i)
            if (f.lineMask()[std::size_t(i)]) {
                // Detection works along the row, so a mark must not spread to rows 39 or 41.
                ASSERT_EQ(i / kW, 40);
                if (first < 0) first = i % kW;
                last = i % kW;
                ++count;
            }
        EXPECT_EQ(first, c.first) << c.run << "/" << c.hits;
        EXPECT_EQ(last, c.last) << c.run << "/" << c.hits;
        if (first >= 0) {
            // The marked columns have no gaps.
            EXPECT_EQ(count, last - first + 1);
        }
    }
}

TEST(OdmlFilter, FillAndCorrectionEdgeCases) {
    OdmlFilter f;
    ASSERT_EQ(f.SetUp(kW, kH, OdmlParameters{}), 0);
    std::vector<uint16_t> img(std::size_t(kW * kH));
    for (int i = 0; i < kW * kH; ++i) img[std::size_t(i)] = uint16_t(100 + i % 997);
    // The marks are written by hand, so the fill is tested apart from the detection.
    std::vector<uint8_t> &mask = f.lineMaskForTest();
    std::fill(mask.begin(), mask.end(), 0);
    auto at = [](int x, int y) { return std::size_t(y * kW + x); };
    for (int y = 0; y < kH; ++y) mask[at(5, y)] = 1;        // a whole column
    for (int y = 60; y < kH; ++y) mask[at(9, y)] = 1;       // marked down to the last row
    mask[at(20, 30)] = mask[at(20, 31)] = 1;                // a two-pixel run
    f.FillLinePixels(img.data());
    const std::vector<uint16_t> &fl = f.filledImage();
    EXPECT_EQ(fl[at(5, 0)], img[at(5, 0)]);                 // row 0, nothing free below: kept
    EXPECT_EQ(fl[at(5, 7)], img[at(5, 0)]);                 // takes the pixel above all the way down
    EXPECT_EQ(fl[at(9, kH - 1)], img[at(9, 59)]);
    // The fill runs downwards and averages the pixel above with the next free one below, rounding
    // halves up. Here (496 + 363 + 1) / 2 = 430; the next row uses that filled 430, not the marked
    // input, and gives (430 + 363 + 1) / 2 = 397.
    EXPECT_EQ(fl[at(20, 30)], (img[at(20, 29)] + img[at(20, 32)] + 1) / 2);
    EXPECT_EQ(fl[at(20, 31)], (fl[at(20, 30)] + img[at(20, 32)] + 1) / 2);

    // Correction of row 50 with P = 7: marks only in the last six samples stay as they are;
    // in a corrected sequence the marks of its last three samples take the filled value.
    struct Case {
        std::vector<int> marks;
        // Seven samples starting at kW - 7 = 281 end exactly at the last column, 287. Starting at
        // 282 they would run past the row, so nothing is corrected.
        bool corrected;
    } cases[] = {
        {{kW - 6, kW - 3, kW - 1}, false},
        {{kW - 7, kW - 2}, true},
    };
    for (const Case &c : cases) {
        std::fill(mask.begin(), mask.end(), 0);
        std::vector<uint16_t> row = img;
        // Row 50 is lifted by 500 while rows 49 and 51 are not, so values filled from those rows
        // differ clearly from the row itself. The largest value, 1596, is far from overflow.
        for (int x = 0; x < kW; ++x) row[at(x, 50)] = uint16_t(row[at(x, 50)] + 500);
        for (int x : c.marks) mask[at(x, 50)] = 1;
        const std::vector<uint16_t> before = row;
        // The fill comes first because the correction takes its replacement values from the filled
        // image.
        f.FillLinePixels(row.data());
        f.CorrectLines(row.data(), 7);
        for (int x : c.marks) {
            if (!c.corrected) {
                EXPECT_EQ(row[at(x, 50)], before[at(x, 50)]) << x;
            } else if (x >= kW - 3) {
                EXPECT_EQ(row[at(x, 50)], f.filledImage()[at(x, 50)]) << x;
            } else {
                EXPECT_NE(row[at(x, 50)], before[at(x, 50)]) << x;
            }
        }
    }
}

TEST(OdmlFilter, RowPatternStepAndClipGuard) {
    OdmlParameters p = BothGroups();
    OdmlFilter f;
    ASSERT_EQ(f.SetUp(kW, kH, p), 0);
    std::vector<uint16_t> img = Scene();
    const std::vector<uint16_t> scene = img;
    f.GuidedDetail(img.data(), 0, 16, 4000, false, 0);
    f.RemoveRowPattern(img.data(), 0, 65535, 2);  // radius 0: no effect
    // This also shows that GuidedDetail writes to the detail layer and leaves the image alone.
    EXPECT_EQ(img, scene);

    // Results clamp at both ends: a detail far above or below the pixel.
    std::vector<double> &d = f.detailForTest();
    std::fill(d.begin(), d.end(), 0.0);
    for (int x = 0; x < kW; ++x) {
        // The detail is subtracted: in full, 1000 - 5000 = -4000 ends at 0 and 1000 + 70000 =
        // 71000 ends at 65535. Row 2 has no detail and keeps 1000.
        d[std::size_t(x)] = 5000;
        d[std::size_t(kW + x)] = -70000;
    }
    img.assign(img.size(), 1000);
    f.RemoveRowPattern(img.data(), 4, 65535, 2);
    EXPECT_EQ(img[10], 0);
    EXPECT_EQ(img[std::size_t(kW + 10)], 65535);
    EXPECT_EQ(img[std::size_t(2 * kW + 10)], 1000);

    // With the second level at 0 the first is used as it is. With both set, the level is confirmed
    // by a flat block of ProX x ProY pixels, here 6 x 2; without one it stays 0.
    struct Case {
        uint16_t pro1, pro2;
        bool flatBlock;
        uint16_t level;
    } cases[] = {
        {0, 0, true, 0},        // disabled
        {3500, 0, false, 3500}, // taken without a search
        {3999, 3998, true, 3998},
        {3999, 3998, false, 0}, // no flat block: nothing restored
    };
    for (const Case &c : cases) {
        OdmlParameters q = BothGroups();
        q.Pro[0] = c.pro1;
        q.Pro[1] = c.pro2;
        q.ProX = 6;
        q.ProY = 2;
        OdmlFilter g;
        ASSERT_EQ(g.SetUp(kW, kH, q), 0);
        std::vector<uint16_t> im = Scene();
        if (c.flatBlock)
            for (int y = 70; y < 72; ++y)
                for (int x = 100; x < 106; ++x) im[std::size_t(y * kW + x)] = 3998;
        // Apply works in place, so the input is kept to tell which pixels had reached the level.
        const std::vector<uint16_t> input = im;
        g.Apply(im.data(), true);
        EXPECT_EQ(g.clipLevel(), c.level);
        if (c.level) {
            for (std::size_t i = 0; i < im.size(); ++i) {
                ASSERT_LE(im[i], c.level);
                // Pixels at or above the level must come out at exactly the level, whatever the
                // filter did to them.
                if (input[i] >= c.level) {
                    ASSERT_EQ(im[i], c.level);
                }
            }
        }
    }
}

TEST(OdmlFilter, RepairsLineSegmentsAndRowPattern) {
    // Line segments on a flat background: repaired exactly, nothing else touched.
    {
        OdmlParameters p;
        p.EnableP = 1;
        OdmlFilter f;
        ASSERT_EQ(f.SetUp(kW, kH, p), 0);
        std::vector<uint16_t> img = Flat();
        // Both segments are 150 pixels long, longer than the line window of 128, and one is
        // brighter and one darker than the background, so both signs are covered.
        for (int x = 20; x < 170; ++x) img[std::size_t(30 * kW + x)] += 40;
        for (int x = 30; x < 180; ++x) img[std::size_t(70 * kW + x)] -= 25;
        f.Apply(img.data(), false);
        EXPECT_EQ(img, Flat());
    }
    // A row pattern: what is left is far below what was there.
    {
        OdmlParameters p;
        p.EnableW = 1;
        p.WP = 2;  // no exclusion pass
        OdmlFilter f;
        ASSERT_EQ(f.SetUp(kW, kH, p), 0);
        std::vector<uint16_t> img = Flat();
        uint32_t state = 3;
        double before = 0, after = 0;
        for (int y = 0; y < kH; ++y) {
            state = state * 1664525u + 1013904223u;
            // Offsets run from -8 to 7 and are constant along each row.
            const int offset = int(state >> 28) - 8;
            before += offset * offset * kW;
            for (int x = 0; x < kW; ++x) img[std::size_t(y * kW + x)] = uint16_t(2000 + offset);
        }
        f.Apply(img.data(), false);
        for (uint16_t v : img) after += (v - 2000.0) * (v - 2000.0);
        // The root mean square error must fall below a quarter, so the squared error falls below a
        // sixteenth.
        EXPECT_LT(std::sqrt(after / (kW * kH)), 0.25 * std::sqrt(before / (kW * kH)));
    }
}

TEST(OdmlFilter, LanesAndOwnersAreIndependent) {
    OdmlParameters p = BothGroups();
    p.Pro[0] = 3999;
    OdmlFilter lanes, inline_;
    ASSERT_EQ(lanes.SetUp(kW, kH, p), 0);
    ASSERT_EQ(inline_.SetUp(kW, kH, p), 0);
    // The same work then runs without worker threads, and the results must match bit for bit: no
    // lane may depend on the order or timing of another.
    inline_.pool().LimitScheduledLanes(0);  // every lane on the calling thread
    std::vector<uint16_t> a = Scene(), b = Scene();
    lanes.Apply(a.data(), true);
    inline_.Apply(b.data(), true);
    EXPECT_EQ(a, b);
    // Guards against a pass in which neither filter changed anything.
    EXPECT_NE(a, Scene());

    // Two owners at once, different images and settings; each equals its single run.
    OdmlParameters q = p;
    q.IsDual = 1;
    OdmlFilter one, two;
    ASSERT_EQ(one.SetUp(kW, kH, p), 0);
    ASSERT_EQ(two.SetUp(kW, kH, q), 0);
    std::vector<uint16_t> x = Scene(), y = Flat(2500);
    for (int i = 0; i < kW; ++i) y[std::size_t(20 * kW + i)] = 2600;
    std::vector<uint16_t> xs = x, ys = y;
    {
        // Reference results come from separate filters that run one after the other, before the
        // threads start.
        OdmlFilter s1, s2;
        ASSERT_EQ(s1.SetUp(kW, kH, p), 0);
        ASSERT_EQ(s2.SetUp(kW, kH, q), 0);
        s1.Apply(xs.data(), true);
        s2.Apply(ys.data(), true);
    }
    // Each thread uses its own filter and a fresh copy per round. Three rounds also show that
    // nothing left over from one Apply changes the next.
    std::thread t1([&] {
        for (int i = 0; i < 3; ++i) {
            std::vector<uint16_t> v = x;
            one.Apply(v.data(), true);
            EXPECT_EQ(v, xs);
        }
    });
    std::thread t2([&] {
        for (int i = 0; i < 3; ++i) {
            std::vector<uint16_t> v = y;
            two.Apply(v.data(), true);
            EXPECT_EQ(v, ys);
        }
    });
    // Both threads must have ended before one is released, since they hold references to the
    // filters and images.
    t1.join();
    t2.join();
    one.Release();
    // Releasing one filter must leave the other ready and its results unchanged.
    EXPECT_TRUE(two.Ready());
    std::vector<uint16_t> v = y;
    two.Apply(v.data(), true);
    EXPECT_EQ(v, ys);
}

}  // namespace
