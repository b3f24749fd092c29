#include "fpd/e4/DRConfig.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "fpd/Text.h"

namespace fpd::e4 {
namespace {

using Field = int32_t DRConfigFields::*;
enum Kind { kByte, kWord, kOneFlag };
struct NumberField {
    uint16_t offset;
    Kind kind;
    Field field;
};

// Numbers read and written in place: a byte, a 16-bit little-endian word, or a flag that
// is 1 only when the byte is 1.
const NumberField kNumbers[] = {
    {40, kOneFlag, &DRConfigFields::InnerSubFlow},
    {41, kWord, &DRConfigFields::AutoWakeUpTime},
    {46, kWord, &DRConfigFields::Word46},
    {48, kWord, &DRConfigFields::IntegrateTime},
    {50, kByte, &DRConfigFields::BinningMode},
    {51, kByte, &DRConfigFields::ExpEnable_SignalLevel},
    {52, kByte, &DRConfigFields::SelfClearEnable},
    {53, kWord, &DRConfigFields::SelfClearSpanTime},
    {55, kWord, &DRConfigFields::SequenceIntervalTime},
    {57, kByte, &DRConfigFields::Byte57},
    {58, kByte, &DRConfigFields::TriggerMode},
    {59, kOneFlag, &DRConfigFields::Flag59},
    {67, kWord, &DRConfigFields::TubeReadyTime},
    {69, kWord, &DRConfigFields::Word69},
    {71, kWord, &DRConfigFields::SetDelayTime},
    {73, kWord, &DRConfigFields::Word73},
    {75, kWord, &DRConfigFields::ExpWindowTime},
    {77, kWord, &DRConfigFields::Word77},
    {79, kWord, &DRConfigFields::SyncExpTime},
    {81, kWord, &DRConfigFields::Word81},
    {86, kByte, &DRConfigFields::PGA},
    {88, kByte, &DRConfigFields::Byte88},
    {90, kByte, &DRConfigFields::PrepCapMode},
    {91, kByte, &DRConfigFields::SelfCapEnable},
    {92, kByte, &DRConfigFields::FluroSync},
    {93, kWord, &DRConfigFields::SrcPort},
    {105, kWord, &DRConfigFields::DestPort},
    {123, kByte, &DRConfigFields::PreviewImgMode},
    {125, kByte, &DRConfigFields::HWOffsetType},
    {129, kByte, &DRConfigFields::ZoomMode},
    {130, kByte, &DRConfigFields::Byte130},
    {131, kByte, &DRConfigFields::Byte131},
    {134, kByte, &DRConfigFields::ExpMode},
    {135, kWord, &DRConfigFields::AecMainTime},
    {137, kWord, &DRConfigFields::DynaOffsetGapTime},
    {139, kByte, &DRConfigFields::DynaOffsetEnable},
    {140, kWord, &DRConfigFields::ImagePktGapTime},
    {144, kByte, &DRConfigFields::FreesyncCenterThreshold},
    {145, kByte, &DRConfigFields::FreesyncEdgeThreshold},
    {147, kByte, &DRConfigFields::HWGainEnable},
    {154, kOneFlag, &DRConfigFields::SoftwareSubFlow},
    {156, kByte, &DRConfigFields::CofPGA},
    {166, kByte, &DRConfigFields::HvgPrepOn},
    {167, kByte, &DRConfigFields::HvgXRayEnable},
    {168, kByte, &DRConfigFields::HvgXRayOn},
    {169, kByte, &DRConfigFields::HvgXRaySyncOut},
    {170, kByte, &DRConfigFields::HvgXRaySyncIn},
    {176, kByte, &DRConfigFields::FSyncParalClearTimes},
    {177, kByte, &DRConfigFields::FSyncFastScanCpvCycle},
    {178, kWord, &DRConfigFields::FSyncTriggerCheckTimeout},
    {180, kWord, &DRConfigFields::FSyncSegmentThreshold},
    {182, kWord, &DRConfigFields::FSyncLineThreshold},
    {184, kWord, &DRConfigFields::FSyncFalseTriggerUnresponseStageTime},
    {186, kByte, &DRConfigFields::FSyncParalClearLine},
    {226, kByte, &DRConfigFields::SubProductNo},
    {270, kByte, &DRConfigFields::ImageChProtocol},
    {271, kByte, &DRConfigFields::LowPowerWarnThreshold},
    {272, kByte, &DRConfigFields::ShutDownWarnThreshold},
    {273, kWord, &DRConfigFields::Word273},
    {279, kWord, &DRConfigFields::Word279},
    {281, kWord, &DRConfigFields::Word281},
    {303, kWord, &DRConfigFields::AutoPowerOffTimeOut},
    {311, kByte, &DRConfigFields::WarningTemperature},
    {312, kByte, &DRConfigFields::PowerOffTemperature},
};

enum TextKind { kDotted, kBuildTime };
using TextField = WString DRConfigFields::*;
struct Text4 {
    uint16_t offset;
    TextKind kind;
    TextField field;
    bool packed;
};
// Four-byte texts: dotted numbers of bytes +3..+0, or a build time of bytes +0..+3.
const Text4 kTexts[] = {
    {2, kDotted, &DRConfigFields::MainVersion, false},
    {6, kDotted, &DRConfigFields::ReadVersion, false},
    {10, kDotted, &DRConfigFields::McuVersion, false},
    {17, kBuildTime, &DRConfigFields::MasterBuildTime, false},
    {21, kBuildTime, &DRConfigFields::SlaveBuildTime, false},
    {25, kBuildTime, &DRConfigFields::McuBuildTime, false},
    {32, kDotted, &DRConfigFields::Text32, false},
    {36, kBuildTime, &DRConfigFields::Text36, false},
    {95, kDotted, &DRConfigFields::SrcIP, true},
    {107, kDotted, &DRConfigFields::DestIP, true},
    {171, kBuildTime, &DRConfigFields::CbxBuildTime, false},
    {256, kDotted, &DRConfigFields::ArmVersion, false},
    {260, kDotted, &DRConfigFields::KernelVersion, false},
    {275, kDotted, &DRConfigFields::SyncboxIP, true},
    {295, kDotted, &DRConfigFields::MainMBCpuVersion, false},
    {299, kBuildTime, &DRConfigFields::MainMBCpuBuildTime, false},
    {307, kDotted, &DRConfigFields::DHCP_StaticIP, true},
};

uint16_t word(const uint8_t *r, int at) { return static_cast<uint16_t>(r[at] | r[at + 1] << 8); }
void putWord(uint8_t *r, int at, int32_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}

WString format(const char *fmt, unsigned a, unsigned b, unsigned c, unsigned d) {
    char text[64];
    std::snprintf(text, sizeof text, fmt, a, b, c, d);
    return AnsiToWString(text);
}

WString macText(const uint8_t *r, int at) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", r[at + 5], r[at + 4], r[at + 3], r[at + 2],
                  r[at + 1], r[at]);
    return AnsiToWString(text);
}

