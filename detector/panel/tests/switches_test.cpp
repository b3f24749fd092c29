// Exposures the panel starts by itself (exposure detection, the prepare pushes, the outer
// exposure), the function switches, the outer exposure's enabling and disabling, and the
// templates a continuous-exposure panel makes from sequences, against the simulated panel.
#include <cstring>

#include "SimFixture.h"
#include "fpd/FpdFile.h"
#include "fpd/panel/E4AcquireMode.h"

using namespace fpd;

namespace {

constexpr int kCmdProhibOutExp = 1011, kCmdEnableOutExp = 1012, kCmdEnableAutoSleep = 3026,
              kCmdDisableAutoSleep = 3027, kCmdReadFunctions = 3028, kCmdStartAutoCleanup = 3030,
              kCmdStopAutoCleanup = 3031, kCmdStartAcq = 1004, kCmdReadTemperature = 2010,
              kCmdOffsetGeneration = 3001, kCmdDefectInit = 3007, kCmdDefectGeneration = 3010,
              kCmdFinishGeneration = 3015, kCmdDefectSelectAll = 3033, kAttrOffsetValidFrames = 5029;

}  // namespace

class SwitchTest : public ConnectTest {
protected:
    // A panel of the product with the trigger mode and the exposure mode (configuration bytes
    // 58 and 134), connected.
    void connectProduct(int product, int trigger, int expMode = 0) {
        connectPanel(product, trigger, expMode);
        sim->ClearReceived();
    }
    int count(int event, int param = -1) {
        collect();
        return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const HostEvent &e) {
            return e.event == event && (param < 0 || e.param == param);
        }));
    }
    // The requests of the codes the panel received: command code and payload.
    std::vector<std::pair<int, Bytes>> received(std::initializer_list<int> codes) {
        std::vector<std::pair<int, Bytes>> out;
        for (auto &f : sim->ReceivedFrames())
            if (f.channel == 0 && f.bytes.size() >= 12 && std::find(codes.begin(), codes.end(), f.cmd) != codes.end())
                out.push_back({f.cmd, Bytes(f.bytes.begin() + 10, f.bytes.end() - 2)});
        return out;
    }
    // The switch, condition and lock requests.
    std::vector<std::pair<int, Bytes>> requests() { return received({0x08, 0x09, 0x32, 0x33}); }
    std::vector<Bytes> payloadsOf(int cmd) {
        std::vector<Bytes> out;
        for (auto &r : received({cmd})) out.push_back(r.second);
        return out;
    }
    size_t fullImages() {
        size_t n = 0;
        for (auto &i : HostEvents::takeImages()) n += i.event == 1001;
        return n;
    }
    // The path of a template of the calibration library (its Get...TemplatePath).
    boost::filesystem::path templatePath(int (ICalibration::*get)(char16_t *)) {
        ICalibration *cali = det->GetCalibrationObject();
        char16_t path[512] = {};
        if (!cali || (cali->*get)(path) != 0) return {};
        return WStringToString(path);
    }
    // The dynamic gain and defect templates are made under the software pre-offset.
    void writePreOffsetTemplate() {
        const boost::filesystem::path offset = templatePath(&ICalibration::GetPreOffsetTemplatePath);
        ASSERT_FALSE(offset.empty());
        boost::filesystem::create_directories(offset.parent_path());
        std::ofstream(offset.string()) << "offset";
    }
    // The number of the last frame the simulated panel sent.
    int simFrame() {
        const std::string status = sim->Control("status");
        const size_t at = status.find(" frame=");
        return at == std::string::npos ? -1 : std::stoi(status.substr(at + 7));
    }
    // Forgets the events of the command seen so far.
    void forget(int cmd) {
        collect();
        seen.erase(std::remove_if(seen.begin(), seen.end(), [cmd](const HostEvent &e) { return e.param == cmd; }),
                   seen.end());
    }
};

