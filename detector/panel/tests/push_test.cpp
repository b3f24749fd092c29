// Frames the panel pushes on its own and the immediate effects of answers.
#include "PanelFixture.h"

using namespace fpd;

class PushTest : public PanelFixture {
protected:
    int attr(int id) {
        AttrValue v{};
        det->GetAttr(id, &v);
        return v.intValue;
    }
};

TEST_F(PushTest, PushesRaiseEventsAndSetValues) {
    ASSERT_TRUE(create());
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7; }));
    struct Case {
        uint8_t code;
        Bytes payload;
        std::vector<HostEvent> events;
    };
    const Case cases[] = {
        {0x26, {0x01, 0xF4}, {{1008, 500, 0}}},   // sync exposure delay, high byte first
        {0xFE, {0xA5, 0x00}, {{1004, 0, 0}}},     // sync exposure prohibit
        {0xFE, {0x5A, 0x00}, {{1005, 1000, 0}}},  // enable: the clear delay setting
        {0x50, {2}, {{2, 31, 0}}},                // vibration warning
        {0x50, {0, 1}, {{1009, 0, 0}}},           // mistaken trigger
        {0xC6, {1}, {{1017, 0, 0}}},              // stitching flow time-out
        {0xEA, {5, 1}, {}},                       // not an upload result
    };
    for (const Case &c : cases) {
        HostEvents::take();
        det->Receive(PushFrame(c.code, c.payload));
        EXPECT_EQ(HostEvents::take(), c.events) << std::hex << int(c.code);
    }
    EXPECT_EQ(det->AcqFinishTimeoutMs(), 31000u);

    // Heartbeats carry sensor values and are never logged as pushes.
    det->Receive(PushFrame(0x30, {0x0C, 42}));
    det->Receive(PushFrame(0x30, {0x27, 0}));  // online at first
    EXPECT_EQ(attr(kAttrHallSensorValue), 42);
    EXPECT_EQ(attr(kAttrGcuOnlineState), 0);
    EXPECT_EQ(logCount("CDetectorE4::detector push cmd:0x30"), 0);
    EXPECT_EQ(logCount("CDetectorE4::PERIPHERAL GCU State Change from 1 to 0"), 1);
    EXPECT_EQ(logCount("CDetectorE4::detector push cmd:0x26"), 1);

    // Progress of a detector transaction: (90 / total) x start frame.
    det->Receive(PushFrame(0xEB, {0xEC, 0xF0, 3, 4, 0, 0}));
    EXPECT_EQ(det->TransactionProgress(), 66);
}

// The image wait of an acquisition is the work folder's Cfg_TotalAcqTimeout (30000 ms when it
// names none, or when the attribute holds 0 or below, as the calibration object may write it
// unchecked): from the start, and under the exposure window an enabling push opens.
TEST_F(PushTest, ImageWaitIsTheTotalAcquisitionTimeout) {
    ASSERT_TRUE(create("[SDK]\nCfg_TotalAcqTimeout=4000\n"));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7; }));
    EXPECT_EQ(det->AcqFinishTimeoutMs(), 4000u);
    det->Receive(PushFrame(0xFE, {0x5A, 0x00}));  // the clear delay setting, 1000 ms, then the wait
    EXPECT_EQ(det->AcqFinishTimeoutMs(), 5000u);
    det->GetAttrById(517)->SetInt(0);
    det->Receive(PushFrame(0xFE, {0x5A, 0x00}));
    EXPECT_EQ(det->AcqFinishTimeoutMs(), 31000u);
}

// The firmware, image and transaction progress move together, by the helpers and by the
// firmware download's progress pushes (bytes done and total, little-endian).
TEST_F(PushTest, ProgressAttributesMoveTogether) {
    ASSERT_TRUE(create());
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7; }));
    constexpr int kAttrTransactionProgress = 5700;
    auto progress = [&] {
        return std::vector<int>{attr(kAttrFwUpdateProgress), attr(kAttrImageTransProgress), attr(kAttrTransactionProgress)};
    };
    auto all = [](int v) { return std::vector<int>{v, v, v}; };
    det->SetProgress(37);
    EXPECT_EQ(progress(), all(37));
    det->ResetProgress();
    EXPECT_EQ(progress(), all(0));
    struct Case {
        uint32_t done, total;
        int percent;
    };
    const Case cases[] = {{1, 4, 25}, {2, 3, 66}, {0xFFFFFFFF, 0xFFFFFFFF, 100}, {0, 0, 0}, {5, 0, 0}};
    for (const Case &c : cases) {
        Bytes payload{0};
        for (uint32_t v : {c.done, c.total})
            for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(v >> (8 * i)));
        det->SetProgress(50);
        det->Receive(PushFrame(0xE1, payload));
        EXPECT_EQ(progress(), all(c.percent)) << c.done << " of " << c.total;
    }
}

TEST_F(PushTest, UnknownPushPostsMessageSixAndFailsNothing) {
    ASSERT_TRUE(create());
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7; }));
    HostEvents::take();
    det->Receive(PushFrame(0x99, {1, 2, 3}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(det->FsmState(), 7);
    EXPECT_TRUE(HostEvents::take().empty());
    EXPECT_EQ(logCount("CDetectorE4::detector push cmd:0x99"), 1);
    EXPECT_EQ(det->FiledAnswers(), 0);
}

TEST_F(PushTest, SleepPushWithoutSleepTaskEndsNothing) {
    ASSERT_TRUE(create());
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7; }));
    ASSERT_EQ(det->Tasks().BeginTask(1004, false), kTaskBegun);
    HostEvents::take();
    det->Receive(PushFrame(0x0A, {0xA1}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(det->Tasks().GetCurrentTask(), 1004);
    EXPECT_TRUE(HostEvents::take().empty());
}

TEST_F(PushTest, AsynchronousResetFinishRestartsTheCounter) {
    ASSERT_TRUE(create());
    det->SetSequence(40);
    det->Receive(PushFrame(0xEB, {0x01}));
    EXPECT_EQ(det->Sequence(), 1);
    EXPECT_EQ(logCount("CDetectorE4::Detector finish RESET..."), 1);
}

TEST_F(PushTest, AnswerEffectsBeforeFiling) {
    ASSERT_TRUE(create());
    // A prohibit answer to PREP empties the ring; the answer itself is filed afterwards.
    det->Receive(AckFrame(3, 0x80, 0x75, Bytes(512, 0)));
    ASSERT_EQ(det->FiledAnswers(), 1);
    det->Receive(AckFrame(4, 0x80, 0x05, {0xA5, 0x00}));
    EXPECT_EQ(det->FiledAnswers(), 1);
    int result = -1;
    EXPECT_TRUE(det->CheckAck(0x05, result));
    // A living-time answer is filed only while its own query runs (the heartbeat's is not).
    det->ClearAckQueue();
    det->Receive(AckFrame(5, 0x80, 0x65, {1, 0x65, 0, 0, 0, 0}));
    EXPECT_EQ(det->FiledAnswers(), 0);
    det->Receive(AckFrame(6, 0x80, 0x65, {1, 0x62}));
    EXPECT_EQ(det->FiledAnswers(), 1);
}
