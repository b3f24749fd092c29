// The raw scan file reader on arbitrary files: bytes only when the whole declared stream is there.
#include "ostra/RawScanFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const ostra::RawScanFile scan = ostra::parseRawScan(file);
    if (scan.bytes.size() > file.size())
        std::abort();
    if (!scan.bytes.isEmpty() && file.mid(12, scan.bytes.size()) != scan.bytes)
        std::abort();
    return 0;
}
