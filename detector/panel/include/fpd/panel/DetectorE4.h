#pragma once
// The detector object of panels that speak the E4 request/response protocol: sending with
// sequence numbers, the acknowledgement ring and its check, and the connection library's
// callbacks.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "fpd/FpdConnection.h"
#include "fpd/core/DetectorBase.h"
#include "fpd/Calibration.h"
#include "fpd/e4/DRConfig.h"
#include "fpd/e4/E4FileTransfer.h"
#include "fpd/e4/E4Requests.h"
#include "fpd/e4/ImageComposer.h"
#include "fpd/panel/E4DeviceInfo.h"
#include "fpd/panel/E4HistoricalImages.h"
#include "fpd/panel/E4HwTemplates.h"
#include "fpd/panel/E4Task.h"
#include "fpd/panel/E4UpdateFile.h"

namespace fpd {

class AcquireImgMode;

// Attribute ids of the E4 object.
enum E4AttrId : int {
    kAttrProductNo = 2,
    kAttrSN = 3,
    kAttrDefaultCorrectOption = 307,
    kAttrAllowMismatchSN = 513,
    kAttrDetectorSleepMode = 522,
    kAttrRetransferImageEnable = 525,
    kAttrProdBitDepth = 1006,
    kAttrProdTotalPacketNumber = 1008,
    kAttrProdDriveMode = 1013,
    kAttrUromProductNo = 2001,
    kAttrUromTriggerMode = 2019,
    kAttrHwTmplGainEnable = 5049,
    kAttrHwTmplGainValidIndex = 5050,
    kAttrHwTmplGainFileCount = 5051,
    kAttrHwTmplDefectEnable = 5055,
    kAttrHwTmplDefectValidIndex = 5056,
    kAttrHwTmplDefectFileCount = 5057,
    kAttrBatteryPowerWarnStatus = 5039,
    kAttrFwUpdateProgress = 5015,
    kAttrImageTransProgress = 5016,
    kAttrRdResultT1 = 5017,
    kAttrGcuOnlineState = 5065,
    kAttrRemotePort = 104,
    kAttrFtpDownloadPort = 202,
    kAttrFtpUploadPort = 207,
    kAttrDefaultSubset = 306,
    kAttrClearAcqDelayTime = 501,
    kAttrResetTimeout = 507,
    kAttrTotalAcqTimeout = 517,
    kAttrSubjoinDelayTime = 528,
    kAttrProdFullWidth = 1003,
    kAttrProdFullHeight = 1004,
    kAttrProdDataBytesPerPacket = 1007,
    kAttrCurrentTransaction = 5005,
    kAttrFsmState = 5006,
    kAttrPrevWidth = 5009,
    kAttrPrevHeight = 5010,
    kAttrConnStateCmdCh = 5012,
    kAttrConnStateImgCh = 5013,
    kAttrCurrentSubset = 5021,
    kAttrOffsetValidityState = 5023,
    kAttrGainValidityState = 5024,
    kAttrDefectValidityState = 5025,
    kAttrRdOutExpState = 5062,
    kAttrRdAutoSleepState = 5063,
    kAttrHallSensorValue = 5077,
    kAttrFdLifeTime = 5078,
    kAttrFdPowerOnCount = 5079,
    kAttrFdPowerOffCount = 5080,
};

// Result codes of acknowledgements.
enum E4AckCode : int {
    kAckOk = 0,
    kErrTaskTimeout = 22,
    kErrProductMismatch = 23,
    kErrWaitResponse = 24,
    kErrProductUnknown = 27,
    kErrImageChannel = 30,
    kAckNone = 2,
    kAckTaskFailed = 5,
    kAckParamError = 20,
    kAckSelfCapFailed = 31,
    kAckDetectorError = 1001,
    kAckControlBoxError = 1002,
    kAckUpgradeError = 1003,
    kAckGSensorError = 1004,
    kAckNotSupported = 1005,
    kAckOutOfSync = 1006,
    kAckBusy = 1007,
    kAckOccupied = 1008,
    kAckSleepWakeFailed = 1009,
    kAckExposureSleeping = 1010,
    kAckExecuteTimeout = 1011,
    kAckFirmwareFallback = 1012,
    kAckModeNotSupported = 1013,
    kAckNoStorage = 1014,
    kAckNoSuchFile = 1015,
    kAckFtpServerError = 1016,
    kAckTemplateNotReady = 1017,
    kAckOrphanImage = 1040,
    kAckSelfTestFailed = 1041,
};

// True when both addresses are four dot-separated parts whose first three parts are the
// same text.
bool SameNetwork24(const WString &hostIp, const WString &remoteIp);

// The option holds an offset, a gain and a defect bit.
bool IsCorrectOptionComplete(uint32_t option);

// The error of a busy answer by its reason byte: 1018-1028, else 1007.
int BusyError(uint8_t reason);

// Fills names with the log names of the E4 command codes.
void FillCommandNames(std::map<int, WString> &names);

class CDetectorE4 : public CDetectorBase, public IFpdConnDataSink, private e4::IImageHeaderOwner {
public:
    static constexpr uint32_t kSendLimitMs = 1000;
    static constexpr uint32_t kDefaultAckWaitMs = 3000;
    static constexpr uint8_t kCmdOnline = 0x60;

    CDetectorE4();
    ~CDetectorE4() override;
    // Ends the delayed posts, the connection's receive threads, both machines and the
    // calibration object's thread, then the base's image return.
    void Shutdown() override;

    // ---- IDetector ----
    int InitAttributes() override;
    int InitFsm() override;
    int DoInvoke(int cmdId, CmdParam *params, int count) override;
    void OnDeviceFound(const DeviceFoundRecord *record) override;
    int AbortTransaction() override;
    void OnUnhandledMessage(int state, int message) override;

    // ---- IFpdConnDataSink ----
    bool CheckFrame(const uint8_t *data, uint32_t count, bool &complete, uint32_t &frameLength) override;
    void OnData(const uint8_t *frame, uint32_t length) override;
    void OnCommandChannelState(int connected) override;
    void OnImageChannelState(int state) override;

    // ---- sending ----
    // Stamps the sequence number, keeps a copy as the last request and writes the frame
    // within kSendLimitMs. False when not connected or not all written in time.
    bool SendCmd(e4::CE4Request &request);
    // The same through the connection's broadcast write within limitMs.
    bool BroadcastCmd(e4::CE4Request &request, uint32_t limitMs);
    // Sends the last request again with a new sequence number.
    void ResendRequeset();
    // The log name of a command code; empty for a code without a name.
    WString CommandName(int code) const;

    // ---- acknowledgements ----
    // Looks up the oldest filed answer to cmd; result gets its code (kAckNone when none).
    bool CheckAck(uint8_t cmd, int &result);
    // Waits until the answer to cmd is there (CheckAck), woken by each answer that comes, at most
    // limitMs; false when it did not come in time or the driver stops.
    bool AwaitAck(uint8_t cmd, int &result, uint32_t limitMs);
    void ClearAckQueue();
    int FiledAnswers() const { return responses_.Count(); }

    uint8_t Sequence() const { return sequence_.load(); }
    void SetSequence(uint8_t value) { sequence_ = value; }
    const e4::CE4Request &LastRequest() const { return lastRequest_; }
    uint32_t AckWaitMs() const { return ackWaitMs_.load(); }
    void SetAckWaitMs(uint32_t ms) { ackWaitMs_ = ms; }
    uint32_t PreviewFactor() const { return previewFactor_; }

