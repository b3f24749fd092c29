#include <gtest/gtest.h>

#include <functional>

#include "Bytes.h"
#include "fpd/e4/E4Requests.h"

using namespace fpd::e4;
using e4test::ToHex;

namespace {

std::string payload(CE4Request &r) {
    r.Encode();
    return ToHex(r.Data.Get() + 10, r.PayloadLength());
}

struct PayloadCase {
    const char *name;
    std::function<std::string()> build;
    uint8_t cmd;
    const char *expected;
};

template <class R, class... A> std::function<std::string()> make(uint8_t &cmd, A... a) {
    return [&cmd, a...] {
        R r(a...);
        cmd = r.Cmd.Get();
        return payload(r);
    };
}

TEST(E4Requests, CatalogueExamples) {
    std::tm t{};
    t.tm_year = 123; t.tm_mon = 2; t.tm_mday = 5; t.tm_hour = 14; t.tm_min = 7; t.tm_sec = 9;
    uint8_t cmd = 0;
    const std::vector<PayloadCase> cases = {
        {"switch 7", make<CE4Request_UserExpEnable>(cmd, 7), 0x08, "01 02 00 00 00 00"},
        {"self capture off", make<CE4Request_SelfCaptureEnable>(cmd, 0), 0x08, "00 05 00 00 00 00"},
        {"rtc", make<CE4Request_SetRtcTime>(cmd, t), 0x0D, "07 E7 03 05 0E 07 09"},
        {"serial", make<CE4Request_ReadDRConfigWithSN>(cmd, fpd::WString(u"ABCDEFGHIJKLM")), 0x7E,
         "4D 4C 4B 4A 49 48 47 46 45 44 43 42 41"},
        {"no serial", make<CE4Request_ReadDRConfigWithSN>(cmd), 0x7E, "00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"offline info", make<CE4Request_GetOfflineImagesInfo>(cmd, uint16_t(1), uint16_t(300)), 0xEA,
         "06 01 00 2C 01"},
        {"image by id", make<CE4Request_GetImageByImageID>(cmd, 258u, 1u), 0xC3, "02 01 00 00 01 00 00 00"},
        {"gmt time", make<CE4Request_ReadGMTTime>(cmd), 0x65, "01 0D"},
        {"battery info", make<CE4Request_ReadBatteryInfo>(cmd), 0x65, "03 70"},
        {"function condition", make<CE4Request_ReadFunctionCondition>(cmd), 0x09, "01 01 00 00"},
        {"preemption lock", make<CE4Request_PreemptionLock>(cmd, uint16_t(20000)), 0x32, "4E 20 00 00"},
        {"shock log", make<CE4Request_ReadShockLog>(cmd, uint8_t(3)), 0x0E, "03 00"},
        {"prep time", make<CE4Request_PrepSingleTime>(cmd, uint16_t(1000)), 0x06, "03 E8"},
        {"manage file", make<CE4Request_ManageFile>(cmd, uint8_t(1), uint8_t(2), uint8_t(0)), 0xE6, "01 02 00"},
        {"read config", make<CE4Request_ReadDRConfig>(cmd), 0x75, "00 00"},
        {"control release", make<CE4Request_ControlRelease>(cmd), 0x00, "00 00"},
        {"upgrade", make<CE4EnterUpgrade>(cmd, UpgradeDesc{3, 0x01020304, {}, 0, 0}), 0xE0, "03 01 02 03 04"},
    };
    for (const PayloadCase &c : cases) {
        EXPECT_EQ(c.build(), c.expected) << c.name;
        EXPECT_EQ(cmd, c.cmd) << c.name;
    }
}

TEST(E4Requests, ShockThresholds) {
    const int32_t t[6] = {1, 2, 3, 0x0102, 5, 6};
    CE4Request_SetShockThres r(t);
    EXPECT_EQ(payload(r), "FF FF FF FF FF 41 30 00 01 00 02 00 03 01 02 00 05 00 06");
}

TEST(E4Requests, FixedLengthFlowsAndFiles) {
    struct Case { const char *name; std::function<uint16_t()> len; uint16_t expected; };
    FileDesc f{u"fw.bin", u"user", u"pw", u"127.0.0.1", 21};
    const std::vector<Case> cases = {
        {"enter stitching", [] { CE4Request_EnterStitchingFlow r(StitchingParams{}); return r.PayloadLength(); }, 257},
        {"quit stitching", [] { CE4Request_QuitStitchingFlow r; return r.PayloadLength(); }, 257},
        {"template", [] { CE4Request_EnterTemplateMakeFlow r(1); return r.PayloadLength(); }, 257},
        {"download", [&] { CE4DownloadFile r(Enm_File_Firmware, f); return r.PayloadLength(); }, 329},
        {"named upgrade", [] { CE4EnterUpgrade r(2, UpgradeDesc{}); return r.PayloadLength(); }, 38},
        {"upload", [] { CE4Request_StartUploadOfflineImages r(OfflineUploadDesc{}); return r.PayloadLength(); }, 75},
        {"wifi", [] { CE4Request_WriteWifiConfig r(WifiConfig{}, NetworkConfig{}); return r.PayloadLength(); }, 900},
        {"read file with tail", [&] { CE4Request_ReadFileFromFPD r(FileReadDesc{1, 2, 1, f}); return r.PayloadLength(); }, 329},
        {"read file short", [&] { CE4Request_ReadFileFromFPD r(FileReadDesc{1, 2, 0, f}); return r.PayloadLength(); }, 3},
    };
    for (const Case &c : cases) EXPECT_EQ(c.len(), c.expected) << c.name;

    CE4DownloadFile gain(Enm_File_Gain, f);
    EXPECT_EQ(gain.Cmd.Get(), 0xE3);
    const uint8_t *p = gain.Data.Get() + 10;
    EXPECT_EQ(ToHex(p, 5), "FF FF FF 66 77");  // "fw"
    EXPECT_EQ(ToHex(p + 3 + 256 + 64, 6), "7F 00 00 01 00 15");
    CE4DownloadFile other(Enm_File_GridRemoval, f);
    EXPECT_EQ(other.Cmd.Get(), 0x00);
    EXPECT_EQ(other.PayloadLength(), 0);
}

TEST(E4Requests, FtpUserFieldCutOrPadded) {
    struct Case { const char16_t *user; std::string field; };
    const std::u16string forty = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    std::string cut = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef";
    std::string padded = "abcde";
    padded.resize(32, '\0');
    for (const Case &c : {Case{forty.c_str(), cut}, Case{u"abcde", padded}}) {
        OfflineUploadDesc d;
        d.user = c.user;
        CE4Request_StartUploadOfflineImages r(d);
        const uint8_t *user = r.Data.Get() + 10 + 5;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(user), 32), c.field);
        EXPECT_EQ(user[32], 0);  // password follows
    }
}

