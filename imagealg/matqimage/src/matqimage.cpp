/*
 * Converts pictures between OpenCV matrices and Qt images by picking the pixel layout that matches
 * the source and copying row by row. Both directions go through a copyRows helper, so their
 * results share no pixels with the source. A view skips the copy when the matrix meets Qt's
 * alignment rule and otherwise falls back to the copying conversion.
 */
#include "processing/matqimage.h"

#include <QDebug>
#include <cstring>
#include <opencv2/imgproc.hpp>

namespace {

// Copies the rows of a matrix into a new image of the given format.
QImage copyRows(const cv::Mat &m, QImage::Format format)
{
    // QImage pads rows to a multiple of 4 bytes and a matrix may use another stride, so one block
    // copy would shear the picture. A 5-pixel grey row copies 5 bytes into an 8-byte row.
    QImage image(m.cols, m.rows, format);
    const size_t rowBytes = static_cast<size_t>(m.cols) * m.elemSize();
    for (int r = 0; r < m.rows; ++r)
        std::memcpy(image.scanLine(r), m.ptr(r), rowBytes);
    return image;
}

// Copies the rows of an image into a new matrix of the given type.
cv::Mat copyRows(const QImage &image, int type)
{
    cv::Mat m(image.height(), image.width(), type);
    const size_t rowBytes = static_cast<size_t>(m.cols) * m.elemSize();
    for (int r = 0; r < m.rows; ++r)
        std::memcpy(m.ptr(r), image.constScanLine(r), rowBytes);
    return m;
}

}  // namespace

QImage MatQImage::Mat2QImage(const cv::Mat &matrix)
{
    switch (matrix.type()) {
    case CV_8UC1:
        return copyRows(matrix, QImage::Format_Grayscale8);
    case CV_16UC1:
        return copyRows(matrix, QImage::Format_Grayscale16);
    case CV_8UC4:
        return copyRows(matrix, QImage::Format_ARGB32);
    case CV_8UC3: {
        // A separate matrix takes the red-first order Qt expects, so the caller's pixels stay as
        // they are.
        cv::Mat rgb;
        cv::cvtColor(matrix, rgb, cv::COLOR_BGR2RGB);
        return copyRows(rgb, QImage::Format_RGB888);
    }
    default:
        qWarning() << "CVS::cvMatToQImage() - cv::Mat image type not handled in switch:" << matrix.type();
        return QImage();
    }
}

QImage MatQImage::view(const cv::Mat &matrix)
{
    QImage::Format format = QImage::Format_Invalid;
    switch (matrix.type()) {
    case CV_8UC1:
        format = QImage::Format_Grayscale8;
        break;
    case CV_16UC1:
        format = QImage::Format_Grayscale16;
        break;
    case CV_8UC4:
        format = QImage::Format_ARGB32;
        break;
    default:
        return Mat2QImage(matrix);
    }
    const auto *pixels = static_cast<const uchar *>(matrix.data);
    // Over foreign memory QImage needs a 4-byte aligned start and stride: a continuous 5-column
    // grey matrix has stride 5 and is copied, an 8-column one can be viewed.
    if (matrix.empty() || matrix.step[0] % 4 != 0 || reinterpret_cast<quintptr>(pixels) % 4 != 0)
        return Mat2QImage(matrix);
    // Read-only: a write to the picture copies it first.
    return QImage(pixels, matrix.cols, matrix.rows, int(matrix.step[0]), format);
}

cv::Mat MatQImage::QImage2Mat(QImage image)
{
    switch (image.format()) {
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
        // For Indexed8 the raw indices are copied; the colour table is not applied.
        return copyRows(image, CV_8UC1);
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return copyRows(image, CV_8UC4);
    case QImage::Format_RGB888: {
        cv::Mat bgr;
        cv::cvtColor(copyRows(image, CV_8UC3), bgr, cv::COLOR_RGB2BGR);
        return bgr;
    }
    case QImage::Format_Grayscale16:
        return copyRows(image, CV_16UC1);
    default:
        return cv::Mat();
    }
}
