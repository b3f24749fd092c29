// The detector's replies through a memory port: probe, exposure answer and image packets.
// Input: two bytes of frame size (width, height in units of 4) and a crop byte, then the
// reply bytes as the detector would send them.
#include "Frames.h"

#include <algorithm>
#include <cstring>

using namespace rq;

namespace {

struct MemoryPort : IPort {
    const std::uint8_t *data;
    std::size_t left;
    long Write(const std::uint8_t *, std::size_t n, int) override { return long(n); }
    bool WaitQueued(std::size_t n, int) override { return left >= n; }
    long Read(std::uint8_t *b, std::size_t n) override
    {
        n = std::min(n, left);
        std::memcpy(b, data, n);
        data += n;
        left -= n;
        return long(n);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    int width = 1 + data[0] % 64 * 4, height = 1 + data[1] % 64 * 4;
    const int margin = data[2] % 40, bits = 16 + data[2] % 3;
    MemoryPort port;
    port.data = data + 3;
    port.left = size - 3;
    std::uint8_t block[kReplySize];
    // Probe: wake, power on, version.
    if (!Com_Recv_datas(&port, block, kWake.b, 8, 0) || !Com_Recv_datas(&port, block, kPowerOn.b, 8, 0))
        return 0;
    if (Com_Recv_datas(&port, block, kVersion.b, 3, 0))
        (void)ParseVersionReply(block);
    // Exposure answer, then the packets.
    SendFrame(&port, kExpose, block, 6);
    if (!Com_Recv_datas(&port, block, kExpose.b, 8, 0))
        return 0;
    const int packets = PacketCount(width, height, bits);
    std::vector<std::uint8_t> stream(std::max<std::size_t>(std::size_t(packets) * kPacketData,
                                                           std::size_t(width) * std::size_t(height) * 2));
    for (int i = 0; i < packets; ++i) {
        if (!Com_Recv_datas(&port, block, kPacketReply.b, 8, 0))
            return 0;
        std::memcpy(&stream[std::size_t(i) * kPacketData], block + 10, kPacketData);
    }
    std::vector<std::uint16_t> pixels;
    AssembleFrame(stream, width, height, margin, pixels);
    return 0;
}
