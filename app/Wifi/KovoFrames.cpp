#include "KovoFrames.h"

#include "Tools/MyLogger.h"

#include <QCoreApplication>
#include <QtEndian>
#include <cctype>
#include <climits>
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

namespace {

QString tr(const char *text) { return QCoreApplication::translate("KovoFrames", text); }

// Bounds-checked reads of the encoded bytes.
struct Bytes {
    const uchar *data;
    qint64 size;
    bool has(qint64 at, qint64 count) const { return at >= 0 && count >= 0 && at <= size - count; }
    bool startsWith(const char *magic, int length, qint64 at = 0) const
    {
        return has(at, length) && std::memcmp(data + at, magic, size_t(length)) == 0;
    }
    quint32 be16(qint64 at) const { return quint32(data[at]) << 8 | data[at + 1]; }
    quint32 be32(qint64 at) const { return be16(at) << 16 | be16(at + 2); }
    quint32 le16(qint64 at) const { return quint32(data[at + 1]) << 8 | data[at]; }
    quint32 le32(qint64 at) const { return le16(at + 2) << 16 | le16(at); }
};

bool sized(PictureHeader &h, qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX)
        return false;
    h.width = int(width);
    h.height = int(height);
    return true;
}

bool readPng(const Bytes &b, PictureHeader &h)
{
    // The first chunk is the 13-byte IHDR: width and height, big-endian.
    return b.has(0, 24) && b.be32(8) == 13 && b.startsWith("IHDR", 4, 12) && sized(h, b.be32(16), b.be32(20));
}

// Whether the bytes from at hold the end-of-image marker: in a scan a 0xFF byte of the data is
// followed by 0 or a restart marker, so 0xFF 0xD9 there is the picture's end. The decoder fills
// a picture cut before it with grey and gives no error.
bool jpegEnds(const Bytes &b, qint64 at)
{
    for (; b.has(at, 2); ++at)
        if (b.data[at] == 0xFF && b.data[at + 1] == 0xD9)
            return true;
    return false;
}

bool readJpeg(const Bytes &b, PictureHeader &h)
{
    // Markers from the start of the image to the first frame header; the scan or the end before
    // one leaves the size unknown.
    qint64 at = 2;
    while (b.has(at, 2)) {
        if (b.data[at] != 0xFF)
            return false;
        const uchar marker = b.data[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA || !b.has(at + 2, 2))
            return false;
        const qint64 length = b.be16(at + 2);
        if (length < 2 || !b.has(at + 2, length))
            return false;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 7 || !sized(h, b.be16(at + 7), b.be16(at + 5)))
                return false;
            if (!jpegEnds(b, at + 2 + length)) {
                h.refusal = tr("its JPEG bytes end before its picture does");
                return false;
            }
            return true;
        }
        at += 2 + length;
    }
    return false;
}

bool readBmp(const Bytes &b, PictureHeader &h)
{
    if (!b.has(14, 4))
        return false;
    const quint32 infoSize = b.le32(14);
    if (infoSize == 12)
        return b.has(18, 4) && sized(h, b.le16(18), b.le16(20));
    if (infoSize < 40 || !b.has(18, 8))
        return false;
    // A negative height is a picture stored top-down.
    const qint64 width = qint32(b.le32(18));
    const qint64 height = qint32(b.le32(22));
    return sized(h, width, height < 0 ? -height : height);
}

// The first count decimal numbers of a PNM header from at, between white space and comments; at
// is left after the last one. A number ends at white space or a comment, not at the end of the bytes.
bool pnmNumbers(const Bytes &b, int count, qint64 &at, qint64 *numbers)
{
    for (int i = 0; i < count; ++i) {
        qint64 &n = numbers[i];
        n = 0;
        for (;;) {
            if (!b.has(at, 1))
                return false;
            if (b.data[at] == '#') {
                while (b.has(at, 1) && b.data[at] != '\n' && b.data[at] != '\r')
                    ++at;
            } else if (std::isspace(b.data[at])) {
                ++at;
            } else {
                break;
            }
        }
        int digits = 0;
        while (b.has(at, 1) && std::isdigit(b.data[at])) {
            if (++digits > 10)
                return false;
            n = n * 10 + (b.data[at++] - '0');
        }
        if (digits == 0 || !b.has(at, 1) || !(std::isspace(b.data[at]) || b.data[at] == '#'))
            return false;
    }
    return true;
}

