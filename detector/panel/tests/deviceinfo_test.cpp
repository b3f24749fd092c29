// The panel's power, battery and Wi-Fi blocks: decoders, the device information answer, the
// heartbeat and scan-list pushes, and the attributes behind them.
#include <cmath>
#include <cstring>

#include "PanelFixture.h"
#include "fpd/panel/E4DeviceInfo.h"

using namespace fpd;

namespace {

// Checks how the panel's status blocks become host-side values, first by calling the decoders on
// bytes built by hand, then by sending the same blocks through a detector. In DeviceInfoTest a
// block enters as an acknowledgement through answer() or as a push through Receive(), and the
// result is read back by attribute number through value(). The sub-code in front of the block
// picks the decoder, and 0x61 and 0x63 mean the same in both kinds of frame. batteryBlock() serves
// both levels, so its bytes and the values expected in two tests have to change together.
Bytes batteryBlock() {
    Bytes b(kBatteryBlockSize, 0);
    const char serial[] = "321CBA";  // stored back to front, at the end of its field
    // The field ends at byte 31, just before the temperature, so reading back from there gives A,
    // B, C, 1, 2, 3.
    for (int i = 0; i < 6; ++i) b[26 + i] = uint8_t(serial[i]);
    // The low byte comes first: 0x0BA6 is 2982 tenths of a kelvin, and 298.2 - 273.15 gives the
    // 25.05 degrees expected below.
    b[32] = 0xA6, b[33] = 0x0B;  // 298.2 K
    // 0xFC18 is 64536 unsigned. Read as a signed 16-bit value it is 64536 - 65536 = -1000, so a
    // decoder that widens it without the sign fails here.
    b[36] = 0x18, b[37] = 0xFC;  // -1000 mA
    b[40] = 87;
    b[44] = 0x10, b[45] = 0x27;  // 10000 mAh
    b[56] = 42;
    b[62] = 2;
    // The device name is reversed like the serial number and is expected as "bat".
    const char name[] = "tab";
    for (int i = 0; i < 3; ++i) b[78 + i] = uint8_t(name[i]);
    // Bytes 89 to 92 are printed as lower-case hex in storage order, so AB 00 00 01 is expected as
    // "ab000001". The two zero bytes between show that leading zeros are kept.
    b[89] = 0xAB, b[92] = 0x01;
    return b;
}

}  // namespace

TEST(DeviceInfoDecoders, PowerStatus) {
    struct Case {
        Bytes block;
        BatteryStatus want;
    };
    // A first byte of 0xFF stands for no battery, so both exists and remaining become 0 instead of
    // 255. The last two rows fix the warning level: byte 2 alone gives 1, and with byte 3 set as
    // well the result is 2.
    const Case cases[] = {
        {{0xFF, 0x01, 0x00, 0x00, 0x00, 0x01}, {0, 0, 1, 0, 0, 1}},
        {{0x50, 0x00, 0x01, 0x01, 0x00, 0x00}, {1, 80, 0, 0, 2, 0}},
        {{0x32, 0x00, 0x01, 0x00, 0x01, 0x00}, {1, 50, 0, 1, 1, 0}},
    };
    for (const Case &c : cases) {
        BatteryStatus s;
        DecodePowerStatus(c.block.data(), s);
        EXPECT_EQ(s.exists, c.want.exists);
        EXPECT_EQ(s.remaining, c.want.remaining);
        EXPECT_EQ(s.chargingStatus, c.want.chargingStatus);
        EXPECT_EQ(s.sleepIndication, c.want.sleepIndication);
        EXPECT_EQ(s.powerWarn, c.want.powerWarn);
        EXPECT_EQ(s.externalPower, c.want.externalPower);
    }
}

