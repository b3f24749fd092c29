// The command table: every command with its parameters (value type, block flag, range,
// name, enum and check kind).
#include "fpd/catalog/Managers.h"

namespace fpd {

namespace {
struct ParamRow {
    int32_t valueType, kind;
    float min, max;
    const char16_t *name, *enumName;
    int32_t format;
};
struct CmdRow {
    int32_t id;
    const char16_t *name;
    std::vector<ParamRow> params;
};

const std::vector<CmdRow> &rows() {
    static const std::vector<CmdRow> table = {
        {1, u"Cmd_SetLogLevel", {{0, 0, 0.0f, 4.0f, u"eLogLevel", u"Enm_LogLevel", 2}}},
        {2, u"Cmd_Connect", {}},
        {3, u"Cmd_Disconnect", {}},
        {4, u"Cmd_Sleep", {}},
        {5, u"Cmd_Wakeup", {}},
        {6, u"Cmd_SetCorrectOption", {{0, 0, -32768.0f, 32767.0f, u"nCorrectOption", u"", 0}}},
        {7, u"Cmd_SetCaliSubset", {{2, 0, 1.0f, 160.0f, u"strSubset", u"", 3}}},
        {8, u"Cmd_Reset", {}},
        {1001, u"Cmd_Clear", {}},
        {1002, u"Cmd_ClearAcq", {}},
        {1003, u"Cmd_Acq2", {}},
        {1004, u"Cmd_StartAcq", {}},
        {1005, u"Cmd_StopAcq", {}},
        {1006, u"Cmd_ForceSingleAcq", {}},
        {1007, u"Cmd_ForceContinuousAcq", {{0, 0, 0.0f, 255.0f, u"nFrames", u"", 1}}},
        {1008, u"Cmd_ForceDarkSingleAcq", {}},
        {1009, u"Cmd_ForceDarkClearAcq", {}},
        {1010, u"Cmd_ForceDarkContinuousAcq", {{0, 0, 0.0f, 255.0f, u"nFrames", u"", 1}}},
        {1011, u"Cmd_ProhibOutExp", {}},
        {1012, u"Cmd_EnableOutExp", {}},
        {1013, u"Cmd_SyncStart", {}},
        {1014, u"Cmd_SyncCancel", {}},
        {1015, u"Cmd_SyncAcq", {}},
        {1016, u"Cmd_AecPreExp", {}},
        {1017, u"Cmd_EnterStitchingFlow", {{0, 0, 0.0f, 2147459968.0f, u"nTimeOut", u"", 1}, {0, 0, 1.0f, 10.0f, u"nMemoryAllocByCycles", u"", 1}, {0, 0, 0.0f, 1.0f, u"bPreviewEnable", u"Enm_Switch", 2}, {0, 0, 0.0f, 1.0f, u"bStorage", u"Enm_Switch", 2}, {0, 0, -32768.0f, 32767.0f, u"nOffsetMode", u"", 0}}},
        {1018, u"Cmd_StitchingAcqOnce", {{0, 0, 0.0f, 65535.0f, u"nExpWindow", u"", 1}}},
        {1019, u"Cmd_QuitStitchingFlow", {}},
        {1020, u"Cmd_RetrieveFreshStitchingImages", {{0, 0, 0.0f, 1.0f, u"bOnlyExaming", u"Enm_Switch", 2}}},
        {1021, u"Cmd_ClearStitchingImages", {}},
        {1022, u"Cmd_RetrieveFreshImages", {{0, 0, 0.0f, 1.0f, u"bOnlyExaming", u"Enm_Switch", 2}}},
        {1023, u"Cmd_AbortBackstageImageTransfer", {}},
        {2001, u"Cmd_ReadUserROM", {}},
        {2002, u"Cmd_WriteUserROM", {}},
        {2003, u"Cmd_ReadFactoryROM", {}},
        {2004, u"Cmd_WriteFactoryROM", {}},
        {2005, u"Cmd_ReadVtMap", {{0, 1, 0.0f, 2048.0f, u"pOutBuf", u"", 0}}},
        {2006, u"Cmd_WriteVtMap", {{0, 1, 0.0f, 2048.0f, u"pMapItems", u"", 0}}},
        {2007, u"Cmd_Recover", {}},
        {2008, u"Cmd_UpdateFirmware", {{0, 0, 0.0f, 255.0f, u"eDevType", u"Enm_FW_DeviceType", 2}, {2, 0, 4.0f, 260.0f, u"strFilePath", u"", 3}}},
        {2009, u"Cmd_SetImgChannel", {{0, 0, 0.0f, 255.0f, u"eChType", u"Enm_ImgChType", 2}, {0, 0, 0.0f, 1.0f, u"eEthenetProtocol", u"Enm_EthernetProtocol", 2}}},
        {2010, u"Cmd_ReadTemperature", {}},
        {2011, u"Cmd_ReadHumidity", {}},
        {2012, u"Cmd_UploadDetectorLog", {}},
        {2013, u"Cmd_UploadShockLog", {}},
        {2014, u"Cmd_ClearShockLog", {}},
        {2015, u"Cmd_WriteShockThreshold", {{0, 0, 0.0f, 255.0f, u"nARiskThreshold", u"", 1}, {0, 0, 0.0f, 255.0f, u"nB2ARiskThreshold", u"", 1}, {0, 0, 0.0f, 255.0f, u"nBRiskThreshold", u"", 1}, {0, 0, 0.0f, 255.0f, u"nC2BRiskThreshold", u"", 1}, {0, 0, 0.0f, 255.0f, u"nCRiskThreshold", u"", 1}, {0, 0, 0.0f, 255.0f, u"nD2CRiskThreshold", u"", 1}}},
        {2016, u"Cmd_ReadShockThreshold", {}},
        {2017, u"Cmd_ReadBatteryStatus", {}},
        {2018, u"Cmd_SetTimeByDiff", {{0, 0, -86400.0f, 86400.0f, u"nSec", u"", 1}}},
        {2019, u"Cmd_QueryTimeDiff", {}},
        {2020, u"Cmd_QueryLivingTime", {}},
        {2021, u"Cmd_ReadWifiStatus", {}},
        {2022, u"Cmd_QueryWifiScanList", {}},
        {2023, u"Cmd_WriteWifiSettings", {}},
        {2024, u"Cmd_ReadWifiSettings", {}},
        {2025, u"Cmd_DownloadWorkList", {{0, 1, 0.0f, 0.0f, u"pWorkListXml", u"", 0}, {0, 1, 0.0f, 0.0f, u"pWorkItemXml", u"", 0}}},
        {2026, u"Cmd_QueryHistoricalImageList", {}},
        {2027, u"Cmd_SelectWorkItem", {}},
        {2028, u"Cmd_UploadHistoricalImages", {{0, 0, 0.0f, 200.0f, u"nRangeStart", u"", 1}, {0, 0, 0.0f, 200.0f, u"nRangeEnd", u"", 1}}},
        {2029, u"Cmd_StopUploadingHistoricalImages", {}},
        {2030, u"Cmd_ReadUserRAM", {}},
        {2031, u"Cmd_WriteUserRAM", {}},
        {2032, u"Cmd_ChangeParamsOfCurrentAppMode", {{0, 0, 0.0f, 255.0f, u"nPGA", u"Enm_PGA", 2}, {0, 0, 0.0f, 255.0f, u"nBinning", u"Enm_Binning", 2}, {0, 0, 0.0f, 2000000000.0f, u"nSequenceIntervalTimeUs", u"", 1}}},
        {2033, u"Cmd_QueryLastImageID", {}},
        {2034, u"Cmd_GetImageByImageID", {{0, 0, 0.0f, 2147483648.0f, u"nImageID", u"", 0}}},
        {2035, u"Cmd_WriteCustomROM", {{0, 1, 0.0f, 512.0f, u"pData", u"", 0}, {0, 1, 0.0f, 512.0f, u"pMask", u"", 0}}},
        {2036, u"Cmd_ReadCustomROM", {}},
        {2039, u"Cmd_ReadHallSensor", {}},
        {2040, u"Cmd_ClearHistoricalImages", {}},
        {3001, u"Cmd_OffsetGeneration", {}},
        {3002, u"Cmd_GainInit", {}},
        {3004, u"Cmd_GainSelectCurrent", {{0, 0, 0.0f, 255.0f, u"nGainPointIndex", u"", 1}, {0, 0, 0.0f, 255.0f, u"nImageIndex", u"", 1}}},
        {3005, u"Cmd_GainSelectAll", {{0, 0, 0.0f, 255.0f, u"nGainPointIndex", u"", 1}, {0, 0, 0.0f, 255.0f, u"nTotalImages", u"", 1}}},
        {3006, u"Cmd_GainGeneration", {}},
        {3007, u"Cmd_DefectInit", {}},
        {3008, u"Cmd_LoadTemporaryDefectFile", {{2, 0, 3.0f, 260.0f, u"strFolder", u"", 3}, {0, 0, 0.0f, 255.0f, u"nImageIndex", u"", 1}}},
        {3009, u"Cmd_DefectSelectCurrent", {{0, 0, 0.0f, 255.0f, u"nImageIndex", u"", 1}}},
        {3010, u"Cmd_DefectGeneration", {}},
        {3012, u"Cmd_LagInit", {}},
        {3013, u"Cmd_LagSelectCurrent", {{0, 0, 0.0f, 255.0f, u"nImageIndex", u"", 1}}},
        {3014, u"Cmd_LagGeneration", {}},
        {3015, u"Cmd_FinishGenerationProcess", {}},
        {3016, u"Cmd_DeleteGenerationTempFile", {}},
        {3017, u"Cmd_DownloadCaliFile", {{0, 0, 0.0f, 255.0f, u"eCaliFileType", u"Enm_FileTypes", 2}, {0, 0, 1.0f, 32.0f, u"nMapIndex", u"", 1}, {2, 0, 4.0f, 260.0f, u"strFilePath", u"", 3}, {2, 0, 0.0f, 260.0f, u"strFileDesc", u"", 3}}},
        {3018, u"Cmd_UploadCaliFile", {{0, 0, 0.0f, 255.0f, u"eCaliFileType", u"Enm_FileTypes", 2}, {0, 0, 1.0f, 32.0f, u"nMapIndex", u"", 1}, {2, 0, 4.0f, 260.0f, u"strNewFilePath", u"", 3}}},
        {3019, u"Cmd_SelectCaliFile", {{0, 0, 0.0f, 255.0f, u"eCaliFileType", u"Enm_FileTypes", 2}, {0, 0, 1.0f, 32.0f, u"nMapIndex", u"", 1}}},
        {3020, u"Cmd_HwGeneratePreOffsetTemplate", {}},
        {3021, u"Cmd_QueryHwCaliTemplateList", {{0, 0, 0.0f, 255.0f, u"eCaliFileType", u"Enm_FileTypes", 2}}},
        {3022, u"Cmd_ApplyDefectCorrection", {{0, 0, 0.0f, 65535.0f, u"nWidth", u"", 1}, {0, 0, 0.0f, 65535.0f, u"nHeight", u"", 1}, {0, 1, 0.0f, 0.0f, u"pData", u"", 0}, {0, 0, 0.0f, 65535.0f, u"nFreeSyncExposureLine", u"", 1}}},
        {3023, u"Cmd_RequestSyncboxControl", {}},
        {3024, u"Cmd_ReleaseSyncboxControl", {}},
        {3025, u"Cmd_ReadOutExpEnableState", {}},
        {3026, u"Cmd_EnableAutoSleep", {}},
        {3027, u"Cmd_DisableAutoSleep", {}},
        {3028, u"Cmd_ReadAutoSleepEnableState", {}},
        {3029, u"Cmd_PowerOff", {}},
        {3030, u"Cmd_StartAutoCleanup", {}},
        {3031, u"Cmd_StopAutoCleanup", {}},
        {3032, u"Cmd_UpdateFreqCompositeCoeff", {}},
        {3033, u"Cmd_DefectSelectAll", {{0, 0, 0.0f, 255.0f, u"nDosePointIndex", u"", 1}, {0, 0, 0.0f, 255.0f, u"nTotalImages", u"", 1}}},
        {3034, u"Cmd_PanelRecover", {}},
        {3035, u"Cmd_CalibrationInit", {}},
        {3036, u"Cmd_GridInit", {}},
        {3037, u"Cmd_LagPrepareDarkImages", {}},
        {3038, u"Cmd_GridGeneration", {}},
        {4001, u"Cmd_ReadCustomFile", {{2, 0, 4.0f, 260.0f, u"strFilePath", u"", 3}}},
        {4002, u"Cmd_WriteCustomFile", {{2, 0, 4.0f, 260.0f, u"strFilePath", u"", 3}}},
        {4005, u"Cmd_ReadCustomData", {{0, 0, 0.0f, 2147483648.0f, u"nWriteID", u"", 0}}},
        {4006, u"Cmd_WriteCustomData", {{0, 0, 0.0f, 2147483648.0f, u"nWriteID", u"", 0}, {0, 1, 0.0f, 0.0f, u"pBase64FormattedString", u"", 0}}},
        {10001, u"Cmd_Debug_ReadCRC", {}},
    };
    return table;
}
}  // namespace

void CFpdCmdManager::Initialize() {
    for (const CmdRow &r : rows()) {
        CmdEntry &info = table_[r.id];
        info.id = r.id;
        info.name = r.name;
        info.params.clear();
        for (const ParamRow &p : r.params) {
            WString enumName = p.enumName;
            info.params.push_back(
                CmdParamInfo{p.valueType, p.kind, enumName.empty() ? 0 : 1, p.min, p.max, p.name, enumName, p.format});
        }
    }
}

}  // namespace fpd
