#include "CVS.h"

#include <QDebug>

#include "processing/matqimage.h"

QImage CVS::cvMatToQImage(const cv::Mat &matrix)
{
    switch (matrix.type()) {
    case CV_8UC1:
    case CV_16UC1:
    case CV_8UC3:
    case CV_8UC4:
        return MatQImage::Mat2QImage(matrix);
    default:
        qWarning() << "CVS::cvMatToQImage() - cv::Mat image type not handled in switch:" << matrix.type();
        return QImage();
    }
}
