// Plain OpenCV counterparts of the image library's presets and histogram picture, shared by
// the benchmark programs that time the library and the processing chain against them.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <vector>

namespace plaincv {

inline int depthMax(const cv::Mat& m) { return m.depth() == CV_16U ? 65535 : 255; }

// A tone function through a table: cv::LUT for 8 bits, a 65536-entry table for 16.
template <typename Fn>
inline cv::Mat plainTable(const cv::Mat& img, Fn f)
{
    cv::Mat out;
    if (img.depth() == CV_8U) {
        cv::Mat lut(1, 256, CV_8U);
        for (int i = 0; i < 256; ++i)
            lut.at<uchar>(i) = cv::saturate_cast<uchar>(f(i));
        cv::LUT(img, lut, out);
        return out;
    }
    std::vector<std::uint16_t> lut(65536);
    for (int i = 0; i < 65536; ++i)
        lut[i] = cv::saturate_cast<std::uint16_t>(f(i));
    out.create(img.size(), img.type());
    for (int r = 0; r < img.rows; ++r) {
        const std::uint16_t* in = img.ptr<std::uint16_t>(r);
        std::uint16_t* o = out.ptr<std::uint16_t>(r);
        for (int k = 0; k < img.cols; ++k)
            o[k] = lut[in[k]];
    }
    return out;
}

// Single-precision powers (not the same values in every entry).
cv::Mat plainGamma(const cv::Mat& img, double exponent);
cv::Mat plainEdge(const cv::Mat& img, double amount);
// Window by histogram percentiles with calcHist + convertTo, truncated to whole levels.
cv::Mat plainAutoWindow(const cv::Mat& img);
// Row-wise db4 two-level denoising with OpenCV matrix routines over the whole image, in place.
void plainWaveletRows(cv::Mat& img);
// The arc tone curve through a table, truncated to whole levels.
cv::Mat plainToneTable(const cv::Mat& img);
// Preset 0 = Fine, 1 = Caries, 2 = HD, each with the wavelet denoising.
cv::Mat plainPreset(const cv::Mat& img, int preset);
// The histogram picture (256 x 256, BGR) with the columns outside b..e shaded: calcHist,
// box filters for the smoothing, cv::line per bin. The same pixels as the library's picture.
cv::Mat plainHistogramPicture(const cv::Mat& img, int b, int e);

} // namespace plaincv
