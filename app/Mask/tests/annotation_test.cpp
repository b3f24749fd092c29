/*
 * Pins down the annotation item's texts, signals and saved record, and the geometry and drawing
 * used when annotations are exported. Item tests build a widget through makeItem, drive it by
 * clicks, presses or setters and read back its signals, texts and record. Export tests call the
 * helpers with small inputs whose results can be worked out by hand; the drawing test inspects
 * pixels.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QLabel>
#include <QTest>
#include <memory>
#include <QToolButton>
#include <opencv2/core.hpp>

#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/ExportAnnotation.h"

namespace {
// The colour dialog replaced by a fixed answer.
class Item : public DiagnoseAnnotation
{
public:
    using DiagnoseAnnotation::DiagnoseAnnotation;
    // A default QColor is invalid, which stands for a cancelled dialog.
    QColor answer;

protected:
    QColor chooseColor(const QColor &) override { return answer; }
};

Item *makeItem(const QString &type, QVector<QPoint> points = {{10, 20}, {30, 40}})
{
    return new Item("m7", points, type, 3, 12.5, "mm", QColor(255, 0, 0));
}

}  // namespace

TEST(DiagnoseAnnotationTest, ConstructionAndRecord)
{
    std::unique_ptr<Item> item(makeItem("L"));
    EXPECT_EQ(item->objectName(), "m7");
    EXPECT_EQ(item->size(), QSize(182, 32));
    EXPECT_EQ(item->valueText(), "12.5mm");
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(item->isValueUpdated());
    const std::vector<QString> record = item->getRecord();
    // Order matters: name, type, colour as r_g_b, value, unit, the number 3 passed in, then the
    // points, each as x_y with a trailing plus.
    const std::vector<QString> expected{"m7", "L", "255_0_0", "12.5", "mm", "3", "10_20+30_40+"};
    EXPECT_EQ(record, expected);

    std::unique_ptr<Item> empty(makeItem("L", {}));
    EXPECT_EQ(empty->getRecord()[6], "");
}

TEST(DiagnoseAnnotationTest, ValueTextsByType)
{
    std::unique_ptr<Item> angle(makeItem("A"));
    EXPECT_EQ(angle->valueText(), QString::fromUtf8("12.5\u00B0"));
    // An angle shows degrees whatever the unit; the given unit is still stored for the record.
    angle->setValue(90, "cm");
    EXPECT_EQ(angle->valueText(), QString::fromUtf8("90\u00B0"));
    EXPECT_EQ(angle->getRecord()[4], "cm");
    EXPECT_TRUE(angle->isValueUpdated());

    // Type X keeps its text while the value changes underneath, and the record rounds that value
    // to six significant digits.
    std::unique_ptr<Item> other(makeItem("X"));
    const QString before = other->valueText();
    other->setValue(1.23456789, "mm");
    EXPECT_EQ(other->valueText(), before);
    EXPECT_EQ(other->value, 1.23456789);
    EXPECT_TRUE(other->isValueUpdated());
    EXPECT_EQ(other->getRecord()[3], "1.23457");
}

TEST(DiagnoseAnnotationTest, PressSelectsOnce)
{
    std::unique_ptr<Item> item(makeItem("L"));
    item->show();
    QSignalSpy clicked(item.get(), &DiagnoseAnnotation::SendClicked);
    QTest::mousePress(item.get(), Qt::LeftButton, {}, QPoint(60, 10));
    QTest::mousePress(item.get(), Qt::LeftButton, {}, QPoint(60, 10));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].toString(), "m7");
    EXPECT_TRUE(item->isChecked());
    item->setChecked(true);  // every setChecked(true) announces
    EXPECT_EQ(clicked.count(), 2);
    item->setChecked(false);
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_FALSE(item->isChecked());
}

TEST(DiagnoseAnnotationTest, DeleteSelectsThenAsks)
{
    std::unique_ptr<Item> item(makeItem("L"));
    // Both signals go into one log, so their order is tested as well as their content.
    QStringList log;
    QObject::connect(item.get(), &DiagnoseAnnotation::SendClicked, [&](QString id) { log << "clicked " + id; });
    QObject::connect(item.get(), &DiagnoseAnnotation::SendOperation,
                     [&](QString id, QString op) { log << op + " " + id; });
    item->findChild<QToolButton *>("toolButton_delete")->click();
    EXPECT_EQ(log, QStringList({"clicked m7", "delete m7"}));
}

TEST(DiagnoseAnnotationTest, ColourButtonUpdatesAlsoWhenCancelled)
{
    std::unique_ptr<Item> item(makeItem("L"));
    QSignalSpy operation(item.get(), &DiagnoseAnnotation::SendOperation);
    item->answer = QColor();  // cancelled
    item->findChild<QToolButton *>("toolButton_setting")->click();
    EXPECT_EQ(item->color, QColor(255, 0, 0));
    item->answer = QColor(1, 2, 3);
    item->findChild<QToolButton *>("toolButton_setting")->click();
    EXPECT_EQ(item->color, QColor(1, 2, 3));
    EXPECT_EQ(item->getRecord()[2], "1_2_3");
    ASSERT_EQ(operation.count(), 2);
    EXPECT_EQ(operation[0][1].toString(), "update");
    EXPECT_EQ(operation[1][1].toString(), "update");
    EXPECT_TRUE(item->findChild<QLabel *>("label_color")->styleSheet().contains("rgb(1,2,3)"));
}

TEST(ExportAnnotationTest, Lengths)
{
    ExportAnnotation ex;
    const std::vector<cv::Point> pts{{0, 0}, {3, 4}};
    // The points lie 5 pixels apart and the factor is millimetres per pixel: 5 * 0.02 = 0.1. A
    // factor of 0 gives the same as 0.02, an empty unit the same as mm, and 25.4 makes 127 mm, or
    // 5 inches.
    const struct { const char *unit; float factor; double length; } cases[] = {
        {"px", 0.02f, 5}, {"mm", 0.0f, 0.1}, {"", 0.02f, 0.1}, {"mm", 0.1f, 0.5}, {"in", 25.4f, 5}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(ex.measureLength(pts, c.unit, c.factor), c.length) << c.unit;
    EXPECT_DOUBLE_EQ(ex.measureLength({{0, 0}, {1000, 0}}, "cm", 0.02f), 2);
    // Segments add up along the path: 5 + 6 = 11.
    EXPECT_DOUBLE_EQ(ex.measureLength({{0, 0}, {3, 4}, {3, 10}}, "px", 1), 11);
    EXPECT_DOUBLE_EQ(ex.measureLength({{0, 0}, {1, 1}}, "px", 1), 1);  // 1.41 truncated
}

TEST(ExportAnnotationTest, Angles)
{
    ExportAnnotation ex;
    // The middle point is the vertex: arms from (10, 0) to (0, 0) and to (10, 10) meet at 90
    // degrees.
    EXPECT_EQ(ex.measureAngle(0, 0, 10, 0, 10, 10), 90);
    EXPECT_EQ(ex.measureAngle(0, 0, 10, 0, 20, 10), 135);
    EXPECT_EQ(ex.measureAngle(0, 10, 10, 0, 20, 10), 90);
    EXPECT_EQ(ex.measureAngle(20, 0, 10, 0, 0, 10), 135);
    // A vertical arm: the angle between the arms, whichever way the other one points.
    EXPECT_EQ(ex.measureAngle(600, 300, 200, 300, 200, 100), 90);
    EXPECT_EQ(ex.measureAngle(400, 500, 200, 300, 200, 100), 135);
    EXPECT_EQ(ex.measureAngle(50, 450, 200, 300, 200, 100), 135);
    EXPECT_EQ(ex.measureAngle(0, 300, 200, 300, 400, 300), 180);
}

TEST(ExportAnnotationTest, PointMoves)
{
    ExportAnnotation ex;
    const cv::Mat image(100, 200, CV_8UC3);  // R = 100, C = 200
    const std::vector<cv::Point> p{{10, 0}};
    // Flipped coordinates are subtracted from the full size: y becomes 100 - 0 and x 200 - 10.
    // Code 2 is no flip and changes nothing.
    EXPECT_EQ(ex.flipPoints(image, 0, p)[0], cv::Point(10, 100));
    EXPECT_EQ(ex.flipPoints(image, 1, p)[0], cv::Point(190, 0));
    EXPECT_EQ(ex.flipPoints(image, -1, p)[0], cv::Point(190, 100));
    EXPECT_EQ(ex.flipPoints(image, 2, p)[0], cv::Point(10, 0));
    // Here x = 10 ends as y = 100 - 10 at 90 degrees and as y = 10 at 270. An angle of 45 leaves
    // the point as it is.
    EXPECT_EQ(ex.rotatePoints(image, 90, p)[0], cv::Point(0, 90));
    EXPECT_EQ(ex.rotatePoints(image, 180, p)[0], cv::Point(190, 100));
    EXPECT_EQ(ex.rotatePoints(image, 270, p)[0], cv::Point(200, 10));
    EXPECT_EQ(ex.rotatePoints(image, 45, p)[0], cv::Point(10, 0));
    // Halves are cut off: (2.5, 4.5) becomes (2, 4).
    EXPECT_EQ(ex.midpoint(1, 2, 4, 7), cv::Point(2, 4));
    EXPECT_EQ(ex.meanPoint({{1, 1}, {4, 6}}, 2), cv::Point(2, 3));
    EXPECT_EQ(ex.meanPoint({{1, 1}}, 1), cv::Point(0, 0));
    EXPECT_FLOAT_EQ(ex.pixelsPerUnit("cm", 0.02f), 500.0f);
}

TEST(ExportAnnotationTest, DrawsLineAndText)
{
    ExportAnnotation ex;
    cv::Mat image(200, 200, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::Mat out = ex.drawLine(image, 2, 0, "L", "mm", QColor(0, 0, 255), 0.02f, {{10, 10}, {150, 10}});
    // The same data pointer proves that the line is drawn into the caller's image, not into a
    // copy.
    EXPECT_EQ(out.data, image.data);
    EXPECT_EQ(image.at<cv::Vec3b>(10, 80), cv::Vec3b(255, 0, 0));  // blue in B, G, R
    // Text below the line (origin mean + (10, 40)).
    EXPECT_GT(cv::countNonZero(image(cv::Rect(85, 25, 100, 30)).reshape(1)), 0);

    cv::Mat single(200, 200, CV_8UC3, cv::Scalar(0, 0, 0));
    ex.drawLine(single, 2, 0, "L", "mm", QColor(0, 0, 255), 0.02f, {{50, 50}});
    // The rectangle surrounds (60, 90), where text for this point would start. reshape(1) splits
    // the three channels, as countNonZero takes single-channel data.
    EXPECT_EQ(cv::countNonZero(single(cv::Rect(60, 70, 100, 40)).reshape(1)), 0);  // no text
}