TEST(DeviceInfoDecoders, BatteryBlock) {
    Bytes b = batteryBlock();
    BatteryInfo info;
    DecodeBatteryInfo(b.data(), info);
    EXPECT_EQ(info.serialNumber, u"ABC123");
    EXPECT_NEAR(info.temperature, 25.05, 0.001);
    EXPECT_EQ(info.current, -1000);
    EXPECT_EQ(info.relativeStateOfCharge, 87);
    EXPECT_EQ(info.fullChargeCapacity, 10000);
    EXPECT_EQ(info.cycleCount, 42);
    EXPECT_EQ(info.deviceName, u"bat");
    EXPECT_EQ(info.chargingStatus, u"ab000001");
    EXPECT_EQ(info.reserved.size(), 66u);

    // The serial's first byte read is the last of its field: a zero there ends it at once.
    Bytes front(kBatteryBlockSize, 0);
    const char serial[] = "321CBA";
    for (int i = 0; i < 6; ++i) front[i] = uint8_t(serial[i]);
    // The record still holds the values of the first decode, so the empty serial number also shows
    // that the decoder overwrites old text.
    DecodeBatteryInfo(front.data(), info);
    EXPECT_EQ(info.serialNumber, u"");
    EXPECT_EQ(info.temperature, 0.0f) << "a zero word is 0 degrees, not absolute zero";
}

TEST(DeviceInfoDecoders, WifiStatusQualityScale) {
    // The panel counts quality up to 70 and the decoder turns it into percent, cutting the
    // fraction: 69 x 100 / 70 = 98.57 becomes 98, and 35 becomes exactly 50.
    for (auto c : {std::pair<int, int>{70, 100}, {35, 50}, {69, 98}, {0, 0}}) {
        Bytes b(kWifiStatusSize, 0);
        b[36] = uint8_t(c.first);
        b[40] = 2;
        std::memcpy(b.data(), "ward", 4);
        WifiStatus s;
        DecodeWifiStatus(b.data(), s);
        EXPECT_EQ(s.linkQuality, c.second) << c.first;
        EXPECT_EQ(s.networkInterface, 2);
        EXPECT_EQ(s.linkedAp, u"ward");
    }
}

TEST(DeviceInfoDecoders, WifiAndNetworkBlocks) {
    Bytes wifi(e4::kWifiBlockSize, 0), net(e4::kNetworkBlockSize, 0);
    wifi[0] = 1;
    wifi[5] = 0x95, wifi[6] = 0x00;  // channel 149
    std::memcpy(&wifi[8], "clinic-ap", 9);
    std::memcpy(&wifi[40], "secret-key", 10);
    // The second client name lies 64 bytes after offset 78 and has to come out at index 1, which
    // fixes the step between the names.
    std::memcpy(&wifi[78 + 64], "second", 6);
    // Byte 0 of the network block ends up in the spare bytes of the Wi-Fi record, not in the
    // network record.
    net[0] = 7;
    net[82] = 1;
    // Addresses are stored with their last part first: 0xC8 is the closing 200. The records are 4
    // bytes each from offset 84, so index 6 starts at 84 + 4 x 6 = 108.
    const uint8_t wlan[] = {0xC8, 0x01, 0xA8, 0xC0}, lan[] = {0x05, 0x00, 0x00, 0x0A};
    std::memcpy(&net[84], wlan, 4);
    std::memcpy(&net[108], lan, 4);
    struct Case {
        const char letters[3];
        int32_t before, after;
    };
    // Known capital letters replace the country code. Lower-case or unknown letters leave the
    // number that was there, which is why those rows start from 3 and 5 and not from 0.
    const Case cases[] = {{"JP", 3, 11}, {"US", 0, 9}, {"jp", 3, 3}, {"ZZ", 5, 5}};
    for (const Case &c : cases) {
        std::memcpy(&wifi[2], c.letters, 2);
        e4::WifiConfig w;
        w.countryCode = c.before;
        e4::NetworkConfig n;
        DecodeWifiAndNetworkConfig(wifi.data(), net.data(), w, n);
        EXPECT_EQ(w.countryCode, c.after) << c.letters;
        EXPECT_EQ(w.countryLetters, StringToWString(c.letters)) << "the letters follow in any case";
        EXPECT_EQ(w.apModeEn, 1);
        EXPECT_EQ(w.channelSel, 149);
        EXPECT_EQ(w.ssid, u"clinic-ap");
        EXPECT_EQ(w.key, u"secret-key");
        EXPECT_EQ(w.clientSsid[1], u"second");
        EXPECT_EQ(w.spare[0], 7);
        EXPECT_EQ(n.wlanDhcpEnable, 1);
        EXPECT_EQ(n.ip[0], u"192.168.1.200");
        EXPECT_EQ(n.ip[6], u"10.0.0.5");
    }
}

