// The detector object on the real connection library against the simulated panel.
#include <chrono>
#include <cstring>
#include <thread>

#include "PanelFixture.h"
#include "e4sim/E4Sim.h"

using namespace fpd;

namespace {

ConnAttrRecord record(uint32_t id, int value, const char *text = nullptr) {
    ConnAttrRecord r{};
    r.id = id;
    r.value.type = text ? kValueText : kValueInt;
    r.value.intValue = value;
    if (text) std::strncpy(r.value.text, text, sizeof r.value.text - 1);
    return r;
}

}  // namespace

class WireTest : public PanelFixture {
protected:
    std::unique_ptr<e4sim::E4Sim> sim;

    void SetUp() override {
        PanelFixture::SetUp();
        e4sim::Options o;
        o.product = 146;
        sim = std::make_unique<e4sim::E4Sim>(o);
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
    }
    void TearDown() override {
        PanelFixture::TearDown();
        if (sim) sim->Stop();
    }
    IFpdConnection *connect() {
        if (!create("", true)) return nullptr;
        auto *c = static_cast<IFpdConnection *>(det->GetConnectionObject());
        const ConnAttrRecord records[] = {record(kConnRemoteIp, 0, "127.0.0.1"),
                                          record(kConnRemotePort, sim->CommandPort()), record(kConnLogLevel, 2)};
        if (!c || c->Connect(3, records, det) != 0) return nullptr;
        return c;
    }
    // Polls the acknowledgement check as a task does on its ticks.
    bool waitAck(uint8_t cmd, int &result, int ms = 2000) {
        for (int waited = 0; waited < ms; waited += 5) {
            if (det->CheckAck(cmd, result)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(WireTest, AnswersReachTheCheckAndTheChannelIsUp) {
    ASSERT_TRUE(connect());
    e4::CE4Request_SyncSeqNo sync;
    ASSERT_TRUE(det->SendCmd(sync));
    int result = -1;
    ASSERT_TRUE(waitAck(0x00, result));
    EXPECT_EQ(result, 0);
    AttrValue v{};
    ASSERT_EQ(det->GetAttr(kAttrConnStateCmdCh, &v), 0);
    EXPECT_EQ(v.intValue, 1);

    det->ClearAckQueue();
    det->SetSequence(2);
    e4::CE4Request_ReadDRConfig read;
    ASSERT_TRUE(det->SendCmd(read));
    ASSERT_TRUE(waitAck(0x75, result));
    EXPECT_EQ(result, 0);
}

TEST_F(WireTest, PanelOutOfStepIsRecoveredByOneResend) {
    ASSERT_TRUE(connect());
    ASSERT_EQ(sim->Control("fault strict"), "ok");
    e4::CE4Request_SyncSeqNo sync;
    ASSERT_TRUE(det->SendCmd(sync));
    int result = -1;
    ASSERT_TRUE(waitAck(0x00, result));
    det->ClearAckQueue();
    // The panel counts on from 2; this request carries 1.
    e4::CE4Request_ReadDRConfig read;
    ASSERT_TRUE(det->SendCmd(read));
    ASSERT_TRUE(waitAck(0x75, result));
    EXPECT_EQ(result, 0);
    std::vector<int> seqs;
    for (auto &f : sim->ReceivedFrames())
        if (f.cmd == 0x75) seqs.push_back(f.seq);
    EXPECT_EQ(seqs, (std::vector<int>{1, 2}));
    EXPECT_EQ(det->AckWaitMs(), 6000u);
}

TEST_F(WireTest, SendAfterTheConnectionIsClosedFails) {
    IFpdConnection *c = connect();
    ASSERT_TRUE(c);
    c->Close();
    const uint8_t before = det->Sequence();
    e4::CE4Request_ReadDRConfig read;
    EXPECT_FALSE(det->SendCmd(read));
    EXPECT_EQ(det->Sequence(), before);
}
