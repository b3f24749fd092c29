#pragma once
// The Kovo enhancement preset: one-channel 8- or 16-bit X-ray image in, 8-bit image out with
// sharpened edges, local contrast, a convex tone curve, darkened low-signal areas, an automatic
// gamma for bright images and an automatic window.
#include <opencv2/core.hpp>
#include <vector>

// Returns a new CV_8UC1 image; any other input type than CV_8UC1 or CV_16UC1 comes back
// unchanged (logged). The input is not modified.
cv::Mat KovoCpro(cv::Mat image);

// The automatic window on the 0..255 scale: low in 1..127, high in 129..255.
void makeHist(cv::Mat image, int &low, int &high);

namespace kovo {

// The arc tone curve table for values 0..n (n = 255 or 65535), already truncated.
const std::vector<int> &arcTable(int n);
// The arc tone curve applied to every pixel of an 8- or 16-bit one-channel image, in place.
void applyArcCurve(cv::Mat &img);
// A 16-bit image to 8 bits (x 1/255); min-max normalised first unless it is 1500 x 1200.
cv::Mat toEightBit(const cv::Mat &img16);
// Weight of a source pixel at the fraction t of full scale: 2 (1 / (e^(-5t) + 1) - 0.5).
float signalWeight(float t);
// Multiplies every pixel of the 8-bit target by the weight of the source pixel at the same place.
void darkenLowSignal(const cv::Mat &source, cv::Mat &target);
// The automatic gamma for a mean grey value; false when the mean calls for none.
bool autoGamma(double mean, float &gamma);

}  // namespace kovo
