// The panel's status answers: date-times, sensors, the shock log file and thresholds, and the
// offline image list.
#include <cmath>
#include <cstring>
#include <fstream>

#include "PanelFixture.h"
#include "fpd/panel/E4DeviceData.h"

using namespace fpd;

namespace {

std::string dateText(const PanelDateTime &t) {
    char s[40];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return s;
}

int countOf(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

const PanelDateTime kNow{2024, 5, 6, 7, 8, 9};

}  // namespace

TEST(DeviceDataDecoders, PanelDateTimes) {
    struct Case {
        Bytes bytes;
        bool valid;
        const char *shown;  // after carrying hour, minute and second
    };
    const Case cases[] = {
        {{0x07, 0xE8, 0x02, 0x1D, 0x17, 0x3B, 0x3B}, true, "2024-02-29 23:59:59"},
        {{0x07, 0xE8, 0x02, 0x1E, 0x17, 0x3B, 0x3B}, false, ""},  // 30 February
        {{0x07, 0x6C, 0x02, 0x1D, 0x00, 0x00, 0x00}, false, ""},  // 1900 is no leap year
        {{0x07, 0xD0, 0x02, 0x1D, 0x00, 0x00, 0x00}, true, "2000-02-29 00:00:00"},
        {{0x27, 0x10, 0x0C, 0x1F, 0x00, 0x00, 0x00}, true, "10000-12-31 00:00:00"},
        {{0x05, 0x77, 0x01, 0x01, 0x00, 0x00, 0x00}, false, ""},  // 1399
        {{0x05, 0x78, 0x01, 0x01, 0x00, 0x00, 0x00}, true, "1400-01-01 00:00:00"},
        {{0x07, 0xE8, 0x02, 0x1D, 0x18, 0x00, 0x00}, true, "2024-03-01 00:00:00"},  // hour 24
        {{0x07, 0xE8, 0x0D, 0x01, 0x00, 0x00, 0x00}, false, ""},                    // month 13
        {{0x07, 0xE8, 0x01, 0x00, 0x00, 0x00, 0x00}, false, ""},                    // day 0
    };
    for (const Case &c : cases) {
        const PanelDateTime t = ReadPanelDateTime(c.bytes.data());
        EXPECT_EQ(IsValidPanelDate(t), c.valid) << dateText(t);
        if (c.valid) {
            EXPECT_EQ(dateText(CalendarTime(CalendarSeconds(t))), c.shown);
        }
    }
    EXPECT_EQ(CalendarSeconds({1970, 1, 1, 0, 0, 0}), 0);
    EXPECT_EQ(CalendarSeconds({2038, 1, 19, 3, 14, 7}), 0x7FFFFFFF);
}

TEST(DeviceDataDecoders, SensorWords) {
    EXPECT_NEAR(TemperatureFromWord(0xFF38), -2.00, 1e-9);
    EXPECT_NEAR(TemperatureFromWord(0x0BB8), 30.00, 1e-9);
    EXPECT_NEAR(HumidityFromWord(0xF086, 1), 615.74, 1e-9);
    // Products with the sensor formula: 0xF086 + 3961 wraps to v = 0xFFFF.
    EXPECT_NEAR(HumidityFromWord(0xF086, 32), 0.0367 * 65535 - 2.0468 - 1.5955 * 65535.0 * 65535.0 / 1e6, 1e-6);
    EXPECT_NEAR(HumidityFromWord(0, 62), 118.289, 0.001);
}

TEST(DeviceDataDecoders, ShortFormShockLog) {
    const Bytes empty = {0};
    EXPECT_EQ(ShockLogShortText(empty.data(), empty.size(), true, kNow),
              "\r\nShock Log read out time:2024-05-06 07:08:09\r\n<Empty Log>");
    Bytes two = {2};
    const Bytes record = {0x07, 0xE8, 0x03, 0x1F, 0x00, 0x1E, 0x00, 9, 9, 9, 9, 9, 9, 120};
    for (int i = 0; i < 2; ++i) two.insert(two.end(), record.begin(), record.end());
    const std::string withHeight = ShockLogShortText(two.data(), two.size(), true, kNow);
    EXPECT_NE(withHeight.find("Shock Log: 1 | 2024-03-31 00:30:00 | Height(cm):120 \r\n"), std::string::npos);
    const std::string without = ShockLogShortText(two.data(), two.size(), false, kNow);
    EXPECT_NE(without.find("Shock Log: 0 | 2024-03-31 00:30:00 \r\n"), std::string::npos);
    EXPECT_EQ(without.find("Height"), std::string::npos);
    // A count beyond the records present is cut to them.
    two[0] = 9;
    EXPECT_EQ(countOf(ShockLogShortText(two.data(), two.size(), false, kNow), "Shock Log: "), 2);
}

TEST(DeviceDataDecoders, LevelFormShockLog) {
    const Bytes one = {1, 0x07, 0xE8, 0x03, 0x1F, 0x00, 0x1E, 0x00, 35};
    EXPECT_EQ(ShockLogLevelText(4, one.data(), one.size(), true, 8 * 3600, true, kNow),
              "Shock Log read out time:2024-05-06 07:08:09\r\n<LOW>\r\n"
              "Shock Log:  0 | 2024-03-31 08:30:00 | Height(cm): 35 \r\n");
    const Bytes empty = {0};
    EXPECT_EQ(ShockLogLevelText(2, empty.data(), empty.size(), true, 0, false, kNow),
              "\r\n" + std::string(65, '-') + "\r\nHigh Risk Shock Log\r\n<HIGH>\r\n\tEmpty Log\r\n");
    EXPECT_EQ(ShockLogLevelText(1, empty.data(), empty.size(), false, 0, false, kNow), "<NODEFINE>\r\n\tEmpty Log\r\n");
    struct Case {
        int level, showMode;
        bool starts;
    };
    for (const Case c : {Case{4, 2, true}, Case{3, 2, false}, Case{2, 2, false}, Case{2, 0, true}, Case{3, 1, true},
                         Case{0, 2, true}, Case{1, 2, true}})
        EXPECT_EQ(ShockLevelStartsFile(c.level, c.showMode), c.starts) << c.level << " " << c.showMode;
}

TEST(DeviceDataDecoders, ShockThresholds) {
    Bytes ten(18, 0);
    ten[6] = 0x00, ten[7] = 80;  // user height
    ten[8] = 0x01, ten[9] = 0x2C;
    ten[16] = 1;
    ShockThresholds t;
    ASSERT_TRUE(DecodeShockThresholds(ten.data(), ten.size(), t));
    EXPECT_EQ(t.userHeight, 80);
    EXPECT_EQ(t.warrantyHeight, 300);
    EXPECT_FALSE(t.risk);
    Bytes sixteen = ten;
    for (uint8_t v : {70, 3, 50, 4, 30, 5}) sixteen.insert(sixteen.end(), {0, v});
    ASSERT_TRUE(DecodeShockThresholds(sixteen.data(), sixteen.size(), t));
    EXPECT_TRUE(t.risk);
    EXPECT_EQ(t.riskA, 70);
    EXPECT_EQ(t.riskB2A, 3);
    EXPECT_EQ(t.riskC, 30);
    EXPECT_EQ(t.riskD2C, 5);
    EXPECT_FALSE(DecodeShockThresholds(ten.data(), 17, t));
}

TEST(DeviceDataDecoders, OfflineImageList) {
    for (auto c : {std::pair<uint32_t, const char *>{0, "1970-01-01 00:00:00"},
                   {0x7FFFFFFF, "2038-01-19 03:14:07"},
                   {0x80000000, "2038-01-19 03:14:08"},
                   {0xFFFFFFFF, "2106-02-07 06:28:15"}})
        EXPECT_EQ(OfflineFileTimeText(c.first), c.second);

    const Bytes none = {1, 0, 0};
    const std::string empty = HistoricalImageListXml(none.data(), none.size());
    EXPECT_NE(empty.find("<HistoricalImageList />"), std::string::npos) << empty;

    Bytes many = {1, 0x2C, 0x01};  // 300 entries
    for (int i = 0; i < 300; ++i) many.insert(many.end(), {0, 0, 0, 0, 0x10, 0, 3});
    const std::string listed = HistoricalImageListXml(many.data(), many.size());
    EXPECT_EQ(countOf(listed, "<item>"), 200);
    EXPECT_NE(listed.find("<index>200</index>"), std::string::npos);
    EXPECT_NE(listed.find("<fileTime>1970-01-01 00:00:00</fileTime>"), std::string::npos);
    EXPECT_NE(listed.find("<delayTime>16</delayTime>"), std::string::npos);
    EXPECT_NE(listed.find("<imageAttr>3</imageAttr>"), std::string::npos);

    // Entries the payload does not hold whole are left out.
    const Bytes cut(many.begin(), many.begin() + 3 + 7 + 5);
    EXPECT_EQ(countOf(HistoricalImageListXml(cut.data(), cut.size()), "<item>"), 1);
}

class DeviceDataTest : public PanelFixture {
protected:
    AttrValue value(int id) {
        AttrValue v{};
        det->GetAttr(id, &v);
        return v;
    }
    int answer(uint8_t cmd, const Bytes &payload) {
        det->ClearAckQueue();
        EXPECT_TRUE(det->File(AckFrame(9, 0x80, cmd, payload)));
        int result = -1;
        EXPECT_TRUE(det->CheckAck(cmd, result));
        return result;
    }
    std::string shockLog() const {
        std::ifstream in((work / "ShockLog.txt").string(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string ascii;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            EXPECT_EQ(bytes[i + 1], 0);  // UTF-16 little-endian of plain text
            ascii += bytes[i];
        }
        return ascii;
    }
    const HostEvent *event(const std::vector<HostEvent> &events, int id) {
        for (const HostEvent &e : events)
            if (e.event == id) return &e;
        return nullptr;
    }
};

TEST_F(DeviceDataTest, ClockAnswers) {
    ASSERT_TRUE(create());
    HostEvents::take();
    const PanelDateTime leapDay{2024, 2, 29, 23, 59, 59};
    EXPECT_EQ(answer(0x0D, {0xFF, 0x07, 0xE8, 0x02, 0x1D, 0x17, 0x3B, 0x3B}), 0);
    auto events = HostEvents::take();
    const HostEvent *e = event(events, 15);
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e->param, double(CalendarSeconds(leapDay) - LocalNowSeconds()), 5);
    EXPECT_EQ(logCount("CDetectorE4::Read RTC time succeed. DateTime: 2024-02-29 23:59:59, differ with computer time: " +
                       std::to_string(e->param)),
              1);

