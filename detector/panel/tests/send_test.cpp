// Sending requests: sequence numbers, the write loop, the flag and the resend.
#include <cstdio>
#include <dlfcn.h>
#include <set>

#include "PanelFixture.h"

using namespace fpd;

// The sending tests have det frame a request and then read back what conn recorded: one entry per
// write, with its bytes, its flag and whether it was a broadcast. Byte 7 of a frame is the
// sequence number, byte 9 the command code, the payload starts at byte 10 and two bytes follow it,
// the last one 0xAA, so a frame is its payload plus 12 bytes. The later tests send nothing and
// check name lookup, attributes and configuration.
class SendTest : public PanelFixture {};

TEST_F(SendTest, SequenceWrapsFrom255To2AndEmptyPayloadIsPadded) {
    ASSERT_TRUE(create());
    // The stored number is the one the next frame carries, and it advances after use: the frames
    // go out with 254 and 255, and the wrap then skips 0 and 1.
    det->SetSequence(254);
    e4::CE4Request_SingleAcq first;
    ASSERT_TRUE(det->SendCmd(first));
    EXPECT_EQ(det->Sequence(), 255);
    e4::CE4Request_SingleAcq second;
    ASSERT_TRUE(det->SendCmd(second));
    EXPECT_EQ(det->Sequence(), 2);
    auto calls = conn.Calls();
    ASSERT_EQ(calls.size(), 2u);
    // Two padding bytes stand in for the empty payload: 12 + 2 = 14.
    EXPECT_EQ(calls[0].bytes.size(), 14u);
    EXPECT_EQ(calls[0].bytes[7], 254);
    EXPECT_EQ(calls[1].bytes[7], 255);
    EXPECT_EQ(calls[1].bytes[9], e4::E4CMD_SINGLE);
    EXPECT_EQ(calls[1].bytes[13], 0xAA);
    EXPECT_EQ(logCount("CDetectorE4::SendCmd(E4CMD_SINGLE)"), 2);
}

TEST_F(SendTest, NotConnectedSendsNothing) {
    ASSERT_TRUE(create());
    det->SetSequence(9);
    conn.connected = false;
    e4::CE4Request_Reset reset;
    EXPECT_FALSE(det->SendCmd(reset));
    // A refusal for want of a connection comes before a number is used up or a log line written,
    // so 9 is still free for the next request.
    EXPECT_EQ(det->Sequence(), 9);
    EXPECT_TRUE(conn.Calls().empty());
    EXPECT_EQ(logCount("CDetectorE4::SendCmd(E4CMD_RESET)"), 0);
    det->fake = nullptr;
    EXPECT_FALSE(det->SendCmd(reset));
    EXPECT_EQ(det->Sequence(), 9);
}

TEST_F(SendTest, LongFrameIsWrittenInPieces) {
    ASSERT_TRUE(create());
    conn.perCall = 100;
    e4::CE4Request_WriteCustomUserROM rom(std::vector<uint8_t>(512, 0x3C).data());
    uint8_t more[506];
    std::fill(std::begin(more), std::end(more), 0x4D);
    rom.AppendPayload(more, sizeof more);  // 1018 bytes of payload: a 1030-byte frame
    ASSERT_TRUE(det->SendCmd(rom));
    auto calls = conn.Calls();
    // 1030 bytes at 100 per call make ten full writes and a last one of 30.
    ASSERT_EQ(calls.size(), 11u);
    Bytes all = conn.Written();
    ASSERT_EQ(all.size(), 1030u);
    EXPECT_EQ(all[10], 0x3C);
    EXPECT_EQ(all[1027], 0x4D);
    EXPECT_EQ(all[1029], 0xAA);
}

TEST_F(SendTest, WriteThatTakesNothingGivesUpAfterTheLimit) {
    ASSERT_TRUE(create());
    det->SetSequence(5);
    conn.takeNothing = true;
    e4::CE4Request_Prep prep;
    EXPECT_FALSE(det->SendCmd(prep));
    // Unlike the unconnected case, a write that fails midway has used its number (5 becomes 6),
    // and the request is still kept as the last one.
    EXPECT_EQ(det->Sequence(), 6);
    EXPECT_EQ(det->LastRequest().Cmd.Get(), e4::E4CMD_PREP);
}

TEST_F(SendTest, OnlineCommandIsWrittenWithFlagFalse) {
    ASSERT_TRUE(create());
    struct Case {
        uint8_t cmd;
        bool flag;
    };
    // 0x61 sits next to 0x60 to show that the false flag belongs to that single code and not to a
    // range.
    for (const Case &c : {Case{0x60, false}, Case{0x04, true}, Case{0x61, true}}) {
        conn.Forget();
        e4::CE4Request r;
        r.Cmd.Set(c.cmd);
        ASSERT_TRUE(det->SendCmd(r));
        auto calls = conn.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].flag, c.flag) << int(c.cmd);
        EXPECT_FALSE(calls[0].broadcast);
    }
}

