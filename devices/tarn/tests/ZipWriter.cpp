/*
 * Builds a zip archive from entries held in memory, and corrupts one entry of a finished archive
 * in place, its headers and length unchanged.
 */
#include "ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <zip.h>

void writeZip(const QString &path, const std::vector<ZipEntry> &entries)
{
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).path());
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return;
    for (const ZipEntry &entry : entries) {
        // The last argument 0 leaves the buffer with the caller; libzip reads it at zip_close, so
        // entries must live until then.
        zip_source_t *source = zip_source_buffer(archive, entry.content.constData(), zip_uint64_t(entry.content.size()), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        // The Unix file mode sits in the upper 16 bits of the attributes.
        if (entry.link)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    zip_close(archive);
}

void damageZipEntry(const QString &path, int index)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return;
    QByteArray bytes = file.readAll();
    int header = -1;
    for (int i = 0; i <= index; ++i)
        header = bytes.indexOf(QByteArray("PK\x03\x04", 4), header + 1);
    if (header < 0)
        return;
    const auto u16 = [&bytes](int at) { return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8; };
    const int size = u16(header + 18) | u16(header + 20) << 16;
    // Data follows the 30 fixed header bytes, name and extra field: a 17-byte name without extra
    // puts it at header + 47.
    const int data = header + 30 + u16(header + 26) + u16(header + 28);
    // XOR with a nonzero value always changes the byte.
    bytes[data + size / 2] = char(bytes[data + size / 2] ^ 0x5A);
    file.seek(0);
    file.write(bytes);
}
