#include "ostra/Rows.h"

#include <algorithm>
#include <cstring>

namespace ostra {

namespace {
constexpr unsigned char kPacketByte = 0xA5;
constexpr unsigned char kHeadByte = 0xAA;
constexpr unsigned char kTailByte = 0x55;
constexpr int kPacketCount = 13;
constexpr int kHeadCap = 15;
constexpr int kHeadMin = 8;   // the run must exceed this
constexpr int kTailMin = 5;
}  // namespace

QByteArray collectRows(const QByteArray &raw, const RowWalkOptions &options)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(raw.constData());
    const long long size = raw.size();
    const bool tracing = static_cast<bool>(options.trace);

    QByteArray image;
    image.reserve(static_cast<int>(size));

    long long packetCount = 0;
    bool packetOpen = false;
    int headCount = 0;
    long long lastPacket = 0, lastRow = 0, lastTail = 0;

    long long i = 0;
    while (i < size) {
        // Between rows: packet gate and row head, byte by byte.
        const unsigned char b = bytes[i];
        if (b == kPacketByte)
            ++packetCount;
        if (!packetOpen) {
            if (b == kPacketByte || packetCount < kPacketCount) {
                ++i;
                continue;
            }
            if (tracing) {
                options.trace("hang  bao tou  = ", i - lastPacket);
                options.trace("hang  bao tou num_a5 = ", packetCount);
            }
            lastPacket = i;
            packetOpen = true;
        }
        if (b == kHeadByte && (!options.headCountCap || headCount < kHeadCap)) {
            if (headCount == 0)
                headCount = 1;
            else if (i > 0 && bytes[i - 1] == kHeadByte)
                ++headCount;
            else
                headCount = 0;
            ++i;
            continue;
        }
        if (headCount <= kHeadMin) {
            ++i;
            continue;
        }
        if (tracing) {
            options.trace("hang  hang tou = ", i - lastRow);
            options.trace("hang  hang tou num_aa = ", headCount);
        }
        lastRow = i;

        // Inside a row only the tail matters: a run of at least five 0x55 ended by another
        // byte, which still belongs to the row. The packet count is past its gate here and the
        // head count is reset when the row ends.
        const long long rowStart = i;
        int tailCount = 0;
        long long j = i;
        for (; j < size; ++j) {
            if (tailCount == 0) {
                const void *next = std::memchr(bytes + j, kTailByte, static_cast<size_t>(size - j));
                if (!next) {
                    j = size;
                    break;
                }
                j = static_cast<const unsigned char *>(next) - bytes;
            }
            if (bytes[j] == kTailByte)
                ++tailCount;
            else if (tailCount >= kTailMin)
                break;
            else
                tailCount = 0;
        }
        if (j >= size)
            break;  // the stream ended inside the row: the row is lost
        if (tracing) {
            packetCount += std::count(bytes + rowStart, bytes + j + 1, kPacketByte);
            options.trace("hang  hang wei = ", j - lastTail);
            options.trace("hang  hang wei num_55 = ", tailCount);
        }
        lastTail = j;
        const long long length = j - rowStart + 1;
        image.append(reinterpret_cast<const char *>(bytes + rowStart), static_cast<int>(std::min<long long>(length, kRowBytes)));
        if (length < kRowBytes)
            image.append(static_cast<int>(kRowBytes - length), '0');
        packetOpen = false;
        headCount = 0;
        if (tracing)
            options.trace("hang shu ju = ", lastTail - lastRow);
        i = j + 1;
    }
    return image;
}

}  // namespace ostra
