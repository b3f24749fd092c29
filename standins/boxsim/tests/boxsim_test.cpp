// The simulated control box: image reassembly in any packet order, and the program with its
// control port (faults, down and up, the ROM record, counters, refusals).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "boxsim/BoxSimCore.h"

using Bytes = std::vector<uint8_t>;

namespace {

// A request: 55 AB 00 00 55, length (payload + 3, high byte first), sequence, 00, command,
// payload, 00 AA.
Bytes request(uint8_t command, const Bytes &payload, uint8_t seq = 1) {
    const size_t len = payload.size() + 3;
    Bytes f(payload.size() + 12, 0);
    const uint8_t head[10] = {0x55, 0xAB, 0, 0, 0x55, uint8_t(len >> 8), uint8_t(len), seq, 0, command};
    std::memcpy(f.data(), head, sizeof head);
    if (!payload.empty()) std::memcpy(f.data() + 10, payload.data(), payload.size());
    f.back() = 0xAA;
    return f;
}

class Peer {
public:
    explicit Peer(const char *ip) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &a.sin_addr);
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    ~Peer() { close(fd_); }
    void Send(const char *ip, int port, const Bytes &b) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &a.sin_addr);
        a.sin_port = htons(static_cast<uint16_t>(port));
        sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    // The next datagram, or an empty one after waitMs.
    Bytes Receive(int waitMs = 1000) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return {};
        uint8_t buffer[2048];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes();
    }

private:
    int fd_ = -1;
};

Bytes imageOf(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + 5);
    return b;
}

Bytes echoRequest() {
    Bytes e(44, 0);
    e[0] = 8;
    return e;
}

}  // namespace

