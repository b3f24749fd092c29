#include "KovoFrames.h"

#include "Tools/MyLogger.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QSize>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace KovoFrames {

void appendInt(QByteArray &out, qint32 value)
{
    char bytes[4];
    qToLittleEndian<qint32>(value, bytes);
    out.append(bytes, 4);
}

qint32 readInt(const char *bytes) { return qFromLittleEndian<qint32>(bytes); }

QByteArray shortCommand(int type, int value)
{
    QByteArray out;
    appendInt(out, type);
    appendInt(out, 4);
    appendInt(out, value);
    return out;
}

QByteArray versionInquiry()
{
    QByteArray out;
    appendInt(out, 13);
    appendInt(out, 0);
    return out;
}

QByteArray listFrame(int type, const QVector<QVector<int>> &integers, const QVector<QByteArray> &strings)
{
    QByteArray entries;
    const int count = qMin(integers.size(), strings.size());
    for (int i = 0; i < count; ++i) {
        appendInt(entries, 14);
        appendInt(entries, 4 * integers[i].size() + strings[i].size());
        for (int v : integers[i])
            appendInt(entries, v);
        entries.append(strings[i]);
    }
    QByteArray out;
    appendInt(out, type);
    appendInt(out, entries.size());
    return out + entries;
}

QByteArray packageFrame(int type, const QString &fileName, const QByteArray &file)
{
    const QByteArray name = fileName.toUtf8();
    QByteArray out;
    out.reserve(24 + name.size() + file.size());
    appendInt(out, type);
    appendInt(out, 8 + name.size() + 8 + file.size());
    appendInt(out, 10);
    appendInt(out, name.size());
    out.append(name);
    appendInt(out, 11);
    appendInt(out, file.size());
    out.append(file);
    return out;
}

qint64 maxPayload(int type)
{
    switch (type) {
    case DEVICE_READY:
    case DEVICE_OPENED:
    case DEVICE_COLLECTING:
    case DEVICE_SearchVersion:
    case DEVICE_DownLoadUpgradePackage:
    case DEVICE_ResendUpgradePackage:
    case DEVICE_UpgradeProgress:
    case DEVICE_UpgradeFinished:
    case DEVICE_VersionAnswer:
        return kMaxNoticePayload;
    case DEVICE_RECV_DATA_SUCCESSED:
    case DEVICE_RECV_HEADED_DATA_SUCCESSED:
        return kMaxImagePayload;
    case DEVICE_RECV_STORED_DATA_SUCCESSED:
        return kMaxStoredImages * (kHeaderSize + kMaxImagePayload);
    default:
        return -1;
    }
}

bool sensorGeometry(int width, int height)
{
    // Within the device's largest sensor, either way up.
    return width > 0 && height > 0 &&
           ((width <= kSensorWidth && height <= kSensorHeight) || (width <= kSensorHeight && height <= kSensorWidth));
}

QString imageRefusal(const QByteArray &encoded)
{
    QByteArray bytes = encoded;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    if (!size.isValid())
        return QString();
    return sizeRefusal(size.width(), size.height(), encoded.size());
}

QString sizeRefusal(int width, int height, qint64 bytes)
{
    if (!sensorGeometry(width, height))
        return QCoreApplication::translate("KovoFrames", "its size %1 x %2 is larger than the device's largest sensor")
            .arg(width)
            .arg(height);
    if (qint64(width) * height > kMaxPixelsPerByte * qMax<qint64>(1, bytes))
        return QCoreApplication::translate("KovoFrames", "its %1 x %2 pixels cannot come in %3 bytes")
            .arg(width)
            .arg(height)
            .arg(bytes);
    return QString();
}

namespace {
// A copy of the bytes, or without one a view into holder.
QByteArray bytesOf(const char *bytes, int length, const QByteArray &holder)
{
    return holder.isNull() ? QByteArray(bytes, length) : QByteArray::fromRawData(bytes, length);
}
}  // namespace

KovoImageData headedImage(const char *record, int length, bool withTime, const QByteArray &holder)
{
    KovoImageData image;
    float factor;
    const quint32 raw = qFromLittleEndian<quint32>(record);
    std::memcpy(&factor, &raw, 4);
    if (std::isfinite(factor) && factor > 0)
        image.measurementFactor = factor;
    else  // no length per pixel: the default one stays
        MyLogger::log_qWarning(QStringLiteral("kovoframes.cpp"), QStringLiteral("measurement factor refused: "),
                               double(factor));
    if (withTime) {
        auto two = [&](int offset) { return QStringLiteral("%1").arg(readInt(record + offset), 2, 10, QLatin1Char('0')); };
        image.imageTime = QStringLiteral("%1-%2-%3 %4:%5:%6")
                              .arg(readInt(record + 4))
                              .arg(two(8), two(12), two(16), two(20), two(24));
    }
    image.data = bytesOf(record + kImageHeadSize, length - kImageHeadSize, holder);
    if (!holder.isNull())
        image.message = holder;
    return image;
}

QVector<KovoImageData> imagesOf(int type, const QByteArray &payload, const QByteArray &holder, bool *whole)
{
    QVector<KovoImageData> images;
    bool complete = true;
    if (type == DEVICE_RECV_DATA_SUCCESSED) {
        complete = !payload.isEmpty();
        if (complete) {
            KovoImageData image;
            image.data = bytesOf(payload.constData(), payload.size(), holder);
            if (!holder.isNull())
                image.message = holder;
            images.append(image);
        }
    } else if (type == DEVICE_RECV_HEADED_DATA_SUCCESSED) {
        complete = payload.size() > kImageHeadSize;
        if (complete)
            images.append(headedImage(payload.constData(), payload.size(), false, holder));
    } else if (type == DEVICE_RECV_STORED_DATA_SUCCESSED) {
        // Records follow each other to the end of the payload. One without image bytes is
        // passed over; one of another type or longer than what is left ends the reading.
        qint64 at = 0;
        while (at < payload.size()) {
            const char *record = payload.constData() + at;
            if (payload.size() - at < kHeaderSize) {
                complete = false;
                break;
            }
            const qint32 recordType = readInt(record);
            const qint32 recordLength = readInt(record + 4);
            if (recordType != DEVICE_STORED_RECORD || recordLength < 0
                || payload.size() - at - kHeaderSize < recordLength) {
                complete = false;
                break;
            }
            if (recordLength > kImageHeadSize)
                images.append(headedImage(record + kHeaderSize, recordLength, true, holder));
            else
                complete = false;
            at += qint64(recordLength) + kHeaderSize;
        }
        if (!complete)
            MyLogger::log_qWarning(QStringLiteral("kovoframes.cpp"), QStringLiteral("stored images incomplete, read = "),
                                   images.size());
    }
    if (whole)
        *whole = complete;
    return images;
}

}  // namespace KovoFrames
