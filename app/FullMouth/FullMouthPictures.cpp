/*
 * Converts between OpenCV matrices and QImage for the 8-bit and 16-bit pixel layouts listed in the
 * two switches. Input of another type gives a null image or an empty matrix, so callers test the
 * result instead of catching an error.
 */
#include "FullMouth/FullMouthPictures.h"

#include <opencv2/imgproc.hpp>

#include "Tools/MyLogger.h"

namespace fullmouth {

QImage matToImage(const cv::Mat &mat)
{
    if (mat.empty()) {
        MyLogger::log_qWarning("FullMouth", "cvMatToQImage() - empty image", 0);
        return QImage();
    }
    const auto width = mat.cols;
    const auto height = mat.rows;
    // Rows may be padded, so the real row step goes along with the width.
    const auto stride = static_cast<int>(mat.step);
    switch (mat.type()) {
    case CV_8UC1:
        // A QImage built on foreign memory only borrows it; copy() keeps the pixels valid after
        // the matrix is released.
        return QImage(mat.data, width, height, stride, QImage::Format_Grayscale8).copy();
    case CV_16UC1:
        return QImage(mat.data, width, height, stride, QImage::Format_Grayscale16).copy();
    case CV_8UC3:
        return QImage(mat.data, width, height, stride, QImage::Format_RGB888).rgbSwapped();
    case CV_8UC4:
        return QImage(mat.data, width, height, stride, QImage::Format_ARGB32).copy();
    default:
        MyLogger::log_qWarning("FullMouth", "cvMatToQImage() - cv::Mat image type not handled in switch:", mat.type());
        return QImage();
    }
}

cv::Mat imageToMat(const QImage &image)
{
    if (image.isNull())
        return cv::Mat();
    // Qt pads scan lines to 4 bytes: a grey image 5 pixels wide has 8 bytes per line, hence the
    // explicit step. The const_cast is harmless because clone() only reads.
    auto wrap = [&image](int type) {
        return cv::Mat(image.height(), image.width(), type, const_cast<uchar *>(image.constBits()),
                       static_cast<size_t>(image.bytesPerLine()))
            .clone();
    };
    switch (image.format()) {
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
        return wrap(CV_8UC1);
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        // On little-endian machines these 32-bit formats lie in memory as B, G, R, A, so no
        // channel swap is needed.
        return wrap(CV_8UC4);
    case QImage::Format_RGB888: {
        cv::Mat bgr;
        cv::cvtColor(wrap(CV_8UC3), bgr, cv::COLOR_RGB2BGR);
        return bgr;
    }
    case QImage::Format_Grayscale16:
        return wrap(CV_16UC1);
    default:
        return cv::Mat();
    }
}

}  // namespace fullmouth
