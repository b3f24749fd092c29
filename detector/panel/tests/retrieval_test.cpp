// Images kept in the panel against the simulated panel: the last image id, fresh images fetched
// by their id, the paged extended list of offline images, an offline image fetched by its id,
// the stitching flow and the selection of a hardware template.
#include "SimFixture.h"

using namespace fpd;

namespace {

constexpr int kCmdQueryHistoricalList = 2026, kCmdQueryLastImageId = 2033, kCmdGetImageById = 2034;
constexpr int kCmdClear = 1001, kCmdEnterStitching = 1017, kCmdStitchingAcqOnce = 1018, kCmdQuitStitching = 1019;
constexpr int kCmdRetrieveFreshStitching = 1020, kCmdRetrieveFresh = 1022, kCmdSelectCaliFile = 3019;

int countOf(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

uint32_t le32(const Bytes &b, size_t at) {
    return b.size() < at + 4 ? 0xFFFFFFFFu : uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                                  uint32_t(b[at + 3]) << 24;
}

}  // namespace

class RetrievalTest : public ConnectTest {
protected:
    void SetUp() override {
        ConnectTest::SetUp();
        ASSERT_TRUE(createFor("127.0.0.1", "127.0.0.1", sim->CommandPort()));
        ASSERT_TRUE(connectReady());
        ASSERT_TRUE(WaitUntil([&] { return det->IntAttr(kAttrConnStateImgCh) >= 3; }));
        HostEvents::take();
        HostEvents::takeImages();
        HostEvents::takeDocuments();
    }
    bool fired(const HostEvent &e) {
        collect();
        return std::find(seen.begin(), seen.end(), e) != seen.end();
    }
    // Invokes the command and waits for its task's end: {event, param, error}; zero when none.
    HostEvent run(int cmd, std::vector<CmdParam> params = {}, uint32_t shift = 0) {
        seen.clear();
        EXPECT_EQ(det->Invoke(cmd, params.empty() ? nullptr : params.data(), static_cast<int>(params.size())), 1);
        if (shift) {
            // The request is on the wire before the clock moves past its wait.
            const size_t before = sim->ReceivedFrames().size();
            WaitUntil([&] { return sim->ReceivedFrames().size() > before; });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            g_tickOffset += shift;
        }
        return taskEnd(cmd, 15000);
    }
    // The payloads of the requests of one command code, in order.
    std::vector<Bytes> requests(uint8_t cmd) {
        std::vector<Bytes> out;
        for (auto &f : sim->ReceivedFrames())
            if (f.channel == 0 && f.cmd == cmd)
                out.push_back(f.bytes.size() >= 12 ? Bytes(f.bytes.begin() + 10, f.bytes.end() - 2) : Bytes());
        return out;
    }
    std::vector<HostImage> fullImages(size_t atLeast) {
        std::vector<HostImage> out;
        WaitUntil([&] {
            for (auto &i : HostEvents::takeImages())
                if (i.event == 1001) out.push_back(std::move(i));
            return out.size() >= atLeast;
        });
        return out;
    }
    // Every pixel is the simulator's pixel of that frame.
    static bool exact(const HostImage &image, uint32_t frame, std::string &why) {
        for (uint32_t i = 0; i < image.pixels.size(); ++i)
            if (image.pixels[i] != e4sim::Pixel(1, frame, i)) {
                why = "pixel " + std::to_string(i);
                return false;
            }
        return true;
    }
};

// The panel keeps three fresh images; each retrieval asks for the first one left by its id and
// the image arrives through the image channel exactly as the panel took it.
TEST_F(RetrievalTest, FreshImagesArriveExactOneByOne) {
    ASSERT_EQ(sim->Control("stitching fresh 3"), "ok");
    EXPECT_EQ(run(kCmdQueryLastImageId), (HostEvent{4, kCmdQueryLastImageId, 0}));
    EXPECT_TRUE(fired({1013, 3, 1}));

    for (uint32_t id = 1; id <= 2; ++id) {
        SCOPED_TRACE("image " + std::to_string(id));
        sim->ClearReceived();
        EXPECT_EQ(run(kCmdRetrieveFresh, {intParam(0)}), (HostEvent{4, kCmdRetrieveFresh, 0}));
        EXPECT_TRUE(fired({1018, static_cast<int>(id), static_cast<int>(4 - id)}));
        const std::vector<Bytes> asked = requests(0xC3);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(le32(asked[0], 0), id);
        EXPECT_EQ(le32(asked[0], 4), 0xFFFFFFFFu);
        EXPECT_EQ(det->FetchImageId(), id);
        const std::vector<HostImage> images = fullImages(1);
        ASSERT_EQ(images.size(), 1u);
        const e4sim::Geometry &g = sim->Geom();
        ASSERT_EQ(images[0].width, g.width);
        ASSERT_EQ(images[0].height, g.height);
        // The simulator's frame numbers follow its image ids here.
        EXPECT_EQ(images[0].ints.at(32769), static_cast<int>(id));
        std::string why;
        EXPECT_TRUE(exact(images[0], id, why)) << why;
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    }
}

// Only examining: with retransfer on the query ends by asking for id 0, which the panel
// refuses as aborted (success, images kept); with it off the fresh images are cleared.
TEST_F(RetrievalTest, ExaminingFreshImagesFetchesNothing) {
    ASSERT_EQ(sim->Control("stitching fresh 2"), "ok");
    struct Case {
        int retransfer;
        std::vector<int> asked;  // the requests after the query
        int remaining;           // fresh images the next query reports
    };
    for (const Case &c : {Case{1, {0xC7, 0xC3}, 2}, Case{0, {0xC7, 0xC8}, 0}}) {
        SCOPED_TRACE("retransfer " + std::to_string(c.retransfer));
        AttrValue v{};
        v.type = 0;
        v.intValue = c.retransfer;
        ASSERT_EQ(det->SetAttr(kAttrRetransferImageEnable, &v), 0);
        sim->ClearReceived();
        EXPECT_EQ(run(kCmdRetrieveFresh, {intParam(1)}), (HostEvent{4, kCmdRetrieveFresh, 0}));
        std::vector<int> asked;
        for (int cmd : commands())
            if (cmd != 0x65) asked.push_back(cmd);  // the heartbeat
        EXPECT_EQ(asked, c.asked);
        if (c.retransfer) {
            EXPECT_EQ(le32(requests(0xC3).at(0), 0), 0u);
            EXPECT_TRUE(WaitUntil([&] { return logCount("CDetectorE4::Get Image by ImageID aborted") == 1; }));
        }
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        EXPECT_EQ(run(kCmdRetrieveFreshStitching, {intParam(1)}).event, 4);
        EXPECT_TRUE(fired({1018, c.remaining ? 1 : 0, c.remaining}));
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    }
    EXPECT_TRUE(HostEvents::takeImages().empty());
}

// The request for a fresh image by its id: refused, unanswered, and the command channel lost.
TEST_F(RetrievalTest, FetchByIdErrors) {
    struct Case {
        const char *fault;
        uint32_t shift;  // the clock moved once the request is out
        int error;
    };
    for (const Case &c : {Case{"fault cmd C3 once status C2", 0, 1015}, Case{"fault cmd C3 once silent", 3600, 24},
                          Case{"fault cmd C3 once close", 0, 30}}) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(sim->Control("stitching fresh 1"), "ok");
        ASSERT_EQ(sim->Control(c.fault), "ok");
        if (c.shift) {
            // The fresh query is answered first; the clock moves once the image is asked for.
            seen.clear();
            ASSERT_EQ(det->Invoke(kCmdRetrieveFresh, std::vector<CmdParam>{intParam(0)}.data(), 1), 1);
            ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 107; }));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(det->Tasks().GetCurrentTask(), kCmdRetrieveFresh);
            g_tickOffset += c.shift;
            EXPECT_EQ(taskEnd(kCmdRetrieveFresh), (HostEvent{5, kCmdRetrieveFresh, c.error}));
        } else {
            EXPECT_EQ(run(kCmdRetrieveFresh, {intParam(0)}), (HostEvent{5, kCmdRetrieveFresh, c.error}));
        }
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2 || det->FsmState() == 7; }));
    }
    EXPECT_TRUE(HostEvents::takeImages().empty());
}

