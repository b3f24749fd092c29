// The panel's power, battery and Wi-Fi blocks, the device information answer that carries
// them, and the attributes bound to their records.
#include "fpd/panel/E4DeviceInfo.h"

#include <tinyxml.h>

#include <cctype>
#include <cstdio>

#include "fpd/panel/DetectorE4.h"
#include "fpd/e4/CountryChannels.h"
#include "fpd/e4/HostNetAdapter.h"

namespace fpd {

namespace {

uint16_t u16(const uint8_t *b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
int16_t s16(const uint8_t *b) { return static_cast<int16_t>(u16(b)); }

std::string text(const uint8_t *b, size_t n) {
    size_t len = 0;
    while (len < n && b[len]) ++len;
    return std::string(reinterpret_cast<const char *>(b), len);
}

// A text stored back to front: the last byte of the field comes first.
std::string reversedText(const uint8_t *b, size_t n) {
    std::string out;
    for (size_t i = n; i-- > 0 && b[i];) out += static_cast<char>(b[i]);
    return out;
}

std::string hex(const uint8_t *b, size_t n) {
    std::string out;
    char d[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(d, sizeof d, "%02x", b[i]);
        out += d;
    }
    return out;
}

std::string ipText(const uint8_t *b) {
    char t[16];
    std::snprintf(t, sizeof t, "%d.%d.%d.%d", b[3], b[2], b[1], b[0]);
    return t;
}

struct CountryLetters {
    const char *letters;
    int32_t number;
};
const CountryLetters kCountries[] = {{"CN", 0}, {"DE", 1}, {"FR", 2}, {"GB", 3},  {"HK", 4},  {"IT", 5},
                                     {"KR", 6}, {"NL", 7}, {"RU", 8}, {"US", 9}, {"WW", 10}, {"JP", 11}};

}  // namespace

void DecodePowerStatus(const uint8_t *b, BatteryStatus &out) {
    out.exists = b[0] == 0xFF ? 0 : 1;
    out.remaining = b[0] == 0xFF ? 0 : b[0];
    out.chargingStatus = b[1];
    out.powerWarn = b[3] ? 2 : b[2] ? 1 : 0;
    out.sleepIndication = b[4];
    out.externalPower = b[5];
}

void DecodeBatteryInfo(const uint8_t *b, BatteryInfo &out) {
    out.serialNumber = StringToWString(reversedText(b, 32));
    const uint16_t kelvin = u16(b + 32);
    out.temperature = kelvin == 0 ? 0.0f : static_cast<float>(kelvin / 10.0 - 273.15);
    out.voltage = u16(b + 34);
    out.current = s16(b + 36);
    out.averageCurrent = s16(b + 38);
    out.relativeStateOfCharge = b[40];
    out.absoluteStateOfCharge = b[41];
    out.remainingCapacity = u16(b + 42);
    out.fullChargeCapacity = u16(b + 44);
    out.runTimeToEmpty = u16(b + 46);
    out.averageTimeToEmpty = u16(b + 48);
    out.averageTimeToFull = u16(b + 50);
    out.chargingCurrent = u16(b + 52);
    out.chargingVoltage = u16(b + 54);
    out.cycleCount = u16(b + 56);
    out.designCapacity = u16(b + 58);
    out.designVoltage = u16(b + 60);
    out.manufacturerCode = b[62];
    out.manufactureDate = u16(b + 63);
    out.deviceName = StringToWString(reversedText(b + 65, 16));
    out.cellVoltage4 = u16(b + 81);
    out.cellVoltage3 = u16(b + 83);
    out.cellVoltage2 = u16(b + 85);
    out.cellVoltage1 = u16(b + 87);
    out.chargingStatus = StringToWString(hex(b + 89, 4));
    out.stateOfHealth = u16(b + 93);
    out.reserved = StringToWString(hex(b + 95, 33));
}

void DecodeWifiStatus(const uint8_t *b, WifiStatus &out) {
    out.linkedAp = StringToWString(text(b, 32));
    out.workingBand = s16(b + 32);
    out.signalIntensity = s16(b + 34);
    out.linkQuality = s16(b + 36) * 100 / 70;
    out.txPower = s16(b + 38);
    out.networkInterface = s16(b + 40);
}

void DecodeWifiConfig(const uint8_t *b, e4::WifiConfig &out) {
    out.apModeEn = b[0];
    out.frequencySel = b[1];
    const std::string letters(reinterpret_cast<const char *>(b + 2), 2);
    out.countryLetters = StringToWString(text(b + 2, 2));
    for (const CountryLetters &c : kCountries)
        if (letters == c.letters) out.countryCode = c.number;
    // Letters the country database knows are kept as letters.
    std::string upper = text(b + 2, 2);
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (e4::WifiIdFromCode(upper) >= 0) out.countryCode = 0xFFFF;
    out.bandWidthSel = b[4];
    out.channelSel = u16(b + 5);
    out.securitySel = b[7];
    out.ssid = StringToWString(text(b + 8, 32));
    out.key = StringToWString(text(b + 40, 32));
    out.dhcpServerEn = b[72];
    out.clientListNum = b[76];
    out.clientCurrentSel = b[77];
    for (int k = 0; k < 10; ++k) {
        out.clientSsid[k] = StringToWString(text(b + 78 + 64 * k, 32));
        out.clientKey[k] = StringToWString(text(b + 110 + 64 * k, 32));
    }
}

void DecodeWifiAndNetworkConfig(const uint8_t *wifi, const uint8_t *network, e4::WifiConfig &wifiOut,
                                e4::NetworkConfig &networkOut) {
    DecodeWifiConfig(wifi, wifiOut);
    for (int i = 0; i < 10; ++i) wifiOut.spare[i] = network[i];
    networkOut.wlanDhcpEnable = network[82];
    networkOut.lanDhcpEnable = network[83];
    for (int i = 0; i < 9; ++i) networkOut.ip[i] = StringToWString(ipText(network + 84 + 4 * i));
}

std::string BatteryInfoText(const BatteryInfo &i) {
    const WString text = FormatWString(
        u"[BatteryInfo]\r\nSN=%s\r\nTemperature(degC)=%1.2f\r\nVoltage(mV)=%d\r\nCurrent(mA)=%d\r\nAvgCurrent(mA)=%d\r\n"
        u"RelatStateCharge(percent)=%d\r\nAbsolStateCharge(percent)=%d\r\nRemainCap(mAh)=%d\r\nFullChargeCap(mAh)=%d\r\n"
        u"RunTimeEmpty(minutes)=%d\r\nAvgTimeEmpty(minutes)=%d\r\nAvgTimeFull(minutes)=%d\r\nChargingCur(mA)=%d\r\n"
        u"ChargingVol(mV)=%d\r\nCycleCount(cycles)=%d\r\nDesignCap(mAh)=%d\r\nDesignVol(mV)=%d\r\nManufacCode=%d\r\n"
        u"ManufacDate=%d\r\nDeviceName=%s\r\nCellVoltage4(mV)=%d\r\nCellVoltage3(mV)=%d\r\nCellVoltage2(mV)=%d\r\n"
        u"CellVoltage1(mV)=%d\r\nChargingStatus=0x%s\r\nStateOfHealth=%d\r\nReserved=0x%s",
        i.serialNumber, static_cast<double>(i.temperature), i.voltage, i.current, i.averageCurrent,
        i.relativeStateOfCharge, i.absoluteStateOfCharge, i.remainingCapacity, i.fullChargeCapacity, i.runTimeToEmpty,
        i.averageTimeToEmpty, i.averageTimeToFull, i.chargingCurrent, i.chargingVoltage, i.cycleCount,
        i.designCapacity, i.designVoltage, i.manufacturerCode, i.manufactureDate, i.deviceName, i.cellVoltage4,
        i.cellVoltage3, i.cellVoltage2, i.cellVoltage1, i.chargingStatus, i.stateOfHealth, i.reserved);
    return WStringToString(text);
}

std::string Base64(const std::string &bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | (two ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += two ? kAlphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::string PrintXml(TiXmlDocument &doc) {
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    doc.Accept(&printer);
    return printer.CStr();
}

std::string AccessPointListXml(const uint8_t *payload, size_t length) {
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto *root = new TiXmlElement("WifiScanList");
    doc.LinkEndChild(root);
    const uint32_t n = length >= 6 ? uint32_t(payload[2]) | uint32_t(payload[3]) << 8 | uint32_t(payload[4]) << 16 |
                                         uint32_t(payload[5]) << 24
                                   : 0;
    // Entries the payload does not hold whole are left out.
    for (uint32_t k = 0; k < n && 6 + 36 * size_t(k) + 36 <= length; ++k) {
        const uint8_t *entry = payload + 6 + 36 * size_t(k);
        auto *item = new TiXmlElement("item");
        auto *ssid = new TiXmlElement("ssid");
        ssid->LinkEndChild(new TiXmlText(text(entry, 32).c_str()));
        auto *level = new TiXmlElement("signalLevel");
        level->LinkEndChild(new TiXmlText(std::to_string(entry[32]).c_str()));
        item->LinkEndChild(ssid);
        item->LinkEndChild(level);
        root->LinkEndChild(item);
    }
    return PrintXml(doc);
}

// ---- the detector's records ----------------------------------------------------------------

void CDetectorE4::bindDeviceInfoAttributes() {
    auto bind = [this](int id, void *cell) {
        if (CAttr *a = GetAttrById(id)) a->BindCell(cell);
    };
    bind(5036, &batteryStatus_.exists);
    bind(5037, &batteryStatus_.remaining);
    bind(5038, &batteryStatus_.chargingStatus);
    bind(kAttrBatteryPowerWarnStatus, &batteryStatus_.powerWarn);
    bind(5064, &batteryStatus_.externalPower);
    bind(5067, &batteryInfo_.fullChargeCapacity);
    bind(5068, &batteryInfo_.designCapacity);
    bind(5069, &batteryInfo_.cycleCount);
    bind(5070, &batteryInfo_.temperature);
    bind(5071, &batteryInfo_.relativeStateOfCharge);
    bind(5072, &batteryInfo_.absoluteStateOfCharge);
    bind(5073, &batteryInfo_.remainingCapacity);
    bind(5074, &batteryInfo_.manufacturerCode);
    bind(5040, &wifiStatus_.networkInterface);
    bind(5042, &wifiStatus_.workingBand);
    bind(5043, &wifiStatus_.signalIntensity);
    bind(5044, &wifiStatus_.linkQuality);
    bind(5045, &wifiStatus_.txPower);
    for (int copy = 0; copy < 2; ++copy) {
        e4::WifiConfig &w = copy ? wifiWrite_ : wifiRead_;
        e4::NetworkConfig &n = copy ? networkWrite_ : networkRead_;
        const int base = copy ? 500 : 0;
        bind(4003 + base, &w.countryCode);
        bind(4004 + base, &w.frequencySel);
        bind(4005 + base, &w.bandWidthSel);
        bind(4006 + base, &w.channelSel);
        bind(4007 + base, &w.securitySel);
        bind(4008 + base, &w.apModeEn);
        bind(4009 + base, &w.dhcpServerEn);
        bind(4010 + base, &w.clientListNum);
        bind(4011 + base, &w.clientCurrentSel);
        bind((copy ? 5698 : 5498), &n.wlanDhcpEnable);
        bind((copy ? 5699 : 5499), &n.lanDhcpEnable);
    }
}

void CDetectorE4::publishWifiTexts() {
    e4::WifiConfig read, write;
    e4::NetworkConfig netRead, netWrite;
    {
        CAutoLock g(configLock_);
        read = wifiRead_, write = wifiWrite_, netRead = networkRead_, netWrite = networkWrite_;
    }
    auto set = [this](int id, const WString &value) {
        if (CAttr *a = GetAttrById(id)) a->SetString(value);
    };
    for (int copy = 0; copy < 2; ++copy) {
        const e4::WifiConfig &w = copy ? write : read;
        const e4::NetworkConfig &n = copy ? netWrite : netRead;
        const int base = copy ? 500 : 0;
        set(4001 + base, w.ssid);
        set(4002 + base, w.key);
        set(4032 + base, w.countryLetters);
        for (int k = 0; k < 10; ++k) {
            set(4012 + 2 * k + base, w.clientSsid[k]);
            set(4013 + 2 * k + base, w.clientKey[k]);
        }
        set(copy ? 5501 : 5301, n.ip[0]);
        set(copy ? 5500 : 5300, n.ip[6]);
    }
}

void CDetectorE4::UpdateWifiStatus(const uint8_t *block) {
    const CAttr *host = GetAttrById(101);
    e4::HostNetAdapterState adapter;
    if (host) e4::CheckHostNetAdapter(WStringToString(host->GetString()), adapter);
    WifiStatus status;
    DecodeWifiStatus(block, status);
    if (adapter.wireless) {
        // The computer's own wireless link tells the linked network and its quality.
        status.linkedAp = StringToWString(adapter.ssid);
        status.linkQuality = adapter.quality;
    }
    {
        CAutoLock g(configLock_);
        wifiStatus_ = status;
    }
    if (CAttr *a = GetAttrById(5041)) a->SetString(status.linkedAp);
}

void CDetectorE4::applyPowerStatus(const uint8_t *block) {
    BatteryStatus status;
    DecodePowerStatus(block, status);
    CAutoLock g(configLock_);
    batteryStatus_ = status;
}

void CDetectorE4::DecodeDeviceInfo(const uint8_t *p, int length) {
    if (!p || length < 2) return;
    CLog *log = GetLog();
    const uint8_t sub = p[1];
    const uint8_t *data = p + 2;
    const size_t n = static_cast<size_t>(length - 2);
    switch (sub) {
    case 0x0C:
        if (n < 1) return;
        setInt(kAttrHallSensorValue, data[0]);
        if (log) log->info(u"CDetectorE4::Get detector hall sensor status. (0x%x)", static_cast<int>(data[0]));
        break;
    case 0x0D:
        decodePanelTime(p, n + 2);
        break;
    case 0x61: {
        uint8_t block[kWifiStatusSize] = {};
        std::copy(data, data + std::min(n, kWifiStatusSize), block);
        UpdateWifiStatus(block);
        if (log)
            log->info(u"CDetectorE4::Get detector wifi working status. Interface: %d | Band: %d | LinkQuality: %d | "
                      u"SignalIntensity: %d",
                      getInt(5040), getInt(5042), getInt(5044), getInt(5043));
        break;
    }
    case 0x62: {
        uint8_t wifi[e4::kWifiBlockSize] = {}, network[e4::kNetworkBlockSize] = {};
        std::copy(data, data + std::min<size_t>(n, sizeof wifi), wifi);
        const bool withNetwork = length >= 902;
        if (withNetwork) std::copy(p + 720, p + 902, network);
        {
            CAutoLock g(configLock_);
            for (e4::WifiConfig *w : {&wifiRead_, &wifiWrite_}) {
                e4::NetworkConfig &net = w == &wifiRead_ ? networkRead_ : networkWrite_;
                if (withNetwork)
                    DecodeWifiAndNetworkConfig(wifi, network, *w, net);
                else
                    DecodeWifiConfig(wifi, *w);
            }
        }
        publishWifiTexts();
        if (log) log->info(u"%s", WString(u"CDetectorE4::Get detector wifi work mode configuration."));
        break;
    }
    case 0x63: {
        if (n < kPowerStatusSize) return;
        applyPowerStatus(data);
        if (log)
            log->info(u"CDetectorE4::Get detector power working status. (Adapter:%d | Exist: %d | Remaining:%d)",
                      getInt(5064), getInt(5036), getInt(5037));
        break;
    }
    case 0x65: {
        auto le32 = [p](int at) {
            return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
        };
        if (length >= 18) {
            setInt(kAttrFdLifeTime, static_cast<int>(le32(6) / 3600));
            setInt(kAttrFdPowerOnCount, static_cast<int>(le32(10)));
            setInt(kAttrFdPowerOffCount, static_cast<int>(le32(14)));
            if (log)
                log->info(u"CDetectorE4::FPD total run %d hours, power on count: %d, power off count: %d.",
                          getInt(kAttrFdLifeTime), getInt(kAttrFdPowerOnCount), getInt(kAttrFdPowerOffCount));
        }
        if (length >= 6) {
            const int32_t seconds = static_cast<int32_t>(le32(2));
            fireTimed(16, nullptr, seconds, 0);
            if (log) log->info(u"CDetectorE4::FPD already run %d seconds this time.", seconds);
        }
        break;
    }
    case 0x70: {
        // A shorter answer is logged and leaves the record as it was.
        if (n < kBatteryBlockSize) {
            if (log) log->warn(u"CDetectorE4::Battery information too short: %d bytes.", length);
            break;
        }
        uint8_t block[kBatteryBlockSize] = {};
        std::copy(data, data + kBatteryBlockSize, block);
        BatteryInfo info;
        DecodeBatteryInfo(block, info);
        {
            CAutoLock g(configLock_);
            batteryInfo_ = info;
        }
        if (CAttr *a = GetAttrById(5075)) a->SetString(info.serialNumber);
        if (CAttr *a = GetAttrById(5076)) a->SetString(info.deviceName);
        if (log) {
            log->info(u"CDetectorE4::Battery Serial No: %s ", info.serialNumber);
            log->info(u"CDetectorE4::Battery Info: \r\n\t\t\t\t\tTemperature(degC): %1.2f\r\n\t\t\t\t\t"
                      u"RelativeStateOfCharge(percent): %d\r\n\t\t\t\t\tAbsoluteStateOfCharge(percent): %d\r\n\t\t\t\t\t"
                      u"RemainingCapacity(mAh): %d\r\n\t\t\t\t\tFullChargeCapacity(mAh): %d\r\n\t\t\t\t\t"
                      u"CycleCount(cycles): %d\r\n\t\t\t\t\tDesignCapacity(mAh): %d\r\n\t\t\t\t\tManufactureCode: %d\r\n"
                      u"\t\t\t\t\tDeviceName: %s",
                      static_cast<double>(info.temperature), info.relativeStateOfCharge, info.absoluteStateOfCharge,
                      info.remainingCapacity, info.fullChargeCapacity, info.cycleCount, info.designCapacity,
                      info.manufacturerCode, info.deviceName);
            log->debug(u"CDetectorE4::BSC:\r\n\t\t\t\t\t[%s]", StringToWString(Base64(BatteryInfoText(info))));
        }
        break;
    }
    default:
        break;
    }
}

void CDetectorE4::PublishAccessPointList(const uint8_t *payload, size_t length) {
    const WString xml = StringToWString(AccessPointListXml(payload, length));
    if (CFpdEventManager *events = GetEventManager())
        events->FireEvent(13, nullptr, 0, 0, const_cast<char16_t *>(xml.c_str()),
                          static_cast<int32_t>((xml.size() + 1) * 2));
}

}  // namespace fpd
