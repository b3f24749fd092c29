#pragma once
// The panel's 512-byte configuration record and its decoded form.
#include <cstdint>

#include "fpd/SdkPort.h"

namespace fpd::e4 {

constexpr uint32_t kDRRecordSize = 512;

// Field order of the decoded record; DRConfig adds the operations.
struct DRConfigFields {
    int32_t ProductNo;
    WString MainVersion, ReadVersion, McuVersion, MasterBuildTime, SlaveBuildTime, McuBuildTime,
        ProtocolVersion;
    WString Text36;  // bytes 36-39
    WString Text32;  // bytes 32-35
    int32_t Byte16;
    int32_t InnerSubFlow, AutoWakeUpTime, AutoSleepIdleTime /* minutes */, Word46, IntegrateTime, BinningMode,
        ExpEnable_SignalLevel, SelfClearEnable, SelfClearSpanTime, SequenceIntervalTime, Byte57, TriggerMode,
        Flag59, TubeReadyTime, Word69, SetDelayTime, Word73, ExpWindowTime, Word77, SyncExpTime, Word81;
    float VT;
    int32_t PGA, Byte88, PrepCapMode, SelfCapEnable, FluroSync, SrcPort;
    WString SrcIP, SrcMAC;
    int32_t DestPort;
    WString DestIP, DestMAC;
    int32_t DateYear;     // byte 117 + 1900
    int32_t DateBytes[5];  // bytes 118-122
    int32_t PreviewImgMode, HWOffsetType, AcquireDelayTime, ZoomMode, Byte130, Byte131, ExpMode, AecMainTime,
        DynaOffsetGapTime, DynaOffsetEnable, ImagePktGapTime, FreesyncCenterThreshold, FreesyncEdgeThreshold,
        HWGainEnable, HvgPrepOn, HvgXRayEnable, HvgXRayOn, HvgXRaySyncOut, HvgXRaySyncIn;
    WString CbxBuildTime;
    int32_t SubProductNo, SubProductVersion;
    WString SerialNo, ArmVersion, KernelVersion;
    int32_t ImageChProtocol, Word273;
    WString SyncboxIP;
    int32_t FreesyncSubFlow, SoftwareSubFlow, SerialForm /* byte 216 */, Word279, Word281, FSyncParalClearTimes,
        FSyncFastScanCpvCycle, FSyncTriggerCheckTimeout, FSyncSegmentThreshold, FSyncLineThreshold,
        FSyncFalseTriggerUnresponseStageTime, FSyncParalClearLine, LowPowerWarnThreshold, ShutDownWarnThreshold;
    WString MainMBCpuVersion, MainMBCpuBuildTime;
    int32_t AutoPowerOffTimeOut;
    WString DHCP_StaticIP;
    int32_t CofPGA, WarningTemperature, PowerOffTemperature;
    WString ProductConfigCode;
    int32_t Test[16];
    int32_t Debug[32];
};

// Every number 0 and every text empty when new or cleared; copies copy every field.
struct DRConfig : DRConfigFields {
    DRConfig() : DRConfigFields{} {}
    void Clear() { static_cast<DRConfigFields &>(*this) = DRConfigFields{}; }
};

// Record -> decoded form; fields the record does not carry keep their values.
void UnpackDRConfig(const uint8_t *record, DRConfig &cfg);
// Decoded form -> the record image given; bytes it does not own stay as they are.
void PackDRConfig(const DRConfig &cfg, uint8_t *record);

// VT conversions by product.
float VtFromRaw(int32_t productNo, uint16_t raw);
uint16_t VtToRaw(int32_t productNo, float vt);

}  // namespace fpd::e4
