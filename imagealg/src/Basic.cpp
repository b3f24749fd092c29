#include "brixImage.h"
#include "Internal.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

using brix::mapTable16;

namespace {

// Maps an 8- or 16-bit single-channel image through a table built per value.
template <typename Fn>
cv::Mat mapByValue(const cv::Mat& image, Fn valueOf)
{
    cv::Mat out;
    if (image.type() == CV_8UC1) {
        cv::Mat lut(1, 256, CV_8UC1);
        for (int v = 0; v < 256; ++v)
            lut.at<uchar>(v) = cv::saturate_cast<uchar>(valueOf(v));
        cv::LUT(image, lut, out);
    } else {
        std::vector<std::uint16_t> lut(65536);
        for (int v = 0; v < 65536; ++v)
            lut[v] = cv::saturate_cast<std::uint16_t>(valueOf(v));
        mapTable16(image, out, lut);
    }
    return out;
}

bool isGrey8or16(const cv::Mat& image)
{
    return image.type() == CV_8UC1 || image.type() == CV_16UC1;
}

} // namespace

cv::Mat brix_flip(cv::Mat image, int flipCode)
{
    if (image.empty())
        return image;
    cv::Mat out;
    cv::flip(image, out, flipCode);
    return out;
}

cv::Mat brix_rotate(cv::Mat image, int angle)
{
    if (image.empty())
        return image;
    cv::Mat out;
    switch (angle) {
    case 0:
        return image.clone();
    case 90: // transpose, then mirror top to bottom
        cv::rotate(image, out, cv::ROTATE_90_COUNTERCLOCKWISE);
        return out;
    case 180:
        cv::flip(image, out, -1);
        return out;
    case 270: // transpose, then mirror left to right
        cv::rotate(image, out, cv::ROTATE_90_CLOCKWISE);
        return out;
    default:
        return cv::Mat();
    }
}

cv::Mat brix_Reserse(cv::Mat image)
{
    if (image.empty())
        return image;
    if (!isGrey8or16(image))
        return image.clone();
    cv::Mat out;
    cv::bitwise_not(image, out);
    return out;
}

cv::Mat brix_contrast(cv::Mat image, int value)
{
    if (image.empty())
        return image;
    if (!isGrey8or16(image))
        return cv::Mat::zeros(image.size(), image.type());

    const bool wide = image.type() == CV_16UC1;
    const int M = wide ? 65535 : 255;
    const int P = wide ? 32768 : 128;
    const double S = wide ? 655.36 : 2.56;
    const double invP = wide ? 3.0517578125e-05 : 0.0078125;

    int t;
    if (value <= 0)
        t = -P;
    else if (value >= 100)
        t = P;
    else
        t = static_cast<int>(value * S - P);

    if (t < 0) {
        const double k = 1.0 - (t + P) * invP;
        return mapByValue(image, [=](int v) {
            if (v > P)
                return static_cast<int>(v - (v - P) * k);
            return static_cast<int>(v + (P - v) * k);
        });
    }
    const float gain = static_cast<float>(M) / (static_cast<float>(M) - static_cast<float>(2 * t));
    return mapByValue(image, [=](int v) {
        if (v <= t)
            return 0;
        if (v >= M - t)
            return M;
        return static_cast<int>(gain * static_cast<float>(v - t));
    });
}

cv::Mat brix_luminance(cv::Mat image, int value)
{
    if (image.empty())
        return image;
    int offset = 0;
    if (image.type() == CV_8UC1) {
        if (value <= 0)
            offset = -120;
        else if (value >= 100)
            offset = 120;
        else
            offset = static_cast<int>(value * 2.4 - 120);
    } else if (image.type() == CV_16UC1) {
        if (value <= 0)
            offset = -30720;
        else if (value >= 100)
            offset = 30720;
        else
            offset = static_cast<int>(value * 616.8 - 30720);
    }
    cv::Mat out;
    if (image.channels() == 1) {
        // Same saturated sum as adding a constant matrix, without building it.
        if (offset >= 0)
            cv::add(image, cv::Scalar(offset), out);
        else
            cv::subtract(image, cv::Scalar(-offset), out);
        return out;
    }
    cv::add(image, cv::Mat::zeros(image.size(), image.type()), out);
    return out;
}

