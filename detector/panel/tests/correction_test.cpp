// Correction options: the refusal rules, software options through the calibration object,
// the panel's hardware offset, gain and defect steps against the simulated panel, and the
// corrections a connection applies.
#include "SimFixture.h"

using namespace fpd;

class CorrectionTest : public PanelServiceTest {
protected:
    // Sets the option and drives the panel's self-initialisation wait; the task's end.
    HostEvent setOption(uint32_t option) {
        CmdParam p = intParam(static_cast<int>(option));
        const int rc = det->Invoke(6, &p, 1);
        if (rc != 1) return {0, rc, 0};
        HostEvent end{0, 0, 0};
        bool quiet = false;
        WaitUntil(
            [&] {
                // The panel is quiet for six seconds after the configuration write (once: a
                // later jump would cut the read-back's wait short).
                if (!quiet && det->FsmState() == 68) {
                    quiet = true;
                    g_tickOffset += 6100;
                }
                for (auto &e : HostEvents::take())
                    if ((e.event == 4 || e.event == 5 || e.event == 6) && e.param == 6) end = e;
                return end.event != 0;
            },
            10000);
        return end;
    }
    std::string templateSwitch(int type) { return sim->Control("template " + std::to_string(type)); }
    // Operation, type and index of every template request the panel received.
    std::vector<Bytes> templateRequests() {
        std::vector<Bytes> out;
        for (auto &f : sim->ReceivedFrames())
            if (f.cmd == 0xE6 && f.bytes.size() >= 13) out.push_back(Bytes(f.bytes.begin() + 10, f.bytes.begin() + 13));
        return out;
    }
    int writes() {
        int n = 0;
        for (auto &f : sim->ReceivedFrames()) n += f.cmd == 0x76;
        return n;
    }
};

TEST_F(CorrectionTest, ValidationRules) {
    const e4::DRConfig base = det->UserConfig();
    struct Case {
        const char *name;
        uint32_t mask;
        int trigger, innerSubFlow, prepCapMode, freeSyncSubFlow, acq2SubFlow, product;
        int result;
        const char *log;
    };
    const Case cases[] = {
        {"plain hardware offset and gain", 0x5, 1, 0, 0, 0, 0, 146, 0, nullptr},
        {"pre-offset in cycle acquisition", 0x10000, 1, 1, 0, 0, 0, 146, 20,
         "Validate correction option failed, can not select pre-offset in this mode."},
        {"post-offset with dark frame first", 0x20000, 3, 0, 1, 0, 0, 146, 20,
         "Validate correction option failed, can not select post-offset in this mode."},
        {"pre-offset with light frame first", 0x1, 3, 0, 1, 0, 1, 146, 20,
         "Validate correction option failed, can not select pre-offset in this mode."},
        {"software pre-offset in free-sync", 0x10000, 5, 0, 0, 4, 0, 146, 20,
         "Validate correction option failed, can not select pre-offset while TriggerMode is Freesync."},
        {"product 72 keeps software pre-offset in free-sync", 0x10000, 5, 0, 0, 4, 0, 72, 0, nullptr},
        {"product 72 refuses hardware pre-offset in free-sync", 0x1, 5, 0, 0, 3, 0, 72, 20,
         "Validate correction option failed, can not select pre-offset while TriggerMode is Freesync."},
        {"virtual grid", 0x200, 1, 0, 0, 0, 0, 146, 20,
         "Validate correction option failed, can not select SW_VirtualGrid in current product."},
        {"hardware grid removal", 0x300, 1, 0, 0, 0, 0, 146, 20,
         "Validate correction option failed, can not select HW-GridRemoval in current product."},
        {"grid with hardware offset and no host defect template", 0x1000015, 1, 0, 0, 0, 0, 146, 15,
         "CDetectorE4::Defect template proofread failed."},
    };
    for (const Case &c : cases) {
        e4::DRConfig cfg = base;
        cfg.TriggerMode = c.trigger;
        cfg.InnerSubFlow = c.innerSubFlow;
        cfg.PrepCapMode = c.prepCapMode;
        cfg.FreesyncSubFlow = c.freeSyncSubFlow;
        det->GetAttrById(521)->SetInt(c.acq2SubFlow);
        det->GetAttrById(kAttrProductNo)->SetInt(c.product);
        const int before = c.log ? logCount(c.log) : 0;
        EXPECT_EQ(det->ValidateCorrectOption(c.mask, cfg), c.result) << c.name;
        if (c.log) {
            EXPECT_EQ(logCount(c.log), before + 1) << c.name;
        }
    }
    det->GetAttrById(kAttrProductNo)->SetInt(146);
}

