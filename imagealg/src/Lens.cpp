#include "brixImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

namespace {

cv::Point clampCentre(const cv::Mat& image, cv::Point centre)
{
    return cv::Point(std::clamp(centre.x, 0, image.cols), std::clamp(centre.y, 0, image.rows));
}

cv::Mat discMask(int r)
{
    cv::Mat mask = cv::Mat::zeros(2 * r, 2 * r, CV_8UC1);
    cv::circle(mask, cv::Point(r, r), r, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    return mask;
}

} // namespace

cv::Mat brix_magnifyingGlass(cv::Mat image, cv::Point centre, int radius)
{
    if (image.empty())
        return image;
    cv::Mat out = image.clone();
    if (radius <= 0)
        return out;
    const int r = radius;
    const cv::Point c = clampCentre(image, centre);

    cv::Rect src(c.x - r, c.y - r, 2 * r, 2 * r);
    cv::Rect at(0, 0, 0, 0);
    if (src.x < 0) {
        src.width += src.x;
        at.x = -src.x;
        src.x = 0;
    }
    if (src.y < 0) {
        src.height += src.y;
        at.y = -src.y;
        src.y = 0;
    }
    if (src.x + src.width > image.cols)
        src.width = image.cols - src.x;
    if (src.y + src.height > image.rows)
        src.height = image.rows - src.y;
    at.width = src.width;
    at.height = src.height;

    cv::Mat lens = cv::Mat::zeros(2 * r, 2 * r, image.type());
    out(src).copyTo(lens(at));
    const cv::Mat mask = discMask(r)(at);

    // Only the middle 2r x 2r of the lens enlarged to 4r x 4r is shown. Enlarging
    // by exactly 2 maps output x to source x / 2 - 0.25 wherever the enlargement
    // starts at an even output position, so enlarging the lens rows and columns
    // [c0, c1) (a margin of two pixels around what the middle needs) gives the
    // same pixels as enlarging the whole lens.
    const int c0 = std::max(0, r / 2 - 2);
    const int c1 = std::min(2 * r, (3 * r + 1) / 2 + 2);
    cv::Mat enlarged;
    cv::resize(lens(cv::Rect(c0, c0, c1 - c0, c1 - c0)), enlarged, cv::Size(2 * (c1 - c0), 2 * (c1 - c0)), 0, 0,
               cv::INTER_LINEAR);
    const cv::Mat view = enlarged(cv::Rect(r - 2 * c0, r - 2 * c0, 2 * r, 2 * r))(at);
    cv::Mat target = out(src);
    view.copyTo(target, mask);
    return out;
}

cv::Mat brix_Flashlight(cv::Mat image, cv::Point centre, int radius)
{
    if (image.empty())
        return image;
    const bool wide = image.depth() == CV_16U;
    const int type8 = wide ? CV_MAKETYPE(CV_8U, image.channels()) : image.type();
    if (radius <= 0) {
        cv::Mat out;
        if (wide)
            image.convertTo(out, CV_8U, 1.0 / 255.0);
        else
            out = image.clone();
        return out;
    }
    const int r = radius;
    const cv::Point c = clampCentre(image, centre);

    // Zero border of 2r around the image; a 16-bit image is converted straight into it.
    const cv::Rect inner(2 * r, 2 * r, image.cols, image.rows);
    cv::Mat padded;
    if (!wide) {
        cv::copyMakeBorder(image, padded, 2 * r, 2 * r, 2 * r, 2 * r, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    } else {
        padded.create(image.rows + 4 * r, image.cols + 4 * r, type8);
        padded.rowRange(0, 2 * r).setTo(cv::Scalar::all(0));
        padded.rowRange(2 * r + image.rows, padded.rows).setTo(cv::Scalar::all(0));
        const size_t pixel = padded.elemSize();
        for (int y = 2 * r; y < 2 * r + image.rows; ++y) {
            uchar* row = padded.ptr(y);
            std::memset(row, 0, 2 * r * pixel);
            std::memset(row + (2 * r + image.cols) * pixel, 0, 2 * r * pixel);
        }
        cv::Mat converted = padded(inner);
        image.convertTo(converted, CV_8U, 1.0 / 255.0);
    }
    cv::Mat body = padded(inner);

    const cv::Rect square(c.x + r, c.y + r, 2 * r, 2 * r);
    cv::Mat patch; // a buffer of its own
    cv::equalizeHist(padded(square), patch);
    cv::Mat target = padded(square);
    patch.copyTo(target, discMask(r));
    return body;
}