cv::Mat brix_Gamma(cv::Mat image, float gamma)
{
    if (image.empty())
        return image;
    if (!isGrey8or16(image))
        return cv::Mat();

    float x;
    if (gamma <= 0.0f) {
        x = 0.250001f;
    } else if (gamma <= 1.0f) {
        const float cube = gamma * gamma * gamma;
        x = static_cast<float>(0.75 * cube + 0.250001);
    } else {
        x = std::min(gamma, 5.0f);
    }
    const float e = static_cast<float>(0.1 - std::log((x - 0.25) / 6.0) / 2.5257);

    cv::Mat out;
    if (image.type() == CV_8UC1) {
        cv::Mat lut(1, 256, CV_8UC1);
        for (int i = 0; i < 256; ++i) {
            const float u = static_cast<float>(i / 255.0);
            const float f = static_cast<float>(std::pow(static_cast<double>(u), static_cast<double>(e)));
            lut.at<uchar>(i) = cv::saturate_cast<uchar>(f * 255.0f);
        }
        cv::LUT(image, lut, out);
        return out;
    }
    std::vector<std::uint16_t> lut(65536);
    cv::parallel_for_(cv::Range(0, 65536), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const float u = static_cast<float>(i * (1.0 / 65536.0));
            const float f = static_cast<float>(std::pow(static_cast<double>(u), static_cast<double>(e)));
            lut[i] = cv::saturate_cast<std::uint16_t>(f * 65536.0f);
        }
    }, 8);
    mapTable16(image, out, lut);
    return out;
}

namespace {

template <typename T>
void embossInterior(const cv::Mat& in, cv::Mat& e, int level)
{
    const long long gain = level;
    for (int r = 1; r < in.rows - 1; ++r) {
        const T* row = in.ptr<T>(r);
        const T* below = in.ptr<T>(r + 1);
        T* out = e.ptr<T>(r);
        for (int k = 1; k < in.cols - 1; ++k) {
            const long long v = (static_cast<long long>(below[k + 1]) - row[k - 1]) * gain;
            const long long lo = 0;
            const long long hi = std::numeric_limits<T>::max();
            out[k] = static_cast<T>(std::min(std::max(v, lo), hi));
        }
    }
}

} // namespace

cv::Mat brix_Emboss(cv::Mat image, int level)
{
    if (image.empty())
        return image;
    cv::Mat e = image.clone();
    if (image.type() == CV_8UC1)
        embossInterior<std::uint8_t>(image, e, level);
    else if (image.type() == CV_16UC1)
        embossInterior<std::uint16_t>(image, e, level);
    else
        return e;
    cv::Mat out;
    cv::addWeighted(image, 0.9, e, 0.4, 0.0, out);
    return out;
}

cv::Mat brix_EnhanceEdge(cv::Mat image, int level)
{
    if (image.empty())
        return image;
    double amount = 0.0;
    if (level >= 1 && level <= 5)
        amount = level + 0.5;
    if (amount == 0.0)
        return image.clone();
    const double sigma = image.cols / 220.0;
    cv::Mat blurred;
    cv::GaussianBlur(image, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
    cv::Mat out;
    cv::addWeighted(image, 1.0 + amount, blurred, -amount, 0.0, out);
    return out;
}

cv::Mat brix_ApplyColormap(cv::Mat image)
{
    if (image.empty())
        return image;
    cv::Mat copy = image.clone();
    if (copy.depth() == CV_16U)
        copy.convertTo(copy, CV_8U, 1.0 / 255.0);
    cv::Mat out;
    cv::applyColorMap(copy, out, cv::COLORMAP_JET);
    return out;
}