void packDotted(const WString &text, uint8_t *r, int at) {
    int v[4];
    if (std::sscanf(WStringToString(text).c_str(), "%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3]) != 4) return;
    for (int i = 0; i < 4; ++i) r[at + 3 - i] = static_cast<uint8_t>(v[i]);
}

void packMac(const WString &text, uint8_t *r, int at) {
    unsigned v[6];
    if (std::sscanf(WStringToString(text).c_str(), "%02X%02X%02X%02X%02X%02X", &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5]) != 6)
        return;
    for (int i = 0; i < 6; ++i) r[at + 5 - i] = static_cast<uint8_t>(v[i]);
}

// Characters stored last byte first; the text ends at the first zero byte.
WString reversedText(const uint8_t *r, const int *order, int n) {
    std::string s;
    for (int i = 0; i < n && r[order[i]] != 0; ++i) s.push_back(static_cast<char>(r[order[i]]));
    return StringToWString(s);
}

void serialOrder(bool long_, int *order, int &n) {
    n = 0;
    if (long_)
        for (int b = 289; b >= 284; --b) order[n++] = b;
    for (int b = 255; b >= 243; --b) order[n++] = b;
}

bool vtLinear(int32_t productNo) {
    return productNo == 32 || productNo == 37 || productNo == 59 || productNo == 62;
}

}  // namespace

float VtFromRaw(int32_t productNo, uint16_t raw) {
    if (vtLinear(productNo))
        return static_cast<float>(raw * (1.0 / 1024) * 20 * 1000 * 0.00018345864661654135 + 1.22);
    const float k = 1.7f - 0.65f;
    return (965.0f - static_cast<float>(raw)) * k / 865.0f + 0.65f;
}

