// Answers of the panel: filing from the receive path and the acknowledgement check.
#include "PanelFixture.h"

using namespace fpd;

// Feeds hand-built panel answers to a detector with a fake connection and checks the result codes,
// events, counters and resends that follow. Frames enter in two ways: File puts one straight into
// the answer queue, and CheckAck then looks it up by command code and decodes it. Receive takes
// the receive path instead, which can file a frame, drop it or act on it at once. CheckAck leaves
// the answer queued and reads the oldest match, so a test that reuses a command code has to clear
// the queue in between.
class AckTest : public PanelFixture {};

TEST_F(AckTest, StatusGivesTheResultCode) {
    ASSERT_TRUE(create());
    struct Case {
        uint8_t status;
        Bytes payload;
        int code;
    };
    // Two statuses take their code from the first payload byte. For 0x86 the rows fit 1017 plus
    // the byte (3 gives 1020, 11 gives 1028), with 0 and 12 falling back to 1007. For 0xC3 they
    // fit 2000 plus the byte (7 gives 2007), except that 0xB2 gives 1015, and 9 or an empty
    // payload gives 1016.
    const Case cases[] = {
        {0x80, {}, 0},        {0x81, {}, 1005},     {0x85, {}, 1006},     {0x86, {3}, 1020},    {0x86, {1}, 1018},
        {0x86, {11}, 1028},   {0x86, {0}, 1007},    {0x86, {12}, 1007},   {0x87, {}, 0},        {0x89, {}, 1001},
        {0x8A, {}, 1008},     {0x8B, {}, 1009},     {0x9A, {}, 1010},     {0xA0, {}, 1002},     {0xA2, {}, 1002},
        {0xA3, {}, 1001},     {0xA4, {}, 1002},     {0xA8, {}, 1002},     {0xA9, {}, 1003},     {0xAA, {}, 1003},
        {0xAB, {}, 1004},     {0xB1, {}, 1004},     {0xB2, {}, 1011},     {0xB3, {}, 1012},     {0xC0, {}, 1013},
        {0xC1, {}, 1014},     {0xC2, {}, 20},       {0xC3, {1}, 2001},    {0xC3, {7}, 2007},    {0xC3, {0xB2}, 1015},
        {0xC3, {9}, 1016},    {0xC3, {}, 1016},     {0xC4, {}, 1017},     {0xC5, {}, 1040},     {0x90, {}, 1001},
        {0xFF, {}, 1001},
    };
    for (const Case &c : cases) {
        // All rows answer command 0x0C, so without this the first row's success would be read
        // again for each later row.
        det->ClearAckQueue();
        ASSERT_TRUE(det->File(AckFrame(9, c.status, 0x0C, c.payload)));
        // Starts at a value no row expects, so an expected 0 proves that CheckAck wrote it.
        int result = -1;
        EXPECT_TRUE(det->CheckAck(0x0C, result)) << std::hex << int(c.status);
        EXPECT_EQ(result, c.code) << std::hex << int(c.status);
    }
    EXPECT_EQ(logCount("CDetectorE4[ACK]::[cmd:c]General detector error[ack:a3]"), 1);
    EXPECT_EQ(logCount("CDetectorE4[ACK]::[cmd:c]Ftp file not exist in detector error"), 1);
}

// The exposure's answer and the panel's finish of a short exposure both came before the armed
// state's tick: the tick takes the answer and what came before it, the finish stays.
TEST_F(AckTest, ArmedTickKeepsAFinishThatCameAfterTheExposureAnswer) {
    ASSERT_TRUE(create());
    det->File(AckFrame(5, 0x80, 0x0C, {1}));        // an older answer
    det->File(AckFrame(6, 0x80, 0x05, {0, 0x5A}));  // the exposure's answer
    det->File(AckFrame(7, 0x80, 0xEB, {0x05}));     // the finish push
    det->ArmedTick();
    // Filed matches the command and the first payload byte. The bytes here must equal those filed
    // above, or the two negative checks would pass without proving that the answers were taken.
    EXPECT_FALSE(det->Filed(0x0C, 1));
    EXPECT_FALSE(det->Filed(0x05, 0));
    EXPECT_TRUE(det->Filed(0xEB, 0x05));
    int result = -1;
    EXPECT_TRUE(det->CheckAck(0xEB, result));
    EXPECT_EQ(result, 0);
}

