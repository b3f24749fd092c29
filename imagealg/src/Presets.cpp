/*
 * Builds three ready-made looks that turn a grey picture into an 8-bit one by chaining windowing,
 * edge enhancement, local equalisation, row denoising and a median filter. Two of them add a tone
 * curve; the third weights its result by the input's brightness and ends with a gamma step. The
 * steps from equalisation on write in place, so a preset must own its buffer before it gets there.
 * The tone and denoise steps work on 8- and 16-bit single-channel pictures and leave other types
 * alone.
 */
#include "brixImage.h"
#include "Internal.h"
#include "Wavelet.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace brix {

namespace {

template <typename T>
void applyToneTable(cv::Mat& image, const std::vector<float>& table)
{
    const int rows = image.rows - 1;
    const int cols = image.cols - 1;
    for (int r = 0; r < rows; ++r) {
        T* p = image.ptr<T>(r);
        for (int k = 0; k < cols; ++k)
            p[k] = cv::saturate_cast<T>(static_cast<int>(table[p[k]]));
    }
}

template <typename T>
void denoiseRows(cv::Mat& image)
{
    const int cols = image.cols;
    wavelet::Denoiser denoiser(cols);
    if (!denoiser.usable())
        return; // too narrow for two decomposition levels
    constexpr double top = std::numeric_limits<T>::max();
    // One buffer for all rows: its last sample keeps what the previous row left.
    std::vector<double> buffer(static_cast<size_t>(cols), 0.0);
    // Row order matters: giving each thread a buffer of its own would change the carried sample
    // and with it pixels near the right edge.
    for (int r = 0; r < image.rows - 1; ++r) {
        T* p = image.ptr<T>(r);
        for (int k = 0; k < cols - 1; ++k)
            buffer[k] = p[k];
        denoiser.run(buffer.data());
        for (int k = 0; k < cols - 1; ++k) {
            // Cut to a whole number, then clamp, since denoising can overshoot the type: 255.7
            // becomes 255 and -3.2 becomes 0.
            const double v = std::trunc(buffer[k]);
            p[k] = static_cast<T>(v > top ? top : (v < 0.0 ? 0.0 : v));
        }
    }
}

cv::Mat to8Bit(const cv::Mat& image)
{
    // Other types come back as the same matrix, still sharing the caller's pixels.
    if (image.type() != CV_16UC1)
        return image;
    cv::Mat out;
    // 65535 / 255 is 257, so the top saturates: inputs from 64898 up all give 255.
    image.convertTo(out, CV_8U, 1.0 / 255.0);
    return out;
}

void clahe(cv::Mat& image, double clipLimit, int tiles)
{
    cv::Ptr<cv::CLAHE> equaliser = cv::createCLAHE(40.0, cv::Size(8, 8));
    equaliser->setClipLimit(clipLimit);
    equaliser->setTilesGridSize(cv::Size(tiles, tiles));
    equaliser->apply(image, image);
}

int medianAperture(const cv::Mat& image)
{
    // Always odd, as medianBlur demands: 499 columns give 1, 520 give 3 and 1500 give 7; above 5
    // OpenCV takes 8-bit input only.
    return 2 * (image.cols / 500) + 1;
}

} // namespace

cv::Mat toneCurve(cv::Mat image)
{
    int n;
    if (image.type() == CV_8UC1)
        n = 255;
    else if (image.type() == CV_16UC1)
        n = 65535;
    else
        return image;
    const double c = 0.20000000298023224;
    std::vector<float> table(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        // e runs from 0.6 to 0.8, so 1 - sqrt(1 - e * e) runs from 0.2 to 0.4; taking off c and
        // dividing by it stretches that to 0..n. In 8 bits 128 gives 109, which darkens the
        // mid-tones.
        const double e = t * 0.19999992847442627 + 1.600000023841858 - 1.0;
        table[i] = static_cast<float>((1.0 - std::sqrt(1.0 - e * e) - c) * n / c);
    }
    if (n == 255)
        applyToneTable<std::uint8_t>(image, table);
    else
        applyToneTable<std::uint16_t>(image, table);
    return image;
}

