// The processing panel's rules: gamma slider and labels, geometry steps, presets, lens switches,
// zoom row, unit restore and calibration length.
#include <gtest/gtest.h>

#include "Diagnose/ProcessingRules.h"

using namespace ProcessingRules;

TEST(ProcessingRules, GammaSliderAndItsLabels)
{
    // The nearest float to 0.35 lies slightly below it, so one decimal gives "0.3" and not "0.4".
    // Reading back is not the exact inverse either: slider 7 gives 0.35, which reads back as
    // position 6, while slider 20 gives 1.0 and reads back as 20.
    const float g = gammaFromSlider(7);
    EXPECT_EQ(g, 0.35f);
    EXPECT_EQ(gammaDragLabel(g), "0.3");
    EXPECT_EQ(gammaSliderPosition(g), 6);
    EXPECT_EQ(gammaShownLabel(g), "0.35");
    const float one = gammaFromSlider(20);
    EXPECT_EQ(one, 1.0f);
    EXPECT_EQ(gammaDragLabel(one), "1.0");
    EXPECT_EQ(gammaShownLabel(one), "1");
    EXPECT_EQ(gammaSliderPosition(one), 20);
}

TEST(ProcessingRules, RotationAndMirroring)
{
    // Each row starts from rotate and flip, applies step the given number of times and compares
    // both fields.
    struct Case {
        void (*step)(SImageStatus &);
        int times, rotate, flip, expectRotate, expectFlip;
    };
    // The direction in degrees depends on flip: one turnRight takes 270 to 0 under flip 1, but 0
    // to 270 under flip 2. mirrorLeftRight swaps flip 1 and 2, reads -1 like 2 and leaves the
    // angle alone. mirrorUpDown makes the same swap and adds a half turn, so 90 with flip 2
    // becomes 270 with flip 1.
    const Case cases[] = {
        {turnLeft, 2, 0, 2, 180, 2},
        {turnLeft, 1, 0, 1, 270, 1},
        {turnLeft, 2, 0, 1, 180, 1},
        {turnRight, 1, 0, 2, 270, 2},
        {turnRight, 1, 270, 1, 0, 1},
        {turnLeft, 4, 90, 2, 90, 2},
        {mirrorLeftRight, 1, 90, 2, 90, 1},
        {mirrorLeftRight, 1, 90, 1, 90, 2},
        {mirrorLeftRight, 1, 0, -1, 0, 1},
        {mirrorUpDown, 1, 90, 2, 270, 1},
        {mirrorUpDown, 1, 180, 1, 0, 2},
    };
    for (const Case &c : cases) {
        SImageStatus s;
        s.rotate = c.rotate;
        s.flip = c.flip;
        for (int i = 0; i < c.times; ++i)
            c.step(s);
        EXPECT_EQ(s.rotate, c.expectRotate) << "from " << c.rotate << "/" << c.flip;
        EXPECT_EQ(s.flip, c.expectFlip) << "from " << c.rotate << "/" << c.flip;
    }
}

TEST(ProcessingRules, PresetsToggleAndResetOnlyTheAdjustments)
{
    // The second argument is the preset just chosen: picking the active one switches back to 0,
    // picking another replaces it.
    EXPECT_EQ(toggledPreset(2, 2), 0);
    EXPECT_EQ(toggledPreset(1, 2), 2);
    SImageStatus s;
    // The adjustments get values that differ from the expected reset values, so a field that the
    // reset skips shows up below.
    s.contrast = 70;
    s.luminance = 20;
    s.gamma = 0.35f;
    s.enhanceEdge = 3;
    s.reverse = true;
    s.emboss = 2;
    s.applyColormap = true;
    s.nbegin = 30;
    s.nend = 200;
    s.rotate = 90;
    s.flip = 1;
    s.autoContrast = 5;
    s.autoSharpen = 4;
    s.hd = 2;
    s.measures = {{"1", "L", "0_0_0", "1", "mm", "0", "1_2+3_4+"}};
    // The copy must be taken before the reset, because the fields that have to survive are
    // compared with it.
    const SImageStatus before = s;
    resetAdjustments(s);
    EXPECT_EQ(s.contrast, 50);
    EXPECT_EQ(s.luminance, 50);
    EXPECT_EQ(s.gamma, 1.0f);
    EXPECT_EQ(s.enhanceEdge, 0);
    EXPECT_FALSE(s.reverse);
    EXPECT_EQ(s.emboss, 0);
    EXPECT_FALSE(s.applyColormap);
    // The reset window is 1 to 254, not the 0 to 255 of a newly made SImageStatus.
    EXPECT_EQ(s.nbegin, 1);
    EXPECT_EQ(s.nend, 254);
    EXPECT_EQ(s.rotate, before.rotate);
    EXPECT_EQ(s.flip, before.flip);
    EXPECT_EQ(s.autoContrast, before.autoContrast);
    EXPECT_EQ(s.autoSharpen, before.autoSharpen);
    EXPECT_EQ(s.hd, before.hd);
    EXPECT_EQ(s.measures, before.measures);
}

