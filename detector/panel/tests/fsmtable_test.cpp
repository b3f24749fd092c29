// The main state machine's transition table, row by row: every row the driver must have, with
// its action and next state, so that a row lost or changed in a later edit shows up here.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fpd/panel/E4FsmTable.h"

using namespace fpd;

namespace {

// The largest int32_t, 2147483647, marks the tick in the message column. The highest other message
// number in the two lists is 234, so a tick row cannot share a key with an ordinary message of the
// same state. show() prints it as a word, because the bare number would say little in a failure
// text.
constexpr int32_t kTick = 0x7FFFFFFF;

// A plain aggregate filled by position: state, message, action, next. The first two members
// together are the key by which the tests find a row; the last two are what has to agree under
// that key. State, message and next are all small whole numbers, so a row with two of them swapped
// still compiles and is only noticed when it is compared with the driver. Rows can be copied
// freely, since the action points to a string literal, which lives as long as the program.
struct Row {
    // State 4 is matched like any other number, so a global row does not stand in for a state's
    // own row. {4, tick, OnGlobalTick, 0} and {2, tick, OnReadyTick, 0} are two separate entries,
    // and the driver must have both.
    uint32_t state;
    // Signed, as in Key, while both states are unsigned. A message number alone does not name a
    // row: 27 has the action StartAcq in state 2 but StartDynamicTemplateAcq in state 35.
    int32_t message;
    // Compared as text with the name the driver reports, so renaming an action in the driver needs
    // the same change here. A row without an action needs the empty string and not a null pointer,
    // because show() takes a std::string, which must not be built from null.
    const char *action;  // "" for a row without an action
    // Staying and naming the same state again are different rows to these tests: {2, tick,
    // OnReadyTick, 0} stays, while {2, 106, SetCaliSubset, 2} names Ready itself. Writing 2 for 0,
    // or the reverse, fails the comparison although both end in state 2. Zero is free for this
    // use, since neither list has a state 0.
    uint32_t next;       // 0: stay
};

// Per state, in table order.
const Row kRows[] = {
    // 4 AnyState
    {4, 2, "FireTaskSucceed", 0},
    {4, 3, "FireTaskFailed", 0},
    {4, 4, "FireTaskCanceled", 0},
    {4, 14, "Disconnect", 7},
    {4, 158, "OnChannelBroken", 7},
    {4, kTick, "OnGlobalTick", 0},
    {4, 102, "OnDetectorSleep", 63},
    {4, 28, "StopAcq", 0},
    {4, 39, "OnAcqStopped", 36},
    {4, 95, "AfterAcqCmdFailed", 36},
    {4, 112, "OnSetHwCorrFinished", 0},
    {4, 76, "StartReset", 50},
    {4, 64, "", 2},
    {4, 137, "OnTaskAborted", 2},
    {4, 75, "AbortCalibration", 82},
    {4, 156, "StartPowerOff", 90},
    // 5 Init
    {5, 5, "OnFsmInit", 7},
    // 7 NotConnected
    {7, 7, "StartFindDevice", 6},
    {7, 8, "StartConnect", 8},
    {7, kTick, "AutoConnect", 11},
    {7, 222, "", 121},
    {7, 10, "SendSyncSeqNo", 8},
    {7, 19, "StartConnectBC", 9},
    // 6 FindingDevice
    {6, kTick, "WaitFindDevice", 7},
    // 8 Connecting
    {8, kTick, "WaitConnect", 11},
    {8, 9, "OnConnectFailed", 7},
    {8, 185, "", 101},
    // 9 ConnectingBroadcast
    {9, kTick, "WaitConnectBC", 16},
    {9, 9, "", 7},
    // 121 Reconnecting
    {121, kTick, "TryReconnect", 7},
    // 11 InitializingDevice
    {11, kTick, "InitAfterConnect", 10},
    {11, 13, "OnConnectFailed", 7},
    {11, 108, "StartSetHWOffset", 67},
    {11, 109, "StartSetHWGain", 70},
    {11, 110, "StartSetHWDefect", 71},
    // 10 CheckingOrphanImage
    {10, 11, "", 2},
    {10, 56, "", 39},
    {10, 61, "", 43},
    {10, 62, "", 44},
    {10, 73, "", 45},
    {10, kTick, "WaitOrphanImageCheck", 2},
    {10, 138, "OnNoOrphanImage", 2},
    {10, 192, "StartQueryLastImageID", 12},
    {10, 204, "StartQueryFreshStitchingImages", 114},
    // 2 Ready
    {2, 10, "SendSyncSeqNo", 8},
    {2, kTick, "OnReadyTick", 0},
    {2, 101, "StartSleep", 63},
    {2, 103, "", 64},
    {2, 185, "StartDeepSleep", 100},
    {2, 16, "StartReadDConfig", 13},
    {2, 17, "StartWriteDConfig", 14},
    {2, 21, "StartWriteRomTDConfig", 18},
    {2, 27, "StartAcq", 19},
    {2, 34, "StartContinuousAcq", 33},
    {2, 54, "", 38},
    {2, 24, "StartClear", 20},
    {2, 43, "StartPrep", 31},
    {2, 26, "StartForceSingleAcq", 22},
    {2, 40, "StartClearAcq", 24},
    {2, 163, "", 24},
    {2, 29, "", 21},
    {2, 41, "StartAcq2", 26},
    {2, 161, "StartAecPreExp", 94},
    {2, 107, "StartSetCorrectOption", 66},
    {2, 108, "StartSetHWOffset", 67},
    {2, 109, "StartSetHWGain", 70},
    {2, 110, "StartSetHWDefect", 71},
    {2, 106, "SetCaliSubset", 2},
    {2, 166, "SendStop", 12},
    {2, 79, "StartRecover", 104},
    {2, 91, "StartReadHumidity", 12},
    {2, 92, "StartReadTemperature", 12},
    {2, 81, "StartUpdateFirmware", 57},
    {2, 90, "StartReloadFirmware", 60},
    {2, 80, "StartDownloadCaliFile", 57},
    {2, 86, "StartUploadCaliFile", 54},
    {2, 89, "StartSelectFpdTemplate", 127},
    {2, 114, "StartUploadDetectorLog", 53},
    {2, 115, "StartReadBatteryInfo", 109},
    {2, 116, "StartQueryLivingTime", 12},
    {2, 195, "StartReadHallSensor", 12},
    {2, 117, "StartReadWifiStatus", 12},
    {2, 118, "StartQueryWifiNetworks", 76},
    {2, 119, "StartWriteNetworkConfig", 84},
    {2, 120, "StartReadNetworkConfig", 12},
    {2, 233, "StartReadShockLog", 128},
    {2, 121, "StartReadShockLog", 12},
    {2, 122, "StartClearShockLog", 12},
    {2, 123, "StartWriteShockThreshold", 12},
    {2, 124, "StartReadShockThreshold", 12},
    {2, 125, "StartSetRtcTime", 12},
    {2, 126, "StartReadRtcTime", 129},
    {2, 127, "StartQueryHistoricalImageList", 72},
    {2, 129, "StartUploadHistoricalImages", 73},
    {2, 134, "StartClearHistoricalImages", 75},
    {2, 135, "StartReadTemplateList", 77},
    {2, 229, "StartSetCorrectOptionWithTemplate", 123},
    {2, 136, "StartHwGenTemplate", 78},
    {2, 164, "StartEnableOutExposure", 12},
    {2, 165, "StartDisableOutExposure", 12},
    {2, 56, "StartOffsetGeneration", 39},
    {2, 61, "StartGenerateGain", 43},
    {2, 62, "StartGenerateDefect", 44},
    {2, 63, "StartEnterTemplateMakeFlow", 46},
    {2, 65, "", 43},
    {2, 66, "", 44},
    {2, 73, "StartGenerateLag", 45},
    {2, 231, "StartGenerateGrid", 126},
    {2, 67, "", 126},
    {2, 141, "StartRequestSyncboxControl", 12},
    {2, 142, "StartReleaseSyncboxControl", 12},
    {2, 143, "StartReadHwFuncCondition", 12},
    {2, 144, "StartEnableOutExp", 87},
    {2, 145, "StartDisableOutExp", 89},
    {2, 147, "StartEnableAutoSleep", 12},
    {2, 148, "StartDisableAutoSleep", 12},
    {2, 149, "StartCycleOffsetGeneration", 41},
    {2, 157, "StartEnableOutExp", 87},
    {2, 159, "StartSyncStart", 92},
    {2, 171, "OnDynamicTemplateIdle", 2},
    {2, 168, "StartDynamicOffsetGeneration", 96},
    {2, 176, "StartDynamicDefectInit", 96},
    {2, 188, "StartWriteCustomUserROM", 105},
    {2, 189, "StartReadCustomUserROM", 106},
    {2, 192, "StartQueryLastImageID", 12},
    {2, 193, "StartGetImageByImageID", 107},
    {2, 201, "StartEnterStitchingFlow", 111},
    {2, 203, "StartQuitStitchingFlow", 113},
    {2, 204, "StartQueryFreshStitchingImages", 114},
    {2, 205, "StartClearStitchingImages", 12},
    // 12 WaitingCommandAck
    {12, 29, "", 21},
    {12, kTick, "WaitSimpleAck", 2},
    // 13 ReadingUserConfig
    {13, kTick, "DConfigReading", 2},
    // 14 WritingUserRam
    {14, kTick, "WaitWriteDConfig", 15},
    {14, 96, "", 2},
    // 15 WaitingSelfInit
    {15, 54, "OnSelfInitBusy", 0},
    {15, kTick, "WaitSelfInit", 0},
    {15, 18, "StartReadDConfig", 13},
    {15, 187, "", 2},
    // 16 ReadingFactoryRom
    {16, kTick, "DConfigReadingRom", 103},
    // 17 WritingFactoryRom
    {17, kTick, "DConfigWrittingRom", 16},
    {17, 96, "", 103},
    // 18 WritingUserRom
    {18, kTick, "DConfigWrittingRomT", 15},
    {18, 96, "", 2},
    // 103 FactoryAccess
    {103, 19, "StartReadFacRom", 16},
    {103, 20, "StartWriteFacRom", 17},
    // 104 RecoveringConfig
    {104, kTick, "WaitRecoverConfig", 15},
    {104, 96, "", 2},
    // 50 ResetWaitingStartUp
    {50, kTick, "WaitFPDStartUp", 0},
    {50, 15, "StartResetReadConfig", 52},
    {50, 78, "", 2},
    // 51 ResetDone
    {51, 78, "", 2},
    {51, 77, "", 2},
    // 52 ResetReadingConfig
    {52, kTick, "Resetting", 51},
    // 60 ReloadingFirmware
    {60, kTick, "WaitSimpleAck", 2},
    // 63 EnteringSleep
    {63, kTick, "WaitSleep", 2},
    {63, 103, "", 64},
    {63, 234, "", 2},
    {63, 29, "", 21},
    // 64 Sleeping
    {64, 10, "SendSyncSeqNo", 8},
    {64, kTick, "OnReadyTick", 0},
    {64, 104, "StartWakeup", 65},
    {64, 105, "", 2},
    // 65 WakingUp
    {65, kTick, "WaitWakeup", 64},
    {65, 105, "", 2},
    // 90 PoweringOff
    {90, kTick, "WaitPowerOff", 2},
    // 100 EnteringDeepSleep
    {100, kTick, "WaitDeepSleep", 2},
    {100, 103, "", 101},
    // 101 DeepSleeping
    {101, 186, "StartWakeOnLan", 102},
    // 102 WakingOnLan
    {102, 8, "StartConnect", 8},
    {102, kTick, "WaitWakeOnLan", 101},
    // 127 SelectingFpdTemplate
    {127, kTick, "WaitSelectTemplateAck", 2},
    // 128 ReadingShockLog
    {128, kTick, "WaitReadShockLog", 2},
    // 129 ReadingRtcTime
    {129, kTick, "WaitReadGmtTime", 2},
    // 109 ReadingBattery
    {109, 29, "", 21},
    {109, kTick, "WaitReadBattery", 2},
    // 84 WritingNetworkConfig
    {84, kTick, "WaitWriteNetworkConfig", 2},
    // 76 QueryingWifiNetworks
    {76, 29, "", 21},
    {76, kTick, "WaitAsyncCmd", 0},
    {76, 94, "", 2},
    {76, 113, "OnAsyncCmdFinished", 2},
    // 53 UploadingDetectorLog
    {53, 29, "", 21},
    {53, kTick, "WaitAsyncCmd", 0},
    {53, 212, "SendUploadResponse", 117},
    {53, 94, "", 2},
    {53, 87, "OnUploadFinished", 2},
    {53, 88, "OnUploadAborted", 2},
    {53, 218, "OnUploadAborted", 2},
    // 54 UploadingCaliFile
    {54, 29, "", 21},
    {54, kTick, "WaitAsyncCmd", 0},
    {54, 94, "", 2},
    {54, 87, "OnUploadFinished", 2},
    {54, 88, "OnUploadAborted", 2},
    {54, 218, "OnUploadAborted", 2},
    {54, 212, "SendUploadResponse", 117},
    // 57 DownloadRequesting
    {57, kTick, "WaitDownloadFile", 58},
    // 58 DownloadAccepted
    {58, 83, "", 2},
    {58, 84, "", 2},
    {58, 210, "StartFileDownload", 116},
    // 116 FileDownloadStarting
    {116, kTick, "WaitFileResponse", 0},
    {116, 214, "OnFileDownloadData", 117},
    {116, 218, "OnFileTransferStopped", 2},
    // 117 FileDownloading
    {117, 211, "", 119},
    {117, kTick, "WaitFileResponseFinish", 0},
    {117, 218, "OnFileTransferStopped", 2},
    {117, 220, "", 118},
    {117, 215, "SendUploadResponse", 120},
    {117, 133, "StopUploadHistoricalImages", 120},
    // 118 FirmwareUpgrading
    {118, kTick, "WaitFwUpgrade", 0},
    {118, 85, "", 50},
    {118, 221, "OnFileTransferStopped", 2},
    {118, 219, "OnFileTransferSucceeded", 2},
    // 119 FileDownloadFinishing
    {119, kTick, "WaitFileDownload", 0},
    {119, 219, "OnFileTransferSucceeded", 2},
    {119, 218, "OnFileTransferStopped", 2},
    // 120 FileUploading
    {120, 133, "StopUploadHistoricalImages", 0},
    {120, 212, "SendUploadResponse", 117},
    {120, kTick, "WaitFileUpload", 0},
    {120, 219, "OnFileUploadSucceeded", 2},
    {120, 218, "OnFileTransferStopped", 2},
    {120, 228, "OnFileUploaded", 2},
    // 72 QueryingHistoricalImageList
    {72, 29, "", 21},
    {72, kTick, "WaitHistoricalImageList", 0},
    {72, 94, "", 2},
    {72, 128, "", 2},
    {72, 194, "StartQueryHistoricalImageListEx", 108},
    // 73 UploadHistoricalRequesting
    {73, 29, "", 21},
    {73, kTick, "WaitUploadHistoricalImagesAck", 74},
    {73, 131, "", 74},
    // 74 UploadingHistoricalImages
    {74, 29, "", 21},
    {74, 212, "SendUploadResponse", 117},
    {74, 130, "", 2},
    {74, 219, "OnFileUploadSucceeded", 2},
    {74, kTick, "WaitUploadHistoricalImages", 0},
    {74, 132, "OnHistoricalImagesUploaded", 2},
    {74, 133, "StopUploadHistoricalImages", 0},
    // 75 ClearingHistoricalImages
    {75, kTick, "WaitClearHistoricalImages", 2},
    // 107 GettingImageById
    {107, kTick, "WaitGetImageByImageID", 2},
    {107, 94, "", 2},
    // 108 QueryingHistoricalImageListEx
    {108, 29, "", 21},
    {108, kTick, "WaitHistoricalImageListEx", 0},
    {108, 94, "", 2},
    {108, 128, "OnHistoricalImageListEx", 2},
    {108, 129, "StartUploadHistoricalImages", 73},
    // 105 WritingCustomUserRom
    {105, kTick, "WriteCustomUserROMSteps", 2},
    // 106 ReadingCustomUserRom
    {106, kTick, "WaitReadCustomUserROM", 2},
    // 111 EnteringStitchingFlow
    {111, kTick, "WaitEnterStitchingFlow", 112},
    {111, 94, "", 2},
    // 112 StitchingFlow
    {112, 24, "StartStitchingClear", 115},
    {112, 209, "StartForceSingleAcq", 22},
    {112, 202, "StartStitchingAcq", 24},
    {112, 203, "StartQuitStitchingFlow", 113},
    {112, 207, "OnStitchingFlowQuit", 2},
    {112, kTick, "AlwaysTrue", 0},
    // 113 QuittingStitchingFlow
    {113, kTick, "WaitQuitStitchingFlow", 2},
    {113, 94, "", 112},
    // 114 QueryingFreshStitchingImages
    {114, kTick, "WaitQueryFreshStitchingImages", 2},
    {114, 205, "StartClearStitchingImages", 12},
    {114, 193, "StartGetImageByImageID", 107},
    // 115 StitchingClearing
    {115, kTick, "WaitStitchingClear", 112},
    // 19 AcqStarting
    {19, 24, "StartClear", 20},
    {19, 26, "StartForceSingleAcq", 22},
    {19, 40, "StartClearAcq", 24},
    {19, 41, "StartAcq2", 26},
    // 20 Clearing
    {20, kTick, "WaitClear", 21},
    // 21 WaitingExposure
    {21, kTick, "ArmedTick", 0},
    {21, 25, "OnClearFinished", 2},
    {21, 43, "StartPrep", 31},
    {21, 30, "", 23},
    {21, 55, "OnAcqFinished", 2},
    {21, 61, "", 43},
    {21, 62, "", 44},
    {21, 231, "", 126},
    // 22 SingleStarting
    {22, kTick, "WaitForceSingleAcq", 23},
    // 23 Acquiring
    {23, kTick, "Acquiring", 0},
    {23, 55, "OnAcqFinished", 2},
    {23, 54, "", 37},
    {23, 43, "StartPrep", 31},
    {23, 98, "StartDarkImageClear", 40},
    {23, 99, "StartDarkImageAcq", 42},
    {23, 94, "OnOffsetTaskFailed", 81},
    {23, 223, "", 122},
    {23, 59, "CreateOffsetFile", 81},
    {23, 61, "OnCalibrationImageBufferFull", 43},
    {23, 62, "OnCalibrationImageBufferFull", 44},
    {23, 73, "OnCalibrationImageBufferFull", 45},
    {23, 231, "OnCalibrationImageBufferFull", 126},
    {23, 155, "StartDisableOutExpDuringAcq", 36},
    {23, 145, "StartDisableOutExp", 0},
    {23, 150, "", 86},
    {23, 206, "OnAcqFinished", 112},
    {23, 193, "StartGetImageByImageID", 107},
    {23, 208, "OnAcqFinished", 2},
    // 24 ClearAcqClearing
    {24, kTick, "WaitClearAcqClear", 25},
    {24, 95, "AfterAcqCmdFailed", 2},
    // 25 ClearAcqArmed
    {25, 43, "StartPrep", 31},
    {25, kTick, "WaitClearAcqAcq", 23},
    // 26 Acq2Clearing
    {26, kTick, "WaitAcq2Clear", 27},
    // 27 Acq2Armed
    {27, 43, "StartPrep", 31},
    {27, kTick, "WaitAcq2Acq", 23},
    // 31 Preparing
    {31, kTick, "WaitPrep", 2},
    {31, 44, "", 21},
    {31, 45, "", 25},
    {31, 46, "", 27},
    {31, 47, "", 23},
    {31, 30, "OnExposureStarted", 23},
    // 32 SequenceAcquiring
    {32, kTick, "SeqAcquiring", 0},
    {32, 36, "OnAcqFinished", 2},
    {32, 167, "StopAcq", 35},
    {32, 174, "OnDynamicOffsetFailed", 2},
    {32, 173, "OnDynamicOffsetFinished", 2},
    {32, 180, "", 98},
    {32, 181, "", 99},
    {32, 182, "", 98},
    // 33 SequenceStarting
    {33, kTick, "WaitContinuousAcq", 32},
    {33, 94, "", 2},
    // 35 OffsetAcquiring
    {35, 29, "", 21},
    {35, 56, "", 39},
    {35, 58, "PrepareOffsetGeneration", 41},
    {35, 98, "StartDarkImageClear", 40},
    {35, 99, "StartDarkImageAcq", 42},
    {35, 94, "OnOffsetTaskFailed", 81},
    {35, 223, "", 122},
    {35, 59, "CreateOffsetFile", 81},
    {35, 61, "OnCalibrationImageBufferFull", 43},
    {35, 62, "OnCalibrationImageBufferFull", 44},
    {35, 73, "OnCalibrationImageBufferFull", 45},
    {35, 231, "OnCalibrationImageBufferFull", 126},
    {35, 145, "StartDisableOutExp", 0},
    {35, 177, "", 98},
    {35, 178, "", 98},
    {35, 27, "StartDynamicTemplateAcq", 33},
    {35, 206, "OnAcqFinished", 112},
    {35, 193, "StartGetImageByImageID", 107},
    {35, 208, "OnAcqFinished", 2},
    // 36 AcqStopped
    {36, 55, "", 2},
    {36, 30, "", 23},
    {36, 60, "OnOffsetTaskFailed", 81},
    {36, 61, "", 43},
    {36, 62, "", 44},
    {36, 73, "", 45},
    {36, 231, "", 126},
    {36, 145, "StartDisableOutExp", 0},
    {36, 206, "", 112},
    // 37 AcqBusy
    {37, 55, "OnAcqFinished", 2},
    {37, kTick, "WaitBusyState", 0},
    {37, 61, "OnCalibrationImageBufferFull", 43},
    {37, 62, "OnCalibrationImageBufferFull", 44},
    {37, 73, "OnCalibrationImageBufferFull", 45},
    // 38 Busy
    {38, 55, "", 2},
    {38, kTick, "WaitBusyState", 0},
    {38, 141, "StartRequestSyncboxControl", 12},
    {38, 142, "StartReleaseSyncboxControl", 12},
    {38, 144, "StartEnableOutExp", 87},
    {38, 157, "StartEnableOutExp", 87},
    // 39 OffsetPreparing
    {39, 57, "PrepareOffsetGeneration", 41},
    {39, kTick, "StartOffsetTemplateAcq", 40},
    {39, 94, "OnOffsetTaskFailed", 81},
    // 40 OffsetClearing
    {40, kTick, "WaitOffsetTemplateAcq", 35},
    {40, 94, "OnOffsetTaskFailed", 81},
    // 41 OffsetWaitingRequest
    {41, 98, "StartDarkImageClear", 40},
    {41, 99, "StartDarkImageAcq", 42},
    {41, 94, "OnOffsetTaskFailed", 81},
    {41, 223, "", 122},
    {41, 150, "StartCycleOffsetAcq", 85},
    // 42 DarkImageAcquiring
    {42, kTick, "WaitDarkImageAcq", 35},
    {42, 94, "OnOffsetTaskFailed", 81},
    // 43 GainFlow
    {43, kTick, "OnReadyTick", 0},
    {43, 30, "OnExposureStarted", 23},
    {43, 27, "StartAcq", 19},
    {43, 24, "StartClear", 20},
    {43, 26, "StartForceSingleAcq", 22},
    {43, 40, "StartClearAcq", 24},
    {43, 163, "", 24},
    {43, 41, "StartAcq2", 26},
    {43, 52, "OnCalibrationImageBufferFull", 43},
    {43, 74, "OnCalibrationFlowEnd", 81},
    {43, 68, "StartQuitTemplateMakeFlow", 47},
    {43, 141, "StartRequestSyncboxControl", 95},
    {43, 144, "StartEnableOutExp", 87},
    {43, 145, "StartDisableOutExp", 89},
    {43, 157, "StartEnableOutExp", 87},
    {43, 159, "StartSyncStart", 92},
    // 44 DefectFlow
    {44, kTick, "OnReadyTick", 0},
    {44, 30, "OnExposureStarted", 23},
    {44, 27, "StartAcq", 19},
    {44, 24, "StartClear", 20},
    {44, 26, "StartForceSingleAcq", 22},
    {44, 40, "StartClearAcq", 24},
    {44, 163, "", 24},
    {44, 41, "StartAcq2", 26},
    {44, 52, "OnCalibrationImageBufferFull", 44},
    {44, 74, "OnCalibrationFlowEnd", 81},
    {44, 68, "StartQuitTemplateMakeFlow", 47},
    {44, 141, "StartRequestSyncboxControl", 95},
    {44, 144, "StartEnableOutExp", 87},
    {44, 145, "StartDisableOutExp", 89},
    {44, 157, "StartEnableOutExp", 87},
    {44, 159, "StartSyncStart", 92},
    // 45 LagFlow
    {45, kTick, "OnReadyTick", 0},
    {45, 30, "OnExposureStarted", 23},
    {45, 27, "StartAcq", 19},
    {45, 52, "OnCalibrationImageBufferFull", 45},
    {45, 74, "OnCalibrationFlowEnd", 81},
    // 46 EnteringTemplateMakeFlow
    {46, kTick, "WaitEnterTemplateMakeFlow", 48},
    // 47 QuittingTemplateMakeFlow
    {47, kTick, "WaitQuitTemplateMakeFlow", 49},
    // 48 TemplateMakeFlowEntered
    {48, 65, "", 43},
    {48, 66, "", 44},
    {48, 67, "", 126},
    // 49 TemplateMakeFlowQuit
    {49, 65, "ReenterCalibrationFlow", 43},
    {49, 66, "ReenterCalibrationFlow", 44},
    {49, 67, "ReenterCalibrationFlow", 126},
    // 66 CorrectionSetting
    {66, 108, "StartSetHWOffset", 67},
    {66, 109, "StartSetHWGain", 70},
    {66, 110, "StartSetHWDefect", 71},
    {66, kTick, "CorrectionSettingTick", 2},
    {66, 232, "FinishConnect", 10},
    {66, 56, "StartOffsetGeneration", 39},
    {66, 61, "StartGenerateGain", 43},
    {66, 62, "StartGenerateDefect", 44},
    {66, 63, "StartEnterTemplateMakeFlow", 46},
    {66, 65, "", 43},
    {66, 66, "", 44},
    {66, 73, "StartGenerateLag", 45},
    {66, 231, "StartGenerateGrid", 126},
    {66, 67, "", 126},
    {66, 149, "StartCycleOffsetGeneration", 41},
    // 67 SettingHwOffset
    {67, kTick, "SettingHWOffset", 68},
    {67, 111, "OnSetHwCorrFinished", 66},
    // 68 HwOffsetSelfInit
    {68, 54, "OnSelfInitBusy", 0},
    {68, kTick, "WaitSelfInit", 0},
    {68, 18, "StartCheckHwOffset", 69},
    {68, 187, "", 66},
    // 69 CheckingHwOffset
    {69, kTick, "CheckingHwOffset", 66},
    {69, 111, "OnSetHwCorrFinished", 66},
    // 70 SettingHwGain
    {70, kTick, "SettingHWGain", 66},
    {70, 111, "OnSetHwCorrFinished", 66},
    // 71 SettingHwDefect
    {71, kTick, "SettingHWDefect", 66},
    {71, 111, "OnSetHwCorrFinished", 66},
    // 77 ReadingTemplateList
    {77, kTick, "WaitReadTemplateList", 2},
    // 78 HwGenTemplateRequesting
    {78, kTick, "WaitHwGenTemplateAck", 79},
    {78, 94, "", 2},
    // 79 HwGenTemplateRunning
    {79, 55, "OnHwGenTemplateSucceed", 2},
    {79, kTick, "WaitHwGenTemplate", 2},
    // 81 CalibrationEnding
    {81, 108, "StartSetHWOffset", 67},
    {81, 109, "StartSetHWGain", 70},
    {81, 110, "StartSetHWDefect", 71},
    {81, kTick, "RestoreCorrectionSetting", 2},
    // 82 CalibrationAborted
    {82, 108, "StartSetHWOffset", 67},
    {82, 109, "StartSetHWGain", 70},
    {82, 110, "StartSetHWDefect", 71},
    // 85 CycleOffsetAcquiring
    {85, kTick, "WaitCycleOffsetAcq", 23},
    {85, 94, "OnOffsetTaskFailed", 81},
    // 86 CycleWaiting
    {86, kTick, "CycleTimeTick", 0},
    {86, 151, "StartCycleOffsetAcq", 85},
    // 87 OutExpEnabling
    {87, kTick, "WaitEnableOutExp", 88},
    {87, 152, "StartDisableOutExp", 89},
    {87, 153, "OnOutExpDisabled", 2},
    {87, 41, "OnOutExpAcq2", 0},
    {87, 34, "StartContinuousAcq", 33},
    {87, 145, "StartDisableOutExp", 89},
    {87, 61, "", 43},
    {87, 62, "", 44},
    {87, 144, "SendOutExpEnable", 91},
    {87, 157, "SendSelfCapEnable", 91},
    // 88 OutExpActive
    {88, kTick, "WaitOutExpAcqAck", 0},
    {88, 30, "OnExposureStarted", 23},
    {88, 154, "", 35},
    {88, 155, "StartDisableOutExpDuringAcq", 36},
    // 89 OutExpDisabling
    {89, kTick, "WaitDisableOutExp", 2},
    {89, 146, "", 88},
    {89, 61, "", 43},
    {89, 62, "", 44},
    // 91 OutExpEnableSending
    {91, kTick, "WaitOutExpEnableAck", 87},
    // 92 SyncStarted
    {92, kTick, "SyncStartedTick", 0},
    {92, 40, "StartClearAcq", 24},
    {92, 41, "StartAcq2", 26},
    {92, 160, "StartSyncCancel", 93},
    // 93 SyncCanceled
    {93, 11, "", 2},
    {93, 61, "", 43},
    {93, 62, "", 44},
    {93, 231, "", 43},
    // 94 AecPreExposing
    {94, kTick, "WaitAecPreExp", 23},
    // 95 SyncboxRequesting
    {95, kTick, "WaitSyncboxControlAck", 0},
    {95, 61, "", 43},
    {95, 62, "", 44},
    // 96 DynamicTemplateStarting
    {96, 169, "OnDynamicTemplateReady", 97},
    {96, 170, "OnDynamicTemplateEnd", 2},
    // 97 DynamicTemplateReady
    {97, 172, "StartDynamicTemplateAcq", 33},
    {97, 177, "", 98},
    {97, 178, "", 98},
    {97, 179, "", 98},
    // 98 DynamicTemplateAcquiring
    {98, 27, "StartDynamicTemplateAcq", 33},
    {98, 167, "OnDynamicTemplateEnd", 2},
    {98, 184, "FinishGenerationProcess", 2},
    // 99 DynamicDefectAcquiring
    {99, 27, "StartDynamicTemplateAcq", 33},
    {99, 167, "OnDynamicTemplateEnd", 2},
    // 122 WaitingDarkImageReady
    {122, kTick, "WaitDarkImageReady", 41},
    // 123 CorrectionTemplateSelecting
    {123, 135, "StartReadTemplateInfo", 124},
    {123, 230, "OnTemplateInfoSkipped", 2},
    // 124 ReadingTemplateInfo
    {124, kTick, "WaitReadTemplateInfo", 2},
    // 126 GridFlow
    {126, 68, "StartQuitTemplateMakeFlow", 47},
    {126, 27, "StartAcq", 19},
    {126, 24, "StartClear", 20},
    {126, 26, "StartForceSingleAcq", 22},
    {126, 40, "StartClearAcq", 24},
    {126, 163, "", 24},
    {126, 41, "StartAcq2", 26},
    {126, 52, "OnCalibrationImageBufferFull", 126},
    {126, 74, "OnCalibrationFlowEnd", 81},
    {126, 159, "StartSyncStart", 92},
};

// Rows of our own beyond the list above: the grid flow also takes the ready tick (heartbeat and
// stale-task check) and an exposure the panel starts itself, as the gain and defect flows do; the
// stop answer of an aborted dynamic sequence ends its flow (so does its wait running out), and a dynamic gain or defect sequence
// whose images stopped coming goes back to its flow instead of waiting in the sequence for ever.
const Row kOwnRows[] = {
    {126, kTick, "OnReadyTick", 0},
    {126, 30, "OnExposureStarted", 23},
    {35, 55, "OnDynamicSequenceStopped", 2},
    {35, kTick, "WaitDynamicStopAnswer", 2},
    {32, 177, "", 98},
    {32, 178, "", 98},
    // A dark request of the offset cycle while the panel has not yet ended the last window.
    {85, 150, "HoldCycleRequest", 0},
    // The notice of an exposure the panel found itself arms its acquisition in the gain, defect
    // and grid flows as from Ready: the acquisition runs and ends with its frame.
    {43, 29, "", 21},
    {44, 29, "", 21},
    {126, 29, "", 21},
    // A template flow's image that came back while the next exposure is armed or acquired goes
    // to the host at once.
    {21, 52, "OnCalibrationImageBufferFull", 0},
    {23, 52, "OnCalibrationImageBufferFull", 0},
};


using Key = std::pair<uint32_t, int32_t>;

// Gives one row as one line of text, which the tests use both as the value they compare and as the
// wording of their failures. A listed row and a driver row take the same form, so they can be
// compared directly. For example, (7, 222, "", 121) becomes {7, 222, (none), 121}, and (6, kTick,
// "WaitFindDevice", 7) becomes {6, tick, WaitFindDevice, 7}.
std::string show(uint32_t state, int32_t message, const std::string &action, uint32_t next) {
    std::ostringstream out;
    // An empty action is spelled out as (none), so that a row which has lost its action stands out
    // in a failure; otherwise the text would show two commas with nothing between them.
    out << "{" << state << ", " << (message == kTick ? std::string("tick") : std::to_string(message)) << ", "
        << (action.empty() ? std::string("(none)") : action) << ", " << next << "}";
    return out.str();
}

// Groups the driver's rows under their (state, message) pair. The value is a vector and not a
// single row, so that two driver rows with the same pair are both kept. A map holding one row per
// key would lose one of them, and the size check in the first test could not see the double.
std::map<Key, std::vector<E4TransRowInfo>> driverRowsByKey() {
    std::map<Key, std::vector<E4TransRowInfo>> byKey;
    // operator[] makes an empty vector when a key is first met, and push_back fills it in the same
    // step, so a key found in the map has at least one row. Rows of one key keep the order they
    // have in the driver.
    for (const E4TransRowInfo &r : E4TransRows()) byKey[{r.state, r.message}].push_back(r);
    return byKey;
}

}  // namespace