    // ---- configuration ----
    // Applies a configuration record read from the panel; 0, 20, 23 or 27.
    int AfterRead(bool keepCorrectOption, bool hwOffsetOnly, const e4::CE4Response &ack);
    bool AfterReadRom(const e4::CE4Response &ack);
    bool InitImgComposer();
    bool InitCalibrationObj();
    void LogModeAndParameter(const e4::DRConfig &cfg);
    // Copies of the user and factory ROM read copies, taken under the configuration lock.
    e4::DRConfig UserConfig() const;
    e4::DRConfig FactoryConfig() const;
    e4::CImageComposerHelper &Composers() { return composers_; }

    // ---- product rules ----
    bool IsImageRetransferProduct() const;
    // The clear-acquisition delay for products 51 and 52 from the configuration (the window
    // time when exposureWindow is true), else Cfg_ClearAcqParam_DelayTime.
    int32_t GetClearAcqDelayTime(bool exposureWindow) const;
    const std::array<uint8_t, 6> &DeepSleepMac() const { return deepSleepMac_; }
    bool DeepSleep() const { return deepSleep_; }
    int32_t AmassingTime() const { return amassingTime_; }
    uint32_t AcqFinishTimeoutMs() const { return acqFinishTimeoutMs_; }
    int32_t TransactionProgress() const { return progress_; }
    // reported: the panel told the state; else a handler sets it.
    void ChangeDetectorState(int32_t state, bool reported = false);
    void RestorePreviousState();
    int FlushArpCache();
    bool IsExpModeContinous() const;
    bool IsAcq2PrepMode(bool alsoInner) const;
    bool IsAcquisitionPermitted(uint32_t option) const;
    // 0 or 20; the write copies' texts are taken from their attributes first by the caller.
    int CheckUserConfigConflict();
    int CheckFactoryConfigConflict();
    bool CheckWifiApChannel() const;

    // ---- state machines ----
    bool InitE4Fsm();
    bool InitE4FsmII();
    int32_t FsmState() const;
    int32_t FsmIIState() const;
    // Posts to a machine; dropped when it does not run.
    void PostFsm(int32_t message, int32_t data = 0, int32_t dataEx = 0);
    void PostFsmII(int32_t message, int32_t data = 0, int32_t dataEx = 0);
    // The main machine's handlers look at once at what has just come (an answer, an image handed
    // to the host) instead of at their next tick.
    void WakeFsm();
    void ImageOutput() override;
    // An answer was put among the responses: its waiters and the main machine look at once.
    void AnswerCame();
    CE4TaskManager &Tasks() { return *tasks_; }
    int32_t Product45Offset() const { return product45Offset_; }

    // Handlers of the machines' rows.
    int OnFsmInit();
    int OnChannelBroken();
    // Entry of NotConnected, from the state the machine left.
    void OnEnterNotConnected(int32_t from);
    void OnEnterImageState(int32_t state);
    int FireTaskSucceed(int32_t cmdId, int32_t error);
    int FireTaskFailed(int32_t cmdId, int32_t error);
    int FireTaskCanceled(int32_t cmdId, int32_t error);
    // The main machine has taken every message posted so far: held task results reach the host
    // unless the machine still passes through states that end in Ready by themselves.
    void OnFsmSettled();
    int StartFindDevice();
    int WaitFindDevice();
    int StartConnect();
    int SendSyncSeqNo();
    int WaitConnect();
    int OnConnectFailed();
    int Disconnect();
    bool SendStop();
    int InitAfterConnect();
    int FinishConnect();
    void OnEnterOrphanCheck();
    int WaitOrphanImageCheck();
    int OnNoOrphanImage();
    void OnEnterReady();
    int OnReadyTick();
    int OnGlobalTick();
    int AutoConnect();
    int TryReconnect();
    int WaitSimpleAck();
    int StartReadDConfig();
    int DConfigReading();
    int StartWriteDConfig();
    int StartWriteRomTDConfig();
    int StartRecover();
    int WaitWriteDConfig();
    int DConfigWrittingRomT();
    int WaitRecoverConfig();
    int OnSelfInitBusy();
    int WaitSelfInit();
    int StartSleep();
    int StartWakeup();
    int OnDetectorSleep();
    int WaitSleep();
    int WaitWakeup();
    int StartReset();
    int WaitFPDStartUp();
    int StartResetReadConfig();
    int Resetting();
    int StartReadHumidity();
    int StartReadTemperature();
    int StartRequestSyncboxControl();
    int StartReleaseSyncboxControl();
    int WaitSyncboxControlAck();
    int StartPowerOff();
    int WaitPowerOff();
    int StartDeepSleep();
    int WaitDeepSleep();
    int StartWakeOnLan();
    int WaitWakeOnLan();
    int StartConnectBC();
    int WaitConnectBC();
    int StartReadFacRom();
    int DConfigReadingRom();
    int StartWriteFacRom();
    int DConfigWrittingRom();
    // Device information tasks.
    int StartReadBatteryInfo();
    int StartQueryLivingTime();
    int StartReadHallSensor();
    int StartReadWifiStatus();
    int StartQueryWifiNetworks();
    int StartWriteNetworkConfig();
    int StartReadNetworkConfig();
    int StartReadShockLog();
    int StartClearShockLog();
    int StartWriteShockThreshold();
    int StartReadShockThreshold();
    int StartSetRtcTime();
    int StartReadRtcTime();
    int WaitReadBattery();
    int WaitWriteNetworkConfig();
    int WaitReadShockLog();
    int WaitReadGmtTime();
    int WaitAsyncCmd();
    int OnAsyncCmdFinished();
    // Offline (historical) image tasks.
    int StartQueryHistoricalImageList();
    int WaitHistoricalImageList();
    int StartUploadHistoricalImages();
    int WaitUploadHistoricalImagesAck();
    int WaitUploadHistoricalImages();
    int OnHistoricalImagesUploaded();
    int StopUploadHistoricalImages();
    int StartClearHistoricalImages();
    int WaitClearHistoricalImages();
    CHistoricalImageList &HistoricalImages() { return historicalList_; }
    // Firmware and file transfer tasks.
    int StartUpdateFirmware();
    int StartDownloadCaliFile();
    int WaitDownloadFile();
    int StartFileDownload();
    int OnFileDownloadData();
    int WaitFileResponse();
    int WaitFileResponseFinish();
    int WaitFileDownload();
    int WaitFwUpgrade();
    int StartReloadFirmware();
    int OnFileTransferSucceeded();
    int OnFileTransferStopped();
    int StartUploadCaliFile();
    int StartUploadDetectorLog();
    int SendUploadResponse();
    int WaitFileUpload();
    int OnFileUploadSucceeded();
    int OnUploadAborted();
    int OnFileUploaded();
    // Converts or copies the uploaded file to the command's path and ends the task.
    int OnUploadFinished();
    CE4UpdateFile &UpdateFile() { return updateFile_; }
    // The record the last download started with.
    E4TransferRecord LastTransferRecord() const {
        CAutoLock g(configLock_);
        return transferRecord_;
    }
    bool UsesProductCaliFlag() const;
    // Attr_FWUpdateProgress, Attr_ImageTransProgress and Attr_TransactionProgress.
    void ResetProgress() { SetProgress(0); }
    void SetProgress(int percent);
    // Custom user ROM tasks.
    int StartWriteCustomUserROM();
    int WriteCustomUserROMSteps();
    int StartReadCustomUserROM();
    int WaitReadCustomUserROM();
    // Images kept in the panel: last image id, image by id, the paged extended list.
    int StartQueryLastImageID();
    int StartGetImageByImageID(int32_t imageId, int32_t second);
    int WaitGetImageByImageID();
    int StartQueryHistoricalImageListEx();
    int WaitHistoricalImageListEx();
    int OnHistoricalImageListEx();
    uint32_t FetchImageId() const { return fetchImageId_; }
    // The stitching flow and its fresh images.
    int StartEnterStitchingFlow();
    int WaitEnterStitchingFlow();
    void OnEnterStitchingFlow();
    int StartStitchingClear();
    int WaitStitchingClear();
    int StartStitchingAcq();
    int StartQuitStitchingFlow();
    int WaitQuitStitchingFlow();
    int OnStitchingFlowQuit();
    int StartQueryFreshStitchingImages(int32_t onlyExamining);
    int WaitQueryFreshStitchingImages();
    int StartClearStitchingImages();
    uint32_t StitchingTick() const { return stitchingTick_; }
    // Hardware template selection: the manage-file request with operation 3.
    int StartSelectFpdTemplate();
    int WaitSelectTemplateAck();
    // Sends the release-control request and closes the connection, under the command lock.
    void ReleaseControl();

