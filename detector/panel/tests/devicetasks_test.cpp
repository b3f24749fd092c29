// Device information tasks against the simulated panel: battery, living time, Hall sensor,
// Wi-Fi, shock log and thresholds, and the clock.
#include <ctime>
#include <fstream>

#include "SimFixture.h"

using namespace fpd;

class DeviceTaskTest : public PanelServiceTest {
protected:
    AttrValue value(int id) {
        AttrValue v{};
        det->GetAttr(id, &v);
        return v;
    }
    // The requests of one command code the panel received, payload from byte 10.
    std::vector<Bytes> requests(int cmd) {
        std::vector<Bytes> out;
        for (auto &f : sim->ReceivedFrames())
            if (f.channel == 0 && f.cmd == cmd && f.bytes.size() > 12) out.emplace_back(f.bytes.begin() + 10, f.bytes.end() - 2);
        return out;
    }
    std::string shockLog() const {
        std::ifstream in((work / "ShockLog.txt").string(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string ascii;
        for (size_t i = 0; i < bytes.size(); i += 2) ascii += bytes[i];
        return ascii;
    }
};

TEST_F(DeviceTaskTest, TasksEndWithTheirAnswers) {
    struct Case {
        int cmd;
        std::vector<int> requests;  // command codes the task sends, in order
    };
    const Case cases[] = {
        {2017, {0x65, 0x65}},              // battery information, then power status
        {2020, {0x65}},                    // living time
        {2039, {0x0C}},                    // Hall sensor
        {2021, {0x65}},                    // Wi-Fi status
        {2022, {0x66}},                    // scan list, finished by a push
        {2016, {0x15}},                    // shock thresholds
        {2013, {0x0E, 0x0E, 0x0E, 0x0E}},  // shock log levels 0, 4, 3, 2
        {2019, {0x0D, 0x65}},              // clock, then panel time with GMT
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd);
        sim->ClearReceived();
        events(0);
        HostEvents::takeDocuments();
        ASSERT_EQ(det->Invoke(c.cmd, nullptr, 0), 1);
        const HostEvent end = taskEnd(c.cmd);
        EXPECT_EQ(end.event, 4);
        EXPECT_EQ(commands(), c.requests);
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        if (c.cmd == 2013) {
            std::vector<int> selectors;
            for (const Bytes &r : requests(0x0E)) selectors.push_back(r.empty() ? -1 : r[0]);
            EXPECT_EQ(selectors, (std::vector<int>{0, 4, 3, 2}));
        }
    }
    EXPECT_EQ(attr(5037), 80);
    EXPECT_EQ(std::string(value(5075).text), "ABC123");
    EXPECT_EQ(attr(kAttrFdPowerOnCount), 5);
    EXPECT_EQ(attr(kAttrHallSensorValue), 0x21);
    EXPECT_EQ(attr(5044), 50);
    EXPECT_EQ(attr(5084), 70);
    EXPECT_EQ(attr(5089), 20);
    const std::string log = shockLog();
    // The low level starts the file anew (default show mode), the others follow it.
    EXPECT_EQ(log.find("<SAFE>"), std::string::npos);
    EXPECT_EQ(log.find("Shock Log read out time:"), 0u);
    EXPECT_LT(log.find("<LOW>"), log.find("<MIDDLE>"));
    EXPECT_LT(log.find("<MIDDLE>"), log.find("<HIGH>"));
}

TEST_F(DeviceTaskTest, ScanListPushIsPublished) {
    HostEvents::takeDocuments();
    ASSERT_EQ(det->Invoke(2022, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(2022).event, 4);
    const auto docs = HostEvents::takeDocuments();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_NE(WStringToString(docs[0]).find("<ssid>ward-ap</ssid>"), std::string::npos) << WStringToString(docs[0]);
}

TEST_F(DeviceTaskTest, RefusalsThatTheStepsTakeOrNot) {
    // Battery information refused with 20: the power status still follows and the task succeeds.
    ASSERT_EQ(sim->Control("fault cmd 65 once status C2"), "ok");
    sim->ClearReceived();
    ASSERT_EQ(det->Invoke(2017, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(2017).event, 4);
    EXPECT_EQ(commands(), (std::vector<int>{0x65, 0x65}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));

    // The first shock log level refused: the task fails with 20 and asks no further level.
    ASSERT_EQ(sim->Control("fault cmd 0E once status C2"), "ok");
    sim->ClearReceived();
    ASSERT_EQ(det->Invoke(2013, nullptr, 0), 1);
    const HostEvent end = taskEnd(2013);
    EXPECT_EQ(end.event, 5);
    EXPECT_EQ(end.error, 20);
    EXPECT_EQ(commands(), (std::vector<int>{0x0E}));
}

TEST_F(DeviceTaskTest, UnansweredBatteryTaskTimesOut) {
    ASSERT_EQ(sim->Control("fault cmd 65 silent"), "ok");
    sim->ClearReceived();
    ASSERT_EQ(det->Invoke(2017, nullptr, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return !commands().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(det->Tasks().GetCurrentTask(), 2017);  // still waiting within its 2500 ms
    g_tickOffset += 2600;
    const HostEvent end = taskEnd(2017);
    EXPECT_EQ(end.event, 5);
    EXPECT_EQ(end.error, 22);
}

TEST_F(DeviceTaskTest, ClockSetByDifference) {
    sim->ClearReceived();
    CmdParam p = intParam(-3600);
    const std::time_t expected = std::time(nullptr) - 3600;
    ASSERT_EQ(det->Invoke(2018, &p, 1), 1);
    EXPECT_EQ(taskEnd(2018).event, 4);
    const auto sent = requests(0x0D);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_GE(sent[0].size(), 7u);
    std::tm t{};
    t.tm_year = (sent[0][0] << 8 | sent[0][1]) - 1900;
    t.tm_mon = sent[0][2] - 1;
    t.tm_mday = sent[0][3];
    t.tm_hour = sent[0][4];
    t.tm_min = sent[0][5];
    t.tm_sec = sent[0][6];
    t.tm_isdst = -1;
    EXPECT_NEAR(double(std::mktime(&t)), double(expected), 5);
}

TEST_F(DeviceTaskTest, WifiSettingsWriteSendsTheWirelessAddressTwiceAndReadsBack) {
    AttrValue ip{};
    ip.type = kValueText;
    std::strcpy(ip.text, "192.168.1.200");
    ASSERT_EQ(det->SetAttr(5501, &ip), 0);
    sim->ClearReceived();
    ASSERT_EQ(det->Invoke(2023, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(2023).event, 4);
    EXPECT_EQ(commands(), (std::vector<int>{0x62, 0x65}));
    const auto sent = requests(0x62);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_GE(sent[0].size(), 718u + 182u);
    const Bytes address = {0xC8, 0x01, 0xA8, 0xC0};
    for (int i : {0, 3}) {
        EXPECT_EQ(Bytes(sent[0].begin() + 718 + 84 + 4 * i, sent[0].begin() + 718 + 88 + 4 * i), address) << i;
    }
    EXPECT_EQ(std::string(value(5301).text), "192.168.1.200");  // the configuration read back
}

class CustomRomTest : public DeviceTaskTest {
protected:
    // The panel's own contents: byte i is i x 3 + 1.
    static Bytes panelRom() {
        Bytes rom(512);
        for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 3 + 1);
        return rom;
    }
    HostEvent write(Bytes data, Bytes mask) {
        CmdParam p[2] = {};
        Bytes *blocks[2] = {&data, &mask};
        for (int i = 0; i < 2; ++i) {
            p[i].kind = kParamDataBlock;
            p[i].data = blocks[i]->data();
            p[i].dataLength = static_cast<int32_t>(blocks[i]->size());
        }
        EXPECT_EQ(det->Invoke(2035, p, 2), 1);
        const HostEvent end = taskEnd(2035);
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        return end;
    }
    Bytes written() {
        const auto sent = requests(0x6E);
        return sent.empty() ? Bytes() : sent.back();
    }
};

TEST_F(CustomRomTest, ReadFiresTheContents) {
    HostEvents::takeBlobs();
    ASSERT_EQ(det->Invoke(2036, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(2036).event, 4);
    const auto blobs = HostEvents::takeBlobs();
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0], panelRom());
    // The read with an empty answer fails with 27 and fires nothing.
    ASSERT_EQ(sim->Control("fault cmd 6F once status 80"), "ok");
    HostEvents::take();
    ASSERT_EQ(det->Invoke(2036, nullptr, 0), 1);
    bool romEvent = false;
    HostEvent end{0, 0, 0};
    ASSERT_TRUE(WaitUntil([&] {
        for (auto &e : HostEvents::take()) {
            romEvent |= e.event == 1014;
            if (e.event == 5 && e.param == 2036) end = e;
        }
        return end.event != 0;
    }));
    EXPECT_FALSE(romEvent);
    EXPECT_EQ(end.error, 27);
}

TEST_F(CustomRomTest, MaskedWrites) {
    // An all-zero mask writes the panel's own bytes back.
    EXPECT_EQ(write(Bytes(512, 0xEE), Bytes(512, 0)).event, 4);
    EXPECT_EQ(written(), panelRom());
    // Only byte 0 masked: only byte 0 changes.
    Bytes mask(512, 0);
    mask[0] = 1;
    const HostEvent second = write(Bytes(512, 0xEE), mask);
    EXPECT_EQ(second.event, 4) << second.error;
    Bytes expected = panelRom();
    expected[0] = 0xEE;
    EXPECT_EQ(written(), expected);
    // A panel that does not keep the bytes: the read-back differs.
    ASSERT_EQ(sim->Control("customrom readonly"), "ok");
    mask[1] = 1;
    const HostEvent end = write(Bytes(512, 0x55), mask);
    EXPECT_EQ(end.event, 5);
    EXPECT_EQ(end.error, 27);
    EXPECT_EQ(det->FsmState(), 2);
}