TEST(E4Requests, WifiCountryLetters) {
    struct Case { int32_t code; const char16_t *letters; const char *expected; };
    const Case cases[] = {
        {0, u"", "CN"}, {11, u"", "JP"}, {45, u"", "AE"}, {10, u"", "WW"}, {46, u"", "WW"}, {1000, u"", "WW"},
        {65535, u"NZ", "NZ"}, {65535, u"NZL", "WW"}, {65535, u"", "WW"},
    };
    for (const Case &c : cases) {
        WifiConfig w;
        w.countryCode = c.code;
        w.countryLetters = c.letters;
        CE4Request_WriteWifiConfig r(w, NetworkConfig{});
        const uint8_t *block = r.Data.Get() + 10;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(block + 2), 2), c.expected) << c.code;
    }
}

TEST(E4Requests, WifiBlocksLayout) {
    WifiConfig w;
    w.apModeEn = 1; w.frequencySel = 2; w.bandWidthSel = 3; w.channelSel = 0x0124; w.securitySel = 4;
    w.ssid = u"net"; w.key = u"secret"; w.dhcpServerEn = 1; w.clientListNum = 2; w.clientCurrentSel = 1;
    w.clientSsid[9] = u"last"; w.clientKey[0] = u"k0";
    for (int i = 0; i < 10; ++i) w.spare[i] = i + 1;
    NetworkConfig n;
    n.wlanDhcpEnable = 1; n.lanDhcpEnable = 0;
    n.ip[0] = u"192.168.1.200"; n.ip[8] = u"10.0.0.1"; n.ip[1] = u"not an address";
    CE4Request_WriteWifiConfig r(w, n);
    const uint8_t *b = r.Data.Get() + 10;
    EXPECT_EQ(ToHex(b, 8), "01 02 57 57 03 24 01 04");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b + 8)), "net");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b + 40)), "secret");
    EXPECT_EQ(ToHex(b + 72, 6), "01 00 00 00 02 01");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b + 110)), "k0");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b + 78 + 64 * 9)), "last");
    const uint8_t *net = b + 718;
    EXPECT_EQ(ToHex(net, 10), "01 02 03 04 05 06 07 08 09 0A");
    EXPECT_EQ(ToHex(net + 82, 10), "01 00 C8 01 A8 C0 00 00 00 00");
    EXPECT_EQ(ToHex(net + 84 + 32, 4), "01 00 00 0A");
    EXPECT_EQ(ToHex(net + 120, 4), "00 00 00 00");
}

