#pragma once
// The connection page's exposure-control requests: request codes and their blocks, the region
// selection of the three- and five-region modes, the full-cell block, the sensitivity bounds
// and the scan mode in "iDetectorConfig.ini".
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace exposuretool {

class TreviCells;

enum TreviRequest : int {
    kReqActivate = 0xC50500,
    kReqDeactivate = 0xC60500,
    kReqTakeControl = 0x270000,
    kReqReleaseControl = 0x270100,
    kReqQueryRegionMode = 0xB01,
    kReqSetRegionMode = 0xA01,
    kReqSelectRegions = 0x100,
    kReqSetSensitivity = 0x500,
    kReqReadSensitivity = 0x600,
};
constexpr int kTreviWaitMs = 10000;
constexpr int kSensitivityWaitMs = 3000;

// The block a request sends (all but the region selection and the sensitivity values).
std::vector<uint8_t> RequestBlock(int code, int attr538 = 0, int regionModeIndex = 0);

enum class RegionMode { None, Three, Five, Full };

// Attribute 5706 after "Read": bits 0-4 are cells 1-5; bits 3 or 4 mean five regions, else three.
void CellsFromAttr(int value, std::array<bool, 5> &cells, RegionMode &mode);
// The 128-byte block of request 0x100: region type, cell mask, rotate mode.
std::array<uint8_t, 128> RegionSelectBlock(RegionMode mode, const std::array<bool, 5> &cells, bool templateMode,
                                           int rotateIndex);
// The 2048-byte block of Cmd_SetZorbActiveRegions: u16 cell size, then the displayed mask.
std::vector<uint8_t> FullCellBlock(const TreviCells &cells);

// The value ranges every page of the tool checks against (bounds inclusive).
struct ParamRange {
    int minGray = 450;
    int maxGray = 49999;
    float minDose = 1e-6f;
    float maxDose = 100.f;
    int minKV = 40;
    int maxKV = 160;
    int minPanelSpl = 0;
    float sensitivityMin = 0.f;
    float sensitivityMax = 3000.f;
    static ParamRange &Instance();
};
// A decimal number within the bounds; false otherwise.
bool ParseSensitivity(const std::string &text, float &value);

// Writes ScanMode of [ZorbParamsSetting] in place (no ".bak"); the file is written also when
// it could not be loaded. False when the write failed.
bool WriteScanMode(const std::string &iniPath, int scanMode);

}  // namespace exposuretool