// The extended offline list is asked for page by page and arrives as one document.
TEST_F(RetrievalTest, ExtendedListIsAskedPageByPage) {
    struct Case {
        int count, mode;
        std::vector<std::pair<uint32_t, uint32_t>> pages;
    };
    const std::vector<Case> cases = {
        {25, 3, {{1, 10}, {11, 20}, {21, 25}}},
        {40, 2, {{1, 18}, {19, 36}, {37, 40}}},
        {0, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + " mode " + std::to_string(c.mode));
        ASSERT_EQ(sim->Control("offline extended " + std::to_string(c.count) + " " + std::to_string(c.mode)), "ok");
        sim->ClearReceived();
        HostEvents::takeDocuments();
        EXPECT_EQ(run(kCmdQueryHistoricalList), (HostEvent{4, kCmdQueryHistoricalList, 0}));
        std::vector<std::pair<uint32_t, uint32_t>> pages;
        for (const Bytes &r : requests(0xEA))
            if (r.size() >= 5 && r[0] == 6) pages.emplace_back(r[1] | r[2] << 8, r[3] | r[4] << 8);
        EXPECT_EQ(pages, c.pages);
        const auto docs = HostEvents::takeDocuments();
        ASSERT_EQ(docs.size(), 1u);
        const std::string xml = WStringToString(docs[0]);
        EXPECT_EQ(countOf(xml, "<item>"), c.count);
        if (c.count) {
            const std::string last = std::to_string(c.count);
            EXPECT_NE(xml.find("<index>" + last + "</index>"), std::string::npos);
            EXPECT_NE(xml.find("<ImageID>" + std::to_string(1000 + c.count) + "</ImageID>"), std::string::npos);
            EXPECT_NE(xml.find("<fileName>" + std::to_string(1700000000 + c.count) + "</fileName>"), std::string::npos);
            EXPECT_EQ(countOf(xml, "<PID>P"), c.count);
            EXPECT_EQ(countOf(xml, "<PNAME>N"), c.mode == 3 ? c.count : 0);
        } else {
            EXPECT_NE(xml.find("<HistoricalImageList />"), std::string::npos) << xml;
        }
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    }
}