// The panel detects the exposure itself (trigger modes 6 and 7) or reports the prepare
// button (trigger mode 3): the host sees an automatic acquisition task, one image and the
// task's success.
TEST_F(SwitchTest, ExposuresStartedByThePanel) {
    struct Case {
        int trigger;
        const char *script;
    };
    for (const Case c : {Case{6, "aed"}, Case{7, "aed"}, Case{5, "aed"}, Case{3, "prep"}}) {
        SCOPED_TRACE(std::string(c.script) + " trigger " + std::to_string(c.trigger));
        if (det) DestroyDetectorObjT<E4UnderTest>(det);
        det = nullptr;
        seen.clear();
        connectProduct(146, c.trigger);
        ASSERT_EQ(sim->Control(c.script), "ok");
        EXPECT_EQ(taskEnd(kCmdStartAcq), (HostEvent{4, kCmdStartAcq, 0}));
        size_t images = 0;
        EXPECT_TRUE(WaitUntil([&] {
            images += fullImages();
            return images >= 1;
        }));
        // Both machines come back to Ready: no image is still expected.
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2 && det->FsmIIState() == 2; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        images += fullImages();
        EXPECT_EQ(images, 1u);
        EXPECT_EQ(count(7, kCmdStartAcq), 1);
        EXPECT_EQ(count(4, kCmdStartAcq), 1);
        EXPECT_EQ(count(1003), 0);
    }
}

// An exposure the panel detects while a command still waits for its answer is acquired: the
// panel's arming report takes the machine from that wait to the exposure.
TEST_F(SwitchTest, ExposureDetectedWhileACommandWaitsForItsAnswer) {
    connectProduct(146, 6);
    ASSERT_EQ(sim->Control("fault cmd 78 silent"), "ok");
    ASSERT_EQ(det->Invoke(kCmdReadTemperature, nullptr, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 12; }));
    ASSERT_EQ(sim->Control("aed"), "ok");
    EXPECT_EQ(taskEnd(kCmdStartAcq), (HostEvent{4, kCmdStartAcq, 0}));
    size_t images = 0;
    EXPECT_TRUE(WaitUntil([&] {
        images += fullImages();
        return images >= 1;
    }));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2 && det->FsmIIState() == 2; }));
}

// Products without the enabling flow switch the outer exposure input, the automatic sleep,
// and read both back from the function condition.
TEST_F(SwitchTest, FunctionSwitchesAndTheirCondition) {
    connectProduct(146, 1);
    struct Step {
        int cmd;
        int request;
        Bytes payload;
    };
    const Step steps[] = {
        {kCmdEnableOutExp, 0x08, {1, 2, 0, 0, 0, 0}},   {kCmdEnableAutoSleep, 0x08, {1, 3, 0, 0, 0, 0}},
        {kCmdReadFunctions, 0x09, {1, 1, 0, 0}},         {kCmdProhibOutExp, 0x08, {0, 2, 0, 0, 0, 0}},
        {kCmdDisableAutoSleep, 0x08, {0, 3, 0, 0, 0, 0}}, {kCmdReadFunctions, 0x09, {1, 1, 0, 0}},
    };
    int reads = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.cmd);
        sim->ClearReceived();
        ASSERT_EQ(det->Invoke(s.cmd, nullptr, 0), 1);
        EXPECT_EQ(taskEnd(s.cmd), (HostEvent{4, s.cmd, 0}));
        seen.clear();
        EXPECT_EQ(payloadsOf(s.request), std::vector<Bytes>{s.payload});
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        if (s.cmd == kCmdReadFunctions) {
            const int on = reads++ == 0 ? 1 : 0;
            EXPECT_EQ(det->IntAttr(kAttrRdOutExpState), on);
            EXPECT_EQ(det->IntAttr(kAttrRdAutoSleepState), on);
        }
    }
}

// Product 45 takes the preemption lock (20000) and switches self capture on before the outer
// exposure; with no exposure within 10 s the machine disables both again, gives the lock back
// and reports the time-out once.
TEST_F(SwitchTest, OuterExposureWithoutAnExposureIsDisabledAfterItsWindow) {
    connectProduct(45, 1);
    ASSERT_EQ(det->Invoke(kCmdEnableOutExp, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(kCmdEnableOutExp), (HostEvent{4, kCmdEnableOutExp, 0}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 87; }));
    const std::vector<std::pair<int, Bytes>> enabling = {
        {0x32, {0x4E, 0x20, 0, 0}}, {0x08, {1, 5, 0, 0, 0, 0}}, {0x08, {1, 2, 0, 0, 0, 0}}};
    EXPECT_EQ(requests(), enabling);
    EXPECT_TRUE(det->OuterExposureOn());
    EXPECT_EQ(det->AutomaticTaskId(), 1003);
    sim->ClearReceived();

    g_tickOffset += 10100;
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    const std::vector<std::pair<int, Bytes>> disabling = {
        {0x08, {0, 2, 0, 0, 0, 0}}, {0x08, {0, 5, 0, 0, 0, 0}}, {0x33, {0, 0}}};
    EXPECT_EQ(requests(), disabling);
    EXPECT_FALSE(det->OuterExposureOn());
    EXPECT_FALSE(det->EnableTimedOut());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(count(1006), 1);
    EXPECT_EQ(count(7), 0);
}

