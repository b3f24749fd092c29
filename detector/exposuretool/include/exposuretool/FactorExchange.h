// The per-kV tables as the detector exchanges them: request codes by table kind, the level,
// correction and factory blocks, the interpolation onto the 13 levels 40..160 kV, the blocks
// "Setting" sends and the maps an answer fills.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "exposuretool/FactorDatabase.h"
#include "exposuretool/Factors.h"

namespace exposuretool {

struct ParamRange;

constexpr int kCorrectionBlockBytes = 232;
constexpr int kLevelBlockBytes = 256;
constexpr int kQueryWaitMs = 3000;
constexpr int kSettingWaitMs = 10000;
constexpr int kFirstLevelKv = 40, kLastLevelKv = 160, kLevelStep = 10;
constexpr uint8_t kLinkCable = 0x11, kLinkWireless = 0x1A;

// The query and setting of a table kind; false for kinds without (0, 5, outside 1-10).
struct KindExchange {
    int query = 0;
    std::vector<uint8_t> queryData;
    int setting = 0;
    uint8_t link = 0;
};
bool ExchangeOfKind(int kind, KindExchange &out);

// The user correction factors block (232 bytes, unaligned fields at 104, 105, 106, 158, 159, 185).
struct CorrectionTable {
    std::array<float, kLevels> p1{}, p2{};
    uint8_t low = 0, high = 0;
    std::array<int32_t, kLevels> p3{};
    uint8_t mode = 0;  // 1: slots hold listed kV rows; 0: slot i is level i
    std::array<uint16_t, kLevels> kv{};
    uint8_t link = 0;
};
std::array<uint8_t, kCorrectionBlockBytes> CorrectionTableBlock(const CorrectionTable &t);
CorrectionTable ParseCorrectionTable(const uint8_t *data, size_t length);

std::array<uint8_t, kLevelBlockBytes> LevelGrayBlock(const std::array<uint16_t, kLevels> &grays);
std::array<uint16_t, kLevels> ParseLevelGray(const uint8_t *data, size_t length);
std::array<uint8_t, kLevelBlockBytes> LevelFloatBlock(const std::array<float, kLevels> &values);
std::array<float, kLevels> ParseLevelFloat(const uint8_t *data, size_t length);

// The row for a level: the row at that kV, else interpolated between its neighbours, else the
// nearer one, else (1, 0, 0).
FactorRow LevelRow(const std::map<int, FactorRow> &rows, int levelKv);

// What "Setting" sends, or the refusal text; log lines to write before the send.
struct SettingPlan {
    int code = 0;
    std::vector<uint8_t> block;
    std::vector<std::string> log;
    std::string refusal;
};
// Kinds 1, 2 and 4: the maps must hold 40, 50, ..., 160.
SettingPlan PlanLevelSetting(int kind, const std::map<int, uint16_t> &grays, const std::map<int, float> &values);
// Kinds 3, 7 and 8 with the page's kV range and the detector's kV correction mode (attribute 5707).
SettingPlan PlanCorrectionSetting(int kind, const std::map<int, FactorRow> &rows, const std::string &lowText,
                                  const std::string &highText, int kvCorrMode, const ParamRange &range);
// Kinds 6, 9 and 10.
SettingPlan PlanFactorySetting(int kind, const std::map<int, FactorRow> &rows);
// "Setting(Factory)": exactly the 13 levels; 1799 with link 0, or 1801 with the link of the list.
SettingPlan PlanFactoryFromCorrection(const std::map<int, FactorRow> &rows, bool dynamic, bool cable);

// Log lines of a correction block ("Prepare Setting" or "Query") with its link label (empty for
// a static send).
std::vector<std::string> CorrectionLogLines(const std::string &prefix, const std::string &label,
                                            const CorrectionTable &t);
std::string LevelGrayLogLine(const std::string &prefix, const std::array<uint16_t, kLevels> &grays);
std::string LevelFloatLogLine(const std::string &prefix, const std::array<float, kLevels> &values);
// "Dynamic Cable"/"Dynamic Wireless" by a link byte, "Static Cable"/"Static Wireless" by attribute 2124.
std::string LinkLabel(bool dynamicTable, uint8_t link, int connectionKind);

// Answers into the page's maps.
void ApplyCorrectionAnswer(const CorrectionTable &t, std::map<int, FactorRow> &rows);
void ApplyGrayAnswer(const std::array<uint16_t, kLevels> &grays, int minKv, std::map<int, uint16_t> &map);
void ApplyFloatAnswer(const std::array<float, kLevels> &values, int minKv, std::map<int, float> &map);
void ApplyFactoryAnswer(const FactoryTable &t, std::map<int, FactorRow> &rows);

}  // namespace exposuretool
