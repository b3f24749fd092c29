// Template flows against the simulated panel with the pass-through calibration library: the
// gain, defect and grid flows from their start to the template written and the correction
// option back, the offset flows with the dark frames they ask for, the abort and a broken
// connection.
#include <cstring>
#include <fstream>

#include "SimFixture.h"
#include "fpd/FpdFile.h"
#include "fpd/panel/E4AcquireMode.h"

using namespace fpd;

namespace {

constexpr int kCmdSetCorrectOption = 6, kCmdReadUserConfig = 2001, kCmdForceSingle = 1006,
              kCmdOffsetGeneration = 3001, kCmdGainInit = 3002, kCmdGainSelect = 3004, kCmdGainGeneration = 3006,
              kCmdDefectInit = 3007, kCmdDefectSelect = 3009, kCmdDefectGeneration = 3010,
              kCmdFinishGeneration = 3015, kCmdGridInit = 3036, kCmdGridGeneration = 3038,
              kCmdRequestSyncbox = 3023;
constexpr uint8_t kEnterFlow = 0xC5, kQuitFlow = 0xC6, kPrepSingleTime = 0x06, kDarkCapture = 0x25, kAcq2 = 0x26;

enum class Template { Offset, Gain, Defect, Grid };

}  // namespace

class TemplateFlowTest : public PanelServiceTest {
protected:
    // The task end that keeps every event it passes in seen.
    using ConnectTest::taskEnd;

