#pragma once
// Conversion between the processing code's OpenCV matrices and the widgets' Qt images.
// The two conversions' results own their pixels; no call changes its argument.
#include <QImage>
#include <opencv2/core.hpp>

class MatQImage
{
public:
    // CV_8UC1, CV_16UC1, CV_8UC4 and CV_8UC3 (blue-green-red); any other type gives a null image.
    static QImage Mat2QImage(const cv::Mat &matrix);
    // The same picture for reading while the matrix lives and keeps its pixels: over the matrix's
    // own pixels where its layout allows (CV_8UC1, CV_16UC1, CV_8UC4 with rows 4-byte aligned),
    // else as Mat2QImage gives it.
    static QImage view(const cv::Mat &matrix);
    // Indexed8/Grayscale8, RGB32/ARGB32(_Premultiplied), RGB888 and Grayscale16; any other
    // format gives an empty matrix.
    static cv::Mat QImage2Mat(QImage image);
};