TEST_F(CorrectionTest, HardwareStepsOneGroupAfterTheOther) {
    struct Case {
        const char *name;
        uint32_t option;
        HostEvent end;
        uint32_t current;
        int offsetType;            // the panel's hardware offset type after the change
        std::vector<Bytes> switches;  // template switches sent
        int configWrites;
    };
    const Case cases[] = {
        {"gain without offset", 0x4, {5, 6, 20}, 0, 0, {}, 0},
        {"hardware pre-offset", 0x1, {4, 6, 0}, 0x1, 2, {}, 1},
        {"gain added: no configuration write", 0x5, {4, 6, 0}, 0x5, 2, {{4, 2, 1}}, 0},
        {"defect added", 0x15, {4, 6, 0}, 0x15, 2, {{4, 4, 1}}, 0},
        {"software gain without its template", 0x40000, {5, 6, 14}, 0x15, 2, {}, 0},
        {"defect without gain", 0x11, {5, 6, 20}, 0x15, 2, {}, 0},
        {"all off: offset, then gain, then defect", 0x0, {4, 6, 0}, 0x0, 0, {{4, 2, 0}, {4, 4, 0}}, 1},
    };
    for (const Case &c : cases) {
        sim->Control("reset");
        EXPECT_EQ(setOption(c.option), c.end) << c.name;
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }, 10000)) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(attr(kAttrCurrentCorrectOption)), c.current) << c.name;
        EXPECT_EQ(det->UserConfig().HWOffsetType, c.offsetType) << c.name;
        EXPECT_EQ(templateRequests(), c.switches) << c.name;
        EXPECT_EQ(writes(), c.configWrites) << c.name;
        EXPECT_FALSE(det->HwSetting()) << c.name;
    }
    EXPECT_EQ(templateSwitch(2), "ok 0");
    EXPECT_EQ(templateSwitch(4), "ok 0");
    EXPECT_EQ(attr(kAttrDefaultCorrectOption), 0) << "the last option set becomes the default";
}

TEST_F(CorrectionTest, SoftwareOptionsGoToTheCalibrationObject) {
    ICalibration *cali = det->GetCalibrationObject();
    ASSERT_NE(cali, nullptr);
    // The calibration object refuses a software gain without its template file.
    char16_t path[512] = {};
    ASSERT_EQ(cali->GetGainTemplatePath(path), 0);
    EXPECT_EQ(setOption(0x40000), (HostEvent{5, 6, 14}));
    EXPECT_EQ(attr(kAttrCurrentCorrectOption), 0);

    // With the file present the option is applied at once, without the panel.
    CreateDirectories(AppendPathSeparator(WString(path).substr(0, WString(path).rfind(u'/'))).c_str());
    ASSERT_TRUE(std::ofstream(WStringToString(path)).good());
    const size_t before = sim->ReceivedFrames().size();
    EXPECT_EQ(setOption(0x40000), (HostEvent{4, 6, 0}));
    EXPECT_EQ(attr(kAttrCurrentCorrectOption), 0x40000);
    EXPECT_EQ(attr(kAttrDefaultCorrectOption), 0x40000);
    EXPECT_EQ(sim->ReceivedFrames().size(), before);
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }, 10000));
    EXPECT_EQ(det->FsmState(), 2);
}