    bool saw(const HostEvent &wanted, int ms = 10000) {
        return WaitUntil(
            [&] {
                collect();
                return std::find(seen.begin(), seen.end(), wanted) != seen.end();
            },
            ms);
    }
    // Events of an earlier run of the command are forgotten first.
    int invoke(int cmd, const std::vector<int> &values = {}) {
        collect();
        seen.erase(std::remove_if(seen.begin(), seen.end(), [cmd](const HostEvent &e) { return e.param == cmd; }),
                   seen.end());
        std::vector<CmdParam> params;
        for (int v : values) params.push_back(intParam(v));
        return det->Invoke(cmd, params.empty() ? nullptr : params.data(), static_cast<int>(params.size()));
    }
    // The payloads of the requests with the command code, in the order sent.
    std::vector<Bytes> payloads(uint8_t cmd) {
        std::vector<Bytes> out;
        for (auto &f : sim->ReceivedFrames())
            if (f.channel == 0 && f.cmd == cmd && f.bytes.size() >= 12) out.emplace_back(f.bytes.begin() + 10, f.bytes.end() - 2);
        return out;
    }
    // The acquisition requests sent since `from` frames were received.
    std::vector<Bytes> requestsSince(size_t from, std::initializer_list<uint8_t> codes) {
        std::vector<Bytes> out;
        const std::vector<e4sim::Received> frames = sim->ReceivedFrames();
        for (size_t i = from; i < frames.size(); ++i)
            if (frames[i].channel == 0 && std::find(codes.begin(), codes.end(), frames[i].cmd) != codes.end()) {
                Bytes b{frames[i].cmd};
                if (frames[i].bytes.size() >= 12) b.insert(b.end(), frames[i].bytes.begin() + 10, frames[i].bytes.end() - 2);
                out.push_back(b);
            }
        return out;
    }
    std::string simTemplateFlow() {
        const std::string status = sim->Control("status");
        const size_t at = status.find("templateflow=");
        return at == std::string::npos ? "" : status.substr(at + 13);
    }
    boost::filesystem::path templatePath(Template which) {
        ICalibration *cali = det->GetCalibrationObject();
        char16_t buffer[512] = {};
        switch (which) {
        case Template::Offset: cali->GetPreOffsetTemplatePath(buffer); break;
        case Template::Gain: cali->GetGainTemplatePath(buffer); break;
        case Template::Defect: cali->GetDefectTemplatePath(buffer); break;
        case Template::Grid: cali->GetGridTemplatePath(buffer); break;
        }
        return WStringToString(buffer);
    }
    // A file the calibration library takes for a template of its kind.
    void placeTemplate(Template which) {
        const boost::filesystem::path p = templatePath(which);
        boost::filesystem::create_directories(p.parent_path());
        std::ofstream(p.string(), std::ios::binary) << "placeholder";
    }
    void setOption(uint32_t option) {
        if (static_cast<uint32_t>(attr(kAttrCurrentCorrectOption)) == option) return;
        ASSERT_EQ(invoke(kCmdSetCorrectOption, {static_cast<int>(option)}), 1);
        ASSERT_EQ(taskEnd(kCmdSetCorrectOption, 15000), (HostEvent{4, kCmdSetCorrectOption, 0}));
        ASSERT_EQ(static_cast<uint32_t>(attr(kAttrCurrentCorrectOption)), option);
    }
    // Writes bytes of the panel's configuration and reads it again.
    void configure(const std::vector<std::string> &lines) {
        for (const std::string &l : lines) ASSERT_EQ(sim->Control(l), "ok");
        ASSERT_EQ(invoke(kCmdReadUserConfig), 1);
        ASSERT_EQ(taskEnd(kCmdReadUserConfig, 15000).event, 4);
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    }
    void writePassCalibrationSettings(const std::string &offsetSection) {
        std::ofstream(work / "PassCalibration.ini", std::ios::binary) << "[offset]\n" << offsetSection;
    }
    // One exposure inside a flow: the calibration image reaches the host exactly once with
    // the generator's pixels, and the machine is back in the flow state.
    HostImage exposeInFlow(int flowState) {
        HostEvents::takeImages();
        EXPECT_EQ(invoke(kCmdForceSingle), 1);
        EXPECT_EQ(taskEnd(kCmdForceSingle, 15000), (HostEvent{4, kCmdForceSingle, 0}));
        std::vector<HostImage> full;
        EXPECT_TRUE(WaitUntil([&] {
            for (auto &i : HostEvents::takeImages())
                if (i.event == 1001) full.push_back(std::move(i));
            return !full.empty();
        }));
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == flowState; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (auto &i : HostEvents::takeImages())
            if (i.event == 1001) full.push_back(std::move(i));
        EXPECT_EQ(full.size(), 1u);
        if (full.empty()) return {};
        const HostImage &image = full[0];
        const e4sim::Geometry &g = sim->Geom();
        const uint32_t frame = static_cast<uint32_t>(image.ints.at(32769));
        const uint32_t sent = g.packets * g.PixelsPerPacket();
        for (uint32_t i = 0; i < image.pixels.size(); ++i)
            if (image.pixels[i] != (i < sent ? e4sim::Pixel(1, frame, i) : 0)) {
                ADD_FAILURE() << "pixel " << i;
                break;
            }
        return image;
    }
    // The detector's log with its times, to tell what happened when.
};

