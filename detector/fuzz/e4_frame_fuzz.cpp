// CheckFrame, the command-frame readers and the acknowledgement form over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "fpd/e4/E4Frame.h"

// Reads a frame only after CheckFrame has accepted it as complete, with two leading input bytes
// choosing the image packet geometry.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const uint32_t dataBytes = static_cast<uint32_t>(data[0]) * 16;
    const uint32_t factor = data[1] % 9;
    data += 2;
    size -= 2;
    bool complete = false;
    uint32_t length = 0;
    if (!fpd::e4::CheckFrame(data, static_cast<uint32_t>(size), dataBytes, factor, complete, length)) return 0;
    // The response takes a 16-bit length, so a longer frame would be cut by the cast.
    if (!complete || length > size || length > 0xFFFF) return 0;
    fpd::e4::CE4Response r(data, static_cast<uint16_t>(length));
    uint8_t b;
    uint16_t w;
    uint32_t d;
    uint8_t buf[2048];
    r.ReadByte(b);
    r.ReadWord(w);
    r.ReadDword(d);
    // The remainder keeps the count below the buffer size: 2050 asks for 2 bytes.
    r.ReadPayload(buf, static_cast<uint16_t>(r.PayloadLength() % sizeof buf));
    const fpd::CDataBlock block = r.ToAckBlock();
    (void)block;
    (void)r.ImageDword();
    return 0;
}
