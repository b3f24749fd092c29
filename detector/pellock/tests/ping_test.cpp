// The echo request bytes, the reading of its answer, and both ways of pinging: the kernel's answer on loopback and the
// simulated box's echo port.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boxsim/BoxSimCore.h"
#include "pellock/BoxPing.h"

using namespace pellock;

TEST(BoxPing, EchoRequestBytes) {
    uint8_t p[kEchoRequestSize];
    BuildEchoRequest(p, 0x1234, 0x0102, 0xA0B0C0D0);
    EXPECT_EQ(p[0], 8);
    EXPECT_EQ(p[1], 0);
    // Identifier, sequence number and time lie in the packet low byte first: 0x1234 gives p[4] =
    // 0x34 and p[5] = 0x12.
    EXPECT_EQ(p[4] | p[5] << 8, 0x1234);
    EXPECT_EQ(p[6] | p[7] << 8, 0x0102);
    EXPECT_EQ(p[8] | p[9] << 8 | p[10] << 16 | uint32_t(p[11]) << 24, 0xA0B0C0D0u);
    for (int i = 12; i < kEchoRequestSize; ++i) EXPECT_EQ(p[i], 0) << i;
    // Words in memory order: 0x0008 + 0x1234 + 0x0102 + 0xC0D0 + 0xA0B0 = 0x174BE, folded 0x74BF.
    EXPECT_EQ(p[2] | p[3] << 8, 0x8B40);
    EXPECT_EQ(IcmpChecksum(p, kEchoRequestSize), 0);  // a packet with its checksum sums to zero
}

TEST(BoxPing, RefusesTargetsOutsideLoopbackAndBadText) {
    // With the port variable set, pings go to a simulated box's echo port, so a value left in the
    // environment would change what is tested here.
    unsetenv("QUILLON_BOX_PING_PORT");
    CWinPing ping;
    PingReply reply;
    EXPECT_EQ(ping.Ping("192.168.8.7", &reply, 200), 0);
    EXPECT_EQ(ping.Ping("not an address", &reply, 200), 0);
    EXPECT_EQ(ping.Ping(nullptr, &reply, 200), 0);
}

TEST(BoxPing, KernelAnswersOnLoopback) {
    unsetenv("QUILLON_BOX_PING_PORT");
    CWinPing ping;
    PingReply reply;
    const int r = ping.Ping("127.0.0.1", &reply, 1000);
    // A result of 0 also means that no ICMP socket could be opened, which depends on the machine's
    // settings. The test is then skipped rather than failed.
    if (r == 0) GTEST_SKIP() << "no ICMP socket allowed for this user (net.ipv4.ping_group_range)";
    EXPECT_EQ(reply.dataBytes, 32u);
}