// From the init command through the panel's template make flow, an exposure handed to the
// host, the selection and the generation, to the finish: the template is written and the
// option recorded at the start is back.
TEST_F(TemplateFlowTest, TemplateFlowsWriteTheirTemplateAndRestoreTheOption) {
    struct Case {
        const char *name;
        int init, flowState, kind;
        uint32_t before, during;
        int select;
        std::vector<int> selectParams;
        int generate;
        Template file;
        int validityAttr;  // 0 none
        bool imageInFile;  // block 0 of the file holds the selected image
    };
    const Case cases[] = {
        {"gain", kCmdGainInit, 43, 1, 0x160000, 0x20000, kCmdGainSelect, {0, 0}, kCmdGainGeneration, Template::Gain,
         kAttrGainValidityState, true},
        {"defect", kCmdDefectInit, 44, 2, 0x0, 0x20000, kCmdDefectSelect, {0}, kCmdDefectGeneration, Template::Defect,
         kAttrDefectValidityState, false},
        {"grid", kCmdGridInit, 126, 3, 0x0, 0x160000, 0, {}, kCmdGridGeneration, Template::Grid, 0, true},
    };
    // The options these flows run under need gain and defect templates to exist.
    placeTemplate(Template::Gain);
    placeTemplate(Template::Defect);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setOption(c.before);
        seen.clear();
        ASSERT_EQ(invoke(c.init), 1);
        EXPECT_EQ(taskEnd(c.init, 15000), (HostEvent{4, c.init, 0}));
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == c.flowState; })) << det->FsmState();
        EXPECT_EQ(static_cast<uint32_t>(attr(kAttrCurrentCorrectOption)), c.during);
        ASSERT_FALSE(payloads(kEnterFlow).empty());
        const Bytes enter = payloads(kEnterFlow).back();
        ASSERT_EQ(enter.size(), 257u);
        EXPECT_EQ(enter[0], 2);
        EXPECT_EQ(enter[1], c.kind);
        EXPECT_EQ(simTemplateFlow(), std::to_string(c.kind));

        const HostImage image = exposeInFlow(c.flowState);
        if (c.select) {
            EXPECT_EQ(invoke(c.select, c.selectParams), 0);
        }
        EXPECT_EQ(invoke(c.generate), 0);
        if (c.validityAttr) {
            EXPECT_EQ(attr(c.validityAttr), 1);
        }

        ASSERT_EQ(invoke(kCmdFinishGeneration), 1);
        EXPECT_EQ(taskEnd(kCmdFinishGeneration, 15000), (HostEvent{4, kCmdFinishGeneration, 0}));
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; })) << det->FsmState();
        EXPECT_EQ(det->AcquireModeId(), kModeNormal);
        EXPECT_EQ(static_cast<uint32_t>(attr(kAttrCurrentCorrectOption)), c.before);
        EXPECT_EQ(attr(kAttrCurrentTransaction), 0);
        ASSERT_FALSE(payloads(kQuitFlow).empty());
        EXPECT_EQ(payloads(kQuitFlow).back()[1], c.kind);
        EXPECT_EQ(simTemplateFlow(), "0");

        CFpdFileBase file;
        ASSERT_EQ(file.LoadFromFile(StringToWString(templatePath(c.file).string())), 0);
        if (c.imageInFile && !image.pixels.empty()) {
            ASSERT_FALSE(file.blocks.empty());
            ASSERT_EQ(file.blocks[0].length, image.pixels.size() * 2);
            EXPECT_EQ(std::memcmp(file.blocks[0].data, image.pixels.data(), file.blocks[0].length), 0);
        }
        EXPECT_EQ(det->RefusedImages(), 0);
        dumpLogOnFailure();
    }
}