// Without self capture the enabling sends the switch-on alone; the exposure the panel then
// reports runs as the automatic clear-acquire task and its image reaches the host. Stopping
// the cleanup switches the input off, with no time-out to report.
TEST_F(SwitchTest, OuterExposureRunsTheAutomaticTask) {
    connectProduct(146, 1);
    EXPECT_EQ(sim->Control("outexp"), "error outer exposure off");
    ASSERT_EQ(det->Invoke(kCmdStartAutoCleanup, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(kCmdStartAutoCleanup), (HostEvent{4, kCmdStartAutoCleanup, 0}));
    EXPECT_EQ(requests(), (std::vector<std::pair<int, Bytes>>{{0x08, {1, 2, 0, 0, 0, 0}}}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 87; }));

    ASSERT_EQ(sim->Control("outexp"), "ok");
    EXPECT_EQ(taskEnd(1002), (HostEvent{4, 1002, 0}));
    EXPECT_EQ(count(7, 1002), 1);
    EXPECT_TRUE(det->AutomaticTaskStarted());
    size_t images = 0;
    EXPECT_TRUE(WaitUntil([&] {
        images += fullImages();
        return images >= 1;
    }));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));

    sim->ClearReceived();
    ASSERT_EQ(det->Invoke(kCmdStopAutoCleanup, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(kCmdStopAutoCleanup), (HostEvent{4, kCmdStopAutoCleanup, 0}));
    EXPECT_EQ(requests(), (std::vector<std::pair<int, Bytes>>{{0x08, {0, 2, 0, 0, 0, 0}}}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    EXPECT_FALSE(det->OuterExposureOn());
    EXPECT_EQ(count(1006), 0);
    EXPECT_EQ(count(1003), 0);
}

// A continuous-exposure panel makes the gain template from a sequence: the init ends before
// any frame, the host starts the sequence and selects a group, the driver stops the sequence
// when the group is complete, and finishing restores the correction option.
TEST_F(SwitchTest, DynamicGainTemplateFromASequence) {
    connectProduct(61, 1, 0x81);  // continuous exposure
    ASSERT_TRUE(det->IsExpModeContinous());
    ICalibration *cali = det->GetCalibrationObject();
    ASSERT_TRUE(cali);
    writePreOffsetTemplate();
    sim->ClearReceived();
    seen.clear();

    ASSERT_EQ(det->Invoke(3002, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(3002), (HostEvent{4, 3002, 0}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 98; }));
    EXPECT_EQ(det->AcquireModeId(), kModeDynamicGain);
    EXPECT_EQ(det->IntAttr(kAttrCurrentCorrectOption), 0x10000);
    EXPECT_EQ(det->IntAttr(kAttrCurrentTransaction), 1);
    EXPECT_TRUE(payloadsOf(0x03).empty());

    ASSERT_EQ(det->Invoke(kCmdStartAcq, nullptr, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 32; }));
    HostEvents::takeImages();
    EXPECT_EQ(payloadsOf(0x03), (std::vector<Bytes>{Bytes{0, 0}}));  // until stopped
    CmdParam group[2] = {intParam(0), intParam(2)};
    ASSERT_EQ(det->Invoke(3005, group, 2), 0);
    // The sequence's frames reach the host too; they are not kept here.
    ASSERT_TRUE(WaitUntil(
        [&] {
            HostEvents::takeImages();
            return det->FsmState() == 98;
        },
        20000));
    // The stop request is on its way to the panel by now.
    EXPECT_TRUE(WaitUntil([&] { return !payloadsOf(0x04).empty(); }));
    EXPECT_EQ(payloadsOf(0x04).size(), 1u);
    EXPECT_EQ(logCount("CreateGain 1/2"), 1);
    EXPECT_EQ(logCount("CreateGain 2/2"), 1);
    // A frame still on its way after the stop ends the acquisition task.
    ASSERT_EQ(sim->Control("expose"), "ok");
    EXPECT_EQ(taskEnd(kCmdStartAcq), (HostEvent{4, kCmdStartAcq, 0}));

    ASSERT_EQ(det->Invoke(3006, nullptr, 0), 0);
    char16_t gain[512] = {};
    ASSERT_EQ(cali->GetGainTemplatePath(gain), 0);
    EXPECT_TRUE(boost::filesystem::exists(WStringToString(gain)));
    HostEvents::takeImages();
    ASSERT_EQ(det->Invoke(3015, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(3015), (HostEvent{4, 3015, 0}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2 && det->IntAttr(kAttrCurrentCorrectOption) == 0; }));
    EXPECT_EQ(det->AcquireModeId(), kModeNormal);
    EXPECT_EQ(det->IntAttr(kAttrCurrentTransaction), 0);
    EXPECT_EQ(count(5), 0);
}

// The offset template of a continuous-exposure panel comes from a sequence that runs until the
// driver stops it: the first two frames are dropped, the wanted number goes to the calibration
// library, whose template is then the last frame taken. A generation that fails ends the task
// with the library's code and reports the image lost; both ends restore the correction option.
TEST_F(SwitchTest, DynamicOffsetTemplateFromASequence) {
    struct Case {
        int generate;  // the library's result
        HostEvent end;
    };
    for (const Case &c : {Case{0, {4, kCmdOffsetGeneration, 0}}, Case{3005, {5, kCmdOffsetGeneration, 3005}}}) {
        SCOPED_TRACE(c.generate);
        if (det) DestroyDetectorObjT<E4UnderTest>(det);
        det = nullptr;
        seen.clear();
        // The library asks for no dark frames of its own here.
        std::ofstream((work / "PassCalibration.ini").string())
            << "[offset]\nframes=4\nfirst=-1\nnext=-1\ngenerate=" << c.generate << "\n";
        connectProduct(61, 1, 0x81);
        const boost::filesystem::path offset = templatePath(&ICalibration::GetPreOffsetTemplatePath);
        ASSERT_FALSE(offset.empty());
        boost::filesystem::remove(offset);
        const int option = det->IntAttr(kAttrCurrentCorrectOption);
        det->SetIntAttr(5028, 4);
        const int before = simFrame();
        ASSERT_GE(before, 0);
        const int logged = logCount("CreateE4DynamicOffsetFile: 4/4");  // the log outlives the detector

        ASSERT_EQ(det->Invoke(kCmdOffsetGeneration, nullptr, 0), 1);
        EXPECT_EQ(taskEnd(kCmdOffsetGeneration), c.end);
        ASSERT_TRUE(WaitUntil([&] {
            return det->FsmState() == 2 && det->AcquireModeId() == kModeNormal &&
                   det->IntAttr(kAttrCurrentCorrectOption) == option;
        }));
        EXPECT_EQ(payloadsOf(0x03), (std::vector<Bytes>{Bytes{0, 0}}));
        EXPECT_TRUE(WaitUntil([&] { return !payloadsOf(0x04).empty(); }));
        EXPECT_EQ(payloadsOf(0x04).size(), 1u);
        EXPECT_EQ(logCount("CreateE4DynamicOffsetFile: 4/4"), logged + 1);
        EXPECT_EQ(det->IntAttr(kAttrOffsetValidFrames), 4);
        HostEvents::takeImages();
        if (c.generate != 0) {
            EXPECT_FALSE(boost::filesystem::exists(offset));
            EXPECT_EQ(count(1011, 0), 1);
            continue;
        }
        EXPECT_EQ(det->IntAttr(kAttrOffsetValidityState), 1);
        EXPECT_EQ(count(1011), 0);
        CFpdFileBase file;
        ASSERT_EQ(file.LoadFromFile(StringToWString(offset.string())), 0);
        ASSERT_FALSE(file.blocks.empty());
        const uint32_t pixels = uint32_t(det->IntAttr(kAttrWidth)) * uint32_t(det->IntAttr(kAttrHeight));
        ASSERT_EQ(file.blocks[0].length, pixels * 2);
        std::vector<uint16_t> expected(pixels);
        const uint32_t last = uint32_t(before) + 6;  // two dropped, four taken
        for (uint32_t i = 0; i < pixels; ++i) expected[i] = e4sim::Pixel(1, last, i);
        EXPECT_EQ(std::memcmp(file.blocks[0].data, expected.data(), pixels * 2), 0);
    }
}

// The defect template of a continuous-exposure panel: the init ends before any frame; the
// host starts a sequence and selects a dose point's group, the driver drops the light frames
// to skip, selects the lights and stops; a second sequence gives the darks the same way; the
// selected frames are kept by their positions, generating writes the template and finishing
// restores the correction option.
TEST_F(SwitchTest, DynamicDefectTemplateFromTwoSequences) {
    connectProduct(61, 1, 0x81);
    writePreOffsetTemplate();
    const int option = det->IntAttr(kAttrCurrentCorrectOption);
    sim->ClearReceived();
    seen.clear();

    ASSERT_EQ(det->Invoke(kCmdDefectInit, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(kCmdDefectInit), (HostEvent{4, kCmdDefectInit, 0}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 98; }));
    EXPECT_EQ(det->AcquireModeId(), kModeDynamicDefect);
    EXPECT_EQ(det->IntAttr(kAttrCurrentCorrectOption), 0x10000);
    EXPECT_EQ(det->IntAttr(kAttrCurrentTransaction), 2);
    EXPECT_TRUE(payloadsOf(0x03).empty());

    // One sequence, stopped by the driver in the given state. A frame still on its way after
    // the stop ends the acquisition task.
    auto sequence = [&](int stoppedIn, bool selectGroup) {
        forget(kCmdStartAcq);
        ASSERT_EQ(det->Invoke(kCmdStartAcq, nullptr, 0), 1);
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 32; }));
        if (selectGroup) {
            CmdParam group[2] = {intParam(1), intParam(2)};  // dose point 1, two pairs
            ASSERT_EQ(det->Invoke(kCmdDefectSelectAll, group, 2), 0);
        }
        ASSERT_TRUE(WaitUntil(
            [&] {
                HostEvents::takeImages();
                return det->FsmState() == stoppedIn;
            },
            20000));
        ASSERT_EQ(sim->Control("expose"), "ok");
        EXPECT_EQ(taskEnd(kCmdStartAcq), (HostEvent{4, kCmdStartAcq, 0}));
    };
    sequence(99, true);
    EXPECT_EQ(logCount("SelectDefect point:1, light:2/2, pos:4"), 1);
    sequence(98, false);
    EXPECT_EQ(logCount("SelectDefect point:1, dark:2/2, pos:5"), 1);
    HostEvents::takeImages();
    EXPECT_EQ(payloadsOf(0x03), (std::vector<Bytes>{Bytes{0, 0}, Bytes{0, 0}}));
    EXPECT_TRUE(WaitUntil([&] { return payloadsOf(0x04).size() >= 2; }));
    EXPECT_EQ(payloadsOf(0x04).size(), 2u);
    // Point 1 starts at position 2: lights at 2 and 4, darks at 3 and 5, kept one-based.
    std::vector<std::string> kept;
    ASSERT_TRUE(boost::filesystem::is_directory(work / "dftframes"));
    for (auto &e : boost::filesystem::directory_iterator(work / "dftframes")) kept.push_back(e.path().filename().string());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"3.dff", "4.dff", "5.dff", "6.dff"}));

    ASSERT_EQ(det->Invoke(kCmdDefectGeneration, nullptr, 0), 0);
    EXPECT_TRUE(boost::filesystem::exists(templatePath(&ICalibration::GetDefectTemplatePath)));
    EXPECT_EQ(det->IntAttr(kAttrDefectValidityState), 1);
    ASSERT_EQ(det->Invoke(kCmdFinishGeneration, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(kCmdFinishGeneration), (HostEvent{4, kCmdFinishGeneration, 0}));
    ASSERT_TRUE(WaitUntil([&] {
        return det->FsmState() == 2 && det->AcquireModeId() == kModeNormal &&
               det->IntAttr(kAttrCurrentCorrectOption) == option;
    }));
    EXPECT_EQ(det->IntAttr(kAttrCurrentTransaction), 0);
    EXPECT_EQ(count(5), 0);
    EXPECT_EQ(count(1011), 0);
    HostEvents::takeImages();
}

