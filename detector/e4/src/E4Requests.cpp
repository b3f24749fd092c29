#include "fpd/e4/E4Requests.h"

#include <cstdio>
#include <cstring>

#include "fpd/Text.h"

namespace fpd::e4 {
namespace {

// The two letters that end the names of the country numbers 0-45.
constexpr char kCountryLetters[] =
    "CNDEFRGBHKITKRNLRUUSWWJPEUCABRMXINIDTWNPBDVNMYPKTREGARSGTHPHAUCOPRUALKIRSAZAKETZGHRSDZILMAAE";
constexpr int32_t kCountryByLetter = 65535;

void putText(uint8_t *field, const WString &text, std::size_t n) {
    const std::string narrow = WStringToString(text);
    std::memcpy(field, narrow.data(), Utf8CutLength(narrow.data(), narrow.size(), n));
}

// Stores a dotted address last number first; an address that does not parse stays zero.
void putIpReversed(uint8_t *field, const WString &text) {
    int v[4];
    if (std::sscanf(WStringToString(text).c_str(), "%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3]) != 4) return;
    for (int i = 0; i < 4; ++i) field[3 - i] = static_cast<uint8_t>(v[i]);
}

void appendReversedSerial(CE4Request &r, const WString &serial) {
    uint8_t b[13] = {};
    const std::string s = WStringToString(serial);
    for (std::size_t i = 0; i < 13 && i < s.size(); ++i) b[12 - i] = static_cast<uint8_t>(s[i]);
    r.AppendPayload(b, 13);
}

void appendDateTime(CE4Request &r, const std::tm &t) {
    r.AppendBE16(static_cast<uint16_t>(t.tm_year + 1900));
    r.AppendByte(static_cast<uint8_t>(t.tm_mon + 1));
    r.AppendByte(static_cast<uint8_t>(t.tm_mday));
    r.AppendByte(static_cast<uint8_t>(t.tm_hour));
    r.AppendByte(static_cast<uint8_t>(t.tm_min));
    r.AppendByte(static_cast<uint8_t>(t.tm_sec));
}

}  // namespace

void WifiCountryLetters(const WifiConfig &cfg, char letters[2]) {
    letters[0] = 'W';
    letters[1] = 'W';
    if (cfg.countryCode >= 0 && cfg.countryCode <= 45 && cfg.countryCode != 10) {
        letters[0] = kCountryLetters[2 * cfg.countryCode];
        letters[1] = kCountryLetters[2 * cfg.countryCode + 1];
    } else if (cfg.countryCode == kCountryByLetter) {
        const std::string s = WStringToString(cfg.countryLetters);
        if (cfg.countryLetters.size() == 2 && s.size() == 2) {
            letters[0] = s[0];
            letters[1] = s[1];
        }
    }
}

void AppendFileTail(CE4Request &r, const FileDesc &d) {
    r.AppendText(d.fileName, 256);
    r.AppendText(d.user, 32);
    r.AppendText(d.password, 32);
    r.AppendIPv4(d.hostIp);
    r.AppendBE16(d.port);
}

CE4Request_SyncSeqNo::CE4Request_SyncSeqNo() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    appendDateTime(*this, local);
}

CE4Request_ProcessSwitch::CE4Request_ProcessSwitch(int32_t on, uint8_t function) {
    AppendByte(on != 0 ? 1 : 0);
    AppendByte(function);
    AppendFill(0, 4);
}

CE4Request_ReadFunctionCondition::CE4Request_ReadFunctionCondition() {
    const uint8_t b[4] = {1, 1, 0, 0};
    AppendPayload(b, 4);
}

CE4Request_SetRtcTime::CE4Request_SetRtcTime(const std::tm &t) { appendDateTime(*this, t); }

CE4Request_ReadShockLog::CE4Request_ReadShockLog(uint8_t selector) {
    AppendByte(selector);
    AppendByte(0);
}

CE4Request_SetShockThres::CE4Request_SetShockThres(const int32_t (&t)[6]) {
    AppendFill(0xFF, 5);
    AppendByte(0x41);
    AppendByte(0x30);
    for (int32_t v : t) AppendBE16(static_cast<uint16_t>(v));
}

CE4Request_PeripheralControlActive::CE4Request_PeripheralControlActive(uint8_t action) {
    AppendByte(action);
    AppendFill(0, 8);
}

CE4Request_PreemptionLock::CE4Request_PreemptionLock(uint16_t value) {
    AppendBE16(value);
    AppendFill(0, 2);
}

CE4Request_WriteWifiConfig::CE4Request_WriteWifiConfig(const WifiConfig &w, const NetworkConfig &n) {
    uint8_t wifi[kWifiBlockSize] = {};
    wifi[0] = static_cast<uint8_t>(w.apModeEn);
    wifi[1] = static_cast<uint8_t>(w.frequencySel);
    char letters[2];
    WifiCountryLetters(w, letters);
    wifi[2] = static_cast<uint8_t>(letters[0]);
    wifi[3] = static_cast<uint8_t>(letters[1]);
    wifi[4] = static_cast<uint8_t>(w.bandWidthSel);
    wifi[5] = static_cast<uint8_t>(w.channelSel);
    wifi[6] = static_cast<uint8_t>(w.channelSel >> 8);
    wifi[7] = static_cast<uint8_t>(w.securitySel);
    putText(wifi + 8, w.ssid, 32);
    putText(wifi + 40, w.key, 32);
    wifi[72] = static_cast<uint8_t>(w.dhcpServerEn);
    wifi[76] = static_cast<uint8_t>(w.clientListNum);
    wifi[77] = static_cast<uint8_t>(w.clientCurrentSel);
    for (int k = 0; k < 10; ++k) {
        putText(wifi + 78 + 64 * k, w.clientSsid[k], 32);
        putText(wifi + 110 + 64 * k, w.clientKey[k], 32);
    }
    uint8_t net[kNetworkBlockSize] = {};
    for (int i = 0; i < 10; ++i) net[i] = static_cast<uint8_t>(w.spare[i]);
    net[82] = static_cast<uint8_t>(n.wlanDhcpEnable);
    net[83] = static_cast<uint8_t>(n.lanDhcpEnable);
    for (int i = 0; i < 9; ++i) putIpReversed(net + 84 + 4 * i, n.ip[i]);
    AppendPayload(wifi, sizeof wifi);
    AppendPayload(net, sizeof net);
}

CE4Request_DeviceInfo::CE4Request_DeviceInfo(uint8_t count, uint8_t item) {
    AppendByte(count);
    AppendByte(item);
}

CE4Request_ReadGMTTime::CE4Request_ReadGMTTime() {
    Cmd.Set(E4CMD_READ_DEV_INFO);
    AppendByte(1);
    AppendByte(0x0D);
}

CE4Request_WriteDRConfig::CE4Request_WriteDRConfig(int32_t target, const DRConfig &cfg, uint8_t *image512) {
    Cmd.Set(target == 1 ? E4CMD_WRITE_ROM_T : target == 2 ? E4CMD_WRITE_RESERVE : E4CMD_WRITE);
    PackDRConfig(cfg, image512);
    AppendPayload(image512, kDRRecordSize);
}

CE4Request_ReadDRConfigWithSN::CE4Request_ReadDRConfigWithSN(const WString &serial) {
    appendReversedSerial(*this, serial);
}

CE4Request_WriteDRConfigWithSN::CE4Request_WriteDRConfigWithSN(const WString &serial, const DRConfig &cfg,
                                                               uint8_t *image512) {
    appendReversedSerial(*this, serial);
    PackDRConfig(cfg, image512);
    AppendPayload(image512, kDRRecordSize);
}

CE4Request_EnterStitchingFlow::CE4Request_EnterStitchingFlow(const StitchingParams &p) {
    AppendByte(1);
    AppendLE32(p.value);
    AppendByte(p.b1);
    AppendByte(p.b2);
    AppendByte(p.b3);
    AppendByte(p.b4);
    AppendFill(0, 248);
}

CE4EnterUpgrade::CE4EnterUpgrade(const UpgradeDesc &d) {
    Cmd.Set(E4CMD_INIT_FIRMWARE_UPDATA);
    AppendByte(d.device);
    AppendBE32(d.fileSize);
}

CE4EnterUpgrade::CE4EnterUpgrade(uint8_t fileType, const UpgradeDesc &d) {
    Cmd.Set(E4CMD_INIT_CORRECTIONFILE_UPDATE);
    AppendByte(fileType);
    AppendText(d.fileName, 32);
    AppendByte(d.extraByte);
    AppendBE32(d.extraValue);
}

CE4DownloadFile::CE4DownloadFile(int32_t type, const FileDesc &d) : fileType(type), file(d) {
    switch (type) {
    case Enm_File_Firmware:
        Cmd.Set(E4CMD_FIRMWAREUPDATA);
        break;
    case Enm_File_Offset: case Enm_File_Gain: case Enm_File_Defect: case Enm_File_Lag: case Enm_File_CustomFile:
        Cmd.Set(E4CMD_CORRECTIONFILE_UPDATE);
        break;
    default:
        return;  // no such transfer: an empty request with command byte 0
    }
    AppendFill(0xFF, 3);
    AppendFileTail(*this, d);
}

CE4Request_ReadFileFromFPD::CE4Request_ReadFileFromFPD(const FileReadDesc &d) {
    AppendByte(d.operation);
    AppendByte(d.type);
    AppendByte(d.mode);
    if (d.mode == 1) AppendFileTail(*this, d.file);
}

CE4Request_StartUploadOfflineImages::CE4Request_StartUploadOfflineImages(const OfflineUploadDesc &d) {
    AppendByte(2);
    AppendLE16(d.firstImage);
    AppendLE16(d.lastImage);
    AppendText(d.user, 32);
    AppendText(d.password, 32);
    AppendIPv4(d.hostIp);
    AppendBE16(d.port);
}

}  // namespace fpd::e4