uint16_t VtToRaw(int32_t productNo, float vt) {
    const double v = vt;
    const double raw = vtLinear(productNo) ? (v - 1.22) * 1024 * 6.65 / 24.4 + 0.5
                                           : 965 - (v - 0.65) * 865 / (1.7 - 0.65) + 0.5;
    return static_cast<uint16_t>(static_cast<int32_t>(std::trunc(raw)));
}

void UnpackDRConfig(const uint8_t *r, DRConfig &c) {
    c.ProductNo = word(r, 0);
    c.ProtocolVersion = format("E%d.%d", r[15], r[14], 0, 0);
    c.Byte16 = r[16];
    c.SubProductVersion = r[29];
    for (const Text4 &t : kTexts) {
        const int a = t.offset;
        c.*t.field = t.kind == kDotted ? format("%d.%d.%d.%d", r[a + 3], r[a + 2], r[a + 1], r[a])
                                       : format("%02u-%02u-%02u:%u", r[a], r[a + 1], r[a + 2], r[a + 3]);
    }
    for (const NumberField &f : kNumbers) {
        const int32_t raw = f.kind == kWord ? word(r, f.offset) : r[f.offset];
        c.*f.field = f.kind == kOneFlag ? (raw == 1 ? 1 : 0) : raw;
    }
    c.AutoSleepIdleTime = word(r, 44) / 60;
    c.VT = VtFromRaw(c.ProductNo, word(r, 84));
    c.SrcMAC = macText(r, 99);
    c.DestMAC = macText(r, 111);
    c.DateYear = r[117] + 1900;
    for (int i = 0; i < 5; ++i) c.DateBytes[i] = r[118 + i];
    c.AcquireDelayTime = r[126] | r[127] << 8 | r[128] << 16;
    const uint8_t sub = r[148];
    c.FreesyncSubFlow = (sub == 2 || sub == 3 || sub == 4) ? sub : 1;
    c.SerialForm = r[216];
    int order[19], n = 0;
    serialOrder(r[216] == 1, order, n);
    c.SerialNo = reversedText(r, order, n);
    int codeOrder[16];
    for (int i = 0; i < 16; ++i) codeOrder[i] = 329 - i;
    c.ProductConfigCode = reversedText(r, codeOrder, 16);
    for (int i = 0; i < 16; ++i) c.Test[i] = r[432 + i];
    for (int i = 0; i < 32; ++i) c.Debug[i] = word(r, 448 + 2 * i);
}

void PackDRConfig(const DRConfig &c, uint8_t *r) {
    for (const NumberField &f : kNumbers) {
        if (f.kind == kWord)
            putWord(r, f.offset, c.*f.field);
        else
            r[f.offset] = static_cast<uint8_t>(c.*f.field);
    }
    putWord(r, 44, c.AutoSleepIdleTime * 60);
    putWord(r, 84, VtToRaw(c.ProductNo, c.VT));
    for (const Text4 &t : kTexts)
        if (t.packed) packDotted(c.*t.field, r, t.offset);
    packMac(c.SrcMAC, r, 99);
    packMac(c.DestMAC, r, 111);
    r[117] = static_cast<uint8_t>(c.DateYear - 1900);
    for (int i = 0; i < 5; ++i) r[118 + i] = static_cast<uint8_t>(c.DateBytes[i]);
    r[126] = static_cast<uint8_t>(c.AcquireDelayTime);
    r[127] = static_cast<uint8_t>(c.AcquireDelayTime >> 8);
    r[128] = static_cast<uint8_t>(c.AcquireDelayTime >> 16);
    r[148] = static_cast<uint8_t>(c.FreesyncSubFlow);

    std::memset(r + 243, 0, 13);
    std::memset(r + 284, 0, 6);
    int order[19], n = 0;
    serialOrder(c.SerialForm == 1, order, n);
    const std::string serial = WStringToString(c.SerialNo);
    for (int i = 0; i < n && i < static_cast<int>(serial.size()); ++i) r[order[i]] = static_cast<uint8_t>(serial[i]);

    std::memset(r + 314, 0, 16);
    const std::string code = WStringToString(c.ProductConfigCode);
    for (int i = 0; i < 16 && i < static_cast<int>(code.size()); ++i) r[329 - i] = static_cast<uint8_t>(code[i]);
    for (int i = 0; i < 16; ++i) r[432 + i] = static_cast<uint8_t>(c.Test[i]);
    for (int i = 0; i < 32; ++i) putWord(r, 448 + 2 * i, c.Debug[i]);
}

}  // namespace fpd::e4
