#pragma once
// The panel's status answers that become attributes, events, the shock log file and the
// offline image list: date-times, temperatures, humidity, shock records and thresholds.
// Every reader stays within the bytes it is given.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fpd {

// ---- date-times -------------------------------------------------------------------------
// Six fields as the panel sends them: year (big-endian), month, day, hour, minute, second.
struct PanelDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
PanelDateTime ReadPanelDateTime(const uint8_t *b);
// Year 1400..10000, month 1..12, day within the month (Gregorian leap years).
bool IsValidPanelDate(const PanelDateTime &t);
// Seconds from 1970-01-01 00:00:00 of the calendar time; hour, minute and second carry over.
int64_t CalendarSeconds(const PanelDateTime &t);
// The calendar time of a seconds value (the inverse of CalendarSeconds).
PanelDateTime CalendarTime(int64_t seconds);
// The computer's local and universal time now, as calendar seconds.
int64_t LocalNowSeconds();
int64_t UtcNowSeconds();

// ---- sensors ----------------------------------------------------------------------------
// A signed word in hundredths.
double TemperatureFromWord(uint16_t raw);
// Products 32, 37, 59 and 62 measure through a sensor formula, the others in hundredths.
double HumidityFromWord(uint16_t raw, int product);

// ---- shock log --------------------------------------------------------------------------
const char *ShockLevelTag(int level);
// Whether a level-form answer of this level starts ShockLog.txt anew (else it is appended).
bool ShockLevelStartsFile(int level, int showMode);
// The short-form text (products 32, 37, 59, 62): read-out header at now, one line per record.
std::string ShockLogShortText(const uint8_t *payload, size_t length, bool withHeight, const PanelDateTime &now);
// The level-form text; records are universal time shown at utcOffsetSeconds; a new file
// starts with the read-out header at now.
std::string ShockLogLevelText(int level, const uint8_t *payload, size_t length, bool withHeight,
                              int64_t utcOffsetSeconds, bool newFile, const PanelDateTime &now);
// The records an answer holds: its count byte cut to the whole records present.
size_t ShockRecordCount(const uint8_t *payload, size_t length, size_t recordSize);
// The text as UTF-16 little-endian code units, no byte order mark, no terminating zero.
std::string Utf16LeBytes(const std::string &utf8);

struct ShockThresholds {
    int userHeight = 0, warrantyHeight = 0, sensorEnable = 0, sensorState = 0;
    bool risk = false;  // the six risk values are present
    int riskA = 0, riskB2A = 0, riskB = 0, riskC2B = 0, riskC = 0, riskD2C = 0;
};
// False when the answer is shorter than its first ten fields (18 bytes).
bool DecodeShockThresholds(const uint8_t *payload, size_t length, ShockThresholds &out);

// ---- offline images ---------------------------------------------------------------------
// "%04d-%02d-%02d %02d:%02d:%02d" of seconds since 1970 (unsigned, universal time).
std::string OfflineFileTimeText(uint32_t seconds);
// The "HistoricalImageList" document of a list answer (payload from its sub-code byte): at
// most 200 entries, and only the entries wholly within the payload.
std::string HistoricalImageListXml(const uint8_t *payload, size_t length);

}  // namespace fpd