    // ---- template commands and the calibration object's callbacks ----
    int SelectGainCurImage(int32_t dosePoint, int32_t imageIndex);
    int SelectDefectCurImage(int32_t imageIndex);
    int GenerateGainFile();
    int DefectGeneration();
    int GridGeneration();
    int SelectImagesForDynamicTemplate(int32_t dosePoint, int32_t frames);
    // Parameters width, height, pixel block, exposure line; 20 unless they fit the image size.
    int ApplyDefectCorrection(CmdParam *params, int count);
    int OnImageCorrected(bool ok, const uint16_t *pixels, int length, const FrameInfo *info);
    bool RequestDarkImage(int32_t value, int32_t kind);
    // Images with an id below imageId are delivered as retransferred; 0 clears the marker.
    void SetRetransferThreshold(uint32_t imageId);
    // ---- correction options ----
    // 0 accepted, 20 refused, 15 the host's defect template differs from the panel's.
    int ValidateCorrectOption(uint32_t mask, const e4::DRConfig &cfg);
    // 0 applied, 1 hardware steps started, else the refusal or the calibration object's error.
    int SetCorrectOption(uint32_t mask);
    void PostHwCorrectionStep();
    int ProofreadDefectTemplate();
    uint32_t TargetOption() const { return targetOption_; }
    bool HwSetting() const { return hwSetting_; }
    int StartSetCorrectOption(uint32_t option);
    void OnEnterCorrectionSetting();
    int CorrectionSettingTick();
    int StartSetHWOffset();
    int SettingHWOffset();
    int StartCheckHwOffset();
    int CheckingHwOffset();
    int StartSetHWGain();
    int SettingHWGain();
    int StartSetHWDefect();
    int SettingHWDefect();
    int OnSetHwCorrFinished();
    bool initStillCurrent(int32_t init);
    int SetCaliSubset();
    void RefreshTemplateStatus();
    // ---- the panel's own templates ----
    // Fires event 12 with the list answer's document.
    void BuildHWCalibrationFileListXml(const uint8_t *payload, size_t length);
    // Takes the defect template date from the filed list answer (index 0: the active template).
    void GetHwDefectTemplateTime(int index);
    WString HwDefectTemplateDate() const;
    bool SelectFpdTemplate(uint8_t type, uint8_t index);
    CFpdTemplateSelector &TemplateSelector() { return templateSelector_; }
    int StartReadTemplateList();
    int WaitReadTemplateList();
    int StartSetCorrectOptionWithTemplate();
    int StartReadTemplateInfo();
    int OnTemplateInfoSkipped();
    int WaitReadTemplateInfo();
    int StartHwGenTemplate();
    int WaitHwGenTemplateAck();
    int WaitHwGenTemplate();
    int OnHwGenTemplateSucceed();
    // ---- power, battery and Wi-Fi ----
    // The device information answer: byte 1 the sub-code, data from byte 2.
    void DecodeDeviceInfo(const uint8_t *payload, int length);
    // 42 bytes; a computer on a wireless adapter reports its own link instead of the panel's.
    void UpdateWifiStatus(const uint8_t *block);
    // Fires event 13 with the scan list document.
    void PublishAccessPointList(const uint8_t *payload, size_t length);
    e4::WifiConfig WifiReadCopy() const {
        CAutoLock g(configLock_);
        return wifiRead_;
    }
    e4::NetworkConfig NetworkReadCopy() const {
        CAutoLock g(configLock_);
        return networkRead_;
    }
    BatteryInfo Battery() const {
        CAutoLock g(configLock_);
        return batteryInfo_;
    }
    // ---- device data ----
    // Answers of the Hall sensor (0x0C), clock (0x0D), temperature (0x78), humidity (0x79),
    // shock log (0x0E) and shock thresholds (0x15); the acknowledgement check's result.
    int DecodeDeviceData(e4::CE4Response &ack, uint8_t cmd);
    // ShockLog.txt in the work folder: the short form anew, the level form anew or appended.
    void WriteShockLog(const uint8_t *payload, size_t length);
    void WriteRiskShockLog(uint8_t level, const uint8_t *payload, size_t length);
    // The level the next shock log answer belongs to.
    void SetShockLogLevel(uint8_t level) { shockLogLevel_ = level; }
    // The 0xEA answer: image list (event 14), upload range and stop confirmations.
    void DecodeOfflineImageAck(const uint8_t *payload, size_t length);
    // ---- file transfer ----
    // The panel's result byte of a file transfer: the error is kept and 219 (success) or 218
    // posted; true for success.
    bool DecodeFileTransferResult(uint8_t result, uint8_t cmd);
    int32_t FileTransferError() const { return fileTransferError_; }
    e4::CE4FileTransfer &FileTransfer() { return fileTransfer_; }
    uint32_t FileWaitLimitMs() const { return fileWaitLimitMs_; }
    uint32_t ReceivedFilePackets() const { return receivedPackets_; }
    int32_t UploadedFiles() const { return uploadedFiles_; }
    int32_t FileTransferState() const { return fileTransferState_; }
    int32_t DarkRequestValue() const { return darkRequestValue_; }
    // Messages a dark-frame request left to be posted once its delay has passed.
    size_t PendingLaterPosts() const { return laterPosts_.Pending(); }
    int RefusedImages() const { return refusedImages_; }

