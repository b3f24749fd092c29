#pragma once
// The requests the host sends to an E4 panel, one class per payload layout.
#include <ctime>

#include "fpd/e4/DRConfig.h"
#include "fpd/e4/E4Frame.h"

namespace fpd::e4 {

enum E4Cmd : uint8_t {
    E4CMD_SYNCSEQNO = 0x00, E4CMD_RESET = 0x01, E4CMD_SINGLE = 0x02, E4CMD_SEQUENCE = 0x03, E4CMD_STOP = 0x04,
    E4CMD_PREP = 0x05, E4CMD_PREP_SINGLE_TIME = 0x06, E4CMD_PROCESS_ON_OFF = 0x08, E4CMD_QUERYSTATE = 0x09,
    E4CMD_SLEEP = 0x0A, E4CMD_WAKEUP = 0x0B, E4CMD_READ_GRID_STATUS = 0x0C, E4CMD_SET_SHOCK_TIME = 0x0D,
    E4CMD_READ_SHOCK_LOG = 0x0E, E4CMD_CLEAR_SHOCK_LOG = 0x0F, E4CMD_EXPOSURE_WINDOW_CLOSE = 0x12,
    E4CMD_SET_SHOCK_THRESHOLD = 0x13, E4CMD_READ_SHOCK_THRESHOLD = 0x15, E4CMD_POWEROFF = 0x19,
    E4CMD_DEEP_SLEEP = 0x1A, E4CMD_PREOFFSET_TEMP_CAP = 0x25, E4CMD_ACQ2 = 0x26, E4CMD_GET_PERIPHERAL = 0x27,
    E4CMD_ACQ2_PREEXP = 0x29, E4CMD_UPDATE_TEMPLATE = 0x31, E4CMD_PREEMPTION_LOCK = 0x32,
    E4CMD_UNLOCK_PREEMPTION = 0x33, E4CMD_AP_INFO = 0x62, E4CMD_READ_DEV_INFO = 0x65,
    E4CMD_READ_WIFI_SCAN_LIST = 0x66, E4CMD_WRITE_CUSTOM_USER_ROM = 0x6E, E4CMD_READ_CUSTOM_USER_ROM = 0x6F,
    E4CMD_WRITE_RESERVE = 0x70, E4CMD_RESET_ROM = 0x72, E4CMD_WRITE = 0x74, E4CMD_READ = 0x75,
    E4CMD_WRITE_ROM_T = 0x76, E4CMD_TEMPERATURE = 0x78, E4CMD_HUMIDITY = 0x79, E4CMD_READ_DRCONFIG_SN = 0x7E,
    E4CMD_WRITE_DRCONFIG_SN = 0x7F, E4CMD_GET_LAST_IMAGE_ID = 0xC2, E4CMD_GET_IMAGE_DATA_BY_IMAGE_ID = 0xC3,
    E4CMD_ENTER_SPECIAL_WORK_FLOW = 0xC5, E4CMD_QUIT_SPECIAL_WORK_FLOW = 0xC6, E4CMD_QUERY_STITCHING_IMAGE = 0xC7,
    E4CMD_CLEAR_STITCHING_IMAGE = 0xC8, E4CMD_GET_FPD_SELF_TEST_INFO = 0xC9, E4CMD_INIT_FIRMWARE_UPDATA = 0xE0,
    E4CMD_FIRMWAREUPDATA = 0xE1, E4CMD_INIT_CORRECTIONFILE_UPDATE = 0xE2, E4CMD_CORRECTIONFILE_UPDATE = 0xE3,
    E4CMD_RELOAD_FW = 0xE4, E4CMD_MANAGE_FILE = 0xE6, E4CMD_READ_SPECIFIED_FILE = 0xE7,
    E4CMD_UPLOAD_LOCAL_OFFLINE_IMG = 0xEA,
};

// ---- Records the requests take ---------------------------------------------------------
struct WifiConfig {
    int32_t apModeEn = 0, frequencySel = 0, countryCode = 10;
    WString countryLetters;
    int32_t bandWidthSel = 0, channelSel = 0, securitySel = 0;
    WString ssid, key;
    int32_t dhcpServerEn = 0, clientListNum = 0, clientCurrentSel = 0;
    WString clientSsid[10], clientKey[10];
    int32_t spare[10] = {};
};
struct NetworkConfig {
    int32_t wlanDhcpEnable = 0, lanDhcpEnable = 0;
    WString ip[9];
};
constexpr uint16_t kWifiBlockSize = 718;
constexpr uint16_t kNetworkBlockSize = 182;
// The two letters sent for a country number (see the encoder for the rules).
void WifiCountryLetters(const WifiConfig &cfg, char letters[2]);

struct OfflineUploadDesc {
    uint16_t firstImage = 0, lastImage = 0;
    WString user, password, hostIp;
    uint16_t port = 0;
};
struct StitchingParams {
    uint32_t value = 0;
    uint8_t b1 = 0, b2 = 0, b3 = 0, b4 = 0;
};
struct UpgradeDesc {
    uint8_t device = 0;
    uint32_t fileSize = 0;
    WString fileName;
    uint8_t extraByte = 0;
    uint32_t extraValue = 0;
};
struct FileDesc {
    WString fileName, user, password, hostIp;
    uint16_t port = 0;
};
struct FileReadDesc {
    uint8_t operation = 0, type = 0, mode = 0;
    FileDesc file;
};

// File types of correction and firmware transfers (Enm_FileTypes).
enum Enm_FileTypes : int32_t {
    Enm_File_Offset = 1, Enm_File_Gain = 2, Enm_File_Defect = 4, Enm_File_Lag = 5, Enm_File_GridRemoval = 6,
    Enm_File_CertiFile = 7, Enm_File_ArmLog = 160, Enm_File_Firmware = 161, Enm_File_CustomFile = 162,
};

// ---- Requests ---------------------------------------------------------------------------
struct CE4Request_SyncSeqNo : CE4RequestT<0x00> { CE4Request_SyncSeqNo(); };
using CE4Request_ControlRelease = CE4RequestT<256>;
struct CE4Request_Reset : CE4RequestT<0x01> {};
struct CE4Request_SingleAcq : CE4RequestT<0x02> {};
struct CE4Request_SeqAcq : CE4RequestT<0x03> { explicit CE4Request_SeqAcq(uint16_t value) { AppendBE16(value); } };
struct CE4Request_Prep : CE4RequestT<0x05> {};
struct CE4Request_PrepSingleTime : CE4RequestT<0x06> {
    explicit CE4Request_PrepSingleTime(uint16_t ms) { AppendBE16(ms); }
};
struct CE4Request_ProcessSwitch : CE4RequestT<0x08> { CE4Request_ProcessSwitch(int32_t on, uint8_t function); };
struct CE4Request_UserExpEnable : CE4Request_ProcessSwitch {
    explicit CE4Request_UserExpEnable(int32_t on) : CE4Request_ProcessSwitch(on, 2) {}
};
struct CE4Request_AutoSleepEnable : CE4Request_ProcessSwitch {
    explicit CE4Request_AutoSleepEnable(int32_t on) : CE4Request_ProcessSwitch(on, 3) {}
};
struct CE4Request_SelfCaptureEnable : CE4Request_ProcessSwitch {
    explicit CE4Request_SelfCaptureEnable(int32_t on) : CE4Request_ProcessSwitch(on, 5) {}
};
struct CE4Request_ReadFunctionCondition : CE4RequestT<0x09> { CE4Request_ReadFunctionCondition(); };
struct CE4Request_SetRtcTime : CE4RequestT<0x0D> { explicit CE4Request_SetRtcTime(const std::tm &t); };
struct CE4Request_ReadRtcTime : CE4RequestT<0x0D> { CE4Request_ReadRtcTime() { AppendFill(0, 7); } };
struct CE4Request_ReadShockLog : CE4RequestT<0x0E> { explicit CE4Request_ReadShockLog(uint8_t selector); };
struct CE4Request_SetShockThres : CE4RequestT<0x13> { explicit CE4Request_SetShockThres(const int32_t (&t)[6]); };
struct CE4Request_PreOffsetTempCap : CE4RequestT<0x25> {};
struct CE4Request_AcqAcq : CE4RequestT<0x26> { explicit CE4Request_AcqAcq(uint16_t ms) { AppendBE16(ms); } };
struct CE4Request_PeripheralControlActive : CE4RequestT<0x27> {
    explicit CE4Request_PeripheralControlActive(uint8_t action);
};
struct CE4Request_Acq2PreExp : CE4RequestT<0x29> { explicit CE4Request_Acq2PreExp(uint16_t ms) { AppendBE16(ms); } };
struct CE4Request_HwGenPreOffsetTemplate : CE4RequestT<0x31> { CE4Request_HwGenPreOffsetTemplate() { AppendByte(1); } };
struct CE4Request_PreemptionLock : CE4RequestT<0x32> { explicit CE4Request_PreemptionLock(uint16_t value); };
struct CE4Request_UnLockPreemption : CE4RequestT<0x33> {};
struct CE4Request_WriteWifiConfig : CE4RequestT<0x62> {
    CE4Request_WriteWifiConfig(const WifiConfig &wifi, const NetworkConfig &net);
};
// Device information: count and item.
struct CE4Request_DeviceInfo : CE4RequestT<0x65> { CE4Request_DeviceInfo(uint8_t count, uint8_t item); };
struct CE4Request_ReadWifiStatus : CE4Request_DeviceInfo { CE4Request_ReadWifiStatus() : CE4Request_DeviceInfo(1, 0x61) {} };
struct CE4Request_ReadWifiConfig : CE4Request_DeviceInfo { CE4Request_ReadWifiConfig() : CE4Request_DeviceInfo(1, 0x62) {} };
struct CE4Request_ReadBatteryStatus : CE4Request_DeviceInfo { CE4Request_ReadBatteryStatus() : CE4Request_DeviceInfo(1, 0x63) {} };
struct CE4Request_ReadLivingTime : CE4Request_DeviceInfo { CE4Request_ReadLivingTime() : CE4Request_DeviceInfo(1, 0x65) {} };
struct CE4Request_ReadBatteryInfo : CE4Request_DeviceInfo { CE4Request_ReadBatteryInfo() : CE4Request_DeviceInfo(3, 0x70) {} };
struct CE4Request_ReadGMTTime : CE4RequestT<0x0D> { CE4Request_ReadGMTTime(); };
struct CE4Request_ReadWifiScanList : CE4RequestT<0x66> {};
struct CE4Request_WriteCustomUserROM : CE4RequestT<0x6E> {
    explicit CE4Request_WriteCustomUserROM(const uint8_t *rom512) { AppendPayload(rom512, 512); }
};
struct CE4Request_WriteDRConfig : CE4Request {
    // Target 1: 0x76, 2: 0x70, any other: 0x74. The record is packed into image512 and sent.
    CE4Request_WriteDRConfig(int32_t target, const DRConfig &cfg, uint8_t *image512);
};
struct CE4Request_ReadDRConfig : CE4Request { CE4Request_ReadDRConfig() { Cmd.Set(E4CMD_READ); } };
struct CE4Request_ReadDRConfigWithSN : CE4RequestT<0x7E> { explicit CE4Request_ReadDRConfigWithSN(const WString &serial = WString()); };
struct CE4Request_WriteDRConfigWithSN : CE4RequestT<0x7F> {
    CE4Request_WriteDRConfigWithSN(const WString &serial, const DRConfig &cfg, uint8_t *image512);
};
struct CE4Request_GetImageByImageID : CE4RequestT<0xC3> {
    CE4Request_GetImageByImageID(uint32_t imageId, uint32_t second) { AppendLE32(imageId); AppendLE32(second); }
};
struct CE4Request_EnterStitchingFlow : CE4RequestT<0xC5> { explicit CE4Request_EnterStitchingFlow(const StitchingParams &p); };
struct CE4Request_QuitStitchingFlow : CE4RequestT<0xC6> { CE4Request_QuitStitchingFlow() { AppendByte(1); AppendFill(0, 256); } };
struct CE4Request_EnterTemplateMakeFlow : CE4RequestT<0xC5> {
    explicit CE4Request_EnterTemplateMakeFlow(uint8_t kind) { AppendByte(2); AppendByte(kind); AppendFill(0xFF, 255); }
};
struct CE4Request_QuitTemplateMakeFlow : CE4RequestT<0xC6> {
    explicit CE4Request_QuitTemplateMakeFlow(uint8_t kind) { AppendByte(2); AppendByte(kind); AppendFill(0xFF, 255); }
};
struct CE4Request_ClearStitchingImage : CE4RequestT<0xC8> { CE4Request_ClearStitchingImage() { AppendFill(0, 2); } };
struct CE4EnterUpgrade : CE4Request {
    explicit CE4EnterUpgrade(const UpgradeDesc &d);              // 0xE0: device, size
    CE4EnterUpgrade(uint8_t fileType, const UpgradeDesc &d);     // 0xE2: named file
};
struct CE4DownloadFile : CE4Request {
    CE4DownloadFile(int32_t fileType, const FileDesc &d);
    int32_t fileType;
    FileDesc file;
};
struct CE4Request_ReloadFW : CE4RequestT<0xE4> { explicit CE4Request_ReloadFW(uint8_t device) { AppendByte(device); } };
struct CE4Request_ManageFile : CE4RequestT<0xE6> {
    CE4Request_ManageFile(uint8_t operation, uint8_t fileType, uint8_t index) {
        AppendByte(operation); AppendByte(fileType); AppendByte(index);
    }
};
struct CE4Request_ReadFileFromFPD : CE4RequestT<0xE7> { explicit CE4Request_ReadFileFromFPD(const FileReadDesc &d); };
struct CE4Request_GetOfflineImagesInfo : CE4RequestT<0xEA> {
    CE4Request_GetOfflineImagesInfo() = default;  // filled by the caller
    CE4Request_GetOfflineImagesInfo(uint16_t start, uint16_t end) { AppendByte(6); AppendLE16(start); AppendLE16(end); }
};
struct CE4Request_StartUploadOfflineImages : CE4RequestT<0xEA> {
    explicit CE4Request_StartUploadOfflineImages(const OfflineUploadDesc &d);
};
struct CE4Request_StopUploadOfflineImage : CE4RequestT<0xEA> { CE4Request_StopUploadOfflineImage() { AppendByte(3); } };
struct CE4Request_ClearOfflineImagesInfo : CE4RequestT<0xEA> { CE4Request_ClearOfflineImagesInfo() { AppendByte(7); } };

// Appends the FTP tail shared by file requests: text 256 name, text 32 user, text 32
// password, IPv4 host, port high byte first.
void AppendFileTail(CE4Request &r, const FileDesc &d);

}  // namespace fpd::e4
