#include "exposuretool/NameTables.h"

#include <map>
#include <mutex>

namespace exposuretool {

namespace {

const struct {
    int id;
    const char16_t *name;
} kCommands[] = {
    {1, u"Cmd_SetLogLevel"},
    {2, u"Cmd_Connect"},
    {3, u"Cmd_Disconnect"},
    {4, u"Cmd_Sleep"},
    {5, u"Cmd_Wakeup"},
    {6, u"Cmd_SetCorrectOption"},
    {7, u"Cmd_SetCaliSubset"},
    {8, u"Cmd_Reset"},
    {1001, u"Cmd_Clear"},
    {1002, u"Cmd_ClearAcq"},
    {1003, u"Cmd_Acq2"},
    {1004, u"Cmd_StartAcq"},
    {1005, u"Cmd_StopAcq"},
    {1006, u"Cmd_ForceSingleAcq"},
    {1007, u"Cmd_ForceContinuousAcq"},
    {1008, u"Cmd_ForceDarkSingleAcq"},
    {1009, u"Cmd_ForceDarkClearAcq"},
    {1010, u"Cmd_ForceDarkContinuousAcq"},
    {1011, u"Cmd_ProhibOutExp"},
    {1012, u"Cmd_EnableOutExp"},
    {1013, u"Cmd_SyncStart"},
    {1014, u"Cmd_SyncCancel"},
    {1015, u"Cmd_SyncAcq"},
    {1016, u"Cmd_AecPreExp"},
    {1017, u"Cmd_EnterStitchingFlow"},
    {1018, u"Cmd_StitchingAcqOnce"},
    {1019, u"Cmd_QuitStitchingFlow"},
    {1020, u"Cmd_RetrieveFreshStitchingImages"},
    {1021, u"Cmd_ClearStitchingImages"},
    {1022, u"Cmd_RetrieveFreshImages"},
    {1023, u"Cmd_AbortBackstageImageTransfer"},
    {2001, u"Cmd_ReadUserROM"},
    {2002, u"Cmd_WriteUserROM"},
    {2003, u"Cmd_ReadFactoryROM"},
    {2004, u"Cmd_WriteFactoryROM"},
    {2005, u"Cmd_ReadVtMap"},
    {2006, u"Cmd_WriteVtMap"},
    {2007, u"Cmd_Recover"},
    {2008, u"Cmd_UpdateFirmware"},
    {2009, u"Cmd_SetImgChannel"},
    {2010, u"Cmd_ReadTemperature"},
    {2011, u"Cmd_ReadHumidity"},
    {2012, u"Cmd_UploadDetectorLog"},
    {2013, u"Cmd_UploadShockLog"},
    {2014, u"Cmd_ClearShockLog"},
    {2015, u"Cmd_WriteShockThreshold"},
    {2016, u"Cmd_ReadShockThreshold"},
    {2017, u"Cmd_ReadBatteryStatus"},
    {2018, u"Cmd_SetTimeByDiff"},
    {2019, u"Cmd_QueryTimeDiff"},
    {2020, u"Cmd_QueryLivingTime"},
    {2021, u"Cmd_ReadWifiStatus"},
    {2022, u"Cmd_QueryWifiScanList"},
    {2023, u"Cmd_WriteWifiSettings"},
    {2024, u"Cmd_ReadWifiSettings"},
    {2025, u"Cmd_DownloadWorkList"},
    {2026, u"Cmd_QueryHistoricalImageList"},
    {2027, u"Cmd_SelectWorkItem"},
    {2028, u"Cmd_UploadHistoricalImages"},
    {2029, u"Cmd_StopUploadingHistoricalImages"},
    {2030, u"Cmd_ReadUserRAM"},
    {2031, u"Cmd_WriteUserRAM"},
    {2032, u"Cmd_ChangeParamsOfCurrentAppMode"},
    {2033, u"Cmd_QueryLastImageID"},
    {2034, u"Cmd_GetImageByImageID"},
    {2035, u"Cmd_WriteCustomROM"},
    {2036, u"Cmd_ReadCustomROM"},
    {2039, u"Cmd_ReadHallSensor"},
    {2040, u"Cmd_ClearHistoricalImages"},
    {2041, u"Cmd_WriteSingleAcqSetting"},
    {2042, u"Cmd_ReadAllAcqSettings"},
    {2043, u"Cmd_SwitchAcqSetting"},
    {3001, u"Cmd_OffsetGeneration"},
    {3002, u"Cmd_GainInit"},
    {3004, u"Cmd_GainSelectCurrent"},
    {3005, u"Cmd_GainSelectAll"},
    {3006, u"Cmd_GainGeneration"},
    {3007, u"Cmd_DefectInit"},
    {3008, u"Cmd_LoadTemporaryDefectFile"},
    {3009, u"Cmd_DefectSelectCurrent"},
    {3010, u"Cmd_DefectGeneration"},
    {3012, u"Cmd_LagInit"},
    {3013, u"Cmd_LagSelectCurrent"},
    {3014, u"Cmd_LagGeneration"},
    {3015, u"Cmd_FinishGenerationProcess"},
    {3016, u"Cmd_DeleteGenerationTempFile"},
    {3017, u"Cmd_DownloadCaliFile"},
    {3018, u"Cmd_UploadCaliFile"},
    {3019, u"Cmd_SelectCaliFile"},
    {3020, u"Cmd_HwGeneratePreOffsetTemplate"},
    {3021, u"Cmd_QueryHwCaliTemplateList"},
    {3022, u"Cmd_ApplyDefectCorrection"},
    {3023, u"Cmd_RequestSyncboxControl"},
    {3024, u"Cmd_ReleaseSyncboxControl"},
    {3025, u"Cmd_ReadOutExpEnableState"},
    {3026, u"Cmd_EnableAutoSleep"},
    {3027, u"Cmd_DisableAutoSleep"},
    {3028, u"Cmd_ReadAutoSleepEnableState"},
    {3029, u"Cmd_PowerOff"},
    {3030, u"Cmd_StartAutoCleanup"},
    {3031, u"Cmd_StopAutoCleanup"},
    {3032, u"Cmd_UpdateFreqCompositeCoeff"},
    {3033, u"Cmd_DefectSelectAll"},
    {3034, u"Cmd_PanelRecover"},
    {3035, u"Cmd_CalibrationInit"},
    {3036, u"Cmd_GridInit"},
    {3037, u"Cmd_LagPrepareDarkImages"},
    {3038, u"Cmd_GridGeneration"},
    {3051, u"Cmd_SetZorbActiveRegions"},
    {3054, u"Cmd_MultiEnergy_RegistrationGeneration"},
    {3056, u"Cmd_Zorb_Request"},
    {3069, u"Cmd_QueryZorbActiveRegions"},
    {4001, u"Cmd_ReadCustomFile"},
    {4002, u"Cmd_WriteCustomFile"},
    {4005, u"Cmd_ReadCustomData"},
    {4006, u"Cmd_WriteCustomData"},
    {10001, u"Cmd_Debug_ReadCRC"},
};

const struct {
    int id;
    const char16_t *name;
} kEvents[] = {
    {1, u"Evt_GeneralInfo"},
    {2, u"Evt_GeneralWarn"},
    {3, u"Evt_GeneralError"},
    {4, u"Evt_TaskResult_Succeed"},
    {5, u"Evt_TaskResult_Failed"},
    {6, u"Evt_TaskResult_Canceled"},
    {7, u"Evt_AutoTask_Started"},
    {8, u"Evt_ScanOnce_Request"},
    {9, u"Evt_ImageFileUpload_Result"},
    {10, u"Evt_TemplateFileUpload_Result"},
    {11, u"Evt_TemplateFileDownload_Result"},
    {12, u"Evt_HwCaliTemplateList"},
    {13, u"Evt_HwWiFiScanList"},
    {14, u"Evt_HistoricalImageList"},
    {15, u"Evt_TimeDiff"},
    {16, u"Evt_LivingTime"},
    {17, u"Evt_TransactionAborted"},
    {18, u"Evt_HwAcquisitionSettingList"},
    {1001, u"Evt_Image"},
    {1002, u"Evt_Prev_Image"},
    {1003, u"Evt_WaitImage_Timeout"},
    {1004, u"Evt_Exp_Prohibit"},
    {1005, u"Evt_Exp_Enable"},
    {1006, u"Evt_Exp_Timeout"},
    {1008, u"Evt_OffsetAmassingTime"},
    {1009, u"Evt_MistakenTrigger"},
    {1010, u"Evt_Image_Trans_Slow"},
    {1011, u"Evt_Image_Abandon"},
    {1012, u"Evt_Retransfer_Image"},
    {1013, u"Evt_LastImageID"},
    {1014, u"Evt_CustomROM"},
    {1016, u"Evt_NextStitchingPositionEnable"},
    {1017, u"Evt_StitchingFlowTimeout"},
    {1018, u"Evt_FreshImageIDs"},
    {1019, u"Evt_CustomData"},
    {1020, u"Evt_AutoPoweroff"},
    {2001, u"Evt_ConnectProcess"},
    {2002, u"Evt_CommFailure"},
    {2003, u"Evt_TemperatureHigh"},
    {2004, u"Evt_FpsOutOfRange"},
    {2005, u"Evt_LowBattery"},
    {2006, u"Evt_TemplateOverDue"},
    {2007, u"Evt_SWHWDataNotMatch"},
    {2008, u"Evt_DefectPointsIncreased"},
    {2009, u"Evt_PellockOnlineState"},
    {2010, u"Evt_ZorbRegionConflict"},
    {2015, u"Evt_ZorbCutOffThresholdParams"},
    {2017, u"Evt_ZorbActiveRegionData"},
    {2019, u"Evt_Zorb_RequestData"},
    {2030, u"Evt_FwMismatch"},
};

std::map<int, std::u16string> &Commands() {
    static std::map<int, std::u16string> table;
    return table;
}

std::map<int, std::u16string> &Events() {
    static std::map<int, std::u16string> table;
    return table;
}

std::u16string Lookup(const std::map<int, std::u16string> &table, int id) {
    const auto it = table.find(id);
    return it == table.end() ? std::u16string(u"NoDefine") : it->second;
}

}  // namespace

void BuildNameTables() {
    // Filled once; SDK threads read the tables afterwards without a lock.
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto &c : kCommands) Commands()[c.id] = c.name;
        for (const auto &e : kEvents) Events()[e.id] = e.name;
    });
}

std::u16string CommandName(int id) { return Lookup(Commands(), id); }
std::u16string EventName(int id) { return Lookup(Events(), id); }

}  // namespace exposuretool