    // ---- acquisition modes, the image channel and the acquisition tasks ----
    // Replaces the current mode (Exit, then the new one's Enter); a mode of the same id is
    // dropped and nothing changes; null is ignored. Takes ownership.
    void SetAcquireImgMode(AcquireImgMode *mode);
    // FreeSyncAcquire in trigger mode FreeSync, else NormalAcquire.
    void SetRestingAcquireMode();
    std::shared_ptr<AcquireImgMode> AcquireMode() const;
    int32_t AcquireModeId() const;
    int IntAttr(int attrId) const { return getInt(attrId); }
    // The detector's own descriptor record; every pushed descriptor takes its offset-16 field.
    FrameInfo &OwnDescriptor() { return ownDescriptor_; }
    void NoteFramePrefix(uint16_t prefix) { lastFramePrefix_ = prefix; }
    // Hands a frame of the panel to the calibration object; a light or preview frame is
    // counted until its corrected image comes back, so a disconnect can wait for it.
    int PushForCorrection(const uint16_t *pixels, uint32_t bytes, const FrameInfo &info);
    // A preview frame to the output, uncorrected (after a disconnect: dropped).
    void HandOnPreview(const uint16_t *pixels, uint32_t bytes, const FrameInfo &info);
    uint16_t LastFramePrefix() const { return lastFramePrefix_; }
    // Takes the corrected image kept for a template flow; false when none is kept.
    bool TakeTemplateImage(CFpdImage16 &out);
    bool IsFreeSyncFlow(bool forced) const;
    bool CheckInnerSubFlow() const;
    bool SupportsSelfCapture() const;
    bool AcquisitionDone() const { return acquisitionDone_; }
    int32_t StateAtStop() const { return stateAtStop_; }
    int32_t AbortedCommand() const { return abortedCommand_; }
    bool TransactionAbortMarked() const { return transactionAbort_; }
    void OnOffsetImagesComplete();
    // E4_FSM_II.
    // counted: the count was already raised where the panel's answer was read.
    int OnExpectImages(int32_t count, bool counted = false);
    // The images an answer of the panel announces, counted at once (before their headers can
    // come on the image channel) and told to the image channel machine.
    void expectImages(int32_t count);
    int OnImageAborted();
    // Data: the prefix class and the frame number of the end header that completed a frame.
    int OnImageReceived(int32_t prefixClass, int32_t frameNo);
    int OnImageChannelBroken();
    int WaitImage();
    int ResetImageChannel();
    // Every tick, in every state: frames that stopped arriving are given up after the image wait.
    int DropStaleImages();
    // E4_FSM.
    void OnEnterAcquiring();
    void OnEnterOffsetAcquiring();
    int takeOffsetFlowMessage();
    int preparePreOffset();
    void OnEnterArmed();
    void OnEnterSyncStarted();
    int Acquiring();
    // An acquisition ended: a finish still awaited is forgotten, the frames taken so far are its
    // (consumed: it ended with the image it waited for; an exposure waiting after it keeps what
    // came since).
    void acquisitionEnded(bool consumed = false);
    // An exposure the panel found itself begins its acquisition, or, while the acquisition of an
    // earlier one still runs, waits for its end (message: what the exposure posts to E4_FSM).
    void beginAutomaticAcquisition(int32_t message);
    // The automatic acquisition's task ended: the exposure waiting next begins its own.
    void automaticAcquisitionEnded(bool canceled, bool succeeded = false);
    int StartClear();
    int WaitClear();
    int ArmedTick();
    int OnClearFinished();
    int StartPrep();
    int WaitPrep();
    int StartForceSingleAcq();
    int WaitForceSingleAcq();
    int StartClearAcq();
    int WaitClearAcqClear();
    int WaitClearAcqAcq();
    int StartAcq2();
    int WaitAcq2Clear();
    int WaitAcq2Acq();
    int StartAecPreExp();
    int WaitAecPreExp();
    int StartContinuousAcq();
    int WaitContinuousAcq();
    int SeqAcquiring();
    int OnAcqFinished();
    int OnDynamicSequenceStopped();
    int WaitDynamicStopAnswer();
    int OnAcqStopped();
    int AfterAcqCmdFailed();
    int WaitBusyState();
    int SendStopRequest();
    int StartAcq();
    int StopAcq();
    int OnExposureStarted();
    int StartSyncStart();
    int SyncStartedTick();
    int StartSyncCancel();
    // ---- function switches and the outer exposure ----
    int StartReadHwFuncCondition();
    int StartEnableAutoSleep();
    int StartDisableAutoSleep();
    int StartEnableOutExposure();
    int StartDisableOutExposure();
    int StartEnableOutExp();
    int WaitEnableOutExp();
    int OnOutExpAcq2();
    int OnOutExpDisabled();
    int WaitOutExpAcqAck();
    int StartDisableOutExp();
    int WaitDisableOutExp();
    // The panel ended the outer exposure during an acquisition with error.
    int StartDisableOutExpDuringAcq(int32_t error);
    int SendOutExpEnable();
    int SendSelfCapEnable();
    int WaitOutExpEnableAck();
    bool OuterExposureOn() const { return outExpOn_; }
    bool EnableTimedOut() const { return enableTimedOut_; }
    bool AutomaticTaskStarted() const { return autoTaskStarted_; }
    int32_t AutomaticTaskId() const { return autoTaskId_; }
    // ---- dynamic templates ----
    int StartDynamicOffsetGeneration();
    // kind: 2 gain, 4 defect; withData false when the message carried none.
    int StartDynamicDefectInit(int32_t kind, bool withData);
    int OnDynamicTemplateReady(uint32_t option);
    void OnEnterDynamicTemplateReady();
    int StartDynamicTemplateAcq();
    int OnDynamicOffsetFinished();
    int OnDynamicOffsetFailed(int32_t error);
    int OnDynamicTemplateEnd();
    int OnDynamicTemplateIdle(uint32_t option);
    int FinishGenerationProcess();
    void FinishDynamicOffsetAcquire();
    void StopAcquireForGain();
    void StopLightAcquireForDefect();
    void StopAcquireForDefect();
    int32_t RequestedFrames() const { return requestedFrames_; }
    void SetIntAttr(int attrId, int value) { setInt(attrId, value); }

    // ---- template flows: gain, defect, lag and grid ----
    // The template commands that switch the acquisition mode: 3001, 3002, 3007, 3015, 3036.
    int InvokeTemplateCommand(int cmdId);
    int StartGenerateGain();
    int StartGenerateDefect();
    int StartGenerateLag();
    int StartGenerateGrid();
    int StartEnterTemplateMakeFlow();
    int WaitEnterTemplateMakeFlow();
    void OnEnterCalibrationFlow();
    int OnCalibrationImageBufferFull();
    int StartQuitTemplateMakeFlow();
    int WaitQuitTemplateMakeFlow();
    int ReenterCalibrationFlow();
    int OnCalibrationFlowEnd();
    void OnEnterCalibrationEnd();
    int RestoreCorrectionSetting();
    int AbortCalibration();
    int OnTaskAborted();
    // ---- offset template flows ----
    int StartOffsetGeneration();
    int StartOffsetTemplateAcq();
    int WaitOffsetTemplateAcq();
    int PrepareOffsetGeneration();
    int StartDarkImageClear();
    int StartDarkImageAcq();
    int WaitDarkImageAcq();
    int WaitDarkImageReady();
    // The calibration object has all dark frames: the template is written.
    int CreateOffsetFile();
    int OnOffsetTaskFailed();
    int StartCycleOffsetGeneration();
    int StartCycleOffsetAcq();
    int WaitCycleOffsetAcq();
    // The calibration object asked for the next cycle before the panel ended the window of
    // the last one: the request waits for that end.
    int HoldCycleRequest();
    int CycleTimeTick();
    // The panel's free-sync busy notice is filed; without it the oldest answer is dropped.
    bool PollFreeSyncBusy();

protected:
    // The connection library's object; null before it is loaded.
    virtual IFpdConnection *Connection() const { return static_cast<IFpdConnection *>(GetConnectionObject()); }

private:
    // The detector's side of its task stack.
    class TaskHost final : public ITaskHost {
    public:
        explicit TaskHost(CDetectorE4 *d) : d_(d) {}
        int32_t TaskFsmState() const override { return d_->FsmState(); }
        void TaskPost(int32_t m, int32_t data, int32_t dataEx) override { d_->PostFsm(m, data, dataEx); }
        void TaskEvent(int32_t id, const char16_t *text, int32_t param, int32_t error) override;
        WString TaskCmdName(int32_t cmdId) const override { return d_->taskName(cmdId); }
        int32_t TaskAttr(int id) const override { return d_->getInt(id); }
        void SetTaskAttr(int id, int32_t value) override { d_->setInt(id, value); }
        void ClearTransactionAbort() override { d_->transactionAbort_ = false; }
        CLog *TaskLog() const override { return d_->GetLog(); }
        void TaskReplaced(int32_t cmdId, int32_t arriving) override;

    private:
        CDetectorE4 *d_;
    };

