// DecodeOstra on arbitrary streams of at most 64 KiB: any byte soup decodes to some image.
#include "OstraDecoder.h"

#include <QByteArray>
#include <QDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool inTemp = QDir::setCurrent(QDir::tempPath());
    (void)inTemp;
    if (size > 64 * 1024)
        return 0;
    QByteArray raw(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const cv::Mat out = OstraDecoder().DecodeOstra(raw, size ? data[0] : 50);
    if (out.empty() || out.type() != CV_16UC1)
        std::abort();
    return 0;
}
