// Requests and answers against the simulated box: the discovery ROM, the status mapping,
// the sequence rule, ROM read and write answers and foreign or broken answers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "BoxTestSupport.h"
#include "boxsim/BoxSimCore.h"
#include "pellock/BoxChannel.h"

using namespace boxtest;
using boxsim::Fault;
using pellock::CBoxChannel;

namespace {

// The last octet differs and the /24 is the same: the connection refuses a host and box from
// different subnets.
const std::string kHost = "127.0.70.1";
const std::string kBox = "127.0.70.2";

// Each test gets a fresh box, connection and channel. Requests go from the channel through the
// connection to the box; answers come back to the channel, which is also the connection's data
// sink.
class BoxChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        boxsim::Options o;
        o.bind = kBox;
        // With port 0 the box takes a free port, so the broadcast mapping and the open parameters
        // read box.Port() after Start.
        o.port = 0;
        o.serial = "1234";
        o.version = "1.2.3.4";
        ASSERT_TRUE(box.Start(o));
        setenv("QUILLON_NET_BROADCAST", (kBox + ":" + std::to_string(box.Port())).c_str(), 1);
        OpenParams p(kHost, FreeUdpPort(kHost), kBox, box.Port());
        ASSERT_EQ(conn.Open(4, p.p, &channel), 0);
        // Open gave the connection its sink; this gives the channel its way out. SendCmd needs
        // both an open connection and this link.
        channel.SetConnection(&conn);
    }
    void TearDown() override {
        // Closed here, while the channel still exists, because the connection delivers packets to
        // it. The members themselves are destroyed later, channel first.
        conn.Close();
        unsetenv("QUILLON_NET_BROADCAST");
    }
    int ReadRom(uint32_t timeoutMs = 1000) {
        // Drops answers left over from an earlier request, so the wait below is for this request's
        // own answer.
        channel.ClearResponses();
        pellock::CE4Request_ZorbPellockRomRead read;
        EXPECT_TRUE(channel.SendCmd(read));
        // Starts at -1, so a wait that stored no code cannot pass for success, which is 0. The
        // callers judge by this code alone.
        int error = -1;
        channel.WaitResponse(pellock::kCmdRom, &error, timeoutMs);
        return error;
    }

    boxsim::BoxSimCore box;
    pellock::CConnUdp conn;
    CBoxChannel channel;
};

}  // namespace

TEST_F(BoxChannelTest, DiscoveryFillsTheReadRom) {
    ASSERT_TRUE(channel.SendDiscovery());
    int error = -1;
    ASSERT_TRUE(channel.WaitResponse(pellock::kCmdDiscovery, &error, 5000));
    EXPECT_EQ(error, 0);
    const uint8_t *rom = channel.ReadRom();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(rom + 16), 4), "4321");  // stored last character first
    EXPECT_EQ((Bytes{rom[23], rom[22], rom[21], rom[20]}), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(box.Requests().at(0), Bytes(pellock::kDiscoveryFrame, pellock::kDiscoveryFrame + 14));
}

TEST_F(BoxChannelTest, StatusMapping) {
    // A seqAfter of 0 means the usual step from 100 to 101. Status 0x85 restarts the number at 2,
    // and 0x86 makes the channel take over the number sent by the box, here 0x37.
    struct Case { Fault fault; int error; uint8_t seqAfter; } cases[] = {
        {{Fault::Status, 0x85}, 1006, 2},
        {{Fault::Status, 0x86, 0x37}, 1007, 0x37},
        {{Fault::Status, 0x8A}, 1008, 0},
        {{Fault::Status, 0x81}, 1001, 0},
        {{Fault::Status, 0x7F}, 1001, 0},
        {{Fault::ReadResult, 0x80, 0, 1}, 1002, 0},
        {{Fault::Short}, 26, 0},
    };
    int nth = 0;
    for (const Case &c : cases) {
        // Faults are tied to the nth request of a command. Each ReadRom sends one request, so nth
        // and the box's count stay in step.
        box.Script(pellock::kCmdRom, ++nth, c.fault);
        channel.SetSeqNo(100);
        EXPECT_EQ(ReadRom(), c.error) << nth;
        EXPECT_EQ(channel.SeqNo(), c.seqAfter ? c.seqAfter : 101) << nth;
    }
}

TEST_F(BoxChannelTest, ReadAndWriteAnswers) {
    ASSERT_EQ(ReadRom(), 0);
    const Bytes before(channel.ReadRom(), channel.ReadRom() + 128);
    EXPECT_EQ(before, box.Rom());

    uint8_t record[128];
    // Runs from 255 down to 128 without repeating, so a shifted or swapped byte shows up in the
    // comparison.
    for (int i = 0; i < 128; ++i) record[i] = static_cast<uint8_t>(255 - i);
    pellock::CE4Request_ZorbPellockRomWrite write(record);
    channel.ClearResponses();
    ASSERT_TRUE(channel.SendCmd(write));
    int error = -1;
    ASSERT_TRUE(channel.WaitResponse(pellock::kCmdRom, &error, 5000));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Bytes(channel.ReadRom(), channel.ReadRom() + 128), before);  // a write answer reads nothing
    EXPECT_EQ(box.Rom(), Bytes(record, record + 128));
    ASSERT_EQ(ReadRom(), 0);
    EXPECT_EQ(Bytes(channel.ReadRom(), channel.ReadRom() + 128), Bytes(record, record + 128));
}

TEST_F(BoxChannelTest, SequenceNumbersRunOnAndSkipZeroAndOne) {
    channel.SetSeqNo(254);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ReadRom(), 0);
    const auto requests = box.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Byte 7 of a request carries the sequence number.
    EXPECT_EQ(requests[0][7], 254);
    EXPECT_EQ(requests[1][7], 255);
    EXPECT_EQ(requests[2][7], 2);
}

TEST_F(BoxChannelTest, UnusableAnswersTimeOut) {
    struct Case { const char *what; Fault fault; } cases[] = {
        {"silent", {Fault::Silent}},
        {"ten foreign packets fill the ring first", {Fault::Foreign, 0x80, 0, 10}},
        {"wrong magic", {Fault::BadMagic}},
        {"wrong byte 4", {Fault::BadByte4}},
    };
    int nth = 0;
    for (const Case &c : cases) {
        box.Script(pellock::kCmdRom, ++nth, c.fault);
        // 22 is the code of a wait that ran out; 300 ms keeps these cases short.
        EXPECT_EQ(ReadRom(300), 22) << c.what;
    }
    // Nine foreign packets leave room for the answer.
    box.Script(pellock::kCmdRom, ++nth, {Fault::Foreign, 0x80, 0, 9});
    EXPECT_EQ(ReadRom(), 0);
}

TEST_F(BoxChannelTest, ClosedConnectionSendsNothing) {
    conn.Close();
    pellock::CE4Request_ZorbPellockRomRead read;
    const uint8_t seq = channel.SeqNo();
    EXPECT_FALSE(channel.SendCmd(read));
    // A refused send must not use up a sequence number.
    EXPECT_EQ(channel.SeqNo(), seq);
}