TEST(DeviceInfoDecoders, Base64AndScanList) {
    // Inputs of three, two and one bytes cover no padding, one sign and two signs. Empty input
    // gives empty text without padding.
    EXPECT_EQ(Base64("Man"), "TWFu");
    EXPECT_EQ(Base64("Ma"), "TWE=");
    EXPECT_EQ(Base64("M"), "TQ==");
    EXPECT_EQ(Base64(""), "");

    // The list has a head of 6 bytes with the number of entries from byte 2. Zero entries give one
    // self-closing element rather than an open and a close tag.
    Bytes empty = {0x66, 0, 0, 0, 0, 0};
    EXPECT_EQ(AccessPointListXml(empty.data(), empty.size()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<WifiScanList />\n");
    Bytes two = {0x66, 0, 2, 0, 0, 0};
    for (const char *ssid : {"ward-a", "ward-b"}) {
        Bytes entry(36, 0);
        std::memcpy(entry.data(), ssid, std::strlen(ssid));
        // An entry is 36 bytes, with the name from byte 0 and the signal level in byte 32. ssid[5]
        // is the letter after "ward-", so the two entries get different levels.
        entry[32] = ssid[5] == 'a' ? 70 : 31;
        two.insert(two.end(), entry.begin(), entry.end());
    }
    EXPECT_EQ(AccessPointListXml(two.data(), two.size()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<WifiScanList>\n"
              "    <item>\n        <ssid>ward-a</ssid>\n        <signalLevel>70</signalLevel>\n    </item>\n"
              "    <item>\n        <ssid>ward-b</ssid>\n        <signalLevel>31</signalLevel>\n    </item>\n"
              "</WifiScanList>\n");
    // A count beyond what the payload holds reads only the entries that are there.
    two[2] = 200;
    const std::string bounded = AccessPointListXml(two.data(), two.size());
    EXPECT_NE(bounded.find("ward-b"), std::string::npos);
    // The search starts at the last real entry, so another item after it would be found.
    EXPECT_EQ(bounded.find("<item>", bounded.find("ward-b")), std::string::npos);
}

class DeviceInfoTest : public PanelFixture {
protected:
    // The value is zeroed first and the result of GetAttr is dropped, so a read that fills nothing
    // shows up as 0 or as empty text.
    AttrValue value(int id) {
        AttrValue v{};
        det->GetAttr(id, &v);
        return v;
    }
    // Files an answer to the device information request and checks it.
    void answer(uint8_t sub, const Bytes &data) {
        Bytes payload = {1, sub};
        payload.insert(payload.end(), data.begin(), data.end());
        // The queue is emptied first so that CheckAck finds this answer and not an earlier one to
        // the same command 0x65.
        det->ClearAckQueue();
        ASSERT_TRUE(det->File(AckFrame(9, 0x80, 0x65, payload)));
        // Starting from -1 means that a result CheckAck leaves untouched cannot pass for success.
        int result = -1;
        ASSERT_TRUE(det->CheckAck(0x65, result));
        EXPECT_EQ(result, 0);
    }
};

TEST_F(DeviceInfoTest, AnswersFillTheAttributes) {
    ASSERT_TRUE(create());
    answer(0x63, {0x50, 0x01, 0x01, 0x00, 0x00, 0x01});
    EXPECT_EQ(value(5036).intValue, 1);
    EXPECT_EQ(value(5037).intValue, 80);
    EXPECT_EQ(value(5038).intValue, 1);
    EXPECT_EQ(value(5039).intValue, 1);
    EXPECT_EQ(value(5064).intValue, 1);
    EXPECT_EQ(logCount("CDetectorE4::Get detector power working status. (Adapter:1 | Exist: 1 | Remaining:80)"), 1);

    answer(0x70, batteryBlock());
    EXPECT_EQ(std::string(value(5075).text), "ABC123");
    EXPECT_EQ(std::string(value(5076).text), "bat");
    EXPECT_NEAR(value(5070).floatValue, 25.05, 0.001);
    EXPECT_EQ(value(5067).intValue, 10000);
    EXPECT_EQ(value(5069).intValue, 42);
    EXPECT_EQ(value(5071).intValue, 87);
    EXPECT_EQ(logCount("CDetectorE4::Battery Serial No: ABC123 "), 1);

    // The configuration answer is the Wi-Fi block followed directly by the network block, so
    // network offsets are counted from kWifiBlockSize.
    Bytes block(e4::kWifiBlockSize + e4::kNetworkBlockSize, 0);
    std::memcpy(&block[2], "US", 2);
    block[5] = 36;
    std::memcpy(&block[8], "clinic-ap", 9);
    const uint8_t wlan[] = {0xC8, 0x01, 0xA8, 0xC0};
    std::memcpy(&block[e4::kWifiBlockSize + 84], wlan, 4);
    block[e4::kWifiBlockSize + 83] = 1;
    answer(0x62, block);
    // One answer fills two sets of Wi-Fi attributes that lie 500 apart, and both have to agree.
    // The 9 is the number the decoder gives for "US".
    for (int base : {0, 500}) {
        EXPECT_EQ(std::string(value(4001 + base).text), "clinic-ap") << base;
        EXPECT_EQ(value(4003 + base).intValue, 9) << base;
        EXPECT_EQ(value(4006 + base).intValue, 36) << base;
        EXPECT_EQ(std::string(value(4032 + base).text), "US") << base;
    }
    // The network attributes also exist twice, here 200 apart: 5301 with 5501, and 5499 with 5699.
    EXPECT_EQ(std::string(value(5301).text), "192.168.1.200");
    EXPECT_EQ(std::string(value(5501).text), "192.168.1.200");
    EXPECT_EQ(value(5499).intValue, 1);
    EXPECT_EQ(value(5699).intValue, 1);

    // A shorter configuration answer leaves the network records as they were.
    Bytes shortBlock(e4::kWifiBlockSize, 0);
    std::memcpy(&shortBlock[8], "other-ap", 8);
    answer(0x62, shortBlock);
    EXPECT_EQ(std::string(value(4001).text), "other-ap");
    EXPECT_EQ(std::string(value(5301).text), "192.168.1.200");
    EXPECT_EQ(value(5499).intValue, 1);

    Bytes running(16, 0);
    running[0] = 100;                      // 100 s since power-on
    running[4] = 0x20, running[5] = 0x1C;  // 7200 s in all
    running[8] = 5, running[12] = 4;
    answer(0x65, running);
    // 0x1C20 is 7200 seconds, and the attribute counts hours: 7200 / 3600 = 2.
    EXPECT_EQ(value(kAttrFdLifeTime).intValue, 2);
    EXPECT_EQ(value(kAttrFdPowerOnCount).intValue, 5);
    EXPECT_EQ(value(kAttrFdPowerOffCount).intValue, 4);
    // The 100 seconds since power-on reach the host as the parameter of event 16, apart from the
    // three attributes above.
    const auto events = HostEvents::take();
    EXPECT_NE(std::find(events.begin(), events.end(), HostEvent{16, 100, 0}), events.end());
}

TEST_F(DeviceInfoTest, WirelessComputerReportsItsOwnLink) {
    const auto adapters = work / "adapters.json";
    // The stream is a temporary, so the file is closed and complete at the end of this statement,
    // before the detector is created.
    std::ofstream(adapters.string())
        << R"({"adapters":[{"name":"wl9","kind":"wireless","up":true,"ssid":"ward-net","signal":64,)"
        << R"("addresses":["127.0.0.9"]}]})";
    setenv("QUILLON_FAKE_ADAPTERS", adapters.string().c_str(), 1);
    // The variable belongs to the whole process. The destructor removes it even when an ASSERT
    // leaves the test early, so later tests do not inherit the adapter list.
    struct Unset {
        ~Unset() { unsetenv("QUILLON_FAKE_ADAPTERS"); }
    } unset;
    // The host address has to equal the one in the adapter file, since that is how the computer's
    // own link is recognised.
    ASSERT_TRUE(create("[Connection]\nCfg_HostIP=127.0.0.9\n"));
    Bytes status(kWifiStatusSize, 0);
    std::memcpy(status.data(), "panel-ap", 8);
    status[32] = 5;   // band
    status[36] = 35;  // the panel's own quality: 50 percent
    status[40] = 2;
    answer(0x61, status);
    // Name and signal come from the computer's adapter (64, not the panel's 50), while band and
    // interface number still come from the panel's block.
    EXPECT_EQ(std::string(value(5041).text), "ward-net");
    EXPECT_EQ(value(5044).intValue, 64);
    EXPECT_EQ(value(5042).intValue, 5);
    EXPECT_EQ(value(5040).intValue, 2);

    // A wired computer takes the panel's report.
    std::ofstream(adapters.string())
        << R"({"adapters":[{"name":"en9","kind":"ethernet","addresses":["127.0.0.9"]}]})";
    // The same bytes arrive again and no new detector is made, so the changed result depends on
    // the adapter list being read anew for this answer.
    answer(0x61, status);
    EXPECT_EQ(std::string(value(5041).text), "panel-ap");
    EXPECT_EQ(value(5044).intValue, 50);
}

TEST_F(DeviceInfoTest, HeartbeatAndScanListPushes) {
    ASSERT_TRUE(create());
    // A heartbeat carries the sub-code and then the same six bytes as the answer: 0x14 is 20
    // percent, and the 1 in byte 3 raises the warning to 2.
    det->Receive(PushFrame(0x30, {0x63, 0x14, 0x00, 0x00, 0x01, 0x00, 0x01}));
    EXPECT_EQ(value(5037).intValue, 20);
    EXPECT_EQ(value(5039).intValue, 2);
    EXPECT_EQ(value(5064).intValue, 1);
    Bytes wifi = {0x61};
    Bytes block(kWifiStatusSize, 0);
    std::memcpy(block.data(), "hb-ap", 5);
    block[36] = 70;
    wifi.insert(wifi.end(), block.begin(), block.end());
    det->Receive(PushFrame(0x30, wifi));
    EXPECT_EQ(std::string(value(5041).text), "hb-ap");
    EXPECT_EQ(value(5044).intValue, 100);

    Bytes list = {0x66, 0, 1, 0, 0, 0};
    Bytes entry(36, 0);
    std::memcpy(entry.data(), "ward-c", 6);
    entry[32] = 55;
    list.insert(list.end(), entry.begin(), entry.end());
    // Earlier events are thrown away so that event 13 below can only stem from this push.
    HostEvents::take();
    // The first byte of an 0xEB push tells what it reports: 0x66 is a scan list. The document
    // reaches the host separately from the event that announces it.
    det->Receive(PushFrame(0xEB, list));
    const auto docs = HostEvents::takeDocuments();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_NE(WStringToString(docs[0]).find("<ssid>ward-c</ssid>"), std::string::npos);
    const auto events = HostEvents::take();
    EXPECT_NE(std::find(events.begin(), events.end(), HostEvent{13, 0, 0}), events.end());
}
