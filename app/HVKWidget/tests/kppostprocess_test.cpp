// The KP/RQ post-processing pass through the RQ adapter.
#include "HVKWidget/KPPostProcess.h"

#include <brixImage.h>

#include <gtest/gtest.h>

#include "RQDSensor.h"

namespace {

// Values stay between 20 and 219, clear of both ends of the 8-bit range. Row 63, column 79 gives
// 347 % 200 + 20 = 167.
cv::Mat gradient()
{
    cv::Mat m(64, 80, CV_8UC1);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            m.at<uchar>(r, c) = uchar((r * 3 + c * 2) % 200 + 20);
    return m;
}

// Size and type come first because cv::norm throws when they differ.
bool same(const cv::Mat &a, const cv::Mat &b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

}  // namespace

TEST(KPPostProcess, NoCountsLeaveTheInputPlusTheColourMap)
{
    const cv::Mat input = gradient();
    SImageStatus s;
    s.autoContrast = 0;
    s.autoSharpen = 0;
    EXPECT_TRUE(same(KPPostProcess::displayPicture(input, s), input));
    s.applyColormap = true;
    EXPECT_TRUE(same(KPPostProcess::displayPicture(input, s), brix_ApplyColormap(input.clone())));
}

TEST(KPPostProcess, CountsApplyContrastThenSharpening)
{
    const cv::Mat input = gradient();
    const cv::Mat before = input.clone();
    // Built by hand to match the counts set below: two contrast passes, then one sharpening pass,
    // each on the result of the one before.
    cv::Mat expected = input.clone();
    RQDSensor::RQDPro(expected, expected, POSTPROCESS_CONTRAST);
    RQDSensor::RQDPro(expected, expected, POSTPROCESS_CONTRAST);
    RQDSensor::RQDPro(expected, expected, POSTPROCESS_SHARPEN);
    SImageStatus s;
    s.autoContrast = 2;
    s.autoSharpen = 1;
    cv::Mat out;
    KPPostProcess::dealKPSensor(input, out, s);
    EXPECT_TRUE(same(out, expected));
    // Without this, passes that change nothing would also satisfy the comparison above.
    EXPECT_FALSE(same(out, input));
    // The input is not touched.
    EXPECT_TRUE(same(input, before));
}

TEST(KPPostProcess, OnlyTheTwoKnownTypesSetACount)
{
    SImageStatus s;
    s.autoContrast = 2;
    s.autoSharpen = 1;
    // Type 3 is unknown, so both counts keep their values.
    KPPostProcess::setCount(s, 3, 5);
    EXPECT_EQ(KPPostProcess::counts(s), (QStringList{"2", "1"}));
    // Type 1 sets the contrast count and type 2 the sharpening count; 5 and 4 differ, so a mix-up
    // would show.
    KPPostProcess::setCount(s, 1, 5);
    KPPostProcess::setCount(s, 2, 4);
    EXPECT_EQ(KPPostProcess::counts(s), (QStringList{"5", "4"}));
}