TEST(BoxPing, SimulatedBoxUpAndDown) {
    boxsim::BoxSimCore box;
    boxsim::Options o;
    o.bind = "127.0.90.2";
    // Port 0 lets the system pick a free port. The echo port is chosen the same way, which is why
    // it is read back with EchoPort() after Start and only then put into the environment.
    o.port = 0;
    o.serial = "9";
    o.echoPort = 0;
    ASSERT_TRUE(box.Start(o));
    setenv("QUILLON_BOX_PING_PORT", std::to_string(box.EchoPort()).c_str(), 1);
    CWinPing ping;
    PingReply reply;
    EXPECT_EQ(ping.Ping("127.0.90.2", &reply, 1000), 1);
    EXPECT_EQ(reply.dataBytes, 32u);
    // A box that is down still receives and counts echo requests but does not answer them. The
    // second ping therefore has to run into its 300 ms timeout.
    box.SetUp(false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ping.Ping("127.0.90.2", &reply, 300), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the ping really waited and did not give up at once. It is 50 ms
    // below the timeout to leave room for timer differences.
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_EQ(box.EchoRequests(), 2);
    unsetenv("QUILLON_BOX_PING_PORT");
}

// The answer read from a raw socket (behind an IPv4 header) and from a datagram socket.
TEST(BoxPing, EchoReplyReading) {
    // Builds an ICMP message with its checksum left at zero, so the reader is expected to accept
    // replies without checking it. The data size counts all that follows the 8-byte header,
    // including the 4-byte send time: 36 bytes here are reported as 32.
    auto icmp = [](uint8_t type, uint16_t id, uint16_t seq, size_t data) {
        std::vector<uint8_t> p(8 + data, 0);
        p[0] = type;
        std::memcpy(p.data() + 4, &id, 2);
        std::memcpy(p.data() + 6, &seq, 2);
        return p;
    };
    // The low four bits of the first byte give the IPv4 header length in 4-byte words: 0x45 makes
    // 20 bytes, 0x46 makes 24 and 0x41 only 4. The TTL is written only where the header reaches
    // byte 8.
    auto behindIp = [](uint8_t versionAndLength, std::vector<uint8_t> icmpPart) {
        std::vector<uint8_t> p(size_t(versionAndLength & 0x0F) * 4, 0);
        if (!p.empty()) p[0] = versionAndLength;
        if (p.size() > 8) p[8] = 57;  // TTL
        p.insert(p.end(), icmpPart.begin(), icmpPart.end());
        return p;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        bool withIpHeader, anyIdentifier, taken;
        uint32_t dataBytes, ttl;
    };
    // The reader is called with identifier 0x1234 and sequence 7, and each refused row breaks one
    // condition. A Linux datagram ICMP socket puts its own identifier into the request, hence the
    // row that accepts any. Without an IP header there is no TTL to read, and 64 is reported. In
    // the row with header length zero, the ICMP type byte 0 is read as the length.
    const Case cases[] = {
        {"raw reply", behindIp(0x45, icmp(0, 0x1234, 7, 36)), true, false, true, 32, 57},
        {"raw reply with IP options", behindIp(0x46, icmp(0, 0x1234, 7, 36)), true, false, true, 32, 57},
        {"raw reply of another identifier", behindIp(0x45, icmp(0, 0x4321, 7, 36)), true, false, false, 0, 0},
        {"raw echo request", behindIp(0x45, icmp(8, 0x1234, 7, 36)), true, false, false, 0, 0},
        {"raw reply to another sequence", behindIp(0x45, icmp(0, 0x1234, 8, 36)), true, false, false, 0, 0},
        {"header length below 20 bytes", behindIp(0x41, icmp(0, 0x1234, 7, 36)), true, false, false, 0, 0},
        {"header length zero", icmp(0, 0x1234, 7, 36), true, false, false, 0, 0},
        {"raw reply cut short", behindIp(0x45, {0, 0, 0, 0, 0x34, 0x12, 7}), true, false, false, 0, 0},
        {"datagram reply, any identifier", icmp(0, 0x9999, 7, 36), false, true, true, 32, 64},
        {"datagram reply without its send time", icmp(0, 0x1234, 7, 0), false, false, true, 0, 64},
        {"datagram cut short", {0, 0, 0, 0, 0x34, 0x12, 7}, false, true, false, 0, 0},
    };
    for (const Case &c : cases) {
        PingReply reply;
        const bool taken = ParseEchoReply(c.bytes.data(), c.bytes.size(), c.withIpHeader, 0x1234, c.anyIdentifier, 7,
                                          &reply);
        EXPECT_EQ(taken, c.taken) << c.what;
        // The fields are compared only when the reply was taken and should have been. A
        // disagreement about that is already reported by the check above.
        if (taken && c.taken) {
            EXPECT_EQ(reply.seqNo, 7) << c.what;
            EXPECT_EQ(reply.dataBytes, c.dataBytes) << c.what;
            EXPECT_EQ(reply.ttl, c.ttl) << c.what;
        }
    }
}
