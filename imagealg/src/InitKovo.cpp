// brix_InitKovoImg on its own: the Ostra decoder library compiles this same source so that
// it exports the function itself rather than forwarding to brixImage.
#include "brixImage.h"

cv::Mat brix_InitKovoImg(cv::Mat image, int& quality)
{
    if (image.empty())
        return image;
    const auto rejected = [&quality] {
        quality = 0;
        return cv::Mat(1500, 1200, CV_16UC1, cv::Scalar(65535));
    };
    // Only grey pictures are rated; a colour picture of any depth is rejected
    // before anything is written into it.
    if (image.channels() != 1)
        return rejected();
    const cv::Rect centre(static_cast<int>(image.cols * 0.1), static_cast<int>(image.rows * 0.1),
                          static_cast<int>(image.cols * 0.8), static_cast<int>(image.rows * 0.8));
    double minVal = 0.0;
    double maxVal = 0.0;
    cv::minMaxLoc(image(centre), &minVal, &maxVal);
    quality = static_cast<int>((maxVal - minVal) * 100 * 6.103515625e-05);

    cv::Scalar mean;
    cv::Scalar stddev;
    cv::meanStdDev(image, mean, stddev);
    if (quality < 2 || stddev[0] < 100)
        return rejected();

    cv::minMaxIdx(image, &minVal, &maxVal);
    const double range = maxVal - minVal;
    const double scale = range > 2.220446049250313e-16 ? 65536.0 / range : 0.0;
    // A 16-bit input is converted in its own (the caller's) buffer.
    image.convertTo(image, CV_16U, scale, -minVal * scale);
    return image;
}
