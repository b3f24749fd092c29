// The echo request bytes and both ways of pinging: the kernel's answer on loopback and the
// simulated box's echo port.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "boxsim/BoxSimCore.h"
#include "pellock/BoxPing.h"

using namespace pellock;

TEST(BoxPing, EchoRequestBytes) {
    uint8_t p[kEchoRequestSize];
    BuildEchoRequest(p, 0x1234, 0x0102, 0xA0B0C0D0);
    EXPECT_EQ(p[0], 8);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[4] | p[5] << 8, 0x1234);
    EXPECT_EQ(p[6] | p[7] << 8, 0x0102);
    EXPECT_EQ(p[8] | p[9] << 8 | p[10] << 16 | uint32_t(p[11]) << 24, 0xA0B0C0D0u);
    for (int i = 12; i < kEchoRequestSize; ++i) EXPECT_EQ(p[i], 0) << i;
    // Words in memory order: 0x0008 + 0x1234 + 0x0102 + 0xC0D0 + 0xA0B0 = 0x174BE, folded 0x74BF.
    EXPECT_EQ(p[2] | p[3] << 8, 0x8B40);
    EXPECT_EQ(IcmpChecksum(p, kEchoRequestSize), 0);  // a packet with its checksum sums to zero
}

TEST(BoxPing, RefusesTargetsOutsideLoopbackAndBadText) {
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
    if (r == 0) GTEST_SKIP() << "no ICMP socket allowed for this user (net.ipv4.ping_group_range)";
    EXPECT_EQ(reply.dataBytes, 32u);
}

TEST(BoxPing, SimulatedBoxUpAndDown) {
    boxsim::BoxSimCore box;
    boxsim::Options o;
    o.bind = "127.0.90.2";
    o.port = 0;
    o.serial = "9";
    o.echoPort = 0;
    ASSERT_TRUE(box.Start(o));
    setenv("QUILLON_BOX_PING_PORT", std::to_string(box.EchoPort()).c_str(), 1);
    CWinPing ping;
    PingReply reply;
    EXPECT_EQ(ping.Ping("127.0.90.2", &reply, 1000), 1);
    EXPECT_EQ(reply.dataBytes, 32u);
    box.SetUp(false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ping.Ping("127.0.90.2", &reply, 300), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_EQ(box.EchoRequests(), 2);
    unsetenv("QUILLON_BOX_PING_PORT");
}