// The dynamic template flows while their sequence runs but no frame has come yet (the panel's
// sequence interval is ten seconds).
class DynamicSequenceTest : public SwitchTest {
protected:
    struct Flow {
        const char *name;
        int init;    // the command that starts the flow
        int mode;
        int running;  // the task that runs while the sequence does
    };
    static std::vector<Flow> flows() {
        return {{"offset", kCmdOffsetGeneration, kModeDynamicOffset, kCmdOffsetGeneration},
                {"gain", 3002, kModeDynamicGain, kCmdStartAcq},
                {"defect", kCmdDefectInit, kModeDynamicDefect, kCmdStartAcq}};
    }
    // Connects a fresh continuous-exposure panel and runs the flow into its sequence.
    void startSequence(const Flow &f) {
        if (det) DestroyDetectorObjT<E4UnderTest>(det);
        det = nullptr;
        seen.clear();
        connectProduct(61, 1, 0x81);
        writePreOffsetTemplate();
        option = det->IntAttr(kAttrCurrentCorrectOption);
        ASSERT_EQ(sim->Control("set dr 55 1027"), "ok");
        det->SetIntAttr(5028, 4);
        const int received = logged("CDetectorE4::Image received:");
        const int finished = logged("CDetectorE4::Set Recv Finish"), asked = logged("CDetectorE4::Image pack asked again");
        ASSERT_EQ(det->Invoke(f.init, nullptr, 0), 1);
        if (f.mode != kModeDynamicOffset) {
            EXPECT_EQ(taskEnd(f.init), (HostEvent{4, f.init, 0}));
            ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 98; }));
            ASSERT_EQ(det->Invoke(kCmdStartAcq, nullptr, 0), 1);
        }
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 32; }));
        ASSERT_EQ(det->AcquireModeId(), f.mode);
        ASSERT_EQ(payloadsOf(0x03), (std::vector<Bytes>{Bytes{0, 0}}));
        // The panel sends its first frame at once, the next one ten seconds later.
        ASSERT_TRUE(WaitUntil([&] { return logged("CDetectorE4::Image received:") > received; }));
        // A frame that was slow to come is asked for again and sent once more; those packets are
        // image traffic too, so a test moves the clock on only after the last of them.
        ASSERT_TRUE(WaitUntil([&] {
            return logged("CDetectorE4::Set Recv Finish") - finished >= 1 + logged("CDetectorE4::Image pack asked again") - asked;
        }));
    }
    int logged(const std::string &prefix) {
        int n = 0;
        for (auto &l : logLines()) n += l.rfind(prefix, 0) == 0;
        return n;
    }
    // The flow has ended: Ready, the normal mode, the option of before and no transaction.
    void expectFlowEnded() {
        EXPECT_TRUE(WaitUntil([&] {
            return det->FsmState() == 2 && det->AcquireModeId() == kModeNormal &&
                   det->IntAttr(kAttrCurrentCorrectOption) == option;
        })) << det->FsmState() << " mode " << det->AcquireModeId();
        EXPECT_EQ(det->IntAttr(kAttrCurrentTransaction), 0);
    }
    int option = 0;
};