    // The detector's side of the file transfer.
    class FileOwner final : public e4::IE4FileTransferOwner {
    public:
        explicit FileOwner(CDetectorE4 *d) : d_(d) {}
        int32_t SendFileBytes(const uint8_t *bytes, uint32_t count) override;
        int32_t FileTimeoutPerMB() const override;
        int32_t ImageChannelState() const override;
        std::string WorkFolder() const override;
        std::string ConfigSerial() const override;
        std::string UploadDestination() const override;
        void FileLog(int level, const WString &text) override;

    private:
        CDetectorE4 *d_;
    };

    // The detector's side of file staging.
    class UpdateOwner final : public IE4UpdateFileOwner {
    public:
        explicit UpdateOwner(CDetectorE4 *d) : d_(d) {}
        std::string UpdateWorkFolder() const override;
        std::string UpdateSerial() const override;
        bool SendUpdateRequest(e4::CE4Request &request) override { return d_->SendCmd(request); }
        void ClearUpdateResponses() override;
        void ClearUpdateAcks() override { d_->ClearAckQueue(); }
        void ResetUpdateProgress() override { d_->ResetProgress(); }
        void SetUpdateProgress(int percent) override { d_->SetProgress(percent); }
        WString UpdateText(int attrId) const override;
        int UpdateInt(int attrId) const override { return d_->getInt(attrId); }
        int MergeDefectTemplate(char16_t (&path)[512]) override;
        void UpdateLog(int level, const WString &text) override;

    private:
        CDetectorE4 *d_;
    };

    // The calibration object's callbacks.
    class CalibrationSink final : public ICalibrationEventSink {
    public:
        explicit CalibrationSink(CDetectorE4 *d) : d_(d) {}
        int CorrectFinished(uint8_t ok, const uint16_t *pixels, int length, const FrameInfo *info, int32_t) override;
        void ReservedEvent(int32_t) override {}
        bool GetAttr(int attrId, AttrValue *value) override;
        bool ReservedQuery(int32_t) override { return true; }
        bool RequestDarkImage(int32_t value, int32_t kind) override;
        bool SetAttr(int attrId, const AttrValue *value) override;

    private:
        CDetectorE4 *d_;
    };
    struct StringBinding {
        CAttr *attr;
        e4::DRConfig *copy;
        WString e4::DRConfigFields::*member;
    };

    void bindConfigAttributes();
    void bindDeviceInfoAttributes();
    // The Wi-Fi and network texts of both copies into their attributes.
    void publishWifiTexts();
    void applyPowerStatus(const uint8_t *block);
    // Replaces a configuration copy under the configuration lock; its text attributes follow.
    void replaceConfig(e4::DRConfig &copy, const e4::DRConfig &value);
    // Takes the texts written to a copy's attributes into the copy.
    void takeWrittenTexts(e4::DRConfig &copy);
    int failInit(int error, bool finalChecks);
    bool composerBusy();
    // Busy, empty ring, send; a failed send ends the task with 22 and restores the state.
    // owner, when given, is the task the step is for: another that took its place is not ended.
    bool startStep(e4::CE4Request &request, int32_t owner = 0);
    int waitAck(uint8_t cmd, uint32_t waitMs, const char16_t *failText, const char16_t *timeoutText, bool post96,
                int &result, int32_t owner = 0);
    // Ends the current task when it is owner (or owner is 0); a task that took owner's place
    // (an exposure's acquisition, a reset) is left to its own end.
    void endOwnTask(int32_t owner, int32_t kind, int32_t error);
    // A configuration read, write or recover begins only while its command is the current task:
    // one that gave way before the machine took it is not carried out. True: begun, the command
    // is configTask_.
    bool beginConfigTask(std::initializer_list<int32_t> commands);
    // The configuration task the read, write and self-initialisation steps carry.
    std::atomic<int32_t> configTask_{0};
    int startWriteUserConfig(uint8_t cmd);
    int waitWrite(uint8_t cmd, const char16_t *failText, const char16_t *timeoutText, const char16_t *okText);
    int waitSleepWake(uint8_t cmd);
    int startSyncbox(uint8_t action);
    void resetUserWriteCopy();
    void clearHwDefectDate();
    // An exposure line is known and the trigger mode does not fit a gain (or defect) selection.
    bool eloTriggerRefused(bool gain) const;
    void hwStepStart();
    void hwStepFailed(int error, bool timeout);
    int hwStepFinish();
    int hwStepWait(uint8_t cmd, uint32_t limitMs, const char16_t *failText, const char16_t *timeoutText);
    int startSwitchTemplate(uint8_t type, uint32_t bit, const char16_t *text);
    // The first filed answer of the template file request; false when none is filed.
    bool templateListAnswer(std::vector<uint8_t> &payload);
    // 1 acknowledged (result its code), 0 waiting, -1 no answer within the template wait.
    int templateAckWait(uint8_t cmd, int &result, uint32_t &waited);
    // Busy, empty ring, the list request of the staged file type; the send result.
    bool sendTemplateList();
    void dropGridRemoval(int32_t reason);
    int settingTemplate(bool gain);
    void connectSucceeded();
    // Ends the task with the answer to the last request (succeeded, or failed with the
    // answer's code) or with 22 once cmdWaitMs_ and the subjoin delay have passed.
    enum class AnswerWait { Waiting, Succeeded, Failed, TimedOut };
    AnswerWait endTaskOnLastAnswer();
    // An upload that Cmd_StopUploadingHistoricalImages stopped (failed with 1056) or an abort
    // canceled ends its task here: true.
    bool uploadStoppedOrCanceled();
    // A task result waits for the machine to settle (OnFsmSettled), so that a host that hears
    // it finds the state the task left behind.
    void holdTaskEvent(int32_t id, const char16_t *text, int32_t cmdId, int32_t error, WString logText);
    void releaseTaskEvents();
    bool applyConnectCorrection();
    bool createMachine(std::unique_ptr<CFsm> &fsm, std::unique_ptr<CJob> &job, const char16_t *name,
                       const FsmEneTable *ene, const FsmTransTable *trans, bool mainMachine);
    WString taskName(int32_t cmdId) const;
    std::vector<ConnAttrRecord> connectionParameters(WString &hostIp, WString &remoteIp) const;
    void endTaskAndRest(int error);
    // Sleeps in short steps; returns early when the object or its machine is stopping.
    void sleepUnlessStopping(uint32_t ms);
    // Posts message to E4_FSM once ms (shortened as every pause by the pause divisor) passed.
    void postLater(uint32_t ms, int32_t message);
    bool send(e4::CE4Request &request, uint32_t limitMs, bool broadcast);
    void onAcknowledgement(const e4::CE4Response &frame);
    bool fileAnswer(const e4::CE4Response &frame);
    int decodeStatus(const e4::CE4Response &ack, uint8_t cmd, bool &handled);
    int decodeSuccess(e4::CE4Response &ack, uint8_t cmd, bool &handled);
    int decodeExposure(e4::CE4Response &ack, uint8_t cmd);
    void onPush(const e4::CE4Response &frame);
    void onAsyncFinished(const e4::CE4Response &frame);
    void onPrepPush(const e4::CE4Response &frame, const e4::DRConfig &cfg);
    void onUploadPush(const e4::CE4Response &frame);
    void answerEffects(const e4::CE4Response &frame);
    void onStopped();
    int dynamicSequenceFinished(int32_t task);
    void fileAckForm(const e4::CE4Response &frame);
    void replenish();
    // Function switches and the outer exposure.
    int switchOuterExposureInput(bool on);
    bool pollAck(uint8_t cmd, uint32_t limitMs, int &result);
    bool lockForOuterExposure();
    void failOuterExposureStart();
    int endEnabling(int32_t message, int32_t error);
    bool openExposureWindow(uint32_t &left);
    bool returnToTemplateFlow();
    bool returnToTemplateFlowOnly() const;
    void fireEnableTimeout();
    int disableRefusedBusy();
    int finishDisable(bool succeeded, int32_t error);
    int disableTimedOut(uint32_t waited);
    int resendSwitchOn(bool outerExposure);
    // Dynamic templates.
    bool sendStopOnly();
    void stopDynamicAcquisition(const char16_t *text, int32_t message);
    // One step of a wait over several requests: the error-20 text of a step that takes it,
    // the request that follows (none for the last step) and its log text.
    struct ChainStep {
        const char16_t *accepts20;
        bool (CDetectorE4::*next)();
        const char16_t *text;
    };
    int startDeviceTask(e4::CE4Request &request, uint32_t waitMs, const char16_t *text);
    int simpleAck(bool (CDetectorE4::*keepOpen)());
    int retrievalAck(uint8_t cmd, uint32_t waitMs, bool emptyRing, int &result, uint32_t &waited);
    void failRetrieval(int error, bool refused);
    int nextHistoricalPage(const char16_t *failText);
    bool reapplyAfterSelection();
    int chainedWait(const ChainStep *steps, int count);
    bool sendBatteryState();
    bool sendWifiConfigRead();
    bool sendShockLevel(uint8_t level);
    bool sendShockLow() { return sendShockLevel(4); }
    bool sendShockMiddle() { return sendShockLevel(3); }
    bool sendShockHigh() { return sendShockLevel(2); }
    bool sendGmtRead();
    int endCustomRomTask(int error, const WString &text, bool writeBuffers);
    // The texts written to the Wi-Fi and network write attributes into the write copies.
    void takeWifiWriteTexts();
    int decodeClock(const uint8_t *payload, size_t length);
    void decodePanelTime(const uint8_t *payload, size_t length);
    // File step (0xAB67) and data (0xAB66) packets; the panel's end-of-transfer answers.
    void onFilePacket(const e4::CE4Response &frame);
    void onFileTransferFinished(uint8_t cmd, uint8_t result);
    // ---- image header owner ----
    void PostImageMessage(int msg, uint32_t word1, uint32_t word2) override;
    void FireAmassingTime(int32_t value) override;
    int32_t CurrentAcquisitionMode() override { return AcquireModeId(); }
    int WriteData(const uint8_t *bytes, uint32_t count) override;
    void HeaderLog(int level, const WString &text) override;
    // Fires an event and logs how long the host's callback took.
    void fireTimed(int32_t id, const char16_t *text, int32_t param, int32_t error);
    void setInt(int attrId, int value);
    int getInt(int attrId) const;

