#pragma once
// Draws one measurement (its polyline and its value text) into an OpenCV image.
#include <QColor>
#include <QObject>
#include <QString>
#include <opencv2/core.hpp>
#include <vector>

class ExportAnnotation : public QObject
{
    Q_OBJECT

public:
    explicit ExportAnnotation(QObject *parent = nullptr);

    cv::Mat drawLine(cv::Mat image, int flipCode, int rotation, QString type, QString unit,
                     QColor color, float factor, std::vector<cv::Point> points);
    std::vector<cv::Point> flipPoints(const cv::Mat &image, int flipCode, std::vector<cv::Point> points);
    std::vector<cv::Point> rotatePoints(const cv::Mat &image, int rotation, std::vector<cv::Point> points);
    // Length over the points in the unit; factor is millimetres per pixel.
    double measureLength(const std::vector<cv::Point> &points, QString unit, float factor);
    // Angle in whole degrees at vertex B of A-B-C.
    double measureAngle(int ax, int ay, int bx, int by, int cx, int cy);

    cv::Point midpoint(int x1, int y1, int x2, int y2);
    cv::Point meanPoint(const std::vector<cv::Point> &points, int n);
    double slopeAngle(float k1, float k2, bool inDegrees);
    float pixelsPerUnit(QString unit, float factor);
};