TEST(BoxSimImage, ReassembledInAnyPacketOrder) {
    // The microcontroller image (19) numbers its packets low byte first, the others high byte first.
    struct Case { uint8_t type; std::vector<uint32_t> order; } cases[] = {
        {20, {2, 0, 1}}, {20, {1, 2, 0}}, {19, {2, 0, 1}}, {19, {0, 2, 1}}, {1, {2, 1, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        boxsim::BoxSimCore box;
        boxsim::Options o;
        o.bind = "127.0.97.2";
        o.port = 0;
        o.serial = "S";
        ASSERT_TRUE(box.Start(o));
        box.SetUpgradeOutcome(0, {}, true);
        Peer host("127.0.97.1");
        const Bytes image = imageOf(600);
        const uint32_t n = static_cast<uint32_t>(image.size());
        host.Send("127.0.97.2", box.Port(), request(0xE0, {c.type, uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}));
        ASSERT_FALSE(host.Receive().empty());
        for (uint32_t i : c.order) {
            Bytes payload = c.type == 19 ? Bytes{uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)}
                                         : Bytes{uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
            const size_t at = i * 256, count = std::min<size_t>(256, image.size() - at);
            payload.insert(payload.end(), image.begin() + at, image.begin() + at + count);
            host.Send("127.0.97.2", box.Port(), request(0xE1, payload, uint8_t(2 + i)));
            const Bytes ack = host.Receive();
            ASSERT_GE(ack.size(), 14u);
            EXPECT_EQ(ack[9], 0x80);
            EXPECT_EQ(ack[10], 0xE1);
        }
        EXPECT_EQ(box.UpgradeType(), c.type);
        EXPECT_EQ(box.UpgradeImage(), image);
    }
}

class BoxSimProgram : public ::testing::Test {
protected:
    void SetUp() override {
        boxsim::Options o;
        o.bind = "127.0.98.2";
        o.port = 0;
        o.serial = "XY12";
        o.version = "3.2.1.0";
        o.echoPort = 0;
        std::string error;
        box = boxsim::BoxSimProcess::Start(BOXSIM_PROGRAM, o, error);
        ASSERT_TRUE(box) << error;
    }
    Bytes Discover(int waitMs = 1000) {
        host.Send("127.0.98.2", box->Port(), request(0x60, {0x01, 0x00}));
        return host.Receive(waitMs);
    }
    std::unique_ptr<boxsim::BoxSimProcess> box;
    Peer host{"127.0.98.1"};
};

TEST_F(BoxSimProgram, FaultsAndCountersThroughTheControlPort) {
    Bytes answer = Discover();
    ASSERT_EQ(answer.size(), 142u);
    EXPECT_EQ(answer[9], 0x80);
    EXPECT_EQ(answer[12 + 19], 'X');  // the serial, last character first in the record
    EXPECT_EQ(box->Control("fault 60 2 status 86 37"), "ok");
    EXPECT_EQ(box->Control("fault 0x60 3 silent"), "ok");
    answer = Discover();
    ASSERT_GE(answer.size(), 14u);
    EXPECT_EQ(answer[9], 0x86);
    EXPECT_EQ(answer[7], 0x37);
    EXPECT_TRUE(Discover(300).empty());
    EXPECT_EQ(box->Control("received 60"), "ok 3");
    EXPECT_EQ(box->Control("reset"), "ok");
    EXPECT_EQ(box->Control("received 60"), "ok 0");
    for (const char *bad : {"fault 60 0 silent", "fault 60 1 status", "fault 60 1 slow", "fault 1ff 1 short",
                            "fault 60 1 sideways", "received", "rom 00", "jump", ""}) {
        EXPECT_EQ(box->Control(bad).rfind("error", 0), 0u) << bad;
    }
    EXPECT_EQ(box->Control("up"), "ok");  // the connection survives refused lines
}

TEST_F(BoxSimProgram, DownAndUpThroughTheControlPort) {
    ASSERT_FALSE(Discover().empty());
    EXPECT_EQ(box->Control("down"), "ok");
    EXPECT_TRUE(Discover(300).empty());
    host.Send("127.0.98.2", box->EchoPort(), echoRequest());
    EXPECT_TRUE(host.Receive(300).empty());
    EXPECT_EQ(box->Control("up"), "ok");
    host.Send("127.0.98.2", box->EchoPort(), echoRequest());
    const Bytes reply = host.Receive();
    ASSERT_EQ(reply.size(), 44u);
    EXPECT_EQ(reply[0], 0);
    EXPECT_FALSE(Discover().empty());
}

TEST_F(BoxSimProgram, RomReadAndSetThroughTheControlPort) {
    const std::string read = box->Control("rom");
    ASSERT_EQ(read.size(), 3u + 256u);
    EXPECT_EQ(read.substr(3 + 2 * 16, 8), "32315958");  // "XY12" stored last character first
    EXPECT_EQ(read.substr(3 + 2 * 20, 8), "00010203");  // version 3.2.1.0, high byte at 23
    std::string rom;
    for (int i = 0; i < 128; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", i);
        rom += b;
    }
    EXPECT_EQ(box->Control("rom " + rom), "ok");
    EXPECT_EQ(box->Control("rom"), "ok " + rom);
    host.Send("127.0.98.2", box->Port(), request(0xCC, {0x0D, 0x00}));
    const Bytes answer = host.Receive();
    ASSERT_EQ(answer.size(), 14u + 130u);
    EXPECT_EQ((Bytes{answer[12], answer[13]}), (Bytes{0x0D, 0x00}));
    EXPECT_EQ(answer[14 + 5], 5);
}

TEST(BoxSimProgramStart, RefusesAddressesOutsideLoopback) {
    boxsim::Options o;
    o.bind = "10.0.0.1";
    o.port = 0;
    o.serial = "Z";
    std::string error;
    EXPECT_FALSE(boxsim::BoxSimProcess::Start(BOXSIM_PROGRAM, o, error));
    EXPECT_NE(error.find("boxsim closed its output before its first line"), std::string::npos) << error;
    EXPECT_NE(error.find("(boxsim ended with exit code 1 (expected 0))"), std::string::npos) << error;
}

// Two boxes never share an address and port: the second is refused and the first keeps every
// request (with a shared port the later box would take them).
TEST(BoxSimStart, AnAddressAndPortInUseAreRefused) {
    boxsim::BoxSimCore first, second;
    boxsim::Options o;
    o.bind = "127.0.96.2";
    o.port = 0;
    o.serial = "F";
    ASSERT_TRUE(first.Start(o));
    o.port = first.Port();
    o.serial = "S";
    std::string error;
    EXPECT_FALSE(second.Start(o, &error));
    EXPECT_EQ(error, std::string("bind failed: ") + std::strerror(EADDRINUSE));
    Peer host("127.0.96.1");
    host.Send("127.0.96.2", first.Port(), request(0xCC, {0x0D}));
    EXPECT_FALSE(host.Receive().empty());
    EXPECT_EQ(first.Received(0xCC), 1);
    EXPECT_EQ(second.Received(0xCC), 0);
}

TEST(BoxSimImage, SecondRestartWhileTheFirstRuns) {
    boxsim::BoxSimCore box;
    boxsim::Options o;
    o.bind = "127.0.97.2";
    o.port = 0;
    o.serial = "S";
    ASSERT_TRUE(box.Start(o));
    box.SetUpgradeOutcome(300, {7, 7, 7, 7});
    Peer host("127.0.97.1");
    const Bytes image = imageOf(100);
    auto upgrade = [&] {
        host.Send("127.0.97.2", box.Port(), request(0xE0, {19, 0, 0, 0, 100}));
        ASSERT_FALSE(host.Receive().empty());
        Bytes packet = {0, 0, 0};
        packet.insert(packet.end(), image.begin(), image.end());
        host.Send("127.0.97.2", box.Port(), request(0xE1, packet));
        ASSERT_FALSE(host.Receive().empty());
    };
    // The box answers the last packet, then goes down.
    auto waitUp = [&](bool up) {
        for (int i = 0; i < 300 && box.Up() != up; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return box.Up() == up;
    };
    upgrade();
    ASSERT_TRUE(waitUp(false));
    box.SetUp(true);  // back early by command while the first restart still waits
    upgrade();
    ASSERT_TRUE(waitUp(false));
    EXPECT_TRUE(waitUp(true));
    host.Send("127.0.97.2", box.Port(), request(0x60, {1, 0}));
    const Bytes answer = host.Receive();
    ASSERT_EQ(answer.size(), 142u);
    EXPECT_EQ(answer[12 + 36], 7);
}