bool readPnm(const Bytes &b, PictureHeader &h)
{
    // "P1" to "P6", then width and height.
    qint64 at = 2;
    qint64 numbers[2] = {0, 0};
    return pnmNumbers(b, 2, at, numbers) && sized(h, numbers[0], numbers[1]);
}

// The first directory of a TIFF: its width and length, and tiles no larger than the picture
// needs (a square of its longer side rounded up to 16 pixels, or 1024). A size given twice is a
// false header.
bool readTiff(const Bytes &b, PictureHeader &h)
{
    const bool big = b.data[0] == 'M';
    const auto u16 = [&](qint64 at) { return big ? b.be16(at) : b.le16(at); };
    const auto u32 = [&](qint64 at) { return big ? b.be32(at) : b.le32(at); };
    if (!b.has(4, 4))
        return false;
    const qint64 directory = u32(4);
    if (!b.has(directory, 2))
        return false;
    const qint64 entries = u16(directory);
    if (!b.has(directory + 2, 12 * entries))
        return false;
    enum { Width, Length, TileWidth, TileLength, Fields };
    const quint32 tags[Fields] = {256, 257, 322, 323};
    qint64 value[Fields] = {0, 0, 0, 0};
    bool seen[Fields] = {false, false, false, false};
    for (qint64 i = 0; i < entries; ++i) {
        const qint64 entry = directory + 2 + 12 * i;
        const quint32 tag = u16(entry);
        for (int f = 0; f < Fields; ++f) {
            if (tag != tags[f])
                continue;
            if (seen[f]) {
                h.refusal = tr("its TIFF header gives its size twice");
                return false;
            }
            seen[f] = true;
            const quint32 type = u16(entry + 2);
            if (u32(entry + 4) != 1 || (type != 3 && type != 4))
                return false;
            value[f] = type == 3 ? u16(entry + 8) : u32(entry + 8);
        }
    }
    if (!sized(h, value[Width], value[Length]))
        return false;
    if (seen[TileWidth] || seen[TileLength]) {
        const qint64 side = qMax<qint64>(1024, (qMax(h.width, h.height) + 15) / 16 * 16);
        if (value[TileWidth] <= 0 || value[TileLength] <= 0 || value[TileWidth] > side || value[TileLength] > side) {
            h.refusal = tr("its TIFF header gives tiles larger than the picture");
            return false;
        }
    }
    return true;
}

}  // namespace

namespace {
// "P" and the digit, then white space or a comment.
bool pnmMagic(const Bytes &b, char first, char last)
{
    return b.has(0, 3) && b.data[0] == 'P' && b.data[1] >= first && b.data[1] <= last &&
           (std::isspace(b.data[2]) || b.data[2] == '#');
}
}  // namespace

QByteArray decodableBytes(const QByteArray &encoded)
{
    // The decoder takes a PNM header only with white space after each number and its magic: the
    // header is written again plainly (comments left out), the raster as it came.
    const Bytes b{reinterpret_cast<const uchar *>(encoded.constData()), encoded.size()};
    if (!pnmMagic(b, '1', '6'))
        return encoded;
    const char kind = char(b.data[1]);
    const int count = (kind == '1' || kind == '4') ? 2 : 3;
    qint64 at = 2;
    qint64 numbers[3] = {0, 0, 0};
    if (!pnmNumbers(b, count, at, numbers))
        return encoded;
    // One white space character ends the header; a comment there ends at its line end.
    if (b.data[at] == '#') {
        while (b.has(at, 1) && b.data[at] != '\n' && b.data[at] != '\r')
            ++at;
        if (!b.has(at, 1))
            return encoded;
    }
    ++at;
    QByteArray plain = QByteArray("P") + kind + '\n';
    for (int i = 0; i < count; ++i)
        plain += QByteArray::number(numbers[i]) + (i + 1 < count ? ' ' : '\n');
    return plain + encoded.mid(int(at));
}

