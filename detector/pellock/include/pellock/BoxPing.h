#pragma once
// Whether the box answers an echo request. The real ping sends an ICMP echo (datagram
// socket, raw socket as root); with QUILLON_BOX_PING_PORT=<port> set the same 44-byte echo
// request goes in a UDP datagram to that port of the target instead (the simulated box's
// echo port). Every target is checked by the network scope first.
#include <atomic>
#include <cstdint>
#include <functional>

namespace pellock {

struct PingReply {
    uint16_t seqNo = 0;
    uint32_t roundTripMs = 0;
    uint32_t dataBytes = 0;
    uint32_t ttl = 0;
};

constexpr int kEchoRequestSize = 44;
// type 8, code 0, checksum, identifier, sequence, send time (ms), 32 zero bytes.
void BuildEchoRequest(uint8_t (&packet)[kEchoRequestSize], uint16_t identifier, uint16_t seq, uint32_t sendMs);
uint16_t IcmpChecksum(const uint8_t *data, int length);
// Reads one received datagram: true when it is the echo reply to seq (with identifier, unless
// anyIdentifier). withIpHeader: the datagram starts with the IPv4 header (a raw socket), whose
// TTL then goes into the reply; a header length below 20 bytes is refused.
// Fills seqNo, dataBytes and ttl of reply, when given.
bool ParseEchoReply(const uint8_t *in, size_t got, bool withIpHeader, uint16_t identifier, bool anyIdentifier,
                    uint16_t seq, PingReply *reply);

class IPing {
public:
    virtual ~IPing() = default;
    virtual int Ping(const char *ipText, PingReply *reply, unsigned timeoutMs) = 0;
};

class CWinPing : public IPing {
public:
    // interrupted: polled between the 100 ms waits; true ends the ping with 0.
    explicit CWinPing(std::function<bool()> interrupted = {});
    int Ping(const char *ipText, PingReply *reply, unsigned timeoutMs) override;

private:
    std::function<bool()> interrupted_;
};

}  // namespace pellock
