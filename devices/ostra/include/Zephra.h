// The outside Ostra decoder the clip tool compares against: the rows of a raw scan stream,
// unclipped, as a 16-bit image (empty for no data).
#pragma once

#include <opencv2/core.hpp>

#if defined(_WIN32)
#  define ZEPHRA_EXPORT __declspec(dllimport)
#else
#  define ZEPHRA_EXPORT __attribute__((visibility("default")))
#endif

ZEPHRA_EXPORT cv::Mat DecodeOstraData(char *data, int length);