TEST_F(AckTest, OutOfSyncAndBusyMoveTheSequenceCounter) {
    ASSERT_TRUE(create());
    int result = 0;
    // 77 differs from both outcomes. Out of sync (0x85) sets the counter to 2 and ignores the
    // answer's own number 30; busy (0x86) adopts that 30.
    det->SetSequence(77);
    det->File(AckFrame(30, 0x85, 0x75));
    EXPECT_TRUE(det->CheckAck(0x75, result));
    EXPECT_EQ(det->Sequence(), 2);
    det->ClearAckQueue();
    det->File(AckFrame(30, 0x86, 0x75, {3}));
    EXPECT_TRUE(det->CheckAck(0x75, result));
    EXPECT_EQ(result, 1020);
    EXPECT_EQ(det->Sequence(), 30);
}

TEST_F(AckTest, SuccessfulAnswersAreDecodedByCommand) {
    ASSERT_TRUE(create());
    struct Case {
        uint8_t cmd;
        Bytes payload;
        int code;
    };
    // The status is success in each row, so a non-zero code comes from the payload. For 0xC9 the
    // payload is a count followed by item and result pairs: {2, 1, 0x80, 2, 0x81} means item 1
    // passed and item 2 gave 0x81, hence 1041. For 0xEA the second byte matters when the first is
    // 7, but not when it is 6.
    const Case cases[] = {
        {0x08, {0}, 0},
        {0x08, {1}, 2},
        {0x12, {1}, 5},
        {0x12, {0}, 0},
        {0x27, {1}, 1008},
        {0x27, {0}, 0},
        {0xC9, {2, 1, 0x80, 2, 0x81}, 1041},
        {0xC9, {1, 1, 0x80}, 0},
        {0xE7, {0xB2}, 1015},
        {0xE7, {0}, 0},
        {0x75, Bytes(512, 0), 0},
        {0x1A, {1, 2, 3, 4, 5}, 20},
        {0xE6, {3, 2, 0xB2}, 1015},
        {0xE6, {3, 2, 0xC4}, 1017},
        {0xE6, {4, 4, 0xC4}, 1017},
        {0xE6, {1, 1, 0}, 0},  // the snapshot's hardware offset type is 0
        {0xE6, {1, 1, 2}, 1005},
        {0xEA, {7, 1}, 1001},
        {0xEA, {7, 0}, 0},
        {0xEA, {6, 1}, 0},
    };
    for (const Case &c : cases) {
        det->ClearAckQueue();
        det->File(AckFrame(4, 0x80, c.cmd, c.payload));
        int result = -1;
        EXPECT_TRUE(det->CheckAck(c.cmd, result)) << std::hex << int(c.cmd);
        EXPECT_EQ(result, c.code) << std::hex << int(c.cmd);
    }
    EXPECT_EQ(logCount("CDetectorE4::Fpd Self Test Item: 2......[Result: 0x81]"), 1);
    // Both 0xC9 rows log this, the failed self test too, because the line follows the status and
    // not the decoded result.
    EXPECT_EQ(logCount("CDetectorE4::ACK OK[cmd:0xc9]"), 2);
}

TEST_F(AckTest, FailedSelfCaptureSwitchIsReportedAsSuch) {
    ASSERT_TRUE(create());
    // The decoding depends on the command sent before. The same answer, 0x08 with payload 1, gives
    // 2 when nothing was sent, but 31 after this request to switch self capture on. Clearing the
    // answer queue does not forget that request.
    e4::CE4Request_SelfCaptureEnable on(1);
    ASSERT_TRUE(det->SendCmd(on));
    det->ClearAckQueue();
    det->File(AckFrame(4, 0x80, 0x08, {1}));
    int result = 0;
    ASSERT_TRUE(det->CheckAck(0x08, result));
    EXPECT_EQ(result, 31);
}

TEST_F(AckTest, FunctionConditionFillsTheSwitchStates) {
    ASSERT_TRUE(create());
    Bytes payload(66, 0);
    payload[1] = 1;
    // Switch n has its state at payload byte 2 + n, so out-exposure, number 2, is read from byte
    // 4.
    payload[2 + 2] = 1;  // out-exposure
    payload[2 + 3] = 0;  // auto-sleep
    det->File(AckFrame(4, 0x80, 0x09, payload));
    int result = -1;
    ASSERT_TRUE(det->CheckAck(0x09, result));
    AttrValue v{};
    ASSERT_EQ(det->GetAttr(kAttrRdOutExpState, &v), 0);
    EXPECT_EQ(v.intValue, 1);
}

