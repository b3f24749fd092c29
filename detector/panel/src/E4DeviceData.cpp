// The panel's status answers: clock and panel time, Hall sensor, temperature and humidity,
// the shock log file and thresholds, and the offline image answers.
#include "fpd/panel/E4DeviceData.h"
#include <quillon/platform/WholeFile.h>
#include "fpd/panel/E4DeviceInfo.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

#include "fpd/panel/DetectorE4.h"

namespace fpd {

namespace {

constexpr int kAttrAuthorityId = 5011;
constexpr int kAttrShockLogShowMode = 530;
constexpr int kAttrTemperature1 = 5017, kAttrTemperature2 = 5018, kAttrHumidity = 5019;
constexpr int kAttrShockThreshold = 5020;
constexpr int kAttrRiskA = 5084, kAttrRiskB = 5085, kAttrRiskC = 5086, kAttrRiskB2A = 5087, kAttrRiskC2B = 5088,
              kAttrRiskD2C = 5089;
constexpr int kAuthorityHeight = 0x4000;
constexpr size_t kMaxListedImages = 200;

uint16_t be16(const uint8_t *b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }
uint16_t le16(const uint8_t *b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
uint32_t le32(const uint8_t *b) { return le16(b) | static_cast<uint32_t>(le16(b + 2)) << 16; }

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int &y, int &m, int &d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

PanelDateTime fromTm(const std::tm &t) {
    PanelDateTime p;
    p.year = t.tm_year + 1900;
    p.month = t.tm_mon + 1;
    p.day = t.tm_mday;
    p.hour = t.tm_hour;
    p.minute = t.tm_min;
    p.second = t.tm_sec;
    return p;
}

int32_t clampSeconds(int64_t v) {
    return static_cast<int32_t>(std::max<int64_t>(std::numeric_limits<int32_t>::min(),
                                                  std::min<int64_t>(std::numeric_limits<int32_t>::max(), v)));
}

std::string format(const char *fmt, const PanelDateTime &t) {
    char line[96];
    std::snprintf(line, sizeof line, fmt, t.year, t.month, t.day, t.hour, t.minute, t.second);
    return line;
}

std::string recordLine(const char *withHeight, const char *without, bool height, size_t k, const PanelDateTime &t,
                       int cm) {
    char line[160];
    if (height)
        std::snprintf(line, sizeof line, withHeight, static_cast<int>(k), t.year, t.month, t.day, t.hour, t.minute,
                      t.second, cm);
    else
        std::snprintf(line, sizeof line, without, static_cast<int>(k), t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
    return line;
}

void addText(TiXmlElement *parent, const char *name, const std::string &value) {
    auto *e = new TiXmlElement(name);
    e->LinkEndChild(new TiXmlText(value.c_str()));
    parent->LinkEndChild(e);
}

}  // namespace

// ---- date-times -------------------------------------------------------------------------

PanelDateTime ReadPanelDateTime(const uint8_t *b) {
    PanelDateTime t;
    t.year = be16(b);
    t.month = b[2];
    t.day = b[3];
    t.hour = b[4];
    t.minute = b[5];
    t.second = b[6];
    return t;
}

bool IsValidPanelDate(const PanelDateTime &t) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.year < 1400 || t.year > 10000 || t.month < 1 || t.month > 12 || t.day < 1) return false;
    const int last = kDays[t.month - 1] + (t.month == 2 && leapYear(t.year) ? 1 : 0);
    return t.day <= last;
}

int64_t CalendarSeconds(const PanelDateTime &t) {
    return daysFromCivil(t.year, t.month, t.day) * 86400 + int64_t(t.hour) * 3600 + int64_t(t.minute) * 60 + t.second;
}

PanelDateTime CalendarTime(int64_t seconds) {
    int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    PanelDateTime t;
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

int64_t LocalNowSeconds() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return CalendarSeconds(fromTm(t));
}

int64_t UtcNowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// ---- sensors ----------------------------------------------------------------------------

double TemperatureFromWord(uint16_t raw) { return static_cast<int16_t>(raw) * 0.01; }

double HumidityFromWord(uint16_t raw, int product) {
    if (product == 32 || product == 37 || product == 59 || product == 62) {
        const double v = static_cast<uint16_t>(raw + 3961);
        return 0.0367 * v - 2.0468 - 1.5955 * v * v / 1000000.0;
    }
    return raw * 0.01;
}

// ---- shock log --------------------------------------------------------------------------

const char *ShockLevelTag(int level) {
    switch (level) {
    case 0: return "<SAFE>";
    case 2: return "<HIGH>";
    case 3: return "<MIDDLE>";
    case 4: return "<LOW>";
    default: return "<NODEFINE>";
    }
}

bool ShockLevelStartsFile(int level, int showMode) {
    switch (level) {
    case 2: return showMode == 0;
    case 3: return showMode == 1;
    case 4: return showMode == 2;
    default: return true;
    }
}

size_t ShockRecordCount(const uint8_t *payload, size_t length, size_t recordSize) {
    if (!payload || length < 1) return 0;
    return std::min<size_t>(payload[0], (length - 1) / recordSize);
}

std::string ShockLogShortText(const uint8_t *payload, size_t length, bool withHeight, const PanelDateTime &now) {
    std::string text = format("\r\nShock Log read out time:%.4d-%.2d-%.2d %.2d:%.2d:%.2d\r\n", now);
    const size_t n = ShockRecordCount(payload, length, 14);
    for (size_t k = 0; k < n; ++k) {
        const uint8_t *r = payload + 1 + 14 * k;
        text += recordLine("Shock Log:%2d | %04d-%02d-%02d %02d:%02d:%02d | Height(cm):%3d \r\n",
                           "Shock Log:%2d | %04d-%02d-%02d %02d:%02d:%02d \r\n", withHeight, k, ReadPanelDateTime(r),
                           r[13]);
    }
    if (n == 0) text += "<Empty Log>";
    return text;
}

std::string ShockLogLevelText(int level, const uint8_t *payload, size_t length, bool withHeight,
                              int64_t utcOffsetSeconds, bool newFile, const PanelDateTime &now) {
    std::string text;
    if (newFile) text = format("Shock Log read out time:%.4d-%.2d-%.2d %.2d:%.2d:%.2d\r\n", now);
    if (level == 2) text += "\r\n" + std::string(65, '-') + "\r\nHigh Risk Shock Log\r\n";
    text += std::string(ShockLevelTag(level)) + "\r\n";
    const size_t n = ShockRecordCount(payload, length, 8);
    for (size_t k = 0; k < n; ++k) {
        const uint8_t *r = payload + 1 + 8 * k;
        const PanelDateTime local = CalendarTime(CalendarSeconds(ReadPanelDateTime(r)) + utcOffsetSeconds);
        text += recordLine("Shock Log:%3d | %04d-%02d-%02d %02d:%02d:%02d | Height(cm):%3d \r\n",
                           "Shock Log:%3d | %04d-%02d-%02d %02d:%02d:%02d \r\n", withHeight, k, local, r[7]);
    }
    if (n < 1) text += "\tEmpty Log\r\n";
    return text;
}

std::string Utf16LeBytes(const std::string &utf8) {
    const std::u16string wide = StringToWString(utf8);
    std::string out;
    out.reserve(wide.size() * 2);
    for (char16_t c : wide) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

bool DecodeShockThresholds(const uint8_t *p, size_t length, ShockThresholds &out) {
    if (!p || length < 18) return false;
    out.userHeight = be16(p + 6);
    out.warrantyHeight = be16(p + 8);
    out.sensorEnable = p[16];
    out.sensorState = p[17];
    out.risk = length >= 30;
    if (out.risk) {
        out.riskA = be16(p + 18);
        out.riskB2A = be16(p + 20);
        out.riskB = be16(p + 22);
        out.riskC2B = be16(p + 24);
        out.riskC = be16(p + 26);
        out.riskD2C = be16(p + 28);
    }
    return true;
}

// ---- offline images ---------------------------------------------------------------------

std::string OfflineFileTimeText(uint32_t seconds) {
    return format("%04d-%02d-%02d %02d:%02d:%02d", CalendarTime(static_cast<int64_t>(seconds)));
}

std::string HistoricalImageListXml(const uint8_t *p, size_t length) {
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto *root = new TiXmlElement("HistoricalImageList");
    doc.LinkEndChild(root);
    size_t n = length >= 3 ? le16(p + 1) : 0;
    n = std::min({n, kMaxListedImages, (length >= 3 ? length - 3 : 0) / 7});
    for (size_t k = 0; k < n; ++k) {
        const uint8_t *e = p + 3 + 7 * k;
        const uint32_t time = le32(e);
        auto *item = new TiXmlElement("item");
        addText(item, "index", std::to_string(k + 1));
        addText(item, "fileName", std::to_string(time));
        addText(item, "fileTime", OfflineFileTimeText(time));
        addText(item, "delayTime", std::to_string(le16(e + 4)));
        addText(item, "imageAttr", std::to_string(e[6]));
        root->LinkEndChild(item);
    }
    return PrintXml(doc);
}

// ---- the detector's answers ----------------------------------------------------------------

namespace {

// The difference of a panel date-time to the computer's time, in seconds.
int32_t differenceTo(const PanelDateTime &t, int64_t computer) { return clampSeconds(CalendarSeconds(t) - computer); }

}  // namespace

int CDetectorE4::decodeClock(const uint8_t *p, size_t length) {
    CLog *log = GetLog();
    auto say = [log](const char16_t *text) {
        if (log) log->info(u"%s", WString(text));
    };
    if (length == 2) {
        if (p[0] == 0xB2) {
            say(u"CDetectorE4::Setting RTC time failed.");
            return kAckDetectorError;
        }
        if (p[0] == 0x80) say(u"CDetectorE4::Setting RTC time succeed.");
        return kAckOk;
    }
    if (length < 8) return kAckOk;
    if (p[0] == 0xB2) {
        say(u"CDetectorE4::Read RTC time failed.");
        return kAckDetectorError;
    }
    if (p[0] != 0xFF) return kAckOk;
    const PanelDateTime clock = ReadPanelDateTime(p + 1);
    const int64_t localNow = LocalNowSeconds();
    if (IsValidPanelDate(clock)) {
        const int32_t diff = differenceTo(clock, localNow);
        fireTimed(15, nullptr, diff, 0);
        const PanelDateTime t = CalendarTime(CalendarSeconds(clock));
        if (log)
            log->info(u"CDetectorE4::Read RTC time succeed. DateTime: %04d-%02d-%02d %02d:%02d:%02d, differ with "
                      u"computer time: %d",
                      t.year, t.month, t.day, t.hour, t.minute, t.second, diff);
    } else {
        const int32_t diff = clampSeconds(-localNow);
        fireTimed(15, nullptr, diff, 0);
        if (log)
            log->warn(u"CDetectorE4::RTC time:%04d-%02d-%02d %02d:%02d:%02d  Out of range.", clock.year, clock.month,
                      clock.day, clock.hour, clock.minute, clock.second);
    }
    if (length >= 15) {
        const PanelDateTime gmt = ReadPanelDateTime(p + 8);
        if (IsValidPanelDate(gmt)) {
            if (log) log->info(u"CDetectorE4::GMT differ with computer time: %d", differenceTo(gmt, UtcNowSeconds()));
        } else if (log) {
            log->warn(u"CDetectorE4::GMT time:%04d-%02d-%02d %02d:%02d:%02d  Out of range.", gmt.year, gmt.month,
                      gmt.day, gmt.hour, gmt.minute, gmt.second);
        }
    }
    return kAckOk;
}

void CDetectorE4::decodePanelTime(const uint8_t *p, size_t length) {
    CLog *log = GetLog();
    if (length < 3 || p[2] != 0xFF) {
        if (log) log->debug(u"CDetectorE4::Read panel time failed. Error %x", static_cast<int>(length >= 3 ? p[2] : 0));
        return;
    }
    if (length < 10) {
        if (log) log->debug(u"%s", WString(u"CDetectorE4::Read panel time failed. Length error."));
        return;
    }
    const PanelDateTime local = ReadPanelDateTime(p + 3);
    if (IsValidPanelDate(local)) {
        const PanelDateTime t = CalendarTime(CalendarSeconds(local));
        if (log)
            log->info(u"CDetectorE4::Read Local time succeed. DateTime: %04d-%02d-%02d %02d:%02d:%02d, differ with "
                      u"computer time: %d",
                      t.year, t.month, t.day, t.hour, t.minute, t.second, differenceTo(local, LocalNowSeconds()));
    } else if (log) {
        log->warn(u"CDetectorE4::RTC time:%04d-%02d-%02d %02d:%02d:%02d  Out of range.", local.year, local.month,
                  local.day, local.hour, local.minute, local.second);
    }
    if (length < 17) return;
    const PanelDateTime gmt = ReadPanelDateTime(p + 10);
    if (IsValidPanelDate(gmt)) {
        if (log) log->debug(u"CDetectorE4::GMT differ with computer time: %d", differenceTo(gmt, UtcNowSeconds()));
    } else if (log) {
        log->warn(u"CDetectorE4::GMT time:%04d-%02d-%02d %02d:%02d:%02d  Out of range.", gmt.year, gmt.month, gmt.day,
                  gmt.hour, gmt.minute, gmt.second);
    }
}

void CDetectorE4::WriteShockLog(const uint8_t *payload, size_t length) {
    const bool height = (getInt(kAttrAuthorityId) & kAuthorityHeight) != 0;
    const PanelDateTime now = CalendarTime(LocalNowSeconds());
    if (CLog *log = GetLog())
        log->info(u"CDetectorE4::Read out user shock sensor log total:%d", static_cast<int>(length ? payload[0] : 0));
    const std::string bytes = Utf16LeBytes(ShockLogShortText(payload, length, height, now));
    quillon::platform::writeWholeFile(WStringToString(WorkDir()) + "ShockLog.txt", bytes);
}

void CDetectorE4::WriteRiskShockLog(uint8_t level, const uint8_t *payload, size_t length) {
    const bool height = (getInt(kAttrAuthorityId) & kAuthorityHeight) != 0;
    const int64_t localNow = LocalNowSeconds();
    const int64_t offset = localNow - UtcNowSeconds();
    const bool newFile = ShockLevelStartsFile(level, getInt(kAttrShockLogShowMode));
    if (CLog *log = GetLog())
        log->info(u"CDetectorE4::Read out user shock sensor log[%s] total:%d", StringToWString(ShockLevelTag(level)),
                  static_cast<int>(length ? payload[0] : 0));
    const std::string bytes =
        Utf16LeBytes(ShockLogLevelText(level, payload, length, height, offset, newFile, CalendarTime(localNow)));
    const std::string shockLog = WStringToString(WorkDir()) + "ShockLog.txt";
    if (newFile)
        quillon::platform::writeWholeFile(shockLog, bytes);
    else
        quillon::platform::appendWhole(shockLog, bytes);
}

void CDetectorE4::DecodeOfflineImageAck(const uint8_t *p, size_t length) {
    if (!p || length < 1) return;
    CLog *log = GetLog();
    switch (p[0]) {
    case 1: {
        const WString xml = StringToWString(HistoricalImageListXml(p, length));
        if (CFpdEventManager *events = GetEventManager())
            events->FireEvent(14, nullptr, 0, 0, const_cast<char16_t *>(xml.c_str()),
                              static_cast<int32_t>((xml.size() + 1) * 2));
        break;
    }
    case 2:
        if (length >= 13 && log)
            log->info(u"CDetectorE4::Get outline storage image file transfer confirm from %d to %d.",
                      static_cast<int>(le16(p + 9)), static_cast<int>(le16(p + 11)));
        break;
    case 3:
        if (log) log->info(u"%s", WString(u"CDetectorE4::Outline storage image file transfer stop confirm."));
        break;
    case 6: {
        if (length < 3) break;
        if (p[1] == 1) {
            if (length < 5) break;
            historicalList_.Reset(le16(p + 3), p[2]);
            PostFsm(194);
            break;
        }
        // A page: entries from byte 7, stored while they lie wholly within the payload.
        if (!historicalList_.Active() || length < 7) break;
        const int first = le16(p + 3), last = le16(p + 5);
        const size_t size = static_cast<size_t>(historicalList_.EntrySize());
        size_t at = 7;
        for (int i = first; i <= last && at + size <= length; ++i, at += size)
            if (p[2] == historicalList_.Mode()) historicalList_.StoreEntry(i - 1, p + at);
        break;
    }
    default:
        break;
    }
}

int CDetectorE4::DecodeDeviceData(e4::CE4Response &ack, uint8_t cmd) {
    CLog *log = GetLog();
    switch (cmd) {
    case e4::E4CMD_READ_GRID_STATUS: {
        uint8_t b = 0;
        if (!ack.ReadByte(b)) return kAckOk;
        setInt(kAttrHallSensorValue, b);
        if (log) log->info(u"CDetectorE4::Get detector hall sensor status. (0x%x)", static_cast<int>(b));
        return kAckOk;
    }
    case e4::E4CMD_SET_SHOCK_TIME: {
        std::vector<uint8_t> payload(ack.PayloadLength());
        if (payload.empty() || !ack.ReadPayload(payload.data(), static_cast<uint16_t>(payload.size()))) return kAckOk;
        return decodeClock(payload.data(), payload.size());
    }
    case e4::E4CMD_TEMPERATURE: {
        // A short answer keeps the previous values.
        uint16_t t1 = 0, t2 = 0;
        if (!ack.ReadWord(t1) || !ack.ReadWord(t2)) return kAckOk;
        CAttr *a1 = GetAttrById(kAttrTemperature1), *a2 = GetAttrById(kAttrTemperature2);
        if (a1) a1->SetFloat(static_cast<float>(TemperatureFromWord(t1)));
        if (a2) a2->SetFloat(static_cast<float>(TemperatureFromWord(t2)));
        if (log && a1 && a2) log->info(u"CDetectorE4::Reading Temperature:%1.2f, %1.2f", a1->GetDouble(), a2->GetDouble());
        return kAckOk;
    }
    case e4::E4CMD_HUMIDITY: {
        uint16_t raw = 0;
        if (!ack.ReadWord(raw)) return kAckOk;
        const double h = HumidityFromWord(raw, UserConfig().ProductNo);
        if (CAttr *a = GetAttrById(kAttrHumidity)) a->SetFloat(static_cast<float>(h));
        if (log) log->info(u"CDetectorE4::Reading Humidity:%1.2f", h);
        return kAckOk;
    }
    case e4::E4CMD_READ_SHOCK_LOG: {
        std::vector<uint8_t> payload(ack.PayloadLength());
        if (!payload.empty() && !ack.ReadPayload(payload.data(), static_cast<uint16_t>(payload.size()))) payload.clear();
        const int product = getInt(kAttrProductNo);
        if (product == 32 || product == 37 || product == 59 || product == 62)
            WriteShockLog(payload.data(), payload.size());
        else
            WriteRiskShockLog(shockLogLevel_, payload.data(), payload.size());
        if (log)
            log->info(u"CDetectorE4::Read user shock sensor log, total %d items",
                      static_cast<int>(payload.empty() ? 0 : payload[0]));
        return kAckOk;
    }
    case e4::E4CMD_READ_SHOCK_THRESHOLD: {
        std::vector<uint8_t> payload(ack.PayloadLength());
        if (!payload.empty() && !ack.ReadPayload(payload.data(), static_cast<uint16_t>(payload.size()))) payload.clear();
        ShockThresholds t;
        if (!DecodeShockThresholds(payload.data(), payload.size(), t)) return kAckOk;
        setInt(kAttrShockThreshold, t.userHeight);
        if (t.risk) {
            setInt(kAttrRiskA, t.riskA);
            setInt(kAttrRiskB2A, t.riskB2A);
            setInt(kAttrRiskB, t.riskB);
            setInt(kAttrRiskC2B, t.riskC2B);
            setInt(kAttrRiskC, t.riskC);
            setInt(kAttrRiskD2C, t.riskD2C);
            if (log) {
                log->info(u"CDetectorE4::Read shock sensor threshold value:HiRisk Threshold:%d, MiRisk Threshold:%d, "
                          u"LwRisk Threshold:%d, Sensor Enable:%d, Sensor State:%d",
                          t.riskA, t.riskB, t.riskC, t.sensorEnable, t.sensorState);
                log->info(u"CDetectorE4::Read shock sensor threshold value:Middle to High Threshold:%d, Low to Middle "
                          u"Threshold:%d, Safe to Low Threshold:%d",
                          t.riskB2A, t.riskC2B, t.riskD2C);
            }
        } else if (log) {
            log->info(u"CDetectorE4::Read shock sensor threshold value:User Height Threshold:%d, Warranty Height "
                      u"Threshold:%d, G-Sensor Enable:%d",
                      t.userHeight, t.warrantyHeight, t.sensorEnable);
        }
        return kAckOk;
    }
    default:
        return kAckOk;
    }
}

}  // namespace fpd
