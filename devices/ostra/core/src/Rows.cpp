#include "ostra/Rows.h"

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
    QByteArray row;
    row.reserve(kRowBytes + 64);

    long long packetCount = 0;
    bool packetOpen = false;
    bool rowOpen = false;
    bool tailSeen = false;
    int headCount = 0;
    int tailCount = 0;
    long long lastPacket = 0, lastRow = 0, lastTail = 0;

    for (long long i = 0; i < size; ++i) {
        const unsigned char b = bytes[i];
        if (b == kPacketByte)
            ++packetCount;
        if (!packetOpen) {
            if (b == kPacketByte || packetCount < kPacketCount)
                continue;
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
            if (!rowOpen)
                continue;
        } else if (!rowOpen) {
            if (headCount <= kHeadMin)
                continue;
            if (tracing) {
                options.trace("hang  hang tou = ", i - lastRow);
                options.trace("hang  hang tou num_aa = ", headCount);
            }
            lastRow = i;
            rowOpen = true;
        }

        if (b == kTailByte) {
            if (tailCount == 0)
                tailCount = 1;
            else if (bytes[i - 1] == kTailByte)
                ++tailCount;
            else
                tailCount = 0;
        } else if (tailCount >= kTailMin && !tailSeen) {
            if (tracing) {
                options.trace("hang  hang wei = ", i - lastTail);
                options.trace("hang  hang wei num_55 = ", tailCount);
            }
            lastTail = i;
            tailSeen = true;
        } else {
            tailCount = 0;
        }

        row.append(static_cast<char>(b));

        if (tailSeen) {
            if (row.size() > kRowBytes)
                row.truncate(kRowBytes);
            else if (row.size() < kRowBytes)
                row.append(kRowBytes - row.size(), '0');
            image.append(row);
            row.resize(0);
            packetOpen = rowOpen = tailSeen = false;
            headCount = tailCount = 0;
            if (tracing)
                options.trace("hang shu ju = ", lastTail - lastRow);
        }
    }
    return image;
}

}  // namespace ostra
