/*
 * Paints the two upper corners of a 16-bit sensor picture white in the caller's buffer and returns
 * an inverted copy. Initialisation carries on from that copy: it fills the last row and column,
 * windows the values and takes a level from the window's upper edge. A second mask and inversion
 * then restore the input's direction.
 */
#include "brixImage.h"
#include "Internal.h"

#include <algorithm>
#include <cstdint>

namespace brix {

cv::Mat maskSensorCorners(cv::Mat image, std::uint16_t fill, bool invert)
{
    const int cut = (image.cols == 1000 && image.rows == 1500) ? 210 : 280;
    const int rows = std::min(image.rows, cut + 1);
    for (int r = 0; r < rows; ++r) {
        std::uint16_t* p = image.ptr<std::uint16_t>(r);
        // Top left: r + k <= cut.
        const int leftEnd = std::min(cut - r, image.cols - 1);
        for (int k = 0; k <= leftEnd; ++k)
            p[k] = fill;
        // Top right: r + (cols - k) <= cut.
        for (int k = std::max(image.cols - cut + r, 0); k < image.cols; ++k)
            p[k] = fill;
    }
    return invert ? brix_Reserse(image) : image;
}

} // namespace brix

cv::Mat brix_NormSensorImg(cv::Mat image)
{
    if (image.empty() || image.type() != CV_16UC1)
        return image;
    return brix::maskSensorCorners(image, 65535, true);
}

cv::Mat brix_InitSensorImg(cv::Mat image, int& level)
{
    if (image.type() != CV_16UC1 || image.empty())
        return image;
    cv::Mat work = brix::maskSensorCorners(image, 65535, true);

    const std::uint16_t v = work.at<std::uint16_t>(work.rows / 2, work.cols / 2);
    for (int r = 0; r < work.rows; ++r)
        work.at<std::uint16_t>(r, work.cols - 1) = v;
    std::uint16_t* last = work.ptr<std::uint16_t>(work.rows - 1);
    std::fill(last, last + work.cols, v);

    int lo = 0;
    int hi = 0;
    work = brix::autoWindow(work, lo, hi, -1.0f);
    // Integer division cuts towards zero: hi = 21504 gives -21503 * 100 / 43007 = -49, so level
    // 51; from 43007 up it is 100.
    level = std::min(100, (hi - 43007) * 100 / 43007 + 100);

    // The first inversion left the corners at 0; painting them white again keeps them black after
    // this one.
    return brix::maskSensorCorners(work, 65535, true);
}
