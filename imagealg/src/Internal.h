// Internal steps shared by the brixImage functions (not exported).
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace brix {

// Histogram window found by clipping 0.01 % of the pixels (clip <= 0) at both
// ends; lo and hi are read and written. Returns the windowed image.
cv::Mat autoWindow(cv::Mat image, int& lo, int& hi, float clip);

// Circular tone curve; writes into the image's buffer, last row/column untouched.
cv::Mat toneCurve(cv::Mat image);

// Row-wise wavelet denoising in place; last row/column untouched.
void waveletRowDenoise(cv::Mat image);

// Multiplies each target pixel by a weight taken from the reference's brightness.
cv::Mat sCurveWeight(cv::Mat reference, cv::Mat target);

// Fills the two upper corner triangles of a 16-bit sensor image; returns the
// inverted copy when invert is set, otherwise the image itself.
cv::Mat maskSensorCorners(cv::Mat image, std::uint16_t fill, bool invert);

// Histogram picture helpers.
std::vector<float> smoothHistogram(const std::vector<float>& counts);
// Bars of the smoothed counts, scaled so that the tallest bar outside the kHistogramEnd bins
// at either end reaches 0.9 of the picture (taller ones are cut there); only when nothing lies
// between the ends do they set the scale.
constexpr int kHistogramEnd = 3;
double barScale(const std::vector<float>& smoothed);
cv::Mat drawHistogram(const std::vector<float>& counts);

// Maps a single-channel 16-bit image through a 65536-entry table into dst.
void mapTable16(const cv::Mat& src, cv::Mat& dst, const std::vector<std::uint16_t>& table);

// The 16-bit to 8-bit conversion (times 1/255, rounded, saturated) as a table.
std::vector<std::uint8_t> eightBitTable();

// Counts of a single-channel 8-bit image (256 bins), every pixel.
void count8(const cv::Mat& image, int* bins);

// 65536-entry power table: saturated, rounded (float(pow(double(u), e)) * 65536)
// with u = float(i * 2^-16), each pow in double precision.
std::vector<std::uint16_t> gammaTable16(float exponent);

} // namespace brix