TEST_F(CorrectionTest, SubsetSelectionRefreshesTheTemplateStates) {
    ICalibration *cali = det->GetCalibrationObject();
    ASSERT_NE(cali, nullptr);
    AttrValue subset{};
    ASSERT_EQ(det->GetAttr(kAttrCurrentSubset, &subset), 0);
    CmdParam p{};
    p.kind = kParamValue;
    p.value = subset;
    auto select = [&] {
        HostEvents::take();
        if (det->Invoke(7, &p, 1) != 1) return HostEvent{0, 0, 0};
        return taskEnd(7, 10000);
    };
    EXPECT_EQ(select(), (HostEvent{4, 7, 0}));
    EXPECT_EQ(attr(kAttrGainValidityState), 0);
    EXPECT_EQ(logCount("TemplateStatus(offset:0, gain:0, defect:0)"), 1);

    // A gain template in the selected subset: valid, and the software gain can be chosen.
    char16_t path[512] = {};
    ASSERT_EQ(cali->GetGainTemplatePath(path), 0);
    const std::string gain = WStringToString(path);
    CreateDirectories(StringToWString(gain.substr(0, gain.rfind('/') + 1)).c_str());
    ASSERT_TRUE(std::ofstream(gain).good());
    ASSERT_EQ(setOption(0x40000), (HostEvent{4, 6, 0}));
    EXPECT_EQ(select(), (HostEvent{4, 7, 0}));
    EXPECT_EQ(attr(kAttrOffsetValidityState), 0);
    EXPECT_EQ(attr(kAttrGainValidityState), 1);
    EXPECT_EQ(attr(kAttrDefectValidityState), 0);
    EXPECT_EQ(attr(kAttrCurrentCorrectOption), 0x40000);
    EXPECT_EQ(logCount("TemplateStatus(offset:0, gain:1, defect:0)"), 1);

    // Without its template the software gain is dropped from the option.
    ASSERT_TRUE(boost::filesystem::remove(gain));
    EXPECT_EQ(select(), (HostEvent{4, 7, 0}));
    EXPECT_EQ(attr(kAttrGainValidityState), 0);
    EXPECT_EQ(attr(kAttrCurrentCorrectOption), 0);
    EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }, 10000));
}

TEST_F(CorrectionTest, UnansweredConfigurationWriteEndsWithTimeout) {
    ASSERT_EQ(sim->Control("fault cmd 76 silent"), "ok");
    CmdParam p = intParam(1);
    ASSERT_EQ(det->Invoke(6, &p, 1), 1);
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 67; }, 10000));
    g_tickOffset += 6100;
    HostEvent end{0, 0, 0};
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (auto &e : HostEvents::take())
                if (e.param == 6 && (e.event == 4 || e.event == 5)) end = e;
            return end.event != 0;
        },
        10000));
    EXPECT_EQ(end, (HostEvent{5, 6, 22}));
    EXPECT_EQ(attr(kAttrCurrentCorrectOption), 0);
    EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }, 10000));
}

class ConnectCorrectionTest : public ConnectTest {};

TEST_F(ConnectCorrectionTest, ConnectSwitchesOffAHardwareGainWithoutOffset) {
    ASSERT_EQ(sim->Control("template 2 1"), "ok");
    ASSERT_TRUE(createFor("127.0.0.1", "127.0.0.1", sim->CommandPort()));
    connect();
    HostEvent end{0, 0, 0};
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (auto &e : HostEvents::take())
                if (e.param == 2 && (e.event == 4 || e.event == 5)) end = e;
            return end.event != 0;
        },
        10000));
    EXPECT_EQ(end, (HostEvent{4, 2, 0}));
    EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }, 10000));
    EXPECT_EQ(logCount("CDetectorE4::FPD wrong correction options :0x4."), 1);
    EXPECT_EQ(sim->Control("template 2"), "ok 0");
    AttrValue v{};
    det->GetAttr(kAttrCurrentCorrectOption, &v);
    EXPECT_EQ(v.intValue, 0);
}

TEST_F(ConnectCorrectionTest, DefaultHardwareOptionIsAppliedBeforeTheConnectEnds) {
    ASSERT_TRUE(createFor("127.0.0.1", "127.0.0.1", sim->CommandPort(),
                          "Cfg_ProductNo=146\n[Calibration]\nCfg_DefaultCorrectOption=1\n"));
    AttrValue v{};
    det->GetAttr(kAttrDefaultCorrectOption, &v);
    ASSERT_EQ(v.intValue, 1);
    connect();
    HostEvent end{0, 0, 0};
    bool quiet = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (!quiet && det->FsmState() == 68) {
                quiet = true;
                g_tickOffset += 6100;
            }
            for (auto &e : HostEvents::take())
                if (e.param == 2 && (e.event == 4 || e.event == 5)) end = e;
            return end.event != 0;
        },
        10000));
    EXPECT_EQ(end, (HostEvent{4, 2, 0}));
    EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }, 10000));
    det->GetAttr(kAttrCurrentCorrectOption, &v);
    EXPECT_EQ(v.intValue, 1);
    EXPECT_EQ(det->UserConfig().HWOffsetType, 2);
}
