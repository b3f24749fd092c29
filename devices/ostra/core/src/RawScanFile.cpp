/*
 * Reads and writes a scan as magic, version and a length-prefixed byte stream in QDataStream's
 * format. When a check fails, the bytes stay empty, though magic and version may already be filled
 * in.
 */
#include "ostra/RawScanFile.h"

#include <QDataStream>
#include <QFile>

namespace ostra {

RawScanFile parseRawScan(const QByteArray &file)
{
    RawScanFile out;
    QDataStream in(file);
    in >> out.magic >> out.version;
    if (in.status() != QDataStream::Ok || out.magic != kRawScanMagic || out.version != kRawScanVersion)
        return out;
    quint32 length = 0;
    in >> length;
    // 0xFFFFFFFF is the stream's null array.
    if (in.status() != QDataStream::Ok || length == 0xFFFFFFFFu)
        return out;
    // The three header fields take 12 bytes, so a 20-byte file has 8 available: a length of 9 is
    // refused, while 5 ignores the last three.
    const qint64 available = file.size() - 12;
    if (static_cast<qint64>(length) > available)
        return out;
    out.bytes = file.mid(12, static_cast<int>(length));
    return out;
}

RawScanFile readRawScanFile(const QString &path)
{
    QFile f(path);
    // A byte array holds at most 2 GiB; no scan comes near that.
    if (!f.open(QIODevice::ReadOnly) || f.size() > (qint64(1) << 30))
        return {};
    return parseRawScan(f.readAll());
}

QByteArray encodeRawScan(const QByteArray &stream)
{
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out << kRawScanMagic << kRawScanVersion << stream;
    return file;
}

}  // namespace ostra
