// Pushes that start or report work on the panel: the prepare signal and the offline image
// upload progress, against the simulated panel.
#include "SimFixture.h"

using namespace fpd;

class PushFlowTest : public PanelServiceTest {
protected:
    // Waits for an event with this id and parameter.
    bool waitEvent(HostEvent wanted) {
        return WaitUntil(
            [&] {
                bool found = false;
                for (auto &e : HostEvents::take()) found = found || e == wanted;
                return found;
            },
            10000);
    }
};

TEST_F(PushFlowTest, PrepareSignalInPrepModeStartsTheAcquisition) {
    ASSERT_EQ(sim->Control("set dr 58 03"), "ok");    // trigger mode Prep
    ASSERT_EQ(sim->Control("set dr 71 F401"), "ok");  // set-delay time 500 ms
    ASSERT_EQ(det->Invoke(2001, nullptr, 0), 1);
    ASSERT_EQ(taskEnd(2001, 10000), (HostEvent{4, 2001, 0}));
    ASSERT_EQ(det->UserConfig().TriggerMode, 3);
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }, 10000));

    push(hexOf(PushFrame(0x06, {0x80, 0x00, 0xA5, 0x00})));
    ASSERT_TRUE(waitEvent({7, 1004, 0})) << "the acquisition starts as an automatic task";
    EXPECT_EQ(det->AckWaitMs(), 3500u);
    EXPECT_EQ(det->AmassingTime(), 500);
    EXPECT_EQ(attr(kAttrState), 2);
    EXPECT_EQ(logCount("-------------- Out/PREP acquiring started --------------"), 1);
    // The notice, filed as an answer, is the clear-acquire step's first answer.
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 24 && det->FiledAnswers() == 0; }, 10000));
    // Logged by the receive thread after it posted the clear-acquire start.
    EXPECT_TRUE(WaitUntil([&] { return logCount("CDetectorE4::PREP Exposure detected...") == 1; }));

    // While that acquisition runs a refusal is its next answer and raises no event.
    push(hexOf(PushFrame(0x06, {0x86, 0x00, 0x03})));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 25; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto &e : HostEvents::take()) EXPECT_NE(e.event, 3);
}

TEST_F(PushFlowTest, PrepareRefusalsOutsideAnAcquisition) {
    struct Case {
        Bytes payload;
        int error;
    };
    const Case cases[] = {{{0xB2}, 1011}, {{0x9A}, 1010}, {{0x86, 0x00, 0x0B}, 1028}, {{0x86, 0x00, 0x00}, 1007},
                          {{0x01}, 1001}};
    for (const Case &c : cases) {
        push(hexOf(PushFrame(0x06, c.payload)));
        EXPECT_TRUE(waitEvent({3, 0, c.error})) << std::hex << int(c.payload[0]);
    }
    int result = 0;
    EXPECT_FALSE(det->CheckAck(0x06, result)) << "nothing is filed without an acquisition";
    EXPECT_EQ(det->FsmState(), 2);
}

TEST_F(PushFlowTest, OfflineUploadProgress) {
    CmdParam range[2] = {};
    for (int i = 0; i < 2; ++i) {
        range[i].kind = kParamValue;
        range[i].value.intValue = i == 0 ? 1 : 9;
    }
    ASSERT_EQ(det->Invoke(2028, range, 2), 1);
    struct Case {
        Bytes payload;
        HostEvent event;
        int uploaded, transferState;
    };
    const Case cases[] = {
        {{4, 0x00, 5, 0}, {9, 5, 0}, 1, 0},
        {{4, 0x00, 6, 1}, {9, 0x106, 0}, 2, 0},
        {{4, 0x02, 7, 0}, {9, 7, 2002}, 2, 0},
        {{4, 0x22, 8, 0}, {9, 8, 1055}, 2, 2},
        {{4, 0x2E, 9, 0}, {9, 9, 1054}, 2, 2},
    };
    for (const Case &c : cases) {
        push(hexOf(PushFrame(0xEA, c.payload)));
        EXPECT_TRUE(waitEvent(c.event)) << int(c.payload[1]);
        EXPECT_EQ(det->UploadedFiles(), c.uploaded);
        EXPECT_EQ(det->FileTransferState(), c.transferState);
    }
    // Another notice than the upload progress changes nothing.
    push(hexOf(PushFrame(0xEA, {6, 0x00, 1, 0})));
    push(hexOf(PushFrame(0xEA, {4, 0x00, 10, 0})));
    EXPECT_TRUE(waitEvent({9, 10, 0}));
    EXPECT_EQ(det->UploadedFiles(), 3);
}
