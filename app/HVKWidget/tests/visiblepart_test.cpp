// The cached visible part: rebuilt only when the zoom, the offset or the picture changed.
#include "HVKWidget/VisiblePart.h"

#include <gtest/gtest.h>

using DiagnoseViewMath::Placement;

TEST(VisiblePart, RepaintWithoutChangeDoesNoResize)
{
    cv::Mat picture(800, 1000, CV_8UC1);
    for (int r = 0; r < picture.rows; ++r)
        picture.row(r).setTo(r % 256);
    VisiblePart part;
    Placement p;
    p.zoom = 2.0f;
    p.sourceX = 100;
    p.sourceY = 40;
    const cv::Mat &first = part.update(picture, p, QSize(400, 300));
    ASSERT_EQ(first.size(), cv::Size(400, 300));
    // Row 0 of the part is picture row 20 (40 / 2), shown twice as large.
    EXPECT_EQ(first.at<uchar>(0, 0), 20);
    EXPECT_EQ(first.at<uchar>(299, 0), 20 + 149);
    EXPECT_EQ(part.rebuilds(), 1);
    part.update(picture, p, QSize(400, 300));
    EXPECT_EQ(part.rebuilds(), 1);
    p.sourceY = 42;
    part.update(picture, p, QSize(400, 300));
    EXPECT_EQ(part.rebuilds(), 2);
    EXPECT_EQ(part.mat().at<uchar>(0, 0), 21);
    part.markDirty();
    part.update(picture, p, QSize(400, 300));
    EXPECT_EQ(part.rebuilds(), 3);
}

TEST(VisiblePart, NothingToShowGivesAnEmptyPart)
{
    VisiblePart part;
    Placement p;
    EXPECT_TRUE(part.update(cv::Mat(), p, QSize(10, 10)).empty());
    cv::Mat tiny(4, 4, CV_8UC1, cv::Scalar(1));
    p.zoom = 4.0f;
    p.sourceX = 20;  // column 5, past the picture
    EXPECT_TRUE(part.update(tiny, p, QSize(8, 8)).empty());
}
