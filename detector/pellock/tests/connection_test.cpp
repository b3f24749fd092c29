// The UDP connection on loopback: open refusals, dispatch of whole packets, the ring limit,
// the keep-alive, reopening and the broadcast mapping.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "BoxTestSupport.h"
#include "fpd/Utils.h"
#include "pellock/BoxConnection.h"

using namespace boxtest;
using pellock::CConnUdp;

namespace {

const std::string kHost = "127.0.60.1";
const std::string kBox = "127.0.60.2";

struct Opened {
    UdpPeer box{kBox};
    int hostPort = FreeUdpPort(kHost);
    RecordingSink sink;
    CConnUdp conn;
    int Open() {
        OpenParams p(kHost, hostPort, kBox, box.Port());
        return conn.Open(4, p.p, &sink);
    }
    void FromBox(const Bytes &b) { box.SendTo(kHost, hostPort, b); }
};

}  // namespace

TEST(BoxConnection, OpenRefusals) {
    struct Case { const char *host, *box; int code; } cases[] = {
        {"127.0.60.1", "127.0.61.2", 46},
        {"127.000.060.0001", "127.0.60.2", 20},  // 16 characters
        {"not an address", "127.0.60.2", 20},
        {"127.0.60.1", "127.0.60", 20},
        {"10.0.0.1", "10.0.0.2", 32},    // outside loopback: no socket is made
        {"0.0.0.0", "127.0.60.2", 32},   // passes the subnet test, refused by the scope
        {"192.168.8.188", "192.168.8.7", 32},
    };
    for (const Case &c : cases) {
        RecordingSink sink;
        CConnUdp conn;
        OpenParams p(c.host, 26665, c.box, 6666);
        EXPECT_EQ(conn.Open(4, p.p, &sink), c.code) << c.host << " " << c.box;
        EXPECT_FALSE(conn.IsOpen());
        EXPECT_EQ(conn.Send(reinterpret_cast<const uint8_t *>("x"), 1), 0);
    }
}

TEST(BoxConnection, DispatchesWholePacketsOnly) {
    Opened o;
    ASSERT_EQ(o.Open(), 0);
    ASSERT_TRUE(o.conn.IsOpen());
    const Bytes full = AckOfLength(1024, 0x01);
    Bytes trailing = AckOfLength(20, 0x02);
    const Bytes withTail = [&] { Bytes b = trailing; b.insert(b.end(), 6, 0xEE); return b; }();
    Bytes shortFrame = AckOfLength(40, 0x03);
    shortFrame.resize(30);
    const Bytes foreign = {0x12, 0x34, 0, 0, 0x55, 0, 5, 0, 0, 0x80, 0x04, 0, 0, 0xAA};
    o.FromBox(full);
    o.FromBox(withTail);
    o.FromBox(shortFrame);
    o.FromBox(foreign);
    o.FromBox(AckOfLength(14, 0x05));
    ASSERT_TRUE(o.sink.WaitFor(3, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto got = o.sink.Packets();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], full);
    EXPECT_EQ(got[1], trailing);
    EXPECT_EQ(got[2][10], 0x05);
}

