/*
 * Checks which correction class a defect template leads to, when a template is refused, and what
 * Apply does to an image. TemplateRig supplies the panel parameters, the size mode, the ini text
 * and the template files; a test sets these up, calls Load once on a fresh object and then Apply
 * on the pixels in place. After a change to the size slots, Reshape has to run before the mode is
 * used. Reading the parameters and building the temporary lines are also tested by direct calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TemplateRig.h"
#include "portable/DefectApplying.h"

using namespace fpd::portable;

namespace {

// Each pixel is 1000 + x + 10 * y, linear in both directions, so the mean of neighbours lying
// evenly around a pixel is that pixel's own value. Pixel (5, 6) is 1000 + 5 + 60 = 1065.
std::vector<uint16_t> ramp(const TemplateRig &rig) {
    std::vector<uint16_t> img(size_t(rig.mode.GetWidth()) * rig.mode.GetHeight());
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint16_t(1000 + i % rig.mode.GetWidth() + 10 * (i / rig.mode.GetWidth()));
    return img;
}

}  // namespace

// The method is looked at first: an empty ini acts like method 1, which leads to the mark, plain
// or temporary class, while the other values listed give the cluster class even with trigger mode
// 5.
TEST(PortableDefectApplying, ClassByMethodAndMarkSettings) {
    struct Case {
        const char *ini;
        int trigger;
        int32_t result;
        const char *className;
    } cases[] = {
        {"", 1, kPortableOk, "DoDefectDataByMark"},
        {"[defect]\nCfg_DefectMethod=1\n", 1, kPortableOk, "DoDefectDataByMark"},
        {"[defect]\nCfg_EnableMarkDefectReferences=0\n", 1, kPortableOk, "DoDefectData"},
        {"", 5, kPortableOk, "DoDefectDataTemporary"},  // FreeSync, whatever the mark settings
        {"[defect]\nCfg_DefectMethod=2\n", 1, kPortableOk, "DoDefectDataByCluster"},
        {"[defect]\nCfg_DefectMethod=5\n", 1, kPortableOk, "DoDefectDataByCluster"},
        {"[defect]\nCfg_DefectMethod=-1\n", 5, kPortableOk, "DoDefectDataByCluster"},
        {"[defect]\nCfg_DefectMethod=1026\n", 1, kPortableOk, "DoDefectDataByCluster"},
        {"[defect]\nCfg_DefectMethod=2\nCfg_ClusterDftWndRadius=10\n", 1, kPortableNoMemory, ""},
    };
    for (const Case &c : cases) {
        TemplateRig rig(24, 24);
        rig.fpd.ints[FpdParams::kTriggerMode] = c.trigger;
        rig.SetIni(c.ini);
        TemplateRig::Defects d;
        ASSERT_TRUE(rig.WriteDefect(4, 0, 0, d));
        TemplateApplyingOfDefect a;
        // The window radius of 10 in the last case is one that InitCluster refuses, and Load
        // reports it as kPortableNoMemory.
        ASSERT_EQ(a.Load(rig.Context(4)), c.result) << c.ini;
        if (c.result == kPortableOk) {
            EXPECT_EQ(a.GetLevelData(0)->GetClassName(), c.className) << c.ini;
        }
    }
    // The limits match five units per count against 65536 * (second argument + 1): 222822 * 5 =
    // 1114110 stays below 17 * 65536 = 1114112, and one more count passes it. Likewise 13107 * 5 =
    // 65535 fits below 65536.
    EXPECT_TRUE(MarksFit(222822, 16));
    EXPECT_FALSE(MarksFit(222823, 16));
    EXPECT_TRUE(MarksFit(13107, 0));
    EXPECT_FALSE(MarksFit(13108, 0));
}

TEST(PortableDefectApplying, DynamicExposureReadsTheDynamicKeys) {
    TemplateRig rig(4, 4);
    rig.SetIni("[defect]\nCfg_DefectMethod=1\nCfg_DefectMethod_dynamic=7\nCfg_MaxBadPointsInLinePercent=9\n");
    DefectApplyingParams p;
    ReadDefectApplyingParams(p, rig.ini, rig.fpd);
    EXPECT_EQ(p.method, 1);
    // Exposure mode 128 switches the lookup to the _dynamic keys. The ini text stays the same, so
    // this parameter alone moves the method from 1 to 7.
    rig.fpd.ints[FpdParams::kExpMode] = 128;
    ReadDefectApplyingParams(p, rig.ini, rig.fpd);
    EXPECT_EQ(p.method, 7);
    EXPECT_EQ(p.linePercent, 9);  // no dynamic key: the plain one stays
}

TEST(PortableDefectApplying, LoadResultsAndCorrection) {
    struct Case {
        const char *what;
        uint16_t product;
        uint32_t width;
        uint8_t twoHalf;
        bool write;
        int32_t result;
    } cases[] = {
        {"fits", 10, 12, 0, true, kPortableOk},
        {"missing", 10, 12, 0, false, kPortableCannotRead},
        {"product", 11, 12, 0, true, kPortableMismatch},
        {"two halves", 10, 12, 1, true, kPortableMismatch},
        {"width", 10, 11, 0, true, kPortableMismatch},
    };
    for (const Case &c : cases) {
        TemplateRig rig(12, 10);
        // At 50 % a single bad pixel in a row of 12, about 8 %, does not turn the whole row into a
        // bad line.
        rig.SetIni("[defect]\nCfg_MaxBadPointsInLinePercent=50\n");
        TemplateRig::Defects d;
        d.product = c.product;
        d.width = c.width;
        d.twoHalf = c.twoHalf;
        // The map is laid out with the file's own width, so the 11-wide file is consistent in
        // itself and differs from the panel only in its size.
        d.map.assign(size_t(c.width) * 10, 0);
        d.map[5 * c.width + 4] = 1;
        if (c.write) {
            ASSERT_TRUE(rig.WriteDefect(4, 0, 0, d));
        }
        TemplateApplyingOfDefect a;
        EXPECT_EQ(a.Load(rig.Context(4)), c.result) << c.what;
        // Load counts as used even when it failed, so another try needs a new object.
        EXPECT_EQ(a.Load(rig.Context(4)), kPortableBadState) << c.what;
        std::vector<uint16_t> img = ramp(rig);
        const uint16_t before = img[5 * 12 + 4];
        // The original value here is 1000 + 4 + 50 = 1054, which the correction has to bring back.
        img[5 * 12 + 4] = 60000;
        ApplyRequest r;
        // Apply does not repeat the reason of a failed Load: a mismatch also ends as
        // kPortableCannotRead here.
        EXPECT_EQ(a.Apply(img.data(), r), c.result == kPortableOk ? kPortableOk : kPortableCannotRead) << c.what;
        if (c.result == kPortableOk) {
            EXPECT_EQ(img[5 * 12 + 4], before) << "a ramp is rebuilt by the mean of its neighbours";
        }
        r.slot = 1;
        EXPECT_EQ(a.Apply(img.data(), r), kPortableCannotRead);
    }
}

TEST(PortableDefectApplying, UserEditedPixelsAreMergedIn) {
    TemplateRig rig(12, 10);
    rig.SetIni("[defect]\nCfg_MaxBadPointsInLinePercent=50\n");
    TemplateRig::Defects main, user, factory;
    // The last number picks the file: 0 is the template itself, 1 the factory map and 2 the user's
    // map, and Load merges the other two into the first.
    ASSERT_TRUE(rig.WriteDefect(4, 0, 0, main));
    user.map.assign(120, 0);
    user.map[3 * 12 + 6] = 1;
    ASSERT_TRUE(rig.WriteDefect(4, 0, 2, user));
    factory.map.assign(120, 0);
    factory.map[7 * 12 + 2] = 1;
    // A wrong product makes Load fail for the main template, but for an extra map it only leaves
    // that map out.
    factory.product = 99;  // does not fit: skipped
    ASSERT_TRUE(rig.WriteDefect(4, 0, 1, factory));
    TemplateApplyingOfDefect a;
    ASSERT_EQ(a.Load(rig.Context(4)), kPortableOk);
    const uint8_t *map = a.GetLevelData(0)->GetDefectMap();
    EXPECT_NE(map[3 * 12 + 6], 0);
    EXPECT_EQ(map[7 * 12 + 2], 0);
    // a template that asks for no merge keeps its own map
    main.noMerge = 1;
    // Only the main file is rewritten. The user's file is still on disk, so the missing pixel
    // below comes from noMerge alone.
    ASSERT_TRUE(rig.WriteDefect(4, 0, 0, main));
    TemplateApplyingOfDefect b;
    ASSERT_EQ(b.Load(rig.Context(4)), kPortableOk);
    EXPECT_EQ(b.GetLevelData(0)->GetDefectMap()[3 * 12 + 6], 0);
}

TEST(PortableDefectApplying, TemporaryLinesOfTheReportedGate) {
    TemplateRig rig(16, 3072);
    rig.size.slots[21] = 600;  // gate size
    rig.size.slots[22] = 336;  // gate edge
    rig.Reshape();
    PortableImageInfo info;
    info.lineReportPosition = 10;
    info.lineReportKind = 4;
    std::vector<uint32_t> rows, columns;
    BuildTemporaryLines(rows, columns, rig.fpd, rig.mode, info);
    // Position 10 is repeated in every gate: the edge gate starts at 0, the next at 336, then one
    // every 600 rows up to 2736, which gives 2746 as the last row.
    EXPECT_EQ(rows, (std::vector<uint32_t>{10, 346, 946, 1546, 2146, 2746}));
    EXPECT_TRUE(columns.empty());
    rows.clear();
    info.lineReportKind = 255;
    BuildTemporaryLines(rows, columns, rig.fpd, rig.mode, info);
    EXPECT_TRUE(rows.empty());
    // without an edge: every gate, kind 2 halves the position; line order 2 counts from the end
    rig.size.slots[22] = 0;
    rig.Reshape();
    rig.fpd.ints[FpdParams::kLineOrder] = 2;
    info.lineReportKind = 2;
    info.lineReportPosition = 20;
    BuildTemporaryLines(rows, columns, rig.fpd, rig.mode, info);
    // Only whole gates count: 3072 / 600 gives 5, and the 72 rows left over get no line. Position
    // 20 is halved to 10, so the first row is 3072 - 10 - 1 = 3061.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], 3072u - 10 - 1);
    EXPECT_EQ(rows[4], 3072u - 2400 - 10 - 1);
}

TEST(PortableDefectApplying, FreeSyncCorrectsReportedLinesForOneImage) {
    TemplateRig rig(12, 12);
    rig.fpd.ints[FpdParams::kTriggerMode] = 5;
    rig.SetIni("[defect]\nCfg_MaxBadPointsInLinePercent=50\n");
    rig.size.slots[21] = 12;  // one gate over the image: the reported row alone
    rig.Reshape();
    TemplateRig::Defects d;
    ASSERT_TRUE(rig.WriteDefect(4, 0, 0, d));
    TemplateApplyingOfDefect a;
    ASSERT_EQ(a.Load(rig.Context(4)), kPortableOk);
    std::vector<uint16_t> img = ramp(rig);
    // The whole row is spoilt, so its left and right neighbours are of no use. Rows 5 and 7 hold
    // 1055 and 1075 at this column, and their mean is the expected 1065.
    for (int x = 0; x < 12; ++x) img[6 * 12 + x] = 9000;
    PortableImageInfo info;
    info.lineReportPosition = 6;
    info.lineReportKind = 4;
    ApplyRequest r;
    r.info = &info;
    ASSERT_EQ(a.Apply(img.data(), r), kPortableOk);
    EXPECT_NEAR(img[6 * 12 + 5], 1065, 2);  // rebuilt from its neighbours
    std::vector<uint16_t> next = ramp(rig);
    next[6 * 12 + 5] = 9000;
    r.info = nullptr;
    ASSERT_EQ(a.Apply(next.data(), r), kPortableOk);
    EXPECT_EQ(next[6 * 12 + 5], 9000);  // the next image has no such line
}