TEST_F(AckTest, FreeSyncBusyWaitsOn) {
    ASSERT_TRUE(create());
    // Filed directly, because the receive path would drop this frame. CheckAck reports it just
    // like an empty queue, false with code 2, so a waiting caller goes on waiting.
    det->File(AckFrame(4, 0x80, 0x50, {0x21, 0x00}));
    int result = -1;
    EXPECT_FALSE(det->CheckAck(0x50, result));
    EXPECT_EQ(result, 2);
}

TEST_F(AckTest, LookupFindsTheOldestAnswerOfTheCodeAndLeavesIt) {
    ASSERT_TRUE(create());
    int result = -1;
    EXPECT_FALSE(det->CheckAck(0x75, result));
    EXPECT_EQ(result, 2);
    det->File(AckFrame(1, 0x80, 0x09));
    // Two answers to 0x75 are queued: the older one gives 1011, the newer would give 0. Reading
    // 1011 twice shows both that the oldest wins and that the lookup does not remove it.
    det->File(AckFrame(2, 0xB2, 0x75));
    det->File(AckFrame(3, 0x80, 0x75));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(det->CheckAck(0x75, result));
        EXPECT_EQ(result, 1011);
    }
    EXPECT_EQ(det->FiledAnswers(), 3);
    det->ClearAckQueue();
    EXPECT_EQ(det->FiledAnswers(), 0);
    EXPECT_FALSE(det->CheckAck(0x75, result));
}

TEST_F(AckTest, ReceivePathFilesAnswersUpToTen) {
    ASSERT_TRUE(create());
    // Sends the commands 0x70 to 0x7A. The first ten fill the queue, so the eleventh, 0x7A, is
    // refused and no older answer is pushed out to make room.
    for (uint8_t i = 0; i < 11; ++i) det->Receive(AckFrame(i, 0x80, static_cast<uint8_t>(0x70 + i)));
    EXPECT_EQ(det->FiledAnswers(), 10);
    int result = -1;
    EXPECT_TRUE(det->CheckAck(0x79, result));
    EXPECT_FALSE(det->CheckAck(0x7A, result));
}

TEST_F(AckTest, ReceivePathKeepsHeartbeatsAndFreeSyncBusyOut) {
    ASSERT_TRUE(create());
    det->Receive(AckFrame(1, 0x80, 0x30));
    det->Receive(AckFrame(1, 0x80, 0xF0));
    det->Receive(AckFrame(1, 0x80, 0x50, {0x21, 0x00}));
    EXPECT_EQ(det->FiledAnswers(), 0);
    // The same command with another first byte is filed, so the filter goes by the payload and not
    // by the command alone.
    det->Receive(AckFrame(1, 0x80, 0x50, {0x22, 0x00}));
    EXPECT_EQ(det->FiledAnswers(), 1);
}

TEST_F(AckTest, FirstAnswerMarksTheCommandChannelUp) {
    ASSERT_TRUE(create());
    // No connect was invoked: one received answer is enough to set both states.
    det->Receive(AckFrame(1, 0x80, 0x09));
    AttrValue v{};
    ASSERT_EQ(det->GetAttr(kAttrConnStateCmdCh, &v), 0);
    EXPECT_EQ(v.intValue, 1);
    ASSERT_EQ(det->GetAttr(kAttrConnState, &v), 0);
    EXPECT_EQ(v.intValue, 4);
}