PictureHeader readPictureHeader(const QByteArray &encoded)
{
    PictureHeader h = readPictureSize(encoded);
    if (!h.format.isEmpty() && h.width > 0) {
        const QString device = sizeRefusal(h.width, h.height, encoded.size());
        if (!device.isEmpty())
            h.refusal = device;
    }
    return h;
}

PictureHeader readPictureSize(const QByteArray &encoded)
{
    const Bytes b{reinterpret_cast<const uchar *>(encoded.constData()), encoded.size()};
    PictureHeader h;
    const auto pnm = [&b](char first, char last) { return pnmMagic(b, first, last); };
    bool (*read)(const Bytes &, PictureHeader &) = nullptr;
    if (b.startsWith("\x89PNG\r\n\x1a\n", 8)) {
        h.format = QStringLiteral("PNG");
        read = readPng;
    } else if (b.startsWith("\xFF\xD8\xFF", 3)) {
        h.format = QStringLiteral("JPEG");
        read = readJpeg;
    } else if (b.startsWith("BM", 2)) {
        h.format = QStringLiteral("BMP");
        read = readBmp;
    } else if (pnm('1', '6')) {
        h.format = QStringLiteral("PNM");
        read = readPnm;
    } else if (b.startsWith("II*\0", 4) || b.startsWith("MM\0*", 4)) {
        h.format = QStringLiteral("TIFF");
        read = readTiff;
    } else {
        // Formats the decoder takes whose size is not read here: not decoded unbounded.
        const struct {
            const char *name;
            const char *magic;
            int length;
            qint64 at;
        } unsized[] = {
            {"BigTIFF", "II+\0", 4, 0},     {"BigTIFF", "MM\0+", 4, 0},
            {"WebP", "WEBP", 4, 8},         {"JPEG 2000", "\0\0\0\x0CjP  \r\n\x87\n", 12, 0},
            {"JPEG 2000", "\xFF\x4F\xFF\x51", 4, 0}, {"Sun raster", "\x59\xA6\x6A\x95", 4, 0},
            {"Radiance HDR", "#?RGBE", 6, 0}, {"Radiance HDR", "#?RADIANCE", 10, 0},
            {"OpenEXR", "\x76\x2F\x31\x01", 4, 0},
        };
        for (const auto &u : unsized)
            if (b.startsWith(u.magic, u.length, u.at) && (u.at == 0 || b.startsWith("RIFF", 4)))
                h.format = QString::fromLatin1(u.name);
        if (pnm('7', '7'))
            h.format = QStringLiteral("PAM");
        else if (b.has(0, 3) && b.data[0] == 'P' && (b.data[1] == 'F' || b.data[1] == 'f') && std::isspace(b.data[2]))
            h.format = QStringLiteral("PFM");
        if (!h.format.isEmpty())
            h.refusal = tr("its format %1 is not one whose size is read before it is decoded").arg(h.format);
        return h;
    }
    if (!read(b, h)) {
        if (h.refusal.isEmpty())
            h.refusal = tr("its %1 header gives no size").arg(h.format);
        return h;
    }
    if (qint64(h.width) * h.height > kMaxPixelsPerByte * qMax<qint64>(1, encoded.size()))
        h.refusal = tr("its %1 x %2 pixels cannot come in %3 bytes").arg(h.width).arg(h.height).arg(encoded.size());
    return h;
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
