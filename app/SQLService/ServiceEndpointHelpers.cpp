/*
 * Converts pictures, ids and numbers between the forms used by OpenCV, Qt and JSON, and bounds the
 * reading of paged lists. The two picture functions mirror each other for grey, BGR and 32-bit
 * pictures and signal failure by an empty result. PageWalk keeps state across pages, so one object
 * serves one list: the caller cuts each page with taken() and then passes its ids to next() to
 * learn whether to go on.
 */
#include "SQLService/ServiceEndpointHelpers.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Tools/MyLogger.h"

namespace serviceendpoints {

QImage matToImage(const cv::Mat &mat)
{
    if (mat.empty())
        return QImage();
    switch (mat.type()) {
    case CV_8UC1:
        // This QImage constructor borrows the matrix's memory; copy() gives the result pixels that
        // outlive the matrix.
        return QImage(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_Grayscale8).copy();
    case CV_8UC3:
        return QImage(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_RGB888).rgbSwapped();
    case CV_8UC4:
        return QImage(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_ARGB32).copy();
    case CV_16UC1:
        return QImage(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_Grayscale16).copy();
    default:
        MyLogger::log_qWarning("Service", "matToImage: unsupported matrix type", mat.type());
        return QImage();
    }
}

cv::Mat imageToMat(const QImage &image)
{
    if (image.isNull())
        return cv::Mat();
    // The line length must be passed because QImage pads lines to four bytes: a grey picture 5
    // pixels wide has lines of 8. clone() then frees the matrix from the image's memory.
    auto wrap = [](const QImage &img, int type) {
        return cv::Mat(img.height(), img.width(), type, const_cast<uchar *>(img.constBits()),
                       size_t(img.bytesPerLine()))
            .clone();
    };
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        return wrap(image, CV_8UC1);
    case QImage::Format_Indexed8:
        // The palette decides: grey pictures stay one channel, coloured ones become BGR.
        if (image.allGray())
            return wrap(image.convertToFormat(QImage::Format_Grayscale8), CV_8UC1);
        return imageToMat(image.convertToFormat(QImage::Format_RGB888));
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return wrap(image, CV_8UC4);
    case QImage::Format_RGB888: {
        cv::Mat bgr;
        cv::cvtColor(wrap(image, CV_8UC3), bgr, cv::COLOR_RGB2BGR);
        return bgr;
    }
    case QImage::Format_Grayscale16:
        return wrap(image, CV_16UC1);
    default:
        return wrap(image.convertToFormat(QImage::Format_ARGB32), CV_8UC4);
    }
}

QString serverUrl(const QString &base, const QString &path) { return base + QString(path).replace('\\', '/'); }

// A number no 64-bit id can hold gives no id.
QString idText(const QJsonValue &value)
{
    const double id = value.toDouble();
    // Written as a negation so that NaN is refused too; casting such values to qint64 would be
    // undefined.
    if (!(std::fabs(id) < 9.2e18))
        return QString();
    return QString::number(qint64(id));
}

int intFromText(const QJsonValue &value) { return value.toString().trimmed().toInt(); }

QString numberText(double value) { return QString::number(value, 'g', 6); }

QStringList entryIds(const QJsonArray &list)
{
    QStringList ids;
    for (const QJsonValue &v : list)
        ids << idText(v.toObject().value("id"));
    return ids;
}

QJsonArray PageWalk::taken(const QJsonArray &list) const
{
    if (list.size() <= pageSize_)
        return list;
    QJsonArray first;
    for (int i = 0; i < pageSize_; ++i)
        first.append(list.at(i));
    return first;
}

// With pages of 50 and 120 announced, the walk goes on after 50 and 100 entries and ends at the
// third page, which brings 20. The total of the first page stands; later totals are ignored.
bool PageWalk::next(const QStringList &ids, bool serverSaysMore, qint64 total)
{
    if (pages_++ == 0)
        announced_ = total;
    const int before = seen_.size();
    for (const QString &id : ids)
        seen_.insert(id);
    const bool more = serverSaysMore && ids.size() >= pageSize_ && seen_.size() > before &&
                      (announced_ < 0 || seen_.size() < announced_) && seen_.size() < maxEntries_;
    if (!more && serverSaysMore && ids.size() >= pageSize_)
        MyLogger::log_qWarning("Service", "a list the server says goes on is read no further, entries: ", seen_.size());
    return more;
}

}  // namespace serviceendpoints