// An abort while the sequence runs stops it; the panel's answer to the stop, or the end of its
// wait, ends the flow and cancels the running task.
TEST_F(DynamicSequenceTest, AbortEndsTheFlowAtTheStopAnswer) {
    for (const Flow &f : flows())
        for (const bool answered : {true, false}) {
            SCOPED_TRACE(std::string(f.name) + (answered ? " answered" : " unanswered"));
            startSequence(f);
            sim->ClearReceived();
            if (!answered) {
                ASSERT_EQ(sim->Control("fault cmd 04 silent"), "ok");
            }
            EXPECT_EQ(det->Abort(), 1);
            if (!answered) {
                ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 35 && !payloadsOf(0x04).empty(); }));
                det->PostMarker();
                EXPECT_TRUE(WaitUntil([&] { return det->MarkerState() != -1; }));
                EXPECT_EQ(det->MarkerState(), 35);
                g_tickOffset += 30000;  // beyond the answer's wait
            }
            EXPECT_EQ(taskEnd(f.running), (HostEvent{6, f.running, 0}));
            expectFlowEnded();
            EXPECT_EQ(payloadsOf(0x04).size(), 1u);
            EXPECT_FALSE(det->TransactionAbortMarked());
            EXPECT_EQ(count(5), 0);
            dumpLogOnFailure();
        }
}

