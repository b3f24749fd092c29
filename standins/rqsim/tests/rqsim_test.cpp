/*
 * Runs the detector simulator as a separate process in each test and talks to it through the
 * linked pseudo-terminal, as a host would. Requests are built as complete frames, sent with a
 * bounded wait for the reply block, and checked against both the bytes that came back and the
 * simulator's frame log. Faults are set by start arguments or by command lines sent while it runs.
 */
#include "RqSimProcess.h"
#include "quillon/platform/SerialPort.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

using quillon::platform::SerialPort;
namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

// Appends the payload length high byte first, the payload, the 16-bit sum of everything before it
// low byte first, and the end bytes 0D 0A. The header must be 8 bytes long, since the simulator
// reads the length at offsets 8 and 9. For kWake the sum is F3 + F3 + 01 = 01E7, sent as E7 01,
// which makes 14 bytes in all.
Bytes frame(std::initializer_list<unsigned char> header, const Bytes &payload = {})
{
    Bytes f(header);
    f.push_back(static_cast<unsigned char>(payload.size() >> 8));
    f.push_back(static_cast<unsigned char>(payload.size() & 0xFF));
    f.insert(f.end(), payload.begin(), payload.end());
    unsigned sum = 0;
    for (unsigned char b : f)
        sum += b;
    f.push_back(sum & 0xFF);
    f.push_back((sum >> 8) & 0xFF);
    f.push_back(0x0D);
    f.push_back(0x0A);
    return f;
}

const Bytes kWake = frame({0xF3, 0xF3, 0x01, 0, 0, 0, 0, 0});
const Bytes kVersion = frame({0xFA, 0xFA, 0x02, 0, 0, 0, 0, 0});
const Bytes kPacket16 = frame({0xF8, 0xF8, 0x01, 0, 0, 0, 0, 0});
const Bytes kExpose = frame({0xF6, 0xF6, 0x01, 0, 0, 0, 0, 0}, {0, 3, 0, 0x4D, 0x5F, 0x85});

struct RqSim : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        // mkdtemp writes the final name into this array, so it can't be a string literal.
        char tmpl[] = "/tmp/rqsimXXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string link() const { return (dir / "COM7").string(); }

    // Sends a frame and returns what came back within the wait (512 bytes or less).
    static Bytes exchange(SerialPort &port, const Bytes &f, int waitMs = 500)
    {
        EXPECT_EQ(port.write(f.data(), f.size()), long(f.size()));
        // The result is ignored on purpose: a short or missing reply shows in the returned size,
        // which the callers check. Such a reply costs the full wait.
        port.waitQueued(512, waitMs);
        Bytes got(1024);
        long n = port.read(got.data(), got.size());
        got.resize(n > 0 ? std::size_t(n) : 0);
        return got;
    }
    std::string log(const RqSimProcess &sim) const
    {
        // The simulator flushes each frame to the log before it answers, so once a reply has
        // arrived its request can be found here.
        std::ifstream f(sim.logPath());
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

// Must give the same format as the simulator's log, because the tests search the log for this
// text.
std::string hex(const Bytes &b)
{
    std::string s;
    char t[4];
    for (std::size_t i = 0; i < b.size(); ++i) {
        std::snprintf(t, sizeof t, i ? " %02X" : "%02X", b[i]);
        s += t;
    }
    return s;
}

}  // namespace

TEST_F(RqSim, EchoesHeadersInFullBlocksAndLogsFrames)
{
    RqSimProcess sim(RQSIM_PROGRAM, link());
    SerialPort port;
    ASSERT_TRUE(port.open(link()));
    const Bytes frames[] = {
        kWake, frame({0xF4, 0xF4, 0x06, 0, 0, 0, 0, 0}), frame({0xF5, 0xF5, 0x01, 0x05, 0, 0, 0, 0}, {0x01, 0xA2}),
        frame({0xF8, 0xF8, 0x02, 0, 0, 0, 0, 0}),
    };
    for (const auto &f : frames) {
        Bytes got = exchange(port, f);
        ASSERT_EQ(got.size(), 512u) << hex(f);
        EXPECT_TRUE(std::equal(f.begin(), f.begin() + 8, got.begin())) << hex(f);
        EXPECT_NE(log(sim).find(hex(f) + "\n"), std::string::npos) << hex(f);
    }
}

