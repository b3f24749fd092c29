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
cv::Mat drawHistogram(const std::vector<float>& counts);

// Maps a single-channel 16-bit image through a 65536-entry table into dst.
void mapTable16(const cv::Mat& src, cv::Mat& dst, const std::vector<std::uint16_t>& table);

} // namespace brix
