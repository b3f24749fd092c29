/*
 * Maps a measurement's points through the image's flip and rotation, then draws the polyline and
 * its value text in the same colour. drawLine runs the whole path: flipPoints, rotatePoints, the
 * lines, then the texts, whose values come from DiagnoseViewMath. The class holds no state of its
 * own, so each call depends on its arguments alone. The remaining helpers work out midpoints, mean
 * points and slope angles.
 */
#include "Diagnose/ExportAnnotation.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "HVKWidget/DiagnoseViewMath.h"
#include "Tools/MyLogger.h"

ExportAnnotation::ExportAnnotation(QObject *parent) : QObject(parent) {}

// The codes are those of cv::flip: 0 upside down, 1 left to right, -1 both; any other code, such
// as 2 for no flip, returns the points unchanged. With 100 columns, code 1 takes (30, 20) to (70,
// 20).
std::vector<cv::Point> ExportAnnotation::flipPoints(const cv::Mat &image, int flipCode,
                                                    std::vector<cv::Point> points)
{
    const int rows = image.rows;
    const int cols = image.cols;
    for (cv::Point &p : points) {
        if (flipCode == 0)
            p = cv::Point(p.x, rows - p.y);
        else if (flipCode == 1)
            p = cv::Point(cols - p.x, p.y);
        else if (flipCode == -1)
            p = cv::Point(cols - p.x, rows - p.y);
    }
    return points;
}

// 90 is a quarter turn counter-clockwise and 270 one clockwise. The size read is that of the
// turned image: with 200 rows, 90 takes (30, 20) to (20, 170). Angles other than 90, 180 and 270
// change nothing.
std::vector<cv::Point> ExportAnnotation::rotatePoints(const cv::Mat &image, int rotation,
                                                      std::vector<cv::Point> points)
{
    const int rows = image.rows;
    const int cols = image.cols;
    for (cv::Point &p : points) {
        if (rotation == 90)
            p = cv::Point(p.y, rows - p.x);
        else if (rotation == 180)
            p = cv::Point(cols - p.x, rows - p.y);
        else if (rotation == 270)
            p = cv::Point(cols - p.y, p.x);
    }
    return points;
}

float ExportAnnotation::pixelsPerUnit(QString unit, float factor)
{
    // The reciprocal of the shared scale: 0.1 units per pixel gives 10 pixels per unit.
    return static_cast<float>(1.0 / double(DiagnoseViewMath::unitsPerPixel(factor, unit)));
}

double ExportAnnotation::measureLength(const std::vector<cv::Point> &points, QString unit, float factor)
{
    QVector<QPoint> line;
    line.reserve(static_cast<int>(points.size()));
    for (const cv::Point &p : points)
        line.append(QPoint(p.x, p.y));
    return DiagnoseViewMath::measureLength(line, 1.0f, 1.0f, pixelsPerUnit(unit, factor), unit);
}

double ExportAnnotation::measureAngle(int ax, int ay, int bx, int by, int cx, int cy)
{
    return DiagnoseViewMath::angleAt(ax, ay, bx, by, cx, cy);
}

// A cv::Mat passed by value still shares its pixels, so the drawing also lands in the caller's
// image; pass a clone to keep the original.
cv::Mat ExportAnnotation::drawLine(cv::Mat image, int flipCode, int rotation, QString type, QString unit,
                                   QColor color, float factor, std::vector<cv::Point> points)
{
    // Flip and quarter turn do not commute. On a 100 by 100 image, flip 1 then 90 take (30, 20) to
    // (20, 30); the other order ends at (80, 70).
    points = flipPoints(image, flipCode, points);
    points = rotatePoints(image, rotation, points);
    MyLogger::log_qDebug("ExportAnnotation", "drawLine = ",
                         QString("%1 %2 %3").arg(color.blue()).arg(color.green()).arg(color.red()));
    // OpenCV colour images keep their channels in blue, green, red order.
    const cv::Scalar bgr(color.blue(), color.green(), color.red());
    cv::polylines(image, points, false, bgr, 2, cv::LINE_8, 0);

    std::vector<std::pair<std::string, cv::Point>> texts;
    if (type == "L" && points.size() >= 2) {
        const double length = measureLength(points, unit, factor);
        double sx = 0;
        double sy = 0;
        for (const cv::Point &p : points) {
            sx += p.x;
            sy += p.y;
        }
        // The label hangs from the mean of the points, 10 right and 40 down: (10, 10) and (21, 10)
        // average to 15.5, cut to 15, so the text starts at (25, 50).
        const int mx = static_cast<int>(std::trunc(sx / points.size()));
        const int my = static_cast<int>(std::trunc(sy / points.size()));
        texts.emplace_back((QString::number(length, 'g', 6) + unit).toStdString(), cv::Point(mx + 10, my + 40));
    } else if (type == "A") {
        // Each inner point is the vertex of one angle, so four points give two texts and fewer
        // than three give none. Written as k + 1 < size, the test cannot wrap below zero for an
        // empty list.
        for (size_t k = 1; k + 1 < points.size(); ++k) {
            const cv::Point &a = points[k - 1];
            const cv::Point &b = points[k];
            const cv::Point &c = points[k + 1];
            const double angle = measureAngle(a.x, a.y, b.x, b.y, c.x, c.y);
            const cv::Point m1((a.x + b.x) / 2, (a.y + b.y) / 2);
            const cv::Point m2((b.x + c.x) / 2, (b.y + c.y) / 2);
            // The text starts near the vertex, halfway between the middles of both arms plus 10:
            // for (0, 0), (40, 0), (40, 40) the middles are (20, 0) and (40, 20), which gives (40,
            // 20).
            texts.emplace_back((QString::number(angle, 'g', 6) + unit).toStdString(),
                               cv::Point((m1.x + m2.x) / 2 + 10, (m1.y + m2.y) / 2 + 10));
        }
    }
    for (const auto &text : texts)
        cv::putText(image, text.first, text.second, 1, 2.0, bgr, 2, cv::LINE_8, false);
    return image;
}

cv::Point ExportAnnotation::midpoint(int x1, int y1, int x2, int y2)
{
    return cv::Point((x1 + x2) / 2, (y1 + y2) / 2);
}

cv::Point ExportAnnotation::meanPoint(const std::vector<cv::Point> &points, int n)
{
    // A count below 2 or beyond the list yields (0, 0), which a caller cannot tell from a real
    // mean at the origin.
    if (n < 2 || static_cast<size_t>(n) > points.size())
        return cv::Point(0, 0);
    double sx = 0;
    double sy = 0;
    for (int i = 0; i < n; ++i) {
        sx += points[static_cast<size_t>(i)].x;
        sy += points[static_cast<size_t>(i)].y;
    }
    return cv::Point(static_cast<int>(std::trunc(sx / n)), static_cast<int>(std::trunc(sy / n)));
}

double ExportAnnotation::slopeAngle(float k1, float k2, bool inDegrees)
{
    // The signed angle from slope k1 to slope k2, between -90 and 90 degrees: 0 and 1 give 45,
    // swapped they give -45.
    double angle = std::atan((k2 - k1) / (k1 * k2 + 1));
    if (inDegrees)
        angle = angle * 180 / 3.1415926;
    return angle;
}