TEST(ProcessingRules, LensSwitchesAreExclusiveWithoutLooping)
{
    SImageStatus s;
    s.bFlashlight = true;
    // The returned list puts the switch going off ahead of the one coming on. Here 11 goes with
    // the flashlight and 10 with the magnifying glass; clicking the flashlight while it is on
    // lists 11 alone.
    EXPECT_EQ(lensClick(s, true), (QVector<int>{11, 10}));
    EXPECT_TRUE(s.bMagnifyingGlass);
    EXPECT_FALSE(s.bFlashlight);
    EXPECT_EQ(lensClick(s, false), (QVector<int>{10, 11}));
    EXPECT_FALSE(s.bMagnifyingGlass);
    EXPECT_TRUE(s.bFlashlight);
    EXPECT_EQ(lensClick(s, false), QVector<int>{11});
    EXPECT_FALSE(s.bFlashlight);
    // A stored state with both on: either click leaves at most one on.
    s.bFlashlight = s.bMagnifyingGlass = true;
    lensClick(s, true);
    EXPECT_FALSE(s.bFlashlight && s.bMagnifyingGlass);
}

TEST(ProcessingRules, ZoomRow)
{
    // Text without a number gives 0, the same result as "0%", so a caller can't tell the two
    // apart.
    EXPECT_EQ(zoomItemPercent("150%"), 150);
    EXPECT_EQ(zoomItemPercent("0%"), 0);
    EXPECT_EQ(zoomItemPercent("x%"), 0);
    // The fraction is dropped, not rounded: 2.345 is 234.5 percent and gives 234.
    EXPECT_EQ(zoomPercent(2.345f), 234);
    EXPECT_EQ(zoomPercent(1.5f), 150);
    // Factors outside the accepted range give 0 and are not clamped to the nearest limit.
    EXPECT_EQ(zoomPercent(401.0f), 0);
    EXPECT_EQ(zoomPercent(-1.0f), 0);
}

TEST(ProcessingRules, UnitRestoreAndCalibrationLength)
{
    // An empty unit restores like "mm", with two entries whose order counts: "cm" comes first. An
    // unknown unit gives an empty list.
    EXPECT_EQ(unitRestoreSelections(""), (QStringList{"cm", "mm"}));
    EXPECT_EQ(unitRestoreSelections("mm"), (QStringList{"cm", "mm"}));
    EXPECT_EQ(unitRestoreSelections("px"), QStringList{"px"});
    EXPECT_EQ(unitRestoreSelections("in"), QStringList{"in"});
    EXPECT_TRUE(unitRestoreSelections("yd").isEmpty());

    EXPECT_FALSE(calibrationLengthValid("0"));
    // A positive number can still be refused for being too close to zero.
    EXPECT_FALSE(calibrationLengthValid("1e-9"));
    EXPECT_FALSE(calibrationLengthValid("  "));
    EXPECT_FALSE(calibrationLengthValid("abc"));
    EXPECT_TRUE(calibrationLengthValid(" 12.5 "));
    EXPECT_DOUBLE_EQ(calibrationMaximum(2), 393.7);
    EXPECT_DOUBLE_EQ(calibrationMaximum(0), 1000.0);
    EXPECT_DOUBLE_EQ(calibrationMaximum(1), 1000.0);
    // An index after the three known ones gives a negative value, which can't be mistaken for a
    // real maximum.
    EXPECT_LT(calibrationMaximum(3), 0.0);
}
