#include "quillon/platform/SerialPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace quillon::platform;
namespace fs = std::filesystem;

namespace {

// A pty pair: the test plays the device on the master side.
struct Pty {
    int master = -1;
    std::string slave;
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = ptsname(master);
    }
    ~Pty() { closeMaster(); }
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
};

struct TempDir {
    fs::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/serialXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(SerialPorts, PortNumberIsTheTextAfterThreeCharacters)
{
    const struct { const char *name; int number; } cases[] = {
        {"COM7", 7}, {"COM12", 12}, {"COM100", 100}, {"COM", 0}, {"COMx", 0}, {"COM1a", 0}, {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(serialPortNumber(c.name), c.number) << c.name;
}

TEST(SerialPorts, ListsComEntriesOfTheFolderInNumericOrder)
{
    TempDir dir;
    for (const char *n : {"COM12", "COM3", "COM100", "notaport", "COM7"})
        fs::create_symlink("/dev/null", dir.path / n);
    setenv("QUILLON_SERIAL_DIR", dir.path.c_str(), 1);
    auto ports = listSerialPorts();
    unsetenv("QUILLON_SERIAL_DIR");
    ASSERT_EQ(ports.size(), 4u);
    const int numbers[] = {3, 7, 12, 100};
    for (std::size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(ports[i].number, numbers[i]);
        EXPECT_EQ(ports[i].name, "COM" + std::to_string(numbers[i]));
        EXPECT_EQ(ports[i].path, (dir.path / ports[i].name).string());
    }
}

TEST(SerialPorts, OpensRawAt921600AndExchangesBytes)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    SerialPort port;
    ASSERT_TRUE(port.open(pty.slave));
    termios t{};
    ASSERT_EQ(tcgetattr(port.fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B921600));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL));
    EXPECT_FALSE(t.c_oflag & OPOST);

    // Binary bytes pass unchanged both ways (no CR/LF translation, no echo).
    const unsigned char out[] = {0x0D, 0x0A, 0x00, 0x11, 0x13, 0xFF};
    EXPECT_EQ(port.write(out, sizeof out), long(sizeof out));
    unsigned char got[16] = {};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(::read(pty.master, got, sizeof got), ssize_t(sizeof out));
    EXPECT_EQ(0, memcmp(got, out, sizeof out));
    ASSERT_EQ(::write(pty.master, out, sizeof out), ssize_t(sizeof out));
    ASSERT_TRUE(port.waitQueued(sizeof out, 5000));
    EXPECT_EQ(port.queued(), long(sizeof out));
    EXPECT_EQ(port.read(got, sizeof got), long(sizeof out));
    EXPECT_EQ(0, memcmp(got, out, sizeof out));
    EXPECT_EQ(port.queued(), 0);
}

TEST(SerialPorts, PurgeDropsQueuedBytes)
{
    Pty pty;
    SerialPort port;
    ASSERT_TRUE(port.open(pty.slave));
    char junk[100] = {};
    ASSERT_EQ(::write(pty.master, junk, sizeof junk), 100);
    ASSERT_TRUE(port.waitQueued(100, 5000));
    EXPECT_TRUE(port.purge());
    EXPECT_EQ(port.queued(), 0);
}

TEST(SerialPorts, WaitEndsOnCountOrTimeout)
{
    Pty pty;
    SerialPort port;
    ASSERT_TRUE(port.open(pty.slave));
    // A block that arrives in two parts is waited for whole.
    std::thread dev([&] {
        char half[256] = {};
        ::write(pty.master, half, sizeof half);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::write(pty.master, half, sizeof half);
    });
    EXPECT_TRUE(port.waitQueued(512, 2000));
    dev.join();
    EXPECT_EQ(port.queued(), 512);
    // One byte short of the block: the wait runs into its time-out.
    char buf[512];
    port.read(buf, sizeof buf);
    ASSERT_EQ(::write(pty.master, buf, 511), 511);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(port.waitQueued(512, 200));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
}

TEST(SerialPorts, ClosedMasterMeansDeviceGone)
{
    Pty pty;
    SerialPort port;
    ASSERT_TRUE(port.open(pty.slave));
    EXPECT_TRUE(port.linkAlive());
    pty.closeMaster();
    EXPECT_FALSE(port.linkAlive());
    EXPECT_FALSE(port.waitQueued(1, 100));
    EXPECT_FALSE(SerialPort().linkAlive());
}

TEST(SerialPorts, MissingDeviceDoesNotOpen)
{
    SerialPort port;
    EXPECT_FALSE(port.open("/nonexistent/COM1"));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.write("x", 1), -1);
    EXPECT_EQ(port.queued(), -1);
}