TEST_F(RqSim, RefusesBadFramesWithoutReply)
{
    RqSimProcess sim(RQSIM_PROGRAM, link());
    SerialPort port;
    ASSERT_TRUE(port.open(link()));
    Bytes badSum = kWake;
    // With no payload the sum starts at offset 10, after 8 header and 2 length bytes.
    badSum[10] ^= 1;
    Bytes badEnd = kWake;
    // The end bytes are not part of the sum, so only the end check fails here.
    badEnd[13] = 0x0D;
    const struct { Bytes f; const char *reason; } cases[] = {{badSum, "BAD checksum"}, {badEnd, "BAD end"}};
    for (const auto &c : cases) {
        EXPECT_TRUE(exchange(port, c.f, 200).empty()) << c.reason;
        EXPECT_NE(log(sim).find(c.reason), std::string::npos);
    }
    // A frame whose length field promises more waits for the rest; then it is checked whole.
    Bytes cfg = frame({0xF5, 0xF5, 0x01, 0x05, 0, 0, 0, 0}, Bytes(300, 0x11));
    // 300 is 0x012C, so the high byte comes first.
    EXPECT_EQ(cfg[8], 0x01);
    EXPECT_EQ(cfg[9], 0x2C);
    EXPECT_EQ(exchange(port, cfg).size(), 512u);
}

TEST_F(RqSim, VersionReplyCarriesConfiguredFields)
{
    RqSimProcess sim(RQSIM_PROGRAM, link(), {"--version", "1.2.3.4", "--id", "000102030405060708090A0B0C0D0E0F10111213141516"});
    SerialPort port;
    ASSERT_TRUE(port.open(link()));
    Bytes got = exchange(port, kVersion);
    ASSERT_EQ(got.size(), 512u);
    const Bytes head = {0xFA, 0xFA, 0x02, 1, 2, 3, 4, 0, 0, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), got.begin()));
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(got[10 + i], i);
    // The id fills bytes 10 to 32; this is the first byte after it.
    EXPECT_EQ(got[33], 0);
}

TEST_F(RqSim, ExposureAnswersAfterDelayAsConfigured)
{
    // The status is the third byte of the answer; -1 stands for no answer at all.
    const struct { const char *mode; int status; } cases[] = {{"ok", 1}, {"6", 6}, {"7", 7}, {"other", 3}, {"none", -1}};
    for (const auto &c : cases) {
        RqSimProcess sim(RQSIM_PROGRAM, link(), {"--expose-delay", "300", "--fault", std::string("expose ") + c.mode});
        SerialPort port;
        ASSERT_TRUE(port.open(link()));
        ASSERT_EQ(port.write(kExpose.data(), kExpose.size()), 20);
        // Half of the 300 ms delay: an answer seen by now came too early.
        EXPECT_FALSE(port.waitQueued(512, 150)) << c.mode;
        bool answered = port.waitQueued(512, 1000);
        EXPECT_EQ(answered, c.status >= 0) << c.mode;
        if (answered) {
            Bytes got(512);
            ASSERT_EQ(port.read(got.data(), 512), 512);
            const Bytes head = {0xF6, 0xF6, static_cast<unsigned char>(c.status), 0, 0, 0, 0, 0};
            EXPECT_TRUE(std::equal(head.begin(), head.end(), got.begin())) << c.mode;
        }
    }
}