    // 30 February: the difference to 1970 and the raw fields.
    EXPECT_EQ(answer(0x0D, {0xFF, 0x07, 0xE8, 0x02, 0x1E, 0x17, 0x3B, 0x3B}), 0);
    events = HostEvents::take();
    e = event(events, 15);
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e->param, double(-LocalNowSeconds()), 5);
    EXPECT_EQ(logCount("CDetectorE4::RTC time:2024-02-30 23:59:59  Out of range."), 1);

    // With the universal time part: decoded and logged, no second event.
    EXPECT_EQ(answer(0x0D, {0xFF, 0x07, 0xE8, 0x02, 0x1D, 0x17, 0x3B, 0x3B, 0x07, 0xE8, 0x02, 0x1E, 0, 0, 0}), 0);
    events = HostEvents::take();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const HostEvent &x) { return x.event == 15; }), 1);
    EXPECT_EQ(logCount("CDetectorE4::GMT time:2024-02-30 00:00:00  Out of range."), 1);

    struct Case {
        Bytes payload;
        int result;
    };
    for (const Case &c : {Case{{0xB2, 0}, 1001}, Case{{0x80, 0}, 0}, Case{{0xB2, 0, 0, 0, 0, 0, 0, 0}, 1001},
                          Case{{0x10, 0, 0, 0, 0, 0, 0, 0}, 0}, Case{{0xFF, 0x07, 0xE8}, 0}})
        EXPECT_EQ(answer(0x0D, c.payload), c.result);
    EXPECT_EQ(logCount("CDetectorE4::Setting RTC time failed."), 1);
    EXPECT_EQ(logCount("CDetectorE4::Read RTC time failed."), 1);
    EXPECT_EQ(event(HostEvents::take(), 15), nullptr);
}

