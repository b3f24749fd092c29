// The raw scan file the Ostra USB link stores: big-endian magic 0xA0B0C0D0, version 123, then
// the scan stream as a length-prefixed byte array.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace ostra {

constexpr uint32_t kRawScanMagic = 0xA0B0C0D0u;
constexpr uint32_t kRawScanVersion = 123;

struct RawScanFile {
    uint32_t magic = 0;
    uint32_t version = 0;
    QByteArray bytes;  // empty unless the magic and the version match and the data is whole
};

// Reads a raw scan file. A file that cannot be opened, a wrong magic or version, or a declared
// length beyond what the file holds leaves the bytes empty; nothing is allocated for a length
// the file cannot back.
RawScanFile readRawScanFile(const QString &path);
RawScanFile parseRawScan(const QByteArray &file);

// The file's bytes around a scan stream.
QByteArray encodeRawScan(const QByteArray &stream);

}  // namespace ostra