// No frame within the sequence's image wait: the offset template cannot be made, so its task
// fails and the flow ends; a gain or defect flow fails the acquisition and goes back to wait
// for the next one, once, where the host can finish it.
TEST_F(DynamicSequenceTest, ImagesThatStopComingEndTheSequence) {
    for (const Flow &f : flows()) {
        SCOPED_TRACE(f.name);
        startSequence(f);
        const int timeouts = logged("CDetectorE4::SeqAcquiring wait image timeout:");
        const int validity = det->IntAttr(kAttrOffsetValidityState);
        g_tickOffset += 30100;
        EXPECT_EQ(taskEnd(f.running), (HostEvent{5, f.running, 22}));
        if (f.mode == kModeDynamicOffset) {
            expectFlowEnded();
            EXPECT_EQ(det->IntAttr(kAttrOffsetValidityState), validity);
            EXPECT_EQ(count(1011), 0);
        } else {
            ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 98; }));
            // Nothing the time-out posted moves the flow on.
            det->PostMarker();
            EXPECT_TRUE(WaitUntil([&] { return det->MarkerState() != -1; }));
            EXPECT_EQ(det->MarkerState(), 98);
            EXPECT_EQ(det->AcquireModeId(), f.mode);
            ASSERT_EQ(det->Invoke(kCmdFinishGeneration, nullptr, 0), 1);
            EXPECT_EQ(taskEnd(kCmdFinishGeneration), (HostEvent{4, kCmdFinishGeneration, 0}));
            expectFlowEnded();
        }
        EXPECT_EQ(logged("CDetectorE4::SeqAcquiring wait image timeout:"), timeouts + 1);
        dumpLogOnFailure();
    }
}