TEST_F(AckTest, OutOfSyncAnswerResendsOnceWithMoreWait) {
    ASSERT_TRUE(create());
    e4::CE4Request_DeviceInfo info(1, 0x63);
    ASSERT_TRUE(det->SendCmd(info));
    // Drops the record of the first write, so that the calls counted below are resends only.
    conn.Forget();
    det->Receive(AckFrame(0, 0x85, 0x65));
    auto calls = conn.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].bytes[7], 2);  // the counter restarts at 2
    // A request carries its command at byte 9. In an answer that place holds the status and the
    // command follows at byte 10.
    EXPECT_EQ(calls[0].bytes[9], 0x65);
    EXPECT_EQ(det->AckWaitMs(), 6000u);
    // The out-of-sync answer is used up by the resend. If it were filed, a later CheckAck would
    // find it ahead of the answer to the resent command.
    EXPECT_EQ(det->FiledAnswers(), 0);

    det->Receive(AckFrame(0, 0x85, 0x65));  // a second one is not resent
    EXPECT_EQ(conn.Calls().size(), 1u);
    EXPECT_EQ(det->Sequence(), 2);
    EXPECT_EQ(logCount("CDetectorE4[ACK]::[E4CMD_READ_DEV_INFO]out of sync, SDK try to recover this problem."), 1);

    det->Receive(AckFrame(3, 0x80, 0x65));  // success allows one resend again
    ASSERT_TRUE(det->SendCmd(info));
    conn.Forget();
    det->Receive(AckFrame(0, 0x85, 0x65));
    EXPECT_EQ(conn.Calls().size(), 1u);
}

TEST_F(AckTest, OutOfSyncAnswerToSerialReadIsNotResent) {
    ASSERT_TRUE(create());
    e4::CE4Request_ReadDRConfigWithSN read;
    ASSERT_TRUE(det->SendCmd(read));
    conn.Forget();
    // This command is the exception to the resend: nothing is written, yet the counter still
    // restarts at 2.
    det->Receive(AckFrame(0, 0x85, 0x7E));
    EXPECT_TRUE(conn.Calls().empty());
    EXPECT_EQ(det->Sequence(), 2);
}

TEST_F(AckTest, ResetAnswerRestartsTheCounterAtOne) {
    ASSERT_TRUE(create());
    det->SetSequence(50);
    // The receive path moves the counter by itself, without a CheckAck. A reset answer sets it to
    // 1 whatever its own number, here 49, while the busy answer below hands over its number 12.
    det->Receive(AckFrame(49, 0x80, 0x01));
    EXPECT_EQ(det->Sequence(), 1);
    det->Receive(AckFrame(12, 0x86, 0x02, {1}));
    EXPECT_EQ(det->Sequence(), 12);
}