// An offline image wanted by its id is found in the extended list and uploaded alone; an id
// the list does not hold fails with 20 and uploads nothing.
TEST_F(RetrievalTest, OfflineImageByIdIsUploadedAlone) {
    ASSERT_EQ(sim->Control("offline extended 25 1"), "ok");
    ASSERT_EQ(sim->Control("offline reports 1"), "ok");
    seen.clear();
    ASSERT_EQ(det->Invoke(kCmdGetImageById, std::vector<CmdParam>{intParam(1013)}.data(), 1), 1);
    ASSERT_TRUE(WaitUntil([&] { return det->UploadedFiles() == 1 && det->FsmState() == 74; }));
    EXPECT_EQ(sim->Control("offline range"), "ok 13 13") << "the thirteenth entry alone";
    // The watchdog's stop request goes unanswered: a late answer would be taken by the next
    // list query, whose answer it shares the command code with.
    ASSERT_EQ(sim->Control("fault cmd EA once silent"), "ok");
    g_tickOffset += 21000;
    EXPECT_EQ(taskEnd(kCmdGetImageById), (HostEvent{4, kCmdGetImageById, 0}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));

    sim->ClearReceived();
    EXPECT_EQ(run(kCmdGetImageById, {intParam(1999)}), (HostEvent{5, kCmdGetImageById, 20}));
    for (const Bytes &r : requests(0xEA)) EXPECT_TRUE(!r.empty() && r[0] != 2) << "an upload was asked for";
    EXPECT_TRUE(WaitUntil([&] { return logCount("CDetectorE4::Get Image Index Failed, -1") == 1; }));
}