void waveletRowDenoise(cv::Mat image)
{
    if (image.type() == CV_8UC1)
        denoiseRows<std::uint8_t>(image);
    else if (image.type() == CV_16UC1)
        denoiseRows<std::uint16_t>(image);
}

cv::Mat sCurveWeight(cv::Mat reference, cv::Mat target)
{
    int levels;
    double full;
    if (reference.type() == CV_16UC1) {
        levels = 65536;
        full = 65535.0;
    } else if (reference.type() == CV_8UC1) {
        levels = 256;
        full = 255.0;
    } else {
        return target;
    }
    CV_Assert(reference.size() == target.size() && target.type() == CV_8UC1);
    std::vector<float> weight(static_cast<size_t>(levels));
    for (int v = 0; v < levels; ++v) {
        const float x = static_cast<float>(v / full);
        const float m = -5.0f * x;
        const double p = std::pow(2.718281828, static_cast<double>(m));
        // Equals tanh(2.5 * x): 0 for black, about 0.85 at half scale and 0.987 at full scale, so
        // no pixel gets brighter. A target of 100 under an 8-bit reference of 128 becomes 84.
        weight[v] = static_cast<float>(2.0 * (1.0 / (1.0 + p) - 0.5));
    }
    for (int r = 0; r < target.rows; ++r) {
        std::uint8_t* t = target.ptr<std::uint8_t>(r);
        if (levels == 256) {
            const std::uint8_t* ref = reference.ptr<std::uint8_t>(r);
            for (int k = 0; k < target.cols; ++k)
                t[k] = static_cast<std::uint8_t>(static_cast<int>(weight[ref[k]] * static_cast<float>(t[k])));
        } else {
            const std::uint16_t* ref = reference.ptr<std::uint16_t>(r);
            for (int k = 0; k < target.cols; ++k)
                t[k] = static_cast<std::uint8_t>(static_cast<int>(weight[ref[k]] * static_cast<float>(t[k])));
        }
    }
    return target;
}

} // namespace brix

cv::Mat brix_Fine(cv::Mat image)
{
    if (image.empty())
        return image;
    // Every step below returns a buffer of its own before anything is written in place.
    cv::Mat copy = brix::to8Bit(image);
    int lo = 0;
    int hi = 0;
    // The window is found on 8-bit values here, while brix_Caries finds it at the input's own
    // depth.
    copy = brix::autoWindow(copy, lo, hi, -1.0f);
    copy = brix_EnhanceEdge(copy, 1);
    brix::clahe(copy, 1.0, 2);
    brix::toneCurve(copy);
    brix::waveletRowDenoise(copy);
    cv::medianBlur(copy, copy, brix::medianAperture(copy));
    return copy;
}

cv::Mat brix_Caries(cv::Mat image)
{
    if (image.empty())
        return image;
    int lo = 0;
    int hi = 0;
    cv::Mat copy = brix::autoWindow(image, lo, hi, -1.0f); // a buffer of its own
    copy = brix::to8Bit(copy);
    copy = brix_EnhanceEdge(copy, 2);
    brix::clahe(copy, 2.0, 3);
    brix::toneCurve(copy);
    brix::waveletRowDenoise(copy);
    cv::medianBlur(copy, copy, brix::medianAperture(copy));
    return copy;
}

cv::Mat brix_HD(cv::Mat image)
{
    if (image.empty())
        return image;
    // The blur works on a copy of its own: on a region view of a larger picture
    // it would otherwise read the pixels around the region.
    cv::Mat copy = brix_EnhanceEdge(image.clone(), 5);
    if (copy.type() == CV_16UC1) {
        int lo = 0;
        int hi = 0;
        copy = brix::autoWindow(copy, lo, hi, -1.0f);
        copy = brix::to8Bit(copy);
    }
    brix::clahe(copy, 2.0, 3);
    // Weighted by the untouched input at its own depth, not by the enhanced copy; the result lands
    // in copy's buffer.
    brix::sCurveWeight(image, copy);
    brix::waveletRowDenoise(copy);
    cv::medianBlur(copy, copy, 5);
    return brix_Gamma(copy, 0.5f);
}