// Goes from the lists to the driver: each listed row has to be found under its key, be alone
// there, and agree in action and next state. A driver row that is on neither list passes unnoticed
// here, as nothing looks it up. DriverHasNoRowBeyondTheList goes the other way, and only both
// together show that the lists and the driver hold the same rows.
TEST(E4TransTable, EveryListedRowIsInTheDriverOnceAndAlike) {
    // Built once before the loop, so a listed row costs one map search instead of a walk through
    // the whole driver table. Being const, it has to be read with find(), which leaves a missing
    // key missing; operator[] would add an empty group for it.
    const auto have = driverRowsByKey();
    // The two lists are joined into one vector so that a row of our own is held to the same checks
    // as a row of the main list. Nothing below depends on which list a row came from.
    std::vector<Row> wanted(std::begin(kRows), std::end(kRows));
    wanted.insert(wanted.end(), std::begin(kOwnRows), std::end(kOwnRows));
    for (const Row &want : wanted) {
        // Action and next state stay out of the key. A row in which one of them has changed is
        // then still found and shown against the expected row, instead of being reported as
        // missing.
        const Key key{want.state, want.message};
        // Made before the lookup because all three outcomes use it: the missing row, the double
        // row and the comparison.
        const std::string expected = show(want.state, want.message, want.action, want.next);
        const auto it = have.find(key);
        if (it == have.end()) {
            // Not fatal, so one run can name several missing rows rather than the first alone.
            // After an edit that drops a whole state, the failures then list what has to come
            // back.
            ADD_FAILURE() << "missing row " << expected;
            // Needed because the failure above does not leave the loop body: the iterator is the
            // end of the map here and must not be read.
            continue;
        }
        // Fatal, unlike a missing row: with two rows under a key there is no telling which one to
        // compare, so the test ends here and leaves the later rows unchecked. Since
        // driverRowsByKey() leaves no group empty, a failure means two rows or more.
        ASSERT_EQ(it->second.size(), 1u) << "more than one row for " << expected;
        // front() needs a group that is not empty, which the size check just before has settled.
        const E4TransRowInfo &got = it->second.front();
        // State and message are equal already, having been the key, so a difference here lies in
        // the action or the next state. Comparing the texts puts the whole row in the failure: a
        // driver sending (2, 101) to 64 would be shown as {2, 101, StartSleep, 64} against {2,
        // 101, StartSleep, 63}.
        EXPECT_EQ(show(got.state, got.message, got.action, got.next), expected);
    }
}

