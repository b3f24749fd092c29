#include "quillon/platform/HostNetwork.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace quillon::platform;

namespace {

struct EnvGuard {
    std::string names[3] = {"QUILLON_NET_SCOPE", "QUILLON_NET_BROADCAST", "QUILLON_FAKE_ADAPTERS"};
    std::string saved[3];
    bool had[3] = {};
    EnvGuard() {
        for (int i = 0; i < 3; ++i)
            if (const char *v = std::getenv(names[i].c_str())) {
                had[i] = true;
                saved[i] = v;
            }
    }
    ~EnvGuard() {
        for (int i = 0; i < 3; ++i) {
            if (had[i])
                ::setenv(names[i].c_str(), saved[i].c_str(), 1);
            else
                ::unsetenv(names[i].c_str());
        }
    }
};

constexpr std::uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

TEST(HostNetwork, BroadcastMapping) {
    EnvGuard guard;
    struct Case {
        const char *scope, *endpoint;
        std::uint32_t to;
        std::uint16_t port;
        bool sent;
        std::uint32_t address;
        std::uint16_t outPort;
    };
    const Case cases[] = {
        {"loopback", "127.0.0.1:4500", ip(255, 255, 255, 255), 3000, true, ip(127, 0, 0, 1), 4500},
        {"loopback", "127.0.0.1:4500", ip(192, 168, 1, 255), 3000, true, ip(127, 0, 0, 1), 4500},
        {"loopback", nullptr, ip(255, 255, 255, 255), 3000, false, 0, 0},
        {"loopback", "10.0.0.1:4500", ip(255, 255, 255, 255), 3000, false, 0, 0},
        {"loopback", "127.0.0.1:x", ip(255, 255, 255, 255), 3000, false, 0, 0},
        {"loopback", "127.0.0.1:4500", ip(192, 168, 1, 20), 3000, false, 0, 0},
        {"loopback", "127.0.0.1:4500", ip(127, 0, 0, 5), 3000, true, ip(127, 0, 0, 5), 3000},
        {nullptr, nullptr, ip(192, 168, 1, 255), 3000, true, ip(192, 168, 1, 255), 3000},
    };
    for (const Case &c : cases) {
        c.scope ? ::setenv("QUILLON_NET_SCOPE", c.scope, 1) : ::unsetenv("QUILLON_NET_SCOPE");
        c.endpoint ? ::setenv("QUILLON_NET_BROADCAST", c.endpoint, 1) : ::unsetenv("QUILLON_NET_BROADCAST");
        std::uint32_t a = 0;
        std::uint16_t p = 0;
        EXPECT_EQ(mapDatagramTarget(c.to, c.port, a, p), c.sent) << c.to;
        if (!c.sent) continue;
        EXPECT_EQ(a, c.address);
        EXPECT_EQ(p, c.outPort);
    }
}

TEST(HostNetwork, FakeAdaptersScopedAndFound) {
    EnvGuard guard;
    char path[] = "/tmp/hostnetXXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(path) << R"({"error": false, "adapters": [
        {"name": "lo", "kind": "other", "loopback": true, "addresses": ["127.0.0.1"]},
        {"name": "wlan0", "kind": "wireless", "ssid": "ward", "signal": 80, "addresses": ["127.0.0.2", "0.0.0.0"]},
        {"name": "eth0", "kind": "ethernet", "up": false, "addresses": ["127.0.0.3"]},
        {"name": "eth1", "kind": "ethernet", "addresses": ["127.0.0.4", "192.168.1.2"]}]})";
    ::setenv("QUILLON_FAKE_ADAPTERS", path, 1);
    ::setenv("QUILLON_NET_SCOPE", "loopback", 1);
    std::vector<HostAdapter> list;
    ASSERT_TRUE(hostAdapters(list));
    ASSERT_EQ(list.size(), 3u);  // eth1 holds an outside address; 0.0.0.0 is dropped
    HostAdapter a;
    ASSERT_TRUE(adapterForIPv4("127.0.0.2", a));
    EXPECT_EQ(a.name, "wlan0");
    EXPECT_TRUE(a.wireless);
    EXPECT_TRUE(a.linkUp);
    EXPECT_EQ(a.ssid, "ward");
    EXPECT_EQ(a.signalQuality, 80);
    ASSERT_TRUE(adapterForIPv4("127.0.0.3", a));
    EXPECT_FALSE(a.linkUp);
    EXPECT_FALSE(adapterForIPv4("192.168.1.2", a));
    EXPECT_TRUE(flushNeighbours("eth0"));  // does nothing in this scope

    ::unsetenv("QUILLON_NET_SCOPE");
    list.clear();
    ASSERT_TRUE(hostAdapters(list));
    EXPECT_EQ(list.size(), 6u);

    std::ofstream(path) << R"({"error": true})";
    EXPECT_FALSE(hostAdapters(list));
    std::ofstream(path) << "not json";
    EXPECT_FALSE(hostAdapters(list));
    std::remove(path);
}

}  // namespace