TEST_F(RqSim, PacketsCarryThePreSwappedStreamAndDropsRepeat)
{
    // 20 x 30 16-bit pixels: 1200 bytes, 3 packets of 500 (the last padded).
    Bytes pixels(1200);
    // The values repeat only every 256 bytes, and 500 is not a multiple of that, so a repeated or
    // misplaced packet can't pass for the right one.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7 + 1);
    const auto file = dir / "frame.raw";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(pixels.data()), long(pixels.size()));
    RqSimProcess sim(RQSIM_PROGRAM, link(),
                     {"--width", "20", "--height", "30", "--bits", "16", "--frame", file.string(), "--fault", "drop 1 2"});
    SerialPort port;
    ASSERT_TRUE(port.open(link()));
    ASSERT_EQ(exchange(port, kExpose).size(), 512u);
    Bytes stream;
    int silent = 0;
    // Three packets and two dropped requests need five tries; the limit of eight ends the loop if
    // packets stay away.
    for (int tries = 0; tries < 8 && stream.size() < 1500; ++tries) {
        Bytes got = exchange(port, kPacket16, 200);
        if (got.empty()) {
            ++silent;
            continue;
        }
        ASSERT_EQ(got.size(), 512u);
        const Bytes head = {0xF8, 0xF8, 0x01, 0, 0, 0, 0, 0};
        EXPECT_TRUE(std::equal(head.begin(), head.end(), got.begin()));
        // The data lies between the 8-byte header with its 2-byte packet index and the two end
        // bytes.
        stream.insert(stream.end(), got.begin() + 10, got.begin() + 510);
    }
    // A dropped request doesn't advance the packet counter, so the third request for packet 1
    // still gets packet 1.
    EXPECT_EQ(silent, 2);
    ASSERT_EQ(stream.size(), 1500u);
    // The pixel bytes start 1, 8, 15, 22, 29, so the stream must start 8, 1, 22, 15, 29: only the
    // first two pairs are swapped.
    const Bytes first = {pixels[1], pixels[0], pixels[3], pixels[2], pixels[4]};
    EXPECT_TRUE(std::equal(first.begin(), first.end(), stream.begin()));
    EXPECT_TRUE(std::equal(pixels.begin() + 4, pixels.end(), stream.begin() + 4));
    EXPECT_TRUE(std::all_of(stream.begin() + 1200, stream.end(), [](unsigned char b) { return b == 0; }));
}

TEST_F(RqSim, ReplyFaults)
{
    RqSimProcess sim(RQSIM_PROGRAM, link());
    SerialPort port;
    ASSERT_TRUE(port.open(link()));
    sim.send("short");
    // Leaves the simulator time to take the command before the request reaches it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(exchange(port, kWake, 200).size(), 511u);
    sim.send("badheader");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Bytes got = exchange(port, kWake);
    ASSERT_EQ(got.size(), 512u);
    EXPECT_NE(got[0], 0xF3);
    // The fault spoils one reply only, so the next header is right again.
    EXPECT_EQ(exchange(port, kWake)[0], 0xF3);
    sim.send("absent on");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(exchange(port, kWake, 200).empty());
    EXPECT_NE(log(sim).rfind(hex(kWake)), std::string::npos);
}

TEST_F(RqSim, UnplugHangsUpAndReplugLinksANewPty)
{
    RqSimProcess sim(RQSIM_PROGRAM, link());
    SerialPort port;
    ASSERT_TRUE(port.open(link()));
    EXPECT_TRUE(port.linkAlive());
    sim.send("unplug");
    ASSERT_TRUE(sim.waitForLink(false));
    EXPECT_FALSE(port.linkAlive());
    sim.send("replug");
    ASSERT_TRUE(sim.waitForLink(true));
    // The first port still belongs to the closed terminal, so the new one needs its own open.
    SerialPort again;
    ASSERT_TRUE(again.open(link()));
    EXPECT_EQ(exchange(again, kWake).size(), 512u);
    sim.stop();
    // symlink_status looks at the link itself; following it would miss a link left behind whose
    // terminal is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link())));
}
