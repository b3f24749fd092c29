/*
 * Builds zip files in memory with zlib and writes them out in one go. Each entry is packed, its
 * local header and data go to one buffer and its directory record to a second; the two are then
 * joined and closed by the end record. Checksums and packed sizes are the true ones, while the
 * unpacked size may be a false one. Sizes and offsets are 32-bit fields, so an archive must stay
 * below 4 GiB.
 */
#include "ZipCraft.h"

#include <QFile>
#include <zlib.h>

namespace {

constexpr quint64 Block = 1024 * 1024;

// Zip fields are little-endian: 0x5a21 goes out as 21 5a. Bits above the low 16 are dropped.
void put16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Deflates input on stream with the given flush; the output is byte-aligned after a full flush.
QByteArray deflateStep(z_stream &stream, const QByteArray &input, int flush)
{
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    char buffer[65536];
    // A full buffer may mean that more output is waiting, so the loop runs until deflate leaves
    // room in it.
    do {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        deflate(&stream, flush);
        out.append(buffer, int(sizeof buffer - stream.avail_out));
    } while (stream.avail_out == 0 || stream.avail_in > 0);
    return out;
}

struct Packed {
    QByteArray data;
    quint32 crc = 0;
    quint64 size = 0;
};

Packed pack(const CraftedEntry &entry)
{
    z_stream stream {};
    // Negative window bits give raw deflate, as zip entries need. It has no trailing checksum, so
    // a packed block can be repeated without upsetting the stream.
    deflateInit2(&stream, entry.zeros ? 9 : 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Packed p;
    p.crc = quint32(crc32(0, nullptr, 0));
    if (entry.zeros == 0) {
        p.data = deflateStep(stream, entry.content, Z_FINISH);
        p.crc = quint32(crc32(p.crc, reinterpret_cast<const Bytef *>(entry.content.constData()), uInt(entry.content.size())));
        p.size = quint64(entry.content.size());
    } else {
        // After a full flush the packer forgets what came before: every block of zeros packs
        // to the same bytes.
        const QByteArray zeros(int(Block), '\0');
        const QByteArray block = deflateStep(stream, zeros, Z_FULL_FLUSH);
        // A gibibyte gives 1024 copies of the block and rest 0; 4096 zeros give no copy and rest
        // 4096.
        const quint64 blocks = entry.zeros / Block, rest = entry.zeros % Block;
        p.data.reserve(int(block.size() * blocks + 4096));
        for (quint64 i = 0; i < blocks; ++i) {
            p.data.append(block);
            p.crc = quint32(crc32(p.crc, reinterpret_cast<const Bytef *>(zeros.constData()), uInt(Block)));
        }
        p.data.append(deflateStep(stream, QByteArray(int(rest), '\0'), Z_FULL_FLUSH));
        p.crc = quint32(crc32(p.crc, reinterpret_cast<const Bytef *>(zeros.constData()), uInt(rest)));
        // Only this step marks the last deflate block; without it a reader would find no end to
        // the data.
        p.data.append(deflateStep(stream, QByteArray(), Z_FINISH));
        p.size = entry.zeros;
    }
    deflateEnd(&stream);
    return p;
}

}  // namespace

void writeCraftedZip(const QString &path, const std::vector<CraftedEntry> &entries)
{
    QByteArray out, central;
    for (const CraftedEntry &entry : entries) {
        const Packed p = pack(entry);
        const QByteArray name = entry.name.toUtf8();
        // A mebibyte of zeros declared as 4096 keeps its real data and checksum, but both headers
        // say 4096.
        const quint32 declared = quint32(entry.declared >= 0 ? quint64(entry.declared) : p.size);
        const quint32 offset = quint32(out.size());
        const auto fields = [&](QByteArray &to) {
            put16(to, 20);           // version needed
            put16(to, 0x0800);       // UTF-8 names
            put16(to, 8);            // deflated
            put16(to, 0);            // time
            put16(to, 0x5a21);       // date
            put32(to, p.crc);
            put32(to, quint32(p.data.size()));
            put32(to, declared);
            put16(to, quint32(name.size()));
            put16(to, 0);            // extra field
        };
        put32(out, 0x04034b50);
        fields(out);
        out.append(name).append(p.data);

        put32(central, 0x02014b50);
        put16(central, 0x031e);      // made on Unix
        fields(central);
        put16(central, 0);           // comment
        put16(central, 0);           // disk
        put16(central, 0);           // internal attributes
        // The high half holds the Unix mode, here a regular file, so the entry does not pass for a
        // symbolic link.
        put32(central, 0100644u << 16);
        put32(central, offset);
        central.append(name);
    }
    const quint32 centralOffset = quint32(out.size());
    out.append(central);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(out);
}

QByteArray noisyBytes(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    quint32 x = seed * 2654435761u + 1;
    for (int i = 0; i < size; i += 2) {
        // The bytes depend on the seed alone. Seed 0 starts x at 1, which steps to 1015568748; its
        // top byte 0x3c makes the first byte 0x4c.
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(0x40 + ((x >> 24) & 0x0f));  // a level with noise in the low bits
        if (i + 1 < size)
            bytes[i + 1] = char(0x2a);
    }
    return bytes;
}
