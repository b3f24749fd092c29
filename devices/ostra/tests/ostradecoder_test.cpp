#include <gtest/gtest.h>

#include <OstraDecoder.h>

TEST(OstraNormalisation, AFlatScanBecomesTheBlackPlaceholder)
{
    OstraDecoder decoder;
    int level = -1;
    const cv::Mat out = decoder.brix_NewInitOstraImg(cv::Mat(200, 100, CV_16UC1, cv::Scalar(3000)), level);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(out.size(), cv::Size(1200, 1500));
    EXPECT_EQ(out.type(), CV_16UC1);
    EXPECT_EQ(cv::countNonZero(out), 0);
}

TEST(OstraNormalisation, AScanIsStretchedAndInverted)
{
    cv::Mat scan(200, 100, CV_16UC1);
    for (int r = 0; r < scan.rows; ++r)
        scan.row(r).setTo(1000 + r * 150);
    OstraDecoder decoder;
    int level = -1;
    const cv::Mat out = decoder.brix_NewInitOstraImg(scan, level);
    EXPECT_GT(level, 2);
    ASSERT_EQ(out.size(), scan.size());
    EXPECT_GT(out.at<ushort>(0, 0), 60000);  // the darkest scan row becomes the brightest
    EXPECT_EQ(out.at<ushort>(199, 0), 0);
    // Gamma 0.6 darkens mid-grey after the inversion.
    EXPECT_LT(out.at<ushort>(100, 0), 65535 - (100 * 150 * 65536) / (199 * 150));
}
