#include "pellock/BoxPing.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "fpd/Utils.h"
#include "quillon/platform/NetScope.h"

namespace pellock {

namespace {

std::atomic<uint16_t> sharedSeq{0};

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

uint16_t IcmpChecksum(const uint8_t *data, int length) {
    uint32_t sum = 0;
    for (int i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(data[i] | data[i + 1] << 8);
    if (length & 1) sum += data[length - 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void BuildEchoRequest(uint8_t (&p)[kEchoRequestSize], uint16_t identifier, uint16_t seq, uint32_t sendMs) {
    std::memset(p, 0, sizeof p);
    p[0] = 8;
    std::memcpy(p + 4, &identifier, 2);
    std::memcpy(p + 6, &seq, 2);
    std::memcpy(p + 8, &sendMs, 4);
    const uint16_t sum = IcmpChecksum(p, kEchoRequestSize);
    std::memcpy(p + 2, &sum, 2);  // stored as summed: in memory order
}

bool ParseEchoReply(const uint8_t *in, size_t got, bool withIpHeader, uint16_t identifier, bool anyIdentifier,
                    uint16_t seq, PingReply *reply) {
    size_t ipHeader = 0;
    if (withIpHeader) {
        if (got < 1) return false;
        ipHeader = static_cast<size_t>(in[0] & 0x0F) * 4;
        if (ipHeader < 20) return false;
    }
    if (got < ipHeader + 8) return false;
    const uint8_t *icmp = in + ipHeader;
    uint16_t id = 0, sq = 0;
    std::memcpy(&id, icmp + 4, 2);
    std::memcpy(&sq, icmp + 6, 2);
    if (icmp[0] != 0 || sq != seq || (id != identifier && !anyIdentifier)) return false;
    if (reply) {
        reply->seqNo = seq;
        // Beyond the header and the send time of the request.
        reply->dataBytes = got >= ipHeader + 12 ? static_cast<uint32_t>(got - ipHeader - 12) : 0;
        reply->ttl = withIpHeader ? in[8] : 64;
    }
    return true;
}

CWinPing::CWinPing(std::function<bool()> interrupted) : interrupted_(std::move(interrupted)) {}

int CWinPing::Ping(const char *ipText, PingReply *reply, unsigned timeoutMs) {
    if (!ipText || !quillon::platform::targetAllowed(std::string(ipText))) return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (inet_pton(AF_INET, ipText, &to.sin_addr) != 1) return 0;
    const char *simPort = std::getenv("QUILLON_BOX_PING_PORT");
    const bool simulated = simPort && *simPort;
    Fd s;
    bool raw = false;
    if (simulated) {
        s.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        to.sin_port = htons(static_cast<uint16_t>(std::atoi(simPort)));
    } else {
        s.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (s.fd < 0) {
            s.fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
            raw = true;
        }
    }
    if (s.fd < 0) return 0;
    // The kernel replaces the identifier of an ICMP datagram socket with its own port.
    uint16_t identifier = static_cast<uint16_t>(getpid());
    const uint16_t seq = ++sharedSeq;
    const uint32_t sent = fpd::GetTickCount32();
    uint8_t packet[kEchoRequestSize];
    BuildEchoRequest(packet, identifier, seq, sent);
    if (sendto(s.fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) != kEchoRequestSize)
        return 0;
    if (!simulated && !raw) {
        sockaddr_in self{};
        socklen_t n = sizeof self;
        getsockname(s.fd, reinterpret_cast<sockaddr *>(&self), &n);
        identifier = self.sin_port;
    }
    for (;;) {
        pollfd p{s.fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            uint8_t in[256];
            const ssize_t got = recv(s.fd, in, sizeof in, 0);
            if (got > 0 && ParseEchoReply(in, static_cast<size_t>(got), raw, identifier, !raw && !simulated, seq, reply)) {
                if (reply) reply->roundTripMs = fpd::GetTickElapsed(sent);
                return 1;
            }
        }
        if (fpd::GetTickElapsed(sent) >= timeoutMs) return 0;
        if (interrupted_ && interrupted_()) return 0;
    }
}

}  // namespace pellock