TEST_F(DeviceDataTest, SensorAnswersAndShortOnes) {
    ASSERT_TRUE(create());
    answer(0x78, {0xFF, 0x38, 0x0B, 0xB8});
    EXPECT_NEAR(value(5017).floatValue, -2.0, 1e-4);
    EXPECT_NEAR(value(5018).floatValue, 30.0, 1e-4);
    EXPECT_EQ(logCount("CDetectorE4::Reading Temperature:-2.00, 30.00"), 1);
    answer(0x78, {0x00, 0x10});  // shorter than its two words
    EXPECT_NEAR(value(5017).floatValue, -2.0, 1e-4);
    answer(0x79, {0xF0, 0x86});
    EXPECT_NEAR(value(5019).floatValue, 615.74, 1e-2);
    answer(0x79, {0x01});
    EXPECT_NEAR(value(5019).floatValue, 615.74, 1e-2);
    answer(0x0C, {0x21});
    EXPECT_EQ(value(kAttrHallSensorValue).intValue, 0x21);
}

TEST_F(DeviceDataTest, ShortShockLogIsWrittenAnew) {
    std::ofstream((work / "ShockLog.txt").string()) << "old";
    ASSERT_TRUE(create("Cfg_ProductNo=32\n"));
    answer(0x0E, {0});
    const std::string text = shockLog();
    EXPECT_EQ(text.substr(0, 26), "\r\nShock Log read out time:");
    EXPECT_EQ(text.substr(text.size() - 11), "<Empty Log>");

}

