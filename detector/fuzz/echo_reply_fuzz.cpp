// The control box's echo answer: any datagram, read as from a raw socket (behind an IPv4
// header) and as from a datagram socket, must never be read beyond the bytes received, and a
// datagram taken as the answer carries the echo reply's type and sequence number.
#include <cstdint>
#include <cstring>
#include <vector>

#include "pellock/BoxPing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 256) return 0;
    // The first two bytes pick the sequence number looked for; the rest is the datagram.
    uint16_t seq = 0;
    std::memcpy(&seq, data, 2);
    const std::vector<uint8_t> datagram(data + 2, data + size);  // exact size: overreads are caught
    for (const bool withIpHeader : {true, false}) {
        for (const bool anyIdentifier : {true, false}) {
            pellock::PingReply reply;
            if (!pellock::ParseEchoReply(datagram.data(), datagram.size(), withIpHeader, 0x1234, anyIdentifier, seq,
                                         &reply))
                continue;
            const size_t header = withIpHeader ? static_cast<size_t>(datagram[0] & 0x0F) * 4 : 0;
            uint16_t sq = 0;
            std::memcpy(&sq, datagram.data() + header + 6, 2);
            if (header + 8 > datagram.size() || (withIpHeader && header < 20) || datagram[header] != 0 || sq != seq ||
                reply.seqNo != seq || reply.dataBytes > datagram.size())
                __builtin_trap();
        }
    }
    return 0;
}
