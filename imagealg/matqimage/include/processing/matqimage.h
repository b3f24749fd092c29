#pragma once
// Conversion between the processing code's OpenCV matrices and the widgets' Qt images.
// Both results own their pixels; neither call changes its argument.
#include <QImage>
#include <opencv2/core.hpp>

class MatQImage
{
public:
    // CV_8UC1, CV_16UC1, CV_8UC4 and CV_8UC3 (blue-green-red); any other type gives a null image.
    static QImage Mat2QImage(const cv::Mat &matrix);
    // Indexed8/Grayscale8, RGB32/ARGB32(_Premultiplied), RGB888 and Grayscale16; any other
    // format gives an empty matrix.
    static cv::Mat QImage2Mat(QImage image);
};
