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

// A periapical-looking picture, 400 x 300: dark film, two crowns with roots, a filling on every
// other seed.
inline cv::Mat periapicalPicture(int seed)
{
    cv::Mat m(300, 400, CV_16UC1, cv::Scalar(9000));
    for (int t = 0; t < 2; ++t) {
        const int x = 110 + 170 * t + (seed % 3) * 10;
        cv::ellipse(m, {x, 110}, {70, 60}, 0, 0, 360, cv::Scalar(42000 + 3000 * t), -1);
        cv::ellipse(m, {x - 25, 210}, {18, 80}, 8, 0, 360, cv::Scalar(36000), -1);
        cv::ellipse(m, {x + 25, 210}, {18, 80}, -8, 0, 360, cv::Scalar(36000), -1);
        cv::ellipse(m, {x, 115}, {30, 25}, 0, 0, 360, cv::Scalar(26000), -1);
    }
    if (seed % 2 == 0)
        cv::rectangle(m, {95 + seed * 3, 70}, {135 + seed * 3, 100}, cv::Scalar(65000), -1);
    cv::GaussianBlur(m, m, {9, 9}, 3);
    return m;
}

// Its 8-bit thumbnail, 200 x 150.
inline cv::Mat periapicalThumbnail(const cv::Mat &picture)
{
    cv::Mat eight;
    picture.convertTo(eight, CV_8U, 255.0 / 65535.0);
    cv::resize(eight, eight, {200, 150});
    return eight;
}
