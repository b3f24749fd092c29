#pragma once
// Test pictures that are large on the screen but small on disk.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <zlib.h>

// A valid grey PNG of any size written row by row, so that neither this test nor the file needs
// the picture's pixels in memory (all zero, it compresses to about a thousandth).
inline bool writeLargePng(const QString &path, quint32 width, quint32 height)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    auto be32 = [](quint32 v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(b, 4);
    };
    auto chunk = [&](const char *type, const QByteArray &data) {
        const QByteArray typed = QByteArray(type, 4) + data;
        out.write(be32(quint32(data.size())) + typed +
                  be32(quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size())))));
    };
    out.write("\x89PNG\r\n\x1a\n", 8);
    chunk("IHDR", be32(width) + be32(height) + QByteArray("\x08\x00\x00\x00\x00", 5));
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK)
        return false;
    const QByteArray row(int(width) + 1, '\0');  // filter byte 0 and the row's pixels
    QByteArray buffer(1 << 16, '\0');
    QByteArray compressed;
    for (quint32 y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(row.constData()));
        z.avail_in = last ? 0 : uInt(row.size());
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer.data());
            z.avail_out = uInt(buffer.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(buffer.constData(), buffer.size() - int(z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", compressed);
    chunk("IEND", QByteArray());
    return true;
}

