// brixImage: stateless image functions on OpenCV matrices.
//
// Every function takes the image first (by value) and returns a matrix by value.
// An empty input comes back unchanged (the same matrix). Window bounds are on an
// 8-bit scale (0..255), also for 16-bit images, where a bound b stands for 256*b.
// Only brix_InitKovoImg, brix_InitSensorImg and brix_NormSensorImg write into the
// caller's pixel buffer.
#pragma once

#include <opencv2/core.hpp>

#if defined(_WIN32)
#  define BRIXIMAGE_EXPORT __declspec(dllexport)
#else
#  define BRIXIMAGE_EXPORT __attribute__((visibility("default")))
#endif

// Basic adjustments.
BRIXIMAGE_EXPORT cv::Mat brix_flip(cv::Mat image, int flipCode);
BRIXIMAGE_EXPORT cv::Mat brix_rotate(cv::Mat image, int angle);
BRIXIMAGE_EXPORT cv::Mat brix_Reserse(cv::Mat image);
BRIXIMAGE_EXPORT cv::Mat brix_contrast(cv::Mat image, int value);
BRIXIMAGE_EXPORT cv::Mat brix_luminance(cv::Mat image, int value);
BRIXIMAGE_EXPORT cv::Mat brix_Gamma(cv::Mat image, float gamma);
BRIXIMAGE_EXPORT cv::Mat brix_Emboss(cv::Mat image, int level);
BRIXIMAGE_EXPORT cv::Mat brix_EnhanceEdge(cv::Mat image, int level);
BRIXIMAGE_EXPORT cv::Mat brix_ApplyColormap(cv::Mat image);

// Histogram window and histogram picture (256 x 256, 3-channel BGR).
BRIXIMAGE_EXPORT cv::Mat brix_HistogramProc(cv::Mat image, int nbegin, int nEnd);
BRIXIMAGE_EXPORT cv::Mat brix_Histogram(cv::Mat image, int nbegin, int nEnd);

// Enhancement presets: 8-bit or 16-bit single channel in, 8-bit single channel out.
BRIXIMAGE_EXPORT cv::Mat brix_Fine(cv::Mat image);
BRIXIMAGE_EXPORT cv::Mat brix_Caries(cv::Mat image);
BRIXIMAGE_EXPORT cv::Mat brix_HD(cv::Mat image);

// Device image normalisation.
BRIXIMAGE_EXPORT cv::Mat brix_InitKovoImg(cv::Mat image, int& quality);
BRIXIMAGE_EXPORT cv::Mat brix_InitSensorImg(cv::Mat image, int& level);
BRIXIMAGE_EXPORT cv::Mat brix_NormSensorImg(cv::Mat image);

// Lens tools following the pointer.
BRIXIMAGE_EXPORT cv::Mat brix_magnifyingGlass(cv::Mat image, cv::Point centre, int radius);
BRIXIMAGE_EXPORT cv::Mat brix_Flashlight(cv::Mat image, cv::Point centre, int radius);