// A dynamic init with an unknown kind fails with 20 and leaves the mode alone.
TEST_F(PanelFixture, DynamicInitOfAnUnknownKindIsRefused) {
    ASSERT_TRUE(create("Cfg_ProductNo=12\n"));
    ASSERT_EQ(det->Tasks().BeginTask(3002, false), kTaskBegun);
    EXPECT_EQ(det->StartDynamicDefectInit(3, true), 0);
    EXPECT_EQ(det->StartDynamicDefectInit(2, false), 0);
    EXPECT_EQ(det->AcquireModeId(), kModeNormal);
    ASSERT_TRUE(WaitUntil([&] {
        for (auto &e : HostEvents::take())
            if (e.event == 5 && e.param == 3002) return e.error == kAckParamError;
        return false;
    }));
}

// calib.ini's section "defect" sets the skip counts and the frames of the highest dose.
TEST_F(PanelFixture, DynamicDefectModeReadsCalibIni) {
    ASSERT_TRUE(create("Cfg_ProductNo=12\n"));
    struct Case {
        const char *ini;  // null: no file
        int light, dark, highest;
    };
    const Case cases[] = {
        {nullptr, 2, 5, 10},
        {"[defect]\nCfg_IgnoreLights=3\nCfg_IgnoreDarks=4\nCfg_FramesOfHighestDose=7\n", 3, 4, 14},
        {"[defect]\nCfg_IgnoreDarks=1\n", 2, 1, 10},
        {"[gain]\nCfg_IgnoreLights=9\nCfg_FramesOfHighestDose=9\n", 2, 5, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "no calib.ini");
        boost::filesystem::remove(work / "calib.ini");
        if (c.ini) std::ofstream((work / "calib.ini").string()) << c.ini;
        CreateDynamicDefectFile mode(det);
        EXPECT_EQ(mode.LightSkip(), c.light);
        EXPECT_EQ(mode.DarkSkip(), c.dark);
        const int32_t(&doses)[4] = mode.DoseTable();
        EXPECT_EQ(std::vector<int32_t>(doses, doses + 4), (std::vector<int32_t>{2, 2, 2, c.highest}));
        EXPECT_TRUE(mode.IsDarkPhase());
    }
}

