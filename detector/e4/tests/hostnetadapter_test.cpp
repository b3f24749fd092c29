#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fpd/e4/HostNetAdapter.h"

namespace fs = std::filesystem;
using fpd::e4::CheckHostNetAdapter;
using fpd::e4::HostNetAdapterState;

namespace {

class HostNetAdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("e4na_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // A runtime folder of our own keeps parallel test programs from sharing the lock.
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        ::setenv("QUILLON_NET_SCOPE", "loopback", 1);
        const std::string adapters = (dir_ / "adapters.json").string();
        std::ofstream(adapters) << R"({"error": false, "adapters": [
            {"name": "lo", "kind": "other", "loopback": true, "addresses": ["127.0.0.1"]},
            {"name": "wlan0", "kind": "wireless", "ssid": "ward-3-with-a-name-longer-than-32-bytes", "signal": 80,
             "addresses": ["127.0.0.2"]},
            {"name": "wlan1", "kind": "wireless", "up": false, "addresses": ["127.0.0.5"]},
            {"name": "eth0", "kind": "ethernet", "up": false, "addresses": ["127.0.0.3"]}]})";
        ::setenv("QUILLON_FAKE_ADAPTERS", adapters.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QUILLON_FAKE_ADAPTERS");
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(HostNetAdapterTest, AdapterKindsAndLinks) {
    struct Case {
        const char *ip;
        int result;
        bool wireless, connected;
        const char *ssid;
        int quality;
    };
    const Case cases[] = {
        {"127.0.0.1", 0, false, true, "", 0},
        {"127.0.0.2", 0, true, true, "ward-3-with-a-name-longer-than-3", 80},
        {"127.0.0.5", 0, true, false, "", 0},
        {"127.0.0.3", 0, false, false, "", 0},
        {"127.0.0.9", 1, false, false, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ip);
        HostNetAdapterState s;
        s.quality = 55;
        s.ssid = "stale";
        EXPECT_EQ(CheckHostNetAdapter(c.ip, s), c.result);
        EXPECT_EQ(s.wireless, c.wireless);
        EXPECT_EQ(s.connected, c.connected);
        EXPECT_EQ(s.ssid, c.ssid);
        EXPECT_EQ(s.quality, c.quality);
    }
}

TEST_F(HostNetAdapterTest, UnreadableAdapterListAndARunningCheck) {
    HostNetAdapterState s;
    ::setenv("QUILLON_FAKE_ADAPTERS", (dir_ / "missing.json").c_str(), 1);
    EXPECT_EQ(CheckHostNetAdapter("127.0.0.1", s), -1);

    // Another check (here: another open of the lock file) holds the lock.
    const int fd = ::open(fpd::e4::HostNetAdapterLockPath().c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(CheckHostNetAdapter("127.0.0.1", s), -99);
    ::close(fd);
    EXPECT_EQ(CheckHostNetAdapter("127.0.0.1", s), -1);
}

}  // namespace