// Selecting a hardware template sends the manage-file request with operation 3; the panel's
// refusal and its silence end the task.
TEST_F(RetrievalTest, SelectTemplate) {
    struct Case {
        const char *fault;
        uint32_t shift;
        HostEvent end;
    };
    for (const Case &c : {Case{nullptr, 0, {4, kCmdSelectCaliFile, 0}},
                          Case{"fault cmd E6 once status C4", 0, {5, kCmdSelectCaliFile, 1017}},
                          Case{"fault cmd E6 once silent", 31000, {5, kCmdSelectCaliFile, 22}}}) {
        SCOPED_TRACE(c.fault ? c.fault : "answered");
        if (c.fault) {
            ASSERT_EQ(sim->Control(c.fault), "ok");
        }
        sim->ClearReceived();
        EXPECT_EQ(run(kCmdSelectCaliFile, {intParam(2), intParam(3)}, c.shift), c.end);
        const std::vector<Bytes> asked = requests(0xE6);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(Bytes(asked[0].begin(), asked[0].begin() + 3), (Bytes{3, 2, 3}));
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    }
}

// A stitching run on a panel that has the flow: enter, a clear, one timed exposure (the panel tells
// that the next position may be taken), quit; the panel leaving the flow on its own; then the
// stitching image is fetched again by its id and arrives as it was taken.
TEST_F(RetrievalTest, StitchingFlow) {
    DestroyDetectorObjT<E4UnderTest>(det);
    det = nullptr;
    connectPanel(42, 2);
    ASSERT_EQ(sim->Control("preview 0"), "ok");
    auto enter = [&] {
        sim->ClearReceived();
        EXPECT_EQ(run(kCmdEnterStitching, {intParam(60000), intParam(2), intParam(0), intParam(1), intParam(0)}),
                  (HostEvent{4, kCmdEnterStitching, 0}));
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 112; }));
        EXPECT_EQ(det->IntAttr(kAttrCurrentTransaction), 5);
    };
    enter();
    const std::vector<Bytes> entered = requests(0xC5);
    ASSERT_EQ(entered.size(), 1u);
    ASSERT_EQ(entered[0].size(), 257u);
    EXPECT_EQ(Bytes(entered[0].begin(), entered[0].begin() + 9), (Bytes{1, 0x60, 0xEA, 0, 0, 2, 0, 1, 0}));

    // A clear inside the flow takes both answers of the panel and stays in the flow.
    EXPECT_EQ(run(kCmdClear), (HostEvent{4, kCmdClear, 0}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 112; }));
    EXPECT_EQ(requests(0x05).size(), 1u);

    EXPECT_EQ(run(kCmdStitchingAcqOnce, {intParam(500)}).event, 4);
    EXPECT_TRUE(WaitUntil([&] { return fired({1016, 1, 0}); }));
    const std::vector<Bytes> shot = requests(0x06);
    ASSERT_EQ(shot.size(), 1u);
    EXPECT_EQ(shot[0], (Bytes{0x01, 0xF4}));
    std::vector<HostImage> taken = fullImages(1);
    ASSERT_EQ(taken.size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 112; }));

    EXPECT_EQ(run(kCmdQuitStitching), (HostEvent{4, kCmdQuitStitching, 0}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    EXPECT_EQ(det->IntAttr(kAttrCurrentTransaction), 0);

    // The panel ends the flow itself after its time-out.
    enter();
    seen.clear();
    ASSERT_EQ(sim->Control("push 55ABA5005500040000C60100AA"), "ok");
    ASSERT_TRUE(WaitUntil([&] { return fired({1017, 0, 0}) && det->FsmState() == 2; }));
    EXPECT_EQ(det->IntAttr(kAttrCurrentTransaction), 0);

    // The exposure's image is fresh: fetched by its id, it is the image taken.
    sim->ClearReceived();
    EXPECT_EQ(run(kCmdRetrieveFreshStitching, {intParam(0)}), (HostEvent{4, kCmdRetrieveFreshStitching, 0}));
    const std::vector<HostImage> fetched = fullImages(1);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].ints.at(32769), taken[0].ints.at(32769));
    EXPECT_TRUE(fetched[0].pixels == taken[0].pixels);
}