// Goes from the driver to the lists, after checking that the lists themselves name no key twice. A
// row added to the driver fails here until it is listed as well. Two identical driver rows under
// one key would pass, since both find the same listed row; it is the size check of the first test
// that reports them.
TEST(E4TransTable, DriverHasNoRowBeyondTheList) {
    // Holds pointers into kRows and kOwnRows, not copies. Both arrays last for the whole program,
    // so the pointers stay good for as long as the map is used.
    std::map<Key, const Row *> listed;
    // emplace() leaves the map as it was when the key is already there and says so in second, so
    // add() returns false for a double and the first row stays. It stores the address of its
    // argument, so the loops must pass the array elements by reference; a loop over copies would
    // leave pointers to rows that are gone.
    const auto add = [&](const Row &r) { return listed.emplace(Key{r.state, r.message}, &r).second; };
    // The insertion happens inside the assertion, so this fills the map as well as checking it;
    // without it the driver's rows would look unlisted. A double is fatal because the map holds
    // one expectation for a key, and the comparison further down would depend on which of the two
    // rows came first.
    for (const Row &r : kRows) ASSERT_TRUE(add(r)) << "listed twice: " << r.state << "/" << r.message;
    // Works on the same map, so a key of kOwnRows that kRows already has fails too. The second
    // list can add rows but cannot override one: to expect something else for (35, 27), the row in
    // kRows has to be edited. The tick row of state 35 is accepted here because kRows has none for
    // that state.
    for (const Row &r : kOwnRows) ASSERT_TRUE(add(r)) << "listed twice: " << r.state << "/" << r.message;
    for (const E4TransRowInfo &got : E4TransRows()) {
        // Made from the driver's row before the lookup, since the check of the name, the report of
        // an unlisted row and the comparison all use it.
        const std::string row = show(got.state, got.message, got.action, got.next);
        // The name "?" marks an action the driver cannot name. No listed row has it, so such a row
        // would fail below in any case; this check adds the reason. It is not fatal, and the row
        // still goes on to the lookup.
        EXPECT_NE(got.action, "?") << "the action of " << row << " has no name in the driver";
        const auto it = listed.find({got.state, got.message});
        if (it == listed.end()) {
            // Not fatal, so several unlisted rows can show up in one run. The text has the column
            // order of the lists, with tick for kTick and (none) for an empty action, so it is
            // easily turned into a list entry once the row is known to be meant.
            ADD_FAILURE() << "row not listed " << row;
            // Without a listed row there is nothing to compare, and the end iterator must not be
            // read.
            continue;
        }
        // The driver's text comes first and the list's second, as in the first test, so a failure
        // in either test reads in the same order.
        EXPECT_EQ(row, show(it->second->state, it->second->message, it->second->action, it->second->next));
    }
}