TEST_F(AckTest, DecodedAnswersRaiseEventsAndSetValues) {
    ASSERT_TRUE(create());
    struct Case {
        uint8_t cmd;
        Bytes payload;
        std::vector<HostEvent> events;
    };
    // The byte order differs by command. The delays of 0x02, 0x06 and 0x26 come high byte first,
    // so 0x01 0x2C is 300; the four-byte numbers of 0xC2 and 0xC7 come low byte first, so 0x10 0 0
    // 0 is 16. For 0xC7 the fifth byte arrives as the event's error value.
    const Case cases[] = {
        {0x02, {0x01, 0x2C}, {{1008, 300, 0}}},                   // delay time, high byte first
        {0x05, {0xA5, 0x00}, {{1004, 0, 0}}},                     // exposure prohibit
        {0x05, {0x5A, 0x00}, {{1005, 0, 0}}},                     // enable: the window time (0 here)
        {0x05, {0x12, 0x34}, {}},                                 // any other word
        {0x06, {0x00, 0x64}, {{1008, 100, 0}}},                   // clear acquisition delay
        {0x26, {0x00, 0x32}, {{1008, 50, 0}}},                    // sync acquisition delay
        {0xC2, {0x10, 0x00, 0x00, 0x00, 0x80}, {{1013, 16, 0}}},  // transferred bit set: tag 0
        {0xC2, {0x11, 0x00, 0x00, 0x00}, {{1013, 17, 1}}},        // no tag byte: tag 1
        {0xC7, {0x05, 0x00, 0x00, 0x00, 3}, {{1018, 5, 3}}},
    };
    for (const Case &c : cases) {
        det->ClearAckQueue();
        // The event list is shared by the whole test program, so it is emptied before each row.
        // The events are compared right after CheckAck, which therefore has to raise them before
        // it returns.
        HostEvents::take();
        det->File(AckFrame(4, 0x80, c.cmd, c.payload));
        int result = -1;
        EXPECT_TRUE(det->CheckAck(c.cmd, result)) << std::hex << int(c.cmd);
        EXPECT_EQ(result, 0) << std::hex << int(c.cmd);
        EXPECT_EQ(HostEvents::take(), c.events) << std::hex << int(c.cmd);
    }
    // 50 is the delay from the 0x26 row, the last of the three delay rows, so reordering the table
    // could change this value.
    EXPECT_EQ(det->AmassingTime(), 50);

    // Hardware template state of the gain and defect files.
    det->ClearAckQueue();
    // The second byte, 4, selects the defect template. The bytes after it are its enable state,
    // valid index and file count, and the gain template's enable state stays 0.
    det->File(AckFrame(4, 0x80, 0xE6, {1, 4, 1, 2, 3}));
    int result = -1;
    EXPECT_TRUE(det->CheckAck(0xE6, result));
    AttrValue v{};
    for (auto [id, want] : {std::pair<int, int>{kAttrHwTmplDefectEnable, 1}, {kAttrHwTmplDefectValidIndex, 2},
                            {kAttrHwTmplDefectFileCount, 3}, {kAttrHwTmplGainEnable, 0}}) {
        det->GetAttr(id, &v);
        EXPECT_EQ(v.intValue, want) << id;
    }

    // Deep sleep: the panel's MAC address is kept for the wake-up.
    EXPECT_FALSE(det->DeepSleep());
    det->ClearAckQueue();
    // All six address bytes are needed: the same command with five bytes gives code 20 and not
    // success.
    det->File(AckFrame(4, 0x80, 0x1A, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_TRUE(det->CheckAck(0x1A, result));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(det->DeepSleep());
    EXPECT_EQ(det->DeepSleepMac(), (std::array<uint8_t, 6>{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
}

TEST_F(AckTest, ExposureInterruptCancelsTheTask) {
    ASSERT_TRUE(create());
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7; }));
    ASSERT_EQ(det->Tasks().BeginTask(1004, false), kTaskBegun);
    HostEvents::take();
    det->File(AckFrame(4, 0x89, 0x02));
    int result = -1;
    EXPECT_TRUE(det->CheckAck(0x02, result));
    EXPECT_EQ(result, 1001);
    std::vector<HostEvent> events;
    EXPECT_TRUE(WaitUntil([&] {
        // Taking the events empties the shared list, so each poll adds to a local copy; otherwise
        // events from an earlier poll would be lost. The cancel may arrive some time after
        // CheckAck has returned.
        for (auto &e : HostEvents::take()) events.push_back(e);
        return std::find(events.begin(), events.end(), HostEvent{6, 1004, 0}) != events.end();
    }));
    EXPECT_EQ(det->Tasks().Count(), 0);
}

TEST_F(AckTest, FactoryWriteRulesOnTheSerialNumber) {
    ASSERT_TRUE(create("Cfg_ProductNo=0\n[SDK]\nCfg_AllowMismatchSN=1\n"));
    struct Case {
        int product;
        std::string serial;
        int form;
        int answer;
    };
    // The form selects the length that is accepted: 13 characters for form 0 and 19 for form 1. A
    // length that fits the other form is still refused with 20.
    const Case cases[] = {
        {146, "SIM0000000001", 0, 0},         // 13 characters, short form
        {146, "SIM0000000000000001", 1, 0},   // 19 characters
        {146, "SIM000000000000001", 1, 20},   // 18 characters
        {146, "SIM0000000001", 1, 20},        // 13 characters while the long form is set
        {146, "SIM01", 0, 20},                // too short
        {45, "SIM01", 0, 0},                  // product 45 has no serial rule
    };
    for (const Case &c : cases) {
        e4::DRConfig cfg;
        cfg.ProductNo = c.product;
        cfg.SerialNo = StringToWString(c.serial);
        cfg.SerialForm = c.form;
        cfg.DestIP = u"127.0.0.1";
        Bytes record(512, 0);
        e4::PackDRConfig(cfg, record.data());
        // Written after packing, low byte first, so 146 becomes 0x92 0x00. The product decides
        // whether the serial rule applies at all.
        record[0] = static_cast<uint8_t>(c.product);  // the product number is the panel's own
        record[1] = static_cast<uint8_t>(c.product >> 8);
        det->ClearAckQueue();
        det->File(AckFrame(4, 0x80, 0x7E, record));
        int result = -1;
        // Decoding this answer supplies the configuration that the conflict check below works on,
        // so it has to run first. The check's outcome is what counts here, not this result code.
        det->CheckAck(0x7E, result);
        EXPECT_EQ(det->CheckFactoryConfigConflict(), c.answer) << c.product << " " << c.serial << " " << c.form;
    }
    EXPECT_GE(logCount("Invalid SN!"), 1);
}