TEST_F(DeviceDataTest, LevelShockLogStartsWithTheLowLevel) {
    ASSERT_TRUE(create());
    std::ofstream((work / "ShockLog.txt").string()) << "old";
    for (uint8_t level : {4, 3, 2}) {
        det->SetShockLogLevel(level);
        answer(0x0E, {1, 0x07, 0xE8, 0x03, 0x1F, 0x00, 0x1E, 0x00, 35});
    }
    const std::string text = shockLog();
    EXPECT_EQ(text.substr(0, 24), "Shock Log read out time:");
    EXPECT_EQ(countOf(text, "Shock Log read out time:"), 1);
    EXPECT_LT(text.find("<LOW>"), text.find("<MIDDLE>"));
    EXPECT_LT(text.find("<MIDDLE>"), text.find("High Risk Shock Log"));
    EXPECT_EQ(countOf(text, "Shock Log:  0 | "), 3);
    EXPECT_EQ(countOf(text, "| Height(cm): 35 \r\n"), 3);  // the maker's authority has the height bit
    EXPECT_EQ(logCount("CDetectorE4::Read user shock sensor log, total 1 items"), 3);
}

TEST_F(DeviceDataTest, ShockThresholdAnswers) {
    ASSERT_TRUE(create());
    Bytes ten(18, 0);
    ten[7] = 80;
    answer(0x15, ten);
    EXPECT_EQ(value(5020).intValue, 80);
    EXPECT_EQ(value(5084).intValue, 70);  // the default stays
    EXPECT_EQ(logCount("CDetectorE4::Read shock sensor threshold value:User Height Threshold:80, Warranty Height "
                       "Threshold:0, G-Sensor Enable:0"),
              1);
    Bytes sixteen = ten;
    for (uint8_t v : {90, 3, 50, 4, 30, 5}) sixteen.insert(sixteen.end(), {0, v});
    answer(0x15, sixteen);
    EXPECT_EQ(value(5084).intValue, 90);
    EXPECT_EQ(value(5087).intValue, 3);
    EXPECT_EQ(value(5089).intValue, 5);
}

TEST_F(DeviceDataTest, OfflineImageAnswers) {
    ASSERT_TRUE(create());
    HostEvents::takeDocuments();
    EXPECT_EQ(answer(0xEA, {1, 0, 0}), 0);
    const auto docs = HostEvents::takeDocuments();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_NE(WStringToString(docs[0]).find("<HistoricalImageList />"), std::string::npos);
    EXPECT_EQ(answer(0xEA, {2, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 9, 0}), 0);
    EXPECT_EQ(logCount("CDetectorE4::Get outline storage image file transfer confirm from 3 to 9."), 1);
    EXPECT_EQ(answer(0xEA, {7, 0}), 0);
    EXPECT_EQ(answer(0xEA, {7, 2}), 1001);
}

TEST_F(DeviceDataTest, ShortBatteryAnswerIsIgnored) {
    ASSERT_TRUE(create());
    Bytes payload = {1, 0x70};
    payload.resize(2 + 127, 0);
    payload[2 + 40] = 55;
    answer(0x65, payload);
    EXPECT_EQ(value(5071).intValue, 0);
    EXPECT_EQ(logCount("CDetectorE4::Battery information too short: 129 bytes."), 1);
}