// Looks at the driver's table alone, so a mistake made alike in the driver and the lists is still
// caught. Having one row is all that is asked of a state: one whose rows all stay would pass. The
// reverse is not asked either: state 5 has a row, though no listed row leads to it.
TEST(E4TransTable, EveryNextStateHasRowsOfItsOwn) {
    // A state without rows could be left only through the global rows: a task would hang there.
    std::set<uint32_t> states;
    // Kept in a local so that both loops go over the same rows with a single call.
    const auto rows = E4TransRows();
    // The set has to be complete before the check begins, because a row can lead to a state whose
    // rows come later. In the list above, (4, 14) leads to 7, and the rows of 7 stand after those
    // of 4 and 5; with both steps in one loop that row would be reported wrongly.
    for (const E4TransRowInfo &r : rows) states.insert(r.state);
    for (const E4TransRowInfo &r : rows) {
        // Zero means stay and is not a state, so it is not in the set. Without this line a row
        // such as {2, tick, OnReadyTick, 0} would be reported.
        if (r.next == 0) continue;
        // For {7, 222, (none), 121} this asks for a row of state 121, which {121, tick,
        // TryReconnect, 7} provides. Were that row taken out, the rows leading to 121 would be
        // named here one by one, since the check is not fatal.
        EXPECT_TRUE(states.count(r.next)) << show(r.state, r.message, r.action, r.next) << " leads to a state without rows";
    }
}
