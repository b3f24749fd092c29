// The image tools' pictures: each one its own shape, and each lit variant the same shape in the
// accent colour.
#include <QImage>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

const QString kFolder = ":/setting/images/setting/tools/";

// One pixel format lets the tests read alpha and colour the same way for each file. A picture that
// fails to load stays null through the conversion, so callers can still test for it.
QImage picture(const QString &name)
{
    return QImage(kFolder + name).convertToFormat(QImage::Format_ARGB32);
}

// Compares shape by opacity alone: a pixel counts from about half opaque, which leaves out faint
// smoothed edges. The coordinates must lie inside the image.
bool drawn(const QImage &img, int x, int y) { return qAlpha(img.pixel(x, y)) >= 128; }

// These are resource file names and must match them exactly, odd spellings and capitals included.
const QStringList kTools = {
    "18.png", "adaptToWindow.png", "forwarRotation.png", "fullScreen.png", "brightness.png",
    "lineMeasure.png", "flashLamp.png", "pseudoColor.png", "embossment.png", "smartDiagnosis.png",
    "zoomingTo100.png", "ReverseRotation.png", "contrast.png", "angleMeasure.png", "magnifyingLens.png",
    "reversal.png", "contourEnhancement.png", "updown.png", "gamma.png", "deleteMeasurement.png",
    "leftright.png", "hideDisplayMeasurement.png"};

TEST(ToolPictures, EachToolHasAShapeOfItsOwn)
{
    std::vector<QImage> images;
    for (const QString &name : kTools) {
        const QImage img = picture(name);
        ASSERT_FALSE(img.isNull()) << name.toStdString();
        // The loops below read a fixed 24 by 24 grid, so another size has to stop the test here.
        ASSERT_EQ(img.size(), QSize(24, 24)) << name.toStdString();
        // Kept in the order of kTools, so one index serves both the image and its name.
        images.push_back(img);
    }
    // Two pictures count as alike when most of their drawn pixels are shared.
    for (int i = 0; i < kTools.size(); ++i) {
        // Starting at i + 1 compares each pair once and no picture with itself.
        for (int j = i + 1; j < kTools.size(); ++j) {
            int both = 0, either = 0;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x) {
                    const bool a = drawn(images[i], x, y), b = drawn(images[j], x, y);
                    both += a && b;
                    either += a || b;
                }
            // Also keeps the division below from dividing by zero.
            ASSERT_GT(either, 0) << kTools[i].toStdString() << " and " << kTools[j].toStdString() << " are empty";
            // The measure is one minus shared pixels over pixels drawn in either picture. With 100
            // drawn in either, 75 shared gives 0.25 and passes, while 90 shared gives 0.1 and
            // fails.
            EXPECT_GE(1.0 - double(both) / either, 0.2)
                << kTools[i].toStdString() << " looks like " << kTools[j].toStdString();
        }
    }
}

TEST(ToolPictures, LitVariantIsTheSameShapeInTheAccentColour)
{
    const std::vector<std::pair<QString, QString>> pairs = {
        {"lineMeasure.png", "45.png"},         {"angleMeasure.png", "48.png"},
        {"hideDisplayMeasurement.png", "57.png"}, {"flashLamp.png", "60.png"},
        {"magnifyingLens.png", "63.png"},      {"pseudoColor.png", "66.png"},
        {"reversal.png", "69.png"},            {"zoomingTo100.png", "zoomingTo100_hover.png"},
        {"adaptToWindow.png", "adaptToWindow_hover.png"}};
    for (const auto &[normalName, litName] : pairs) {
        SCOPED_TRACE(litName.toStdString());
        const QImage normal = picture(normalName), lit = picture(litName);
        ASSERT_FALSE(lit.isNull());
        // With lit known to be loaded, equal sizes also prove that normal loaded, and they let the
        // loops use one set of bounds for both.
        ASSERT_EQ(lit.size(), normal.size());
        int mismatched = 0, greyOk = 0, accentOk = 0, count = 0;
        for (int y = 0; y < normal.height(); ++y)
            for (int x = 0; x < normal.width(); ++x) {
                mismatched += drawn(normal, x, y) != drawn(lit, x, y);
                // Colour is judged only where both pictures are drawn; differences in shape are
                // already counted in mismatched.
                if (!drawn(normal, x, y) || !drawn(lit, x, y))
                    continue;
                ++count;
                const QColor n = QColor::fromRgba(normal.pixel(x, y)), l = QColor::fromRgba(lit.pixel(x, y));
                // Grey means that red and green each stay within 48 of blue.
                greyOk += std::abs(n.red() - n.blue()) < 48 && std::abs(n.green() - n.blue()) < 48;
                // The accent test needs green to exceed red by more than 120: green 180 with red
                // 40 passes, green 150 with red 40 does not.
                accentOk += l.green() - l.red() > 120;
            }
        EXPECT_EQ(mismatched, 0);
        // Without this, two blank pictures would pass, since both colour counts would equal a
        // count of 0.
        ASSERT_GT(count, 0);
        EXPECT_EQ(greyOk, count) << "normal picture not grey";
        EXPECT_EQ(accentOk, count) << "lit picture not in the accent colour";
    }
}

}  // namespace