    std::atomic<bool> stop_{false};
    bool shutDown_ = false;
    // AwaitAck's wake-up: answers put among the responses so far, and stop_.
    std::mutex answerLock_;
    std::condition_variable answerCame_;
    uint64_t answers_ = 0;
    CSectionLock sendLock_;
    std::atomic<uint8_t> sequence_{0};
    std::atomic<uint32_t> lastWriteTick_{0};
    e4::CE4Request lastRequest_;
    std::map<int, WString> cmdNames_;
    std::atomic<uint32_t> ackWaitMs_{kDefaultAckWaitMs};
    std::atomic<int> resendCount_{0};
    int32_t subjoinDelayTime_ = 0;
    int32_t resetTimeout_ = 90;
    uint32_t previewFactor_ = 2;
    // Bytes 2 and 3 are the out-exposure and auto-sleep switch states.
    std::array<uint8_t, 64> functionCondition_{};
    std::vector<uint8_t> customUserRom_;
    int32_t product45Offset_ = 100;
    std::atomic<bool> transactionAbort_{false};
    std::atomic<bool> deviceFound_{false};
    std::atomic<bool> connected_{false};
    struct HeldTaskEvent {
        int32_t id;
        const char16_t *text;
        int32_t cmdId, error;
        WString logText;
    };
    std::mutex heldLock_;
    std::vector<HeldTaskEvent> heldEvents_;
    // Set when a connection succeeds: the orphan-image check that follows ends in Ready (or in
    // NotConnected) by itself, and task results wait for it.
    std::atomic<bool> untilReady_{false};
    // The calibration object handed an uploaded offline image back as failed.
    std::atomic<bool> uploadedImageRefused_{false};
    std::atomic<bool> disconnected_{true};
    // The frame numbers of the light and preview frames at the calibration object, each until
    // the image of its exposure comes back (corrected, with its dark frame after post-offset, or
    // given up); a disconnect waits for their images, then closes the session's images: any
    // corrected later is dropped until the next connect.
    std::mutex correctionLock_;
    std::condition_variable correctionDone_;
    std::multiset<uint32_t> inCorrection_;
    // Frames still in correction when their acquisition ended: what becomes of their images is
    // no outcome of a later acquisition.
    std::set<uint32_t> endedFrames_;
    // Under correctionLock_: light frames of exposures handed on whose acquisition has not ended
    // with them, oldest first; frames whose automatic acquisition ended without them (their image
    // is no outcome of a later one); the last light frame handed on.
    std::deque<uint32_t> unclaimedFrames_;
    std::set<uint32_t> lateFrames_;
    uint32_t lastLightFrame_ = 0;
    // Under correctionLock_: a light frame came since the connect (the first tells whether the
    // panel goes on with its frame numbers or began them anew), and one came at all.
    bool sessionFrameSeen_ = false;
    bool lightFrameSeen_ = false;
    // An automatic acquisition ended without its image: its exposure's frame, now or to come, is
    // no later acquisition's. Returns that frame.
    uint32_t disownEndedExposure();
    // The running automatic acquisition ended: its exposure's frame (disowned unless it took its
    // image's outcome already).
    uint32_t settleRunningExposure();
    // The exposures found after the one of this frame that got no acquisition: their frames still
    // to come are no later acquisition's.
    void disownDroppedExposures(uint32_t frame, size_t dropped);
    // The running automatic acquisition took its image's outcome, or disowned its exposure: an
    // end that comes again leaves the frames after it alone. settledFrame_: its exposure's frame.
    std::atomic<bool> exposureSettled_{false};
    std::atomic<uint32_t> settledFrame_{0};
    bool imagesClosed_ = false;
    // Under correctionLock_: the image of the frame's exposure came back.
    void correctionReturned(uint32_t frameNumber);
    void closeSessionImages();
    void openSessionImages();
    std::atomic<bool> reconnecting_{false};
    std::atomic<bool> deepSleep_{false};
    std::atomic<int> sendFailures_{0};
    uint32_t hwCorrectionMask_ = 0;
    CAckWaitState ackWait_;
    // Configuration copies: user ROM read (the current configuration) and write, factory ROM
    // read and write, and the snapshot.
    mutable CSectionLock configLock_;
    e4::DRConfig userRead_, userWrite_, factoryRead_, factoryWrite_, snapshot_;
    std::array<uint8_t, 512> rawUser_{}, rawFactory_{};
    std::vector<StringBinding> stringBindings_;
    e4::CImageComposerHelper composers_;
    CalibrationSink calibrationSink_{this};
    bool calibrationReady_ = false;
    int32_t imageWidth_ = 0, imageHeight_ = 0;
    // Detector state rules: previous state and the tick of the last sleep or wake change.
    CSectionLock stateLock_;
    int32_t previousState_ = 0;
    uint32_t sleepWakeTick_ = GetTickCount32();
    // Connection flags and ticks.
    std::atomic<bool> commandChannelLost_{false};
    std::atomic<bool> imagePending_{false};
    std::atomic<bool> outExposureReady_{false};
    std::atomic<bool> freshQueryPending_{false};
    std::atomic<uint32_t> freshImageId_{0};
    std::atomic<int32_t> lastDispatched_{0};
    std::atomic<uint32_t> readyTick_{GetTickCount32()};
    std::atomic<uint32_t> autoConnectTick_{0};
    uint32_t reconnectTick_ = 0;
    int32_t initTriggerMode_ = 0;
    char templateName_[33] = {};
    int32_t lowBattery_ = 0;
    // Written by the answer decodings.
    std::atomic<int32_t> amassingTime_{0};
    std::atomic<uint32_t> exposureStamp_{0};
    std::atomic<bool> delayReceived_{false}, syncDelayReceived_{false}, clearPending_{false};
    std::atomic<int32_t> clearDelay_{0};
    std::atomic<uint32_t> sleepTick_{0};
    std::atomic<uint32_t> acqFinishTimeoutMs_{30000};
    // Full frames taken out of the composers (all, and those no dark frame), with their counts
    // when the last acquisition ended: a finish the panel announced before its frame was taken
    // waits for it.
    std::atomic<uint32_t> fullFramesTaken_{0}, framesAtAcqEnd_{0};
    std::atomic<uint32_t> lightFramesTaken_{0}, lightsAtAcqEnd_{0};
    std::atomic<bool> finishPending_{false};
    // What became of each exposure's image, in the order the calibration object handed them back:
    // handed to the host (true), or given up there (false). An acquisition ends with the oldest.
    std::mutex outcomeLock_;
    struct ExposureOutcome {
        uint32_t frame;
        bool delivered;
    };
    std::deque<ExposureOutcome> exposureOutcomes_;
    void noteExposureOutcome(bool delivered, uint32_t frame);
    // Automatic acquisitions, begun by the panel's own exposure notices: one runs at a time, the
    // exposures found meanwhile wait in order (the message each posts when it begins). The
    // panel's arming answer and finish of a waiting exposure wait with it, out of the answer
    // ring, and are filed when it begins: the ring holds only the running acquisition's.
    struct WaitingExposure {
        int32_t message = 0;
        bool armed = false, finished = false;  // its arming answer, its finish came
        std::vector<CDataBlock> answers;      // in the order they came
    };
    std::mutex automaticLock_;
    // Written under automaticLock_; read without it where only the running acquisition matters.
    std::atomic<bool> automaticActive_{false};
    bool automaticArming_ = false;  // its exposure notice is still to reach the armed state
    bool runningArmed_ = false, runningFinished_ = false;  // the running one's answers came
    // The running one's exposure came in a state that takes none: it is armed on the next
    // entry of a state that does (armDeferredExposure). Read without the lock by OnAcqFinished.
    std::atomic<bool> armPending_{false};
    // The running one's exposure came in a state that takes none and runs a flow of its own (a
    // configuration write, a reset): it is not armed, and the end of its image ends it.
    std::atomic<bool> unarmedExposure_{false};
    std::atomic<uint32_t> unarmedTick_{0};
    // Ends such an acquisition once the host has its image, or the module gave it up, or after
    // the image wait (global tick).
    void endUnarmedExposure();
    // An exposure ended the panel's busy state: its busy finish is no end of an acquisition.
    std::atomic<bool> busyEndedByExposure_{false};
    void armDeferredExposure();
    std::deque<WaitingExposure> waitingExposures_;
    // The image (and preview) of an exposure still waiting reaches the host only once its own
    // acquisition began, after the host heard the end of the one before. Under heldImageLock_
    // (taken inside correctionLock_, never with automaticLock_): automatic acquisitions run, the
    // running one had its image (or its failure) or its preview, the previews, images and
    // failures (no image) of waiting exposures.
    struct HeldImage {
        std::unique_ptr<CFpdImage16> image;
        int32_t imageId = 0;
        uint32_t frame = 0;
        bool preview = false;
    };
    enum class HeldRelease { None, Opened, Begun, Closed };
    // Under correctionLock_: images released for the host that its output list had no room for
    // yet, oldest first, each with whether its acquisition takes its outcome; every image handed
    // on later goes behind them. They go as the host takes images (ImageOutput).
    struct OutboundImage {
        std::unique_ptr<CFpdImage16> image;
        int32_t imageId = 0;
        uint32_t frame = 0;
        bool outcome = false;
    };
    std::deque<OutboundImage> outbound_;
    // Images corrected while the list is full wait too, up to this many; a host slower still
    // loses them, as it would without the wait.
    static constexpr size_t kOutboundLimit = 2 * kOutputCapacity;
    std::atomic<bool> outboundWaiting_{false};
    // Under correctionLock_: queues the image behind those waiting and hands on what fits.
    void handOnLocked(const CFpdImage16 &image, int32_t imageId, uint32_t frame, bool outcome);
    void flushOutboundLocked();
    std::mutex heldImageLock_;
    bool imageGate_ = false;
    bool runningImageGiven_ = false, runningPreviewGiven_ = false;
    std::deque<HeldImage> heldImages_;
    // Under correctionLock_: true when the image (null: its failure) or preview is held for its
    // acquisition.
    bool holdUntilItsAcquisition(const CFpdImage16 *image, int32_t imageId, uint32_t frame, bool preview = false);
    // Without automaticLock_: the first automatic acquisition opened the gate, the next began
    // (it gets the oldest held), or none follows (every held image goes on).
    void releaseHeldImages(HeldRelease release);
    void releaseHeldImagesLocked(HeldRelease release);  // under correctionLock_
    // Closed: dropped, the exposures that waited; unsettled, the ended one's frame is still to
    // disown, else frame is its.
    HeldRelease takeNextAutomaticAcquisition(bool canceled, size_t &dropped, bool &unsettled, uint32_t &frame);
    // Files an answer in the ring, or with the waiting exposure it belongs to; false when the
    // ring was full.
    bool fileExposureAnswer(CDataBlock block);
    // The acquisition's image has been handed on (1, only once the panel finished it): to the
    // host; in a gain or defect template flow its light frame to the calibration object, in the
    // offset template flow its frame. -1: the calibration object gave the exposure's image up;
    // 0: neither yet.
    int acquisitionImageOut(bool finished);
    // A frame given up by the composers: a dark frame whose light frame waits at the
    // calibration object ends that wait.
    void framesGivenUp(const std::vector<e4::CImageComposerL::Dropped> &frames, const char16_t *why);
    // The output image of a preview (under correctionLock_).
    void outputPreview(const uint16_t *pixels, size_t count, const FrameInfo &info);
    std::array<uint8_t, 6> deepSleepMac_{};
    std::atomic<bool> readBySerial_{false};
    std::atomic<bool> lastIdRequest_{false};
    std::atomic<uint32_t> freshFirstId_{0}, freshEndId_{0};
    std::atomic<uint8_t> freshCount_{0};
    std::atomic<bool> stitchingCleared_{false};
    // Image retrieval: the id of the last image-by-id request, the fresh-image query's
    // only-examining flag, the tick of entering the stitching flow (the template map index is below).
    std::atomic<uint32_t> fetchImageId_{0}, stitchingTick_{0};
    std::atomic<bool> freshOnlyExamining_{false};
    std::atomic<uint8_t> subImageCount_{0}, subImageTrigger_{0};
    // Receive path.
    e4::CImageHeaderHandler headers_{composers_, *this};
    std::atomic<uint32_t> imageTick_{0};
    // The last refusal of an image packet that was logged; image headers clear it.
    std::atomic<int> lastPushError_{0};
    std::atomic<int32_t> exposureLine_{-1};
    std::atomic<uint8_t> freeSyncState_{0xFF};
    std::atomic<bool> initialising_{false}, replenishPending_{false}, onOffPending_{false}, syncPending_{false};
    std::atomic<int32_t> automaticTask_{0};
    // Set when a pre-offset template generation is given up at its time limit: the panel's
    // late busy finish is then not taken for the end of whatever runs.
    std::atomic<bool> staleGeneration_{false};
    std::atomic<uint32_t> busyAllowanceMs_{3000};
    std::atomic<uint32_t> busyTick_{0};
    std::atomic<int32_t> progress_{0};
    std::atomic<int> stitchingShots_{0};
    // Command parameters kept for the tasks.
    std::atomic<int32_t> pendingCommand_{0};
    std::atomic<uint32_t> requestedOption_{0};
    int32_t frameCount_ = 0, stitchingWindow_ = 0, stitchingParams_[5] = {}, deviceType_ = 0, stagedFileType_ = 0;
    int32_t shockThresholds_[6] = {}, timeDifference_ = 0, historicalRange_[2] = {}, requestedImageId_ = 0;
    WString filePath_;
    std::vector<uint8_t> customRomData_, customRomMask_;
    std::atomic<bool> connectedOnce_{false}, connectInProgress_{false};
    std::atomic<uint32_t> deviceFoundTick_{GetTickCount32()};
    // Service tasks.
    uint32_t cmdWaitMs_ = kDefaultAckWaitMs;
    std::array<uint8_t, 512> packed_{};
    std::atomic<bool> resetting_{false};
    uint32_t selfInitTick_ = 0;
    WString factorySerial_;
    std::array<uint8_t, 512> packedFactory_{};
    // Power, battery and Wi-Fi records behind their attributes (replaced under the
    // configuration lock).
    BatteryStatus batteryStatus_;
    BatteryInfo batteryInfo_;
    WifiStatus wifiStatus_;
    e4::WifiConfig wifiRead_, wifiWrite_;
    e4::NetworkConfig networkRead_, networkWrite_;
    // Offline image uploads: the transfer state, the files uploaded and the last progress tick.
    std::atomic<int32_t> fileTransferState_{0};
    std::atomic<int32_t> uploadedFiles_{0};
    std::atomic<uint32_t> uploadTick_{0};
    // Calibration callbacks.
    std::mutex retransferLock_;
    bool retransferMarker_ = false;
    uint32_t retransferThreshold_ = 0;
    std::atomic<int32_t> darkRequestValue_{0};
    CDelayedCalls laterPosts_;
    std::atomic<int> refusedImages_{0};
    std::atomic<int32_t> requestedFrames_{0};
    // Correction options: the target of the hardware steps, the flag while one runs, the
    // panel's defect template date (under the configuration lock).
    std::atomic<uint32_t> targetOption_{0};
    std::atomic<bool> hwSetting_{false}, hwOffsetChecked_{false};
    std::atomic<uint32_t> correctionSettingTick_{0};
    WString hwDefectDate_;
    // The panel's templates: the selector (the command's file index is mapIndex_), the tick at
    // which the panel accepted the pre-offset template generation.
    CFpdTemplateSelector templateSelector_{this};
    std::atomic<uint32_t> hwGenTick_{0};
    TaskHost taskHost_{this};
    std::unique_ptr<CE4TaskManager> tasks_{new CE4TaskManager(&taskHost_)};
    std::unique_ptr<CFsm> fsmII_;
    std::unique_ptr<CJob> fsmIIJob_;
    // Acquisition: the current mode (replaced under its lock, used through a copy of the
    // pointer), the descriptor record, the template image buffer and the handlers' members.
    // The waits of the two-step acknowledgement handlers.
    int ackTwoStep(uint8_t cmd, bool dropWholeRing, uint32_t timeoutLog, bool logTimeout, int &status);
    int finalAckWait(uint8_t cmd, uint32_t waitMs, uint32_t loggedWait);
    int clearStep(uint8_t cmd, bool dropWholeRing);
    uint32_t acquisitionWaitMs() const;
    // The image wait of an acquisition before its exposure window: Cfg_TotalAcqTimeout.
    uint32_t imageWaitMs() const;
    int sendAcqRequest(e4::CE4Request &request);
    bool selfCaptureStep();
    void cancelTemplateOnBreak();
    int32_t restingState() const;
    // Milliseconds since the last image data frame or image header.
    uint32_t sinceImageTick() const;
    mutable std::mutex modeLock_;
    std::shared_ptr<AcquireImgMode> mode_;
    FrameInfo ownDescriptor_{};
    std::atomic<uint16_t> lastFramePrefix_{0};
    std::mutex templateLock_;
    std::unique_ptr<CFpdImage16> templateImage_;
    std::atomic<bool> acquisitionDone_{false}, shortImageWait_{false};
    std::atomic<int32_t> stateAtStop_{0};
    std::atomic<uint32_t> armedTick_{0}, offsetAcqTick_{0}, livingTimeTick_{0};
    std::atomic<uint32_t> acqCmdWaitMs_{6000};
    std::atomic<uint32_t> offsetWaitMs_{3000};
    std::atomic<int32_t> abortedCommand_{0};
    // Template flows: the abort of a running flow, the entry tick of the ending state, the dark
    // clear time and the clear-acquire delay of the offset flows, the self-capture cycle state.
    std::atomic<bool> abortPending_{false};
    std::atomic<uint32_t> calibrationEndTick_{0};
    std::atomic<uint32_t> darkClearMs_{1000};
    std::atomic<uint16_t> cycleDelay_{0};
    std::atomic<bool> cycleRequestHeld_{false};
    std::atomic<int32_t> selfCaptureCycleState_{0};
    void settleWait();
    int refuseFlow(int error);
    int flowKind() const;
    void postFlowByMode();
    int startGainOrDefect(bool gain);
    bool offsetAborted();
    void failOffset(int error);
    int tripleAckWait(uint8_t cmd);
    // Outer exposure: the switch-on sent and not yet switched off, no exposure in the window after
    // enabling (reported once by the disable), the automatic task begun, the exposure armed by
    // it, the ticks of the switch-on and of the exposure start, the automatic task's command and
    // the dark-image request marker (2: a dark image is wanted).
    std::atomic<bool> outExpOn_{false}, enableTimedOut_{false}, autoTaskStarted_{false}, armedByOuterExposure_{false};
    std::atomic<uint32_t> enableSendTick_{0}, exposureStartTick_{0};
    std::atomic<int32_t> autoTaskId_{1002}, darkImageMarker_{0};
    // File transfer: the transfer object, the last transfer error, the wait limit and tick of
    // the running transfer, and the data packets expected and received.
    std::atomic<uint8_t> shockLogLevel_{0};
    CHistoricalImageList historicalList_;
    FileOwner fileOwner_{this};
    e4::CE4FileTransfer fileTransfer_{fileOwner_};
    std::atomic<int32_t> fileTransferError_{0};
    std::atomic<uint32_t> fileWaitLimitMs_{0}, fileTick_{0}, expectedPackets_{0}, receivedPackets_{0};
    // Firmware and correction files: the staging object, the command's map index and
    // description, the cancel marker, the tick renewed as the transfer moves, the last record.
    UpdateOwner updateOwner_{this};
    CE4UpdateFile updateFile_{updateOwner_};
    int32_t mapIndex_ = 0;
    WString fileDesc_;
    std::atomic<bool> cancelMarker_{false};
    std::atomic<uint32_t> transferTick_{0};
    E4TransferRecord transferRecord_{};
    int downloadStaged(int result);
    int transferWatchdog(uint32_t limitMs, const char16_t *text, bool info, bool restore);
    std::string uploadedFilePath() const;
    int32_t pushUploadedImage();
};

}  // namespace fpd
