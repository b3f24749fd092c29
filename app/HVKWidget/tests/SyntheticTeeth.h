#pragma once
// A synthetic intra-oral picture for the docs' pictures: two bright crowns with roots on a
// darker jaw, 16 bits.
#include <opencv2/imgproc.hpp>

inline cv::Mat syntheticTeeth(int rows, int cols)
{
    cv::Mat m(rows, cols, CV_32FC1, cv::Scalar(9000));
    for (int r = 0; r < rows; ++r)
        m.row(r) += cv::Scalar(6000.0 * r / rows);
    for (int i = 0; i < 2; ++i) {
        const int cx = cols / 3 + i * cols / 3;
        cv::ellipse(m, cv::Point(cx, rows / 3), cv::Size(cols / 8, rows / 5), 0, 0, 360, cv::Scalar(42000), -1);
        cv::ellipse(m, cv::Point(cx, rows * 2 / 3), cv::Size(cols / 18, rows / 3), 0, 0, 360, cv::Scalar(30000), -1);
        cv::ellipse(m, cv::Point(cx, rows / 3), cv::Size(cols / 20, rows / 10), 0, 0, 360, cv::Scalar(20000), -1);
    }
    cv::GaussianBlur(m, m, cv::Size(0, 0), 4);
    cv::Mat out;
    m.convertTo(out, CV_16UC1);
    return out;
}
