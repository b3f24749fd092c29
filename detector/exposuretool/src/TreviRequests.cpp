#include "exposuretool/TreviRequests.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "exposuretool/TobrinBinding.h"
#include "exposuretool/TreviCells.h"
#include "fpd/IniParser.h"

namespace exposuretool {

std::vector<uint8_t> RequestBlock(int code, int attr538, int regionModeIndex) {
    switch (code) {
    case kReqActivate:
    case kReqDeactivate: return std::vector<uint8_t>(256, 0);
    case kReqTakeControl: {
        std::vector<uint8_t> block(9, 0);
        block[1] = uint8_t(attr538 & 0xFF);
        return block;
    }
    case kReqReleaseControl: return std::vector<uint8_t>(8, 0);
    case kReqQueryRegionMode: return std::vector<uint8_t>(1, 0);
    case kReqSetRegionMode: return std::vector<uint8_t>(1, uint8_t(regionModeIndex));
    case kReqReadSensitivity: return {70, 0};
    default: return {};
    }
}

void CellsFromAttr(int value, std::array<bool, 5> &cells, RegionMode &mode) {
    for (int i = 0; i < 5; ++i) cells[i] = (value >> i) & 1;
    mode = (value & 0x18) ? RegionMode::Five : RegionMode::Three;
}

std::array<uint8_t, 128> RegionSelectBlock(RegionMode mode, const std::array<bool, 5> &cells, bool templateMode,
                                           int rotateIndex) {
    std::array<uint8_t, 128> block{};
    block[0] = mode == RegionMode::Three ? 3 : mode == RegionMode::Five ? 5 : 0;
    for (int i = 0; i < 5; ++i)
        if (cells[i]) block[1] |= uint8_t(1 << i);
    if (templateMode) block[2] = uint8_t(rotateIndex);
    return block;
}

std::vector<uint8_t> FullCellBlock(const TreviCells &cells) {
    std::vector<uint8_t> block(kRegionBlockBytes, 0);
    cells.FillRegionBlock(block.data());
    return block;
}

ParamRange &ParamRange::Instance() {
    static ParamRange range;
    return range;
}

bool ParseSensitivity(const std::string &text, float &value) {
    errno = 0;
    char *end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || errno == ERANGE || !std::isfinite(parsed)) return false;
    const ParamRange &range = ParamRange::Instance();
    if (parsed < range.sensitivityMin || parsed > range.sensitivityMax) return false;
    value = float(parsed);
    return true;
}

bool WriteScanMode(const std::string &iniPath, int scanMode) {
    fpd::CIniParser ini(fpd::CIniParser::BackupRule::KeepCopy);
    if (ini.Load(iniPath)) ini.SetInt("ZorbParamsSetting", "ScanMode", scanMode);
    return ini.Save(iniPath, false);
}

}  // namespace exposuretool