// The offset flows: the ordinary one clears the panel for 1000 ms and takes each dark frame
// the calibration object asks for; the cycle one acquires with the acquire-2 request. A
// generation that fails fails the task and leaves the template state as it was.
TEST_F(TemplateFlowTest, OffsetFlowsTakeTheDarkFramesTheCalibrationAsksFor) {
    const Bytes prepare1000 = {kPrepSingleTime, 0x03, 0xE8};
    struct Case {
        const char *name;
        std::vector<std::string> panel;  // configuration bytes of the panel
        int clearAcqDelay;               // -1 unchanged
        std::string settings;
        std::vector<Bytes> requests;
        HostEvent end;
    };
    const Case cases[] = {
        {"dark frames by the capture request", {}, -1, "frames=2\nfirst=0\nnext=1\n",
         {prepare1000, prepare1000, {kDarkCapture, 0, 0}}, {4, kCmdOffsetGeneration, 0}},
        {"dark frames by the prepare request", {"set dr 148 02"}, -1, "frames=2\nfirst=0\nnext=1\n",
         {prepare1000, prepare1000, prepare1000}, {4, kCmdOffsetGeneration, 0}},
        {"cycle", {"set dr 58 03", "set dr 90 0101"}, 0xA500, "frames=2\nfirst=2\nnext=2\n",
         {{kAcq2, 0xA4, 0xFF}, {kAcq2, 0xA4, 0xFF}}, {4, kCmdOffsetGeneration, 0}},
        {"generation fails", {"set dr 148 02"}, -1, "frames=1\ngenerate=3001\n", {prepare1000, prepare1000},
         {5, kCmdOffsetGeneration, 3001}},
        // The images are complete before the machine has read the answer that ends the window.
        {"frames before the window's end", {"set dr 148 02", "windowlate 1"}, -1, "frames=1\n",
         {prepare1000, prepare1000}, {4, kCmdOffsetGeneration, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.panel);
        if (c.clearAcqDelay >= 0) {
            AttrValue v{};
            v.type = kValueInt;
            v.intValue = c.clearAcqDelay;
            ASSERT_EQ(det->SetAttr(kAttrClearAcqDelayTime, &v), 0);
        }
        writePassCalibrationSettings(c.settings);
        boost::filesystem::remove(templatePath(Template::Offset));
        const int validity = attr(kAttrOffsetValidityState);
        seen.clear();
        const size_t from = sim->ReceivedFrames().size();
        ASSERT_EQ(invoke(kCmdOffsetGeneration), 1);
        EXPECT_EQ(taskEnd(kCmdOffsetGeneration, 40000), c.end);
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; })) << det->FsmState();
        EXPECT_EQ(det->AcquireModeId(), kModeNormal);
        EXPECT_EQ(requestsSince(from, {kPrepSingleTime, kDarkCapture, kAcq2}), c.requests);
        EXPECT_EQ(attr(kAttrCurrentCorrectOption), 0);
        const bool written = c.end.event == 4;
        EXPECT_EQ(boost::filesystem::exists(templatePath(Template::Offset)), written);
        EXPECT_EQ(attr(kAttrOffsetValidityState), written ? 1 : validity);
        dumpLogOnFailure();
        // The next case starts from the panel's own configuration.
        configure({"set dr 58 01", "set dr 90 0000", "set dr 148 00", "windowlate 0"});
    }
}

// An abort ends a flow as canceled with the option restored, from the gain flow's state and
// while the offset flow waits for its dark frames.
TEST_F(TemplateFlowTest, AbortCancelsTheFlow) {
    placeTemplate(Template::Gain);
    placeTemplate(Template::Defect);
    writePassCalibrationSettings("frames=2\n");
    struct Case {
        int init;
        std::vector<int> abortStates;
        uint32_t before;
    };
    for (const Case &c : {Case{kCmdGainInit, {43}, 0x160000}, Case{kCmdOffsetGeneration, {35, 41, 122, 40, 42}, 0}}) {
        SCOPED_TRACE(c.init);
        setOption(c.before);
        seen.clear();
        ASSERT_EQ(invoke(c.init), 1);
        ASSERT_TRUE(WaitUntil([&] {
            return std::find(c.abortStates.begin(), c.abortStates.end(), det->FsmState()) != c.abortStates.end();
        }));
        EXPECT_EQ(det->Abort(), 1);
        EXPECT_TRUE(saw(HostEvent{6, c.init, 0}, 20000));
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; })) << det->FsmState();
        EXPECT_EQ(det->AcquireModeId(), kModeNormal);
        EXPECT_EQ(static_cast<uint32_t>(attr(kAttrCurrentCorrectOption)), c.before);
        EXPECT_EQ(attr(kAttrCurrentTransaction), 0);
        dumpLogOnFailure();
    }
    EXPECT_FALSE(boost::filesystem::exists(templatePath(Template::Offset)));
    EXPECT_EQ(simTemplateFlow(), "0");
}