TEST(BoxConnection, FullRingLosesDatagramsUntilDispatchCatchesUp) {
    Opened o;
    ASSERT_EQ(o.Open(), 0);
    o.sink.Hold();
    const int sent = CConnUdp::kSlotCount + 100;
    for (int i = 0; i < sent; ++i) {
        Bytes f = AckOfLength(14, 0x10);
        f[12] = uint8_t(i), f[11] = uint8_t(i >> 8);
        o.FromBox(f);
        if (i % 32 == 31) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    o.sink.Release();
    ASSERT_TRUE(o.sink.WaitFor(1 + CConnUdp::kSlotCount, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // One packet was in the sink when the ring filled; the ring held the next ones.
    EXPECT_EQ(o.sink.Packets().size(), 1u + CConnUdp::kSlotCount);
    o.FromBox(AckOfLength(14, 0x11));
    ASSERT_TRUE(o.sink.WaitFor(2 + CConnUdp::kSlotCount, 2000));
    EXPECT_EQ(o.sink.Packets().back()[10], 0x11);
}

TEST(BoxConnection, KeepAliveAfterAMinuteWithoutTraffic) {
    static std::atomic<uint32_t> now{100000};
    fpd::SetTickSource([] { return now.load(); });
    {
        Opened o;
        ASSERT_EQ(o.Open(), 0);
        Bytes got;
        // The last receive time starts at 0, so the first idle pass sends one at once.
        ASSERT_TRUE(o.box.Receive(got, 5000));
        EXPECT_EQ(got, Bytes(32, 0));
        now += 30000;
        EXPECT_FALSE(o.box.Receive(got, 200));
        now += 30001;
        ASSERT_TRUE(o.box.Receive(got, 5000));
        EXPECT_EQ(got.size(), 32u);
        // Traffic from the box restarts the idle time.
        o.FromBox(AckOfLength(14));
        ASSERT_TRUE(o.sink.WaitFor(1, 5000));
        now += 59000;
        EXPECT_FALSE(o.box.Receive(got, 200));
    }
    fpd::SetTickSource({});
}

TEST(BoxConnection, OpenWhileOpenReplacesTheSocket) {
    Opened o;
    ASSERT_EQ(o.Open(), 0);
    UdpPeer second(kBox);
    OpenParams p(kHost, o.hostPort, kBox, second.Port());
    ASSERT_EQ(o.conn.Open(4, p.p, &o.sink), 0);
    const Bytes frame = AckOfLength(14);
    EXPECT_EQ(o.conn.Send(frame.data(), 14), 14);
    Bytes got;
    EXPECT_TRUE(second.Receive(got, 5000));
    // The same host port is bound again and still receives.
    second.SendTo(kHost, o.hostPort, frame);
    EXPECT_TRUE(o.sink.WaitFor(1, 5000));
    o.conn.Close();
    EXPECT_FALSE(o.conn.IsOpen());
    EXPECT_EQ(o.conn.Send(frame.data(), 14), 0);
}

TEST(BoxConnection, BroadcastReachesOnlyTheMappedEndpoint) {
    Opened o;
    ASSERT_EQ(o.Open(), 0);
    const Bytes frame = AckOfLength(14);
    unsetenv("QUILLON_NET_BROADCAST");
    EXPECT_EQ(o.conn.Broadcast(frame.data(), 14), 0);
    UdpPeer listener(kBox);
    setenv("QUILLON_NET_BROADCAST", (kBox + ":" + std::to_string(listener.Port())).c_str(), 1);
    EXPECT_EQ(o.conn.Broadcast(frame.data(), 14), 14);
    Bytes got;
    EXPECT_TRUE(listener.Receive(got, 5000));
    EXPECT_EQ(got, frame);
    unsetenv("QUILLON_NET_BROADCAST");
}

namespace {

// The descriptor of this process's UDP socket bound to ip:port, or -1.
int socketBoundTo(const std::string &ip, int port) {
    const sockaddr_in want = endpoint(ip, port);
    for (int fd = 3; fd < 1024; ++fd) {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        int type = 0;
        socklen_t typeLength = sizeof type;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) != 0 || a.sin_family != AF_INET) continue;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_DGRAM) continue;
        if (a.sin_addr.s_addr == want.sin_addr.s_addr && a.sin_port == want.sin_port) return fd;
    }
    return -1;
}

}  // namespace

TEST(BoxConnection, SendGivesNothingAfterAReceiveErrorUntilReopened) {
    const int hostPort = FreeUdpPort(kHost);
    const Bytes frame = AckOfLength(14);
    RecordingSink sink;
    CConnUdp conn;
    int boxPort = 0;
    {
        UdpPeer box(kBox);
        boxPort = box.Port();
        OpenParams p(kHost, hostPort, kBox, boxPort);
        ASSERT_EQ(conn.Open(4, p.p, &sink), 0);
        ASSERT_EQ(conn.Send(frame.data(), 14), 14);
    }
    // With errors reported on the socket, a datagram to the now closed port comes back to the
    // pending receive as "connection refused", as the boxes' host system reports it.
    const int fd = socketBoundTo(kHost, hostPort);
    ASSERT_GE(fd, 0);
    const int one = 1;
    ASSERT_EQ(setsockopt(fd, IPPROTO_IP, IP_RECVERR, &one, sizeof one), 0);
    // The kernel may drop an error report under its global rate limit: send until one arrives.
    for (int i = 0; i < 100 && conn.IsOpen(); ++i) {
        conn.Send(frame.data(), 14);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(conn.IsOpen());
    UdpPeer box(kBox, boxPort);
    EXPECT_EQ(conn.Send(frame.data(), 14), 0);
    Bytes got;
    EXPECT_FALSE(box.Receive(got, 100));
    OpenParams p(kHost, hostPort, kBox, boxPort);
    ASSERT_EQ(conn.Open(4, p.p, &sink), 0);
    EXPECT_EQ(conn.Send(frame.data(), 14), 14);
    // The reopened connection may send its keep-alive first (its idle time starts at 0).
    while (box.Receive(got, 1000) && got == Bytes(32, 0)) {
    }
    EXPECT_EQ(got, frame);
}