// The FTP host's address travels as four bytes; a text that is no IPv4 address (a part above
// 255 among them) goes as 0.0.0.0, never as another address.
TEST(E4Requests, FtpHostAddressIsCheckedPartByPart) {
    struct Case {
        const char16_t *ip;
        const char *bytes;
    };
    for (const Case c : {Case{u"127.0.0.1", "7F 00 00 01"}, Case{u"255.255.255.255", "FF FF FF FF"},
                         Case{u"300.1.2.3", "00 00 00 00"}, Case{u"1.2.3.256", "00 00 00 00"},
                         Case{u"1.2.3", "00 00 00 00"}, Case{u"-1.2.3.4", "00 00 00 00"},
                         Case{u"1.2.3.4.5", "00 00 00 00"}, Case{u"", "00 00 00 00"}}) {
        OfflineUploadDesc d;
        d.hostIp = c.ip;
        d.port = 21000;
        CE4Request_StartUploadOfflineImages r(d);
        r.Encode();
        EXPECT_EQ(ToHex(r.Data.Get() + 10 + 69, 6), std::string(c.bytes) + " 52 08") << fpd::WStringToString(c.ip);
    }
}

TEST(E4Requests, WriteConfigTargetsAndSerialPrefix) {
    DRConfig cfg;
    cfg.TriggerMode = 3;
    struct Case { int32_t target; uint8_t cmd; };
    for (const Case c : {Case{1, 0x76}, Case{2, 0x70}, Case{0, 0x74}, Case{5, 0x74}}) {
        uint8_t image[512] = {};
        CE4Request_WriteDRConfig r(c.target, cfg, image);
        EXPECT_EQ(r.Cmd.Get(), c.cmd);
        EXPECT_EQ(r.PayloadLength(), 512);
        EXPECT_EQ(image[58], 3);
        EXPECT_EQ(r.Data.Get()[10 + 58], 3);
    }
    uint8_t image[512] = {};
    CE4Request_WriteDRConfigWithSN sn(u"ABC", cfg, image);
    EXPECT_EQ(sn.PayloadLength(), 525);
    EXPECT_EQ(ToHex(sn.Data.Get() + 10 + 10, 4), "43 42 41 00");
    EXPECT_EQ(sn.Data.Get()[10 + 13 + 58], 3);
}

}  // namespace