// The panel goes away inside the gain flow: the flow hears of it with its transaction and
// error 30, and the detector is back in the ordinary mode, not connected.
TEST_F(TemplateFlowTest, ConnectionBreakEndsTheFlow) {
    ASSERT_EQ(invoke(kCmdGainInit), 1);
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 43; }));
    EXPECT_EQ(attr(kAttrCurrentTransaction), 1);
    sim->Stop();
    EXPECT_TRUE(saw(HostEvent{17, 1, kErrImageChannel}));
    EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 7; })) << det->FsmState();
    EXPECT_EQ(det->AcquireModeId(), kModeNormal);
    EXPECT_EQ(attr(kAttrCurrentTransaction), 0);
    dumpLogOnFailure();
}

// A sync box request inside the gain flow waits for its answer in a state of its own and
// takes the machine back to the flow whatever the answer: taken, refused, or none in 6 s.
TEST_F(TemplateFlowTest, SyncboxRequestInsideTheGainFlowReturnsToTheFlow) {
    ASSERT_EQ(invoke(kCmdGainInit), 1);
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 43; }));
    struct Case {
        const char *fault;
        HostEvent end;
    };
    const Case cases[] = {{nullptr, {4, kCmdRequestSyncbox, 0}},
                          {"fault cmd 27 status 81", {5, kCmdRequestSyncbox, kAckNotSupported}},
                          {"fault cmd 27 silent", {5, kCmdRequestSyncbox, kErrTaskTimeout}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "answered");
        ASSERT_EQ(sim->Control("fault clear"), "ok");
        if (c.fault) {
            ASSERT_EQ(sim->Control(c.fault), "ok");
        }
        ASSERT_EQ(invoke(kCmdRequestSyncbox), 1);
        if (c.end.error == kErrTaskTimeout) {
            ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 95; }));
            g_tickOffset += 6100;
        }
        EXPECT_EQ(taskEnd(kCmdRequestSyncbox), c.end);
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 43; })) << det->FsmState();
        const std::vector<Bytes> sent = payloads(0x27);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
    EXPECT_EQ(logCount("CDetectorE4::Request Syncbox control"), 3);
    dumpLogOnFailure();
}

// The flow states' own rows, walked without a panel: the flow messages from Ready, an image
// handed out inside a flow, the end that waits 3000 ms for the restored option before it
// gives up, the abort state and its way back to Ready.
TEST_F(PanelFixture, FlowStatesFollowTheirRows) {
    ASSERT_TRUE(create());
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7; }));
    SetTickSource(&shiftedTick);
    struct ClockBack {
        ~ClockBack() { SetTickSource(nullptr); }
    } clockBack;
    struct Step {
        int32_t message;  // 0: the clock moves on by 3100 ms
        int32_t state;
    };
    const Step steps[] = {{64, 2},  {65, 43}, {52, 43}, {74, 81}, {0, 2},   {66, 44}, {52, 44},  {74, 81},
                          {0, 2},   {67, 126}, {52, 126}, {74, 81}, {0, 2}, {75, 82}, {137, 2}};
    int restoresGivenUp = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(std::to_string(s.message) + " -> " + std::to_string(s.state));
        if (s.message) {
            det->PostFsm(s.message);
        } else {
            g_tickOffset += 3100;
            ++restoresGivenUp;
        }
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == s.state; })) << det->FsmState();
    }
    EXPECT_EQ(logCount("CDetectorE4::Recover correction setting failed."), restoresGivenUp);
    EXPECT_EQ(logCount("CDetectorE4::AbortCalibration"), 1);
}

// The synchronised acquisition from the grid flow, walked without a panel (nothing can be
// sent): the lock is taken, and given back to Ready.
TEST_F(PanelFixture, SyncStartFromTheGridFlow) {
    ASSERT_TRUE(create());
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7; }));
    conn.connected = false;
    for (const auto &step : std::vector<std::pair<int32_t, int32_t>>{{64, 2}, {67, 126}, {159, 92}, {160, 2}}) {
        SCOPED_TRACE(std::to_string(step.first) + " -> " + std::to_string(step.second));
        det->PostFsm(step.first);
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == step.second; })) << det->FsmState();
    }
}
