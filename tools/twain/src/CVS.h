#pragma once
// Display conversion of the program's images (over the suite's one matrix conversion).
#include <QImage>
#include <opencv2/core.hpp>

namespace CVS {
// 8-bit grey, 16-bit grey, 8-bit BGR and 8-bit four-channel matrices; any other type gives a
// warning and a null image.
QImage cvMatToQImage(const cv::Mat &matrix);
}  // namespace CVS
