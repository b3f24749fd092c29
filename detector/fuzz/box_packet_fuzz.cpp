// Control-box datagrams: the packet check, unwrapping, the scanner's answer check and the
// ROM readers must never read beyond the bytes received.
#include <cstdint>
#include <cstring>
#include <vector>

#include "pellock/BoxChannel.h"
#include "pellock/BoxProtocol.h"
#include "pellock/BoxScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    const std::vector<uint8_t> copy(data, data + size);  // exact size: overreads are caught
    const int length = static_cast<int>(size);
    bool complete = false;
    int packetLength = 0;
    pellock::CheckPacket(copy.data(), length, &complete, &packetLength);

    uint8_t frame[pellock::kUnwrapBufferSize];
    int frameLength = 0;
    pellock::UnwrapFrame(copy.data(), length, frame, &frameLength);
    const std::vector<uint8_t> unwrapped(frame, frame + frameLength);
    uint8_t record[pellock::kRomSize];
    pellock::ParseScanAnswer(unwrapped.data(), frameLength, record);
    uint8_t ack[pellock::kE5AckSize];
    pellock::BuildE5Ack(copy.data(), length, ack);

    if (size <= 0xFFFF) {
        static pellock::CBoxChannel channel;
        const pellock::CE4Response answer(copy.data(), static_cast<uint16_t>(size));
        channel.ParseRom(answer, record);
        channel.ParseBroadcastRom(answer, record);
        uint16_t pos = 2;
        pellock::ReadRomPayload(answer, pos, record);
    }
    return 0;
}
