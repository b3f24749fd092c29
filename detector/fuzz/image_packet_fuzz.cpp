// Image header and data frames from arbitrary bytes into the composer pair, for a few
// geometries (single and dual drive, previews, short packets).
#include <cstddef>
#include <cstdint>

#include "../e4/testing/E4Receiver.h"

namespace {
const e4testing::ReceiverGeometry kGeometries[] = {
    {0, 16, 8, 8, 32, 2},  // 16 pixels per packet
    {1, 16, 8, 8, 16, 2},  // two packets per line
    {0, 10, 7, 4, 40, 4},  // packets hold more than the image
    {1, 12, 6, 9, 16, 8},  // preview geometry rounds to nothing
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    e4testing::E4Receiver rx(kGeometries[data[0] % 4]);
    size_t pos = 1;
    while (pos < size) {
        bool complete = false;
        uint32_t length = 0;
        const uint32_t left = static_cast<uint32_t>(size - pos);
        if (!rx.CheckFrame(data + pos, left, complete, length) || length == 0) {
            ++pos;
            continue;
        }
        if (!complete || length > left) break;
        rx.OnData(data + pos, length);
        pos += length;
        fpd::e4::FrameKey key;
        std::vector<uint16_t> pixels;
        if (data[pos - 1] & 1) rx.TakeImage(key, &pixels, 0);
    }
    return 0;
}
