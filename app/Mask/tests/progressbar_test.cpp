/*
 * Checks the round progress bar in two ways: through its getters, for range, value, caption and
 * brush state, and by rendering it into an image and looking for red pixels. The helper prepares
 * the bar's palette and size as well as counting, and one test calls it for that preparation
 * alone. Angles are in degrees, with 90 at twelve o'clock and the arc running clockwise.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>

#include "Mask/QRoundProgressBar.h"

namespace {
// Renders the bar at 100 x 100 and counts the pixels in the highlight colour.
int highlightPixels(QRoundProgressBar &bar)
{
    // Highlight and Shadow both become red and the other roles white, so what is painted in either
    // of the two counts and the background does not.
    QPalette pal = bar.palette();
    pal.setColor(QPalette::Highlight, Qt::red);
    pal.setColor(QPalette::Shadow, Qt::red);
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::AlternateBase, Qt::white);
    bar.setPalette(pal);
    bar.resize(100, 100);
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    bar.render(&image);
    // The match is exact: edge pixels blended with white are left out, so the count suits a test
    // for none or some, not for an area.
    int count = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            if (image.pixelColor(x, y) == QColor(Qt::red))
                ++count;
    return count;
}
}  // namespace

TEST(RoundProgressBarTest, InitialState)
{
    // A new bar stands at 25 in a range of 0 to 100, a quarter, hence the sweep of 360 / 4 = 90
    // degrees.
    QRoundProgressBar bar;
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 100);
    EXPECT_EQ(bar.value(), 25);
    EXPECT_EQ(bar.captionFor(bar.value()), "25.0%");
    EXPECT_EQ(bar.sweep(), 90);
    EXPECT_EQ(bar.startAngle(), 90);
    EXPECT_EQ(bar.captionParts(), 2);
    EXPECT_EQ(bar.minimumSizeHint(), QSize(32, 32));
    EXPECT_EQ(bar.heightForWidth(57), 57);
}

TEST(RoundProgressBarTest, RangeAndValueClamping)
{
    QRoundProgressBar bar;
    // Reversed ends are swapped to 0 and 10, and the starting value 25 is then pulled down to 10.
    bar.setRange(10, 0);
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 10);
    EXPECT_EQ(bar.value(), 10);

    QRoundProgressBar other;
    other.setValue(150.0);
    EXPECT_EQ(other.value(), 100);
    // Repeating a value beyond the range must leave the clamped 100 in place.
    other.setValue(150.0);
    EXPECT_EQ(other.value(), 100);
    other.setValue(-4);
    EXPECT_EQ(other.value(), 0);
    other.setMaximum(-5);  // the ends swap
    EXPECT_EQ(other.minimum(), -5);
    EXPECT_EQ(other.maximum(), 0);
}

TEST(RoundProgressBarTest, Captions)
{
    QRoundProgressBar bar;
    // The share is counted from the minimum: (100 - 50) / (150 - 50) is one half, so 180 degrees
    // and 50.0%.
    bar.setRange(50, 150);
    bar.setValue(100.0);
    EXPECT_EQ(bar.sweep(), 180);
    EXPECT_EQ(bar.captionFor(bar.value()), "50.0%");

    QRoundProgressBar pattern;
    pattern.setValue(30);
    pattern.setTextFormat("%v of %m");
    EXPECT_EQ(pattern.captionParts(), 5);
    // %m is not the maximum: for 0 to 100 it prints 101, one more than the distance between the
    // ends. The decimals apply to both numbers.
    EXPECT_EQ(pattern.captionFor(pattern.value()), "30.0 of 101.0");
    // A negative count is ignored and the earlier setting of 1 stays.
    pattern.setTextDecimals(-1);
    EXPECT_EQ(pattern.textDecimals(), 1);
    pattern.setTextDecimals(0);
    EXPECT_EQ(pattern.captionFor(pattern.value()), "30 of 101");
    pattern.resetFormat();
    EXPECT_TRUE(pattern.textFormat().isNull());
    EXPECT_EQ(pattern.captionParts(), 0);
}

TEST(RoundProgressBarTest, CaptionFontFloor)
{
    QRoundProgressBar bar;
    EXPECT_EQ(bar.captionPixelSize(100), 26);  // (0.35 - 0.08) x 100, truncated
    // More decimals make a longer caption, so the font shrinks until the floor stops it.
    bar.setTextDecimals(4);
    EXPECT_EQ(bar.captionPixelSize(100), 5);   // floor 0.05
}

TEST(RoundProgressBarTest, ArcColoursMarkTheBrushStale)
{
    QRoundProgressBar bar;
    bar.setStartAngle(45);
    EXPECT_FALSE(bar.isBrushStale());
    const QRoundProgressBar::ColorStops stops{{0.0, Qt::green}, {1.0, Qt::blue}};
    // New colours only mark the brush; refreshArcBrush() builds the gradient and puts it into the
    // palette's highlight. Setting equal stops again leaves the mark off, which spares a rebuild.
    bar.setArcColors(stops);
    EXPECT_TRUE(bar.isBrushStale());
    bar.refreshArcBrush();
    EXPECT_FALSE(bar.isBrushStale());
    bar.setArcColors(stops);
    EXPECT_FALSE(bar.isBrushStale());
    EXPECT_EQ(bar.palette().highlight().style(), Qt::ConicalGradientPattern);
}

TEST(RoundProgressBarTest, ArcDrawnOnlyAboveTheMinimum)
{
    for (int style : {QRoundProgressBar::StylePie, QRoundProgressBar::StyleLine}) {
        QRoundProgressBar bar;
        bar.setTextFormat("");
        bar.setStyleKind(style);
        bar.setArcWidth(6);
        bar.setValue(0);
        EXPECT_EQ(highlightPixels(bar), 0) << style;
        bar.setValue(25);
        EXPECT_GT(highlightPixels(bar), 0) << style;
    }
    // The quarter arc runs from twelve to three o'clock.
    QRoundProgressBar pie;
    pie.setTextFormat("");
    pie.setStyleKind(QRoundProgressBar::StylePie);
    // Called for its side effects, the red palette and the 100 x 100 size; the count is not used.
    highlightPixels(pie);
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    pie.render(&image);
    // The centre is (50, 50), so these points lie in the upper right, upper left and lower right
    // quarters. Only the first is inside the default 25% pie.
    EXPECT_EQ(image.pixelColor(70, 30), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(30, 30), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(70, 70), QColor(Qt::red));
}
