/*
 * Checks, shrinks and stores encoded pictures below one root directory, and maps served
 * "/files/..." paths back to local files. The root is fixed at construction and is the one piece
 * of state; write and resolve build on it, while the static picture helpers work on bytes in
 * memory. What write returns is the form that resolve accepts. Failures come back as false or an
 * empty value.
 */
#include "FileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace dataserver {

FileStore::FileStore(const QString &dataDir) : root_(QDir(dataDir).absoluteFilePath("files"))
{
    QDir().mkpath(root_);
}

bool FileStore::decodePicture(const QString &base64, QByteArray *bytes)
{
    const auto result = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.isEmpty())
        return false;
    const std::vector<uchar> buf(result.decoded.begin(), result.decoded.end());
    // Decoding is just the test that the bytes form a picture; the caller gets the original bytes,
    // not a re-encoded copy.
    const cv::Mat img = cv::imdecode(buf, cv::IMREAD_UNCHANGED);
    if (img.empty())
        return false;
    *bytes = result.decoded;
    return true;
}

QString FileStore::write(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString dir = root_ + "/" + folder;
    QDir().mkpath(dir);
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
    // older file of that name intact.
    QSaveFile f(dir + "/" + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return QString();
    return "/files/" + folder + "/" + name;
}

QByteArray FileStore::makeSmall(const QByteArray &picture)
{
    const std::vector<uchar> buf(picture.begin(), picture.end());
    cv::Mat img = cv::imdecode(buf, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
    if (img.empty())
        return QByteArray();
    // 65535 / 257 = 255, so the full 16-bit range maps onto 8 bits.
    if (img.depth() == CV_16U)
        img.convertTo(img, CV_8U, 1.0 / 257.0);
    const int longest = std::max(img.cols, img.rows);
    if (longest > 160) {
        const double f = 160.0 / longest;
        // A 4000x10 picture has f = 0.04 and a height of int(0.4) = 0, which resize would reject;
        // hence the minimum of 1.
        cv::resize(img, img, cv::Size(std::max(1, int(img.cols * f)), std::max(1, int(img.rows * f))), 0, 0,
                   cv::INTER_AREA);
    }
    std::vector<uchar> out;
    if (!cv::imencode(".png", img, out))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(out.data()), int(out.size()));
}

QByteArray FileStore::textPicture(const QString &text)
{
    cv::Mat img(120, 480, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::putText(img, text.toStdString(), cv::Point(12, 68), cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(0, 0, 0), 2);
    std::vector<uchar> out;
    cv::imencode(".png", img, out);
    return QByteArray(reinterpret_cast<const char *>(out.data()), int(out.size()));
}

QString FileStore::resolve(const QString &servedPath) const
{
    QString path = servedPath;
    // Cut before decoding, so an encoded "%3F" stays part of the file name.
    const int query = path.indexOf('?');
    if (query >= 0)
        path.truncate(query);
    // Stored paths may come with either separator.
    path = QUrl::fromPercentEncoding(path.toUtf8()).replace('\\', '/');
    if (!path.startsWith("/files/") || path.contains(QChar(0)))
        return QString();
    const QStringList parts = path.mid(7).split('/');
    for (const QString &part : parts) {
        if (part.isEmpty() || part == "." || part == "..")
            return QString();
    }
    const QFileInfo info(root_ + "/" + parts.join('/'));
    const QString canonical = info.canonicalFilePath();
    const QString canonicalRoot = QFileInfo(root_).canonicalFilePath();
    // The added slash keeps a sibling such as "files2" from matching the root "files".
    if (canonical.isEmpty() || canonicalRoot.isEmpty() || !canonical.startsWith(canonicalRoot + "/"))
        return QString();
    if (!QFileInfo(canonical).isFile())
        return QString();
    return canonical;
}

}  // namespace dataserver
