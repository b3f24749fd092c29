#pragma once
// Picture conversions of the full-mouth pages: image matrices to QImage and back.
#include <QImage>
#include <opencv2/core.hpp>

namespace fullmouth {

// 8-bit grey, 8-bit BGR, 8-bit BGRA and 16-bit grey matrices; any other type (an empty matrix
// included) gives a null image. The image owns its pixels.
QImage matToImage(const cv::Mat &mat);

// Indexed8 and Grayscale8 to 8-bit grey, RGB32/ARGB32/ARGB32_Premultiplied to 8-bit BGRA,
// RGB888 to 8-bit BGR, Grayscale16 to 16-bit grey; other formats give an empty matrix.
// The matrix owns its pixels.
cv::Mat imageToMat(const QImage &image);

}  // namespace fullmouth