// With 3 light and 4 dark frames to skip, a group of two pairs at dose point 1 selects the
// frames at positions 2 and 4 (lights) and 3 and 5 (darks), then moves to the next point.
TEST_F(PanelFixture, DynamicDefectModeSkipsBeforeLightsAndDarks) {
    std::ofstream((work / "calib.ini").string()) << "[defect]\nCfg_IgnoreLights=3\nCfg_IgnoreDarks=4\n";
    ASSERT_TRUE(create("Cfg_ProductNo=12\n"));
    ASSERT_TRUE(det->InitCalibrationObj());
    ICalibration *cali = det->GetCalibrationObject();
    ASSERT_TRUE(cali);
    auto *mode = new CreateDynamicDefectFile(det);
    det->SetAcquireImgMode(mode);
    ASSERT_EQ(cali->PrepareDefectGeneration(), 0);
    ASSERT_EQ(mode->BeginGroup(1, 2), 0);
    EXPECT_EQ(mode->FirstPosition(), 2);
    const uint32_t pixelsCount = uint32_t(det->IntAttr(kAttrWidth)) * uint32_t(det->IntAttr(kAttrHeight));
    std::vector<uint16_t> pixels(pixelsCount, 100);
    const e4::ImageHeaderInfo header{};
    uint32_t frame = 0;
    auto feed = [&] {
        ++frame;
        mode->OnFrame(frame, pixels.data(), pixelsCount * 2, 0, 0xAB22, frame, header);
    };
    const boost::filesystem::path kept = work / "dftframes";
    auto keptFiles = [&] {
        std::vector<std::string> names;
        if (boost::filesystem::exists(kept))
            for (auto &e : boost::filesystem::directory_iterator(kept)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    for (int i = 0; i < 3; ++i) feed();
    EXPECT_EQ(mode->Skip(), 0);
    EXPECT_TRUE(keptFiles().empty());
    feed();
    ASSERT_TRUE(WaitUntil([&] { return mode->Lights() == 1; }));
    feed();
    ASSERT_TRUE(WaitUntil([&] { return mode->Lights() == 2 && mode->Skip() == 4; }));
    // A light frame still on its way before the host starts the dark sequence is no dark.
    feed();
    EXPECT_EQ(mode->Skip(), 4);
    mode->SequenceStarted();
    for (int i = 0; i < 4; ++i) feed();
    EXPECT_EQ(mode->Skip(), 0);
    feed();
    ASSERT_TRUE(WaitUntil([&] { return mode->Darks() == 1; }));
    EXPECT_FALSE(mode->IsDarkPhase());
    feed();
    ASSERT_TRUE(WaitUntil([&] { return !mode->Collecting(); }));
    EXPECT_EQ(mode->FirstPosition(), 6);
    EXPECT_EQ(mode->Skip(), 3);
    EXPECT_EQ(keptFiles(), (std::vector<std::string>{"3.dff", "4.dff", "5.dff", "6.dff"}));
    EXPECT_EQ(logCount("SelectDefect point:1, light:2/2, pos:4"), 1);
    EXPECT_EQ(logCount("SelectDefect point:1, dark:2/2, pos:5"), 1);
}

// The dynamic offset template takes Attr_OffsetTotalFrames frames, 32 when that is not set.
TEST_F(PanelFixture, DynamicOffsetFrameCount) {
    ASSERT_TRUE(create("Cfg_ProductNo=12\n"));
    for (const auto &c : {std::pair<int, int>{0, 32}, {-3, 32}, {12, 12}}) {
        SCOPED_TRACE(c.first);
        det->SetRestingAcquireMode();
        det->SetIntAttr(5028, c.first);
        EXPECT_EQ(det->StartDynamicOffsetGeneration(), 1);
        EXPECT_EQ(det->RequestedFrames(), c.second);
        ASSERT_EQ(det->AcquireModeId(), kModeDynamicOffset);
        EXPECT_EQ(std::static_pointer_cast<CreateDynamicCaliFile>(det->AcquireMode())->Wanted(), c.second);
    }
}

// A switch-off refused because the panel is busy: the stop fails with 1007, the automatic
// task is begun and the machine waits for the exposure, which then completes that task.
TEST_F(SwitchTest, OuterExposureSwitchOffRefusedWhileBusy) {
    connectProduct(146, 1);
    ASSERT_EQ(det->Invoke(kCmdStartAutoCleanup, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(kCmdStartAutoCleanup), (HostEvent{4, kCmdStartAutoCleanup, 0}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 87; }));
    ASSERT_EQ(sim->Control("fault cmd 08 once status 86"), "ok");
    ASSERT_EQ(det->Invoke(kCmdStopAutoCleanup, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(kCmdStopAutoCleanup), (HostEvent{5, kCmdStopAutoCleanup, kAckBusy}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 88; }));
    EXPECT_EQ(det->Tasks().GetCurrentTask(), 1002);
    EXPECT_TRUE(det->AutomaticTaskStarted());

    ASSERT_EQ(sim->Control("outexp"), "ok");
    EXPECT_EQ(taskEnd(1002), (HostEvent{4, 1002, 0}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    EXPECT_EQ(count(7), 0);  // begun by the driver, not announced as the panel's own
    HostEvents::takeImages();
    if (HasFailure()) for (auto &l : logLines()) std::printf("%s\n", l.c_str());
}