TEST_F(SendTest, ResendCarriesTheCurrentSequenceNumber) {
    ASSERT_TRUE(create());
    det->SetSequence(7);
    e4::CE4Request_DeviceInfo info(1, 0x63);
    ASSERT_TRUE(det->SendCmd(info));
    // Moving the counter away from 8 shows that the resend takes the number current at that
    // moment, not the one of the first sending.
    det->SetSequence(40);
    det->ResendRequeset();
    auto calls = conn.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].bytes[7], 7);
    EXPECT_EQ(calls[1].bytes[7], 40);
    Bytes a = calls[0].bytes, b = calls[1].bytes;
    // With the sequence byte blanked the frames must match to the end, so neither closing byte may
    // depend on the number.
    a[7] = b[7] = 0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(det->Sequence(), 41);
    EXPECT_EQ(logCount("CDetectorE4::ResendRequeset[cmd:101]"), 1);
}

TEST_F(SendTest, BroadcastUsesTheBroadcastWrite) {
    ASSERT_TRUE(create());
    e4::CE4Request_ReadDRConfigWithSN read;
    ASSERT_TRUE(det->BroadcastCmd(read, 100));
    auto calls = conn.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].broadcast);
    EXPECT_EQ(calls[0].bytes[9], 0x7E);
    EXPECT_EQ(logCount("CDetectorE4::BroadcastCmd(E4CMD_READ_DRCONFIG_SN)"), 1);
}

TEST_F(SendTest, CommandNamesKeepTheFirstNameOfACode) {
    ASSERT_TRUE(create());
    struct Case {
        int code;
        const char16_t *name;
    };
    // 256 does not fit in a byte, so a lookup that narrowed the code would search for 0. A code
    // without a name, such as 104, gives an empty string.
    for (const Case &c : {Case{112, u"E4CMD_BATTERY_INFO"}, Case{0x60, u"E4CMD_ONLINE"}, Case{256, u"E4CMD_CONTROL_RELEASE"},
                          Case{236, u"E4CMD_CREATE_DYNA_TEMP"}, Case{104, u""}})
        EXPECT_EQ(det->CommandName(c.code), WString(c.name)) << c.code;
}

TEST_F(SendTest, InitialAttributes) {
    ASSERT_TRUE(create());
    AttrValue v{};
    struct Case {
        int id;
        int value;
    };
    for (const Case &c : {Case{kAttrRemotePort, 27888}, Case{kAttrFtpDownloadPort, 21000},
                          Case{kAttrFtpUploadPort, 21000}, Case{kAttrResetTimeout, 90}, Case{kAttrConnState, 0}}) {
        // v is reused, so a failed read has to stop the test before the previous case's value is
        // compared.
        ASSERT_EQ(det->GetAttr(c.id, &v), 0) << c.id;
        EXPECT_EQ(v.intValue, c.value) << c.id;
    }
    ASSERT_EQ(det->GetAttr(kAttrCurrentSubset, &v), 0);
    EXPECT_STREQ(v.text, "Default");
}

TEST_F(SendTest, ConfiguredPortWins) {
    ASSERT_TRUE(create("[Connection]\nCfg_RemotePort=30001\n"));
    AttrValue v{};
    ASSERT_EQ(det->GetAttr(kAttrRemotePort, &v), 0);
    EXPECT_EQ(v.intValue, 30001);
}

// The driver library publishes the two factory functions and nothing else.
TEST(PanelDriverLibrary, ExportsExactlyTheTwoFactoryFunctions) {
    // The macro has to be a string literal, because it is joined to the command text at compile
    // time.
    FILE *p = popen("nm -D --defined-only " PANEL_DRIVER_FILE, "r");
    ASSERT_TRUE(p);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        // nm puts the symbol name last on its line. Without any space rfind gives npos, and npos +
        // 1 is 0, so the whole line is taken.
        if (!l.empty()) names.insert(l.substr(l.rfind(' ') + 1));
    }
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(names, (std::set<std::string>{"CreateDetectorObj", "DestroyDetectorObj"}));
    // RTLD_NOW resolves the library's undefined functions while loading, so a missing dependency
    // fails here and not at a first call.
    void *h = dlopen(PANEL_DRIVER_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(h) << dlerror();
    EXPECT_TRUE(dlsym(h, "CreateDetectorObj"));
    dlclose(h);
}
