// The two state machines of the E4 detector, their creation and the task-result handlers.
#include <cctype>
#include <set>

#include "fpd/IniParser.h"
#include "fpd/panel/DetectorE4.h"
#include "fpd/panel/E4FsmTable.h"

namespace fpd {

namespace {

// Runs two table-driven state machines for one detector: a main one for connection, commands,
// acquisitions and template flows, and a small one that follows the images. A message or tick is
// matched to a row by state, the row's wrapper calls a CDetectorE4 method, and the row names the
// next state. InitFsm creates both machines; until then posted messages are dropped. Task results
// arrive as messages 2, 3 and 4, whose handlers queue a host event under heldLock_, and
// OnFsmSettled releases the queue unless untilReady_ is set. A lost connection ends in
// OnEnterNotConnected, which settles exposures and the task.
constexpr uint32_t kStartState = 5;
constexpr uint32_t kPollMs = 15;
constexpr uint32_t kMessageSize = 16;
// The highest state number in the tables below is 129, so 130 covers the indexes 0 to 129. A new
// state numbered 130 or above needs this value raised with it. The second machine is created with
// the same count although its own states stop at 23.
constexpr uint32_t kStateCount = 130;
constexpr uint32_t kWarningMs = 5000;
// Largest int32_t value, far above the message numbers used in the rows, which end at 234, so a
// tick row cannot collide with a row for a real message of the same state.
constexpr int32_t kTick = 0x7FFFFFFF;

// Both machines are initialised with the detector's this pointer, and each wrapper gets it back
// here. The cast is not checked at run time, so the context handed to Init has to be a CDetectorE4
// pointer and nothing else. The wrappers exist because the tables hold plain function pointers,
// which cannot point at member functions.
CDetectorE4 *owner(FsmData *d) { return static_cast<CDetectorE4 *>(d->context); }

// For the three task results the message's first value is the command that ended and the second
// its error. The success and cancel handlers take the error only to share one signature and ignore
// it.
int fireTaskSucceed(FsmData *d) { return owner(d)->FireTaskSucceed(d->Message().Data(), d->Message().DataEx()); }
int fireTaskFailed(FsmData *d) { return owner(d)->FireTaskFailed(d->Message().Data(), d->Message().DataEx()); }
int fireTaskCanceled(FsmData *d) { return owner(d)->FireTaskCanceled(d->Message().Data(), d->Message().DataEx()); }
int onFsmInit(FsmData *d) { return owner(d)->OnFsmInit(); }
int startFindDevice(FsmData *d) { return owner(d)->StartFindDevice(); }
int waitFindDevice(FsmData *d) { return owner(d)->WaitFindDevice(); }
int startConnect(FsmData *d) { return owner(d)->StartConnect(); }
int waitConnect(FsmData *d) { return owner(d)->WaitConnect(); }
int onConnectFailed(FsmData *d) { return owner(d)->OnConnectFailed(); }
int onChannelBroken(FsmData *d) { return owner(d)->OnChannelBroken(); }
int disconnect(FsmData *d) { return owner(d)->Disconnect(); }
// Passes on the state that was left, because OnEnterNotConnected must tell a finished device
// search (state 6) from a lost or closed connection: after a search the running connect task has
// to stay alive.
void onEnterNotConnected(FsmData *d) { owner(d)->OnEnterNotConnected(d->previousState); }
// Message 10 leads here from states 7, 2 and 64, and each of those rows goes on to state 8. The
// synchronisation is therefore finished by the same waitConnect tick as an ordinary connect, and
// message 9 there brings it back to 7 through onConnectFailed.
int sendSyncSeqNo(FsmData *d) { return owner(d)->SendSyncSeqNo(); }
// Polled by the tick row of state 7. Its row goes straight to 11, where initAfterConnect runs,
// while startConnect first passes through 8 and waitConnect.
int autoConnect(FsmData *d) { return owner(d)->AutoConnect(); }
int tryReconnect(FsmData *d) { return owner(d)->TryReconnect(); }
int hStartConnectBC(FsmData *d) { return owner(d)->StartConnectBC(); }
int hWaitConnectBC(FsmData *d) { return owner(d)->WaitConnectBC(); }
int hStartReadFacRom(FsmData *d) { return owner(d)->StartReadFacRom(); }
int hDConfigReadingRom(FsmData *d) { return owner(d)->DConfigReadingRom(); }
int hStartWriteFacRom(FsmData *d) { return owner(d)->StartWriteFacRom(); }
// A finished ROM write does not go back to the idle state 103 directly. The row leads from 17 to
// 16, whose tick is hDConfigReadingRom, and only that one leads to 103, so the ROM is read again
// after a write. Message 96 leaves 17 for 103 without this reading.
int hDConfigWrittingRom(FsmData *d) { return owner(d)->DConfigWrittingRom(); }
// Shared by states 12 and 60, so the many start actions that lead to 12 need no wait state of
// their own. Both tick rows return to 2, even when the request came from elsewhere: the sync box
// requests of state 38 and the image requests of 10 and 114 end in 2 and not in the state they
// came from.
int hWaitSimpleAck(FsmData *d) { return owner(d)->WaitSimpleAck(); }
int hStartReadDConfig(FsmData *d) { return owner(d)->StartReadDConfig(); }
int hDConfigReading(FsmData *d) { return owner(d)->DConfigReading(); }
int hStartWriteDConfig(FsmData *d) { return owner(d)->StartWriteDConfig(); }
int hStartWriteRomTDConfig(FsmData *d) { return owner(d)->StartWriteRomTDConfig(); }
int hStartRecover(FsmData *d) { return owner(d)->StartRecover(); }
int hWaitWriteDConfig(FsmData *d) { return owner(d)->WaitWriteDConfig(); }
int hDConfigWrittingRomT(FsmData *d) { return owner(d)->DConfigWrittingRomT(); }
int hWaitRecoverConfig(FsmData *d) { return owner(d)->WaitRecoverConfig(); }
int hOnSelfInitBusy(FsmData *d) { return owner(d)->OnSelfInitBusy(); }
// The tick rows of 15 and 68 have no next state, so this poll does not move the machine by its
// row. A message does: 18 leads from 15 to reading the configuration (13) and from 68 to the
// offset check (69), while 187 ends the wait in 2 or in 66. A change to the poll therefore affects
// two flows.
int hWaitSelfInit(FsmData *d) { return owner(d)->WaitSelfInit(); }
int hStartSleep(FsmData *d) { return owner(d)->StartSleep(); }
int hStartWakeup(FsmData *d) { return owner(d)->StartWakeup(); }
int hOnDetectorSleep(FsmData *d) { return owner(d)->OnDetectorSleep(); }
int hWaitSleep(FsmData *d) { return owner(d)->WaitSleep(); }
int hWaitWakeup(FsmData *d) { return owner(d)->WaitWakeup(); }
int hStartReset(FsmData *d) { return owner(d)->StartReset(); }
int hWaitFPDStartUp(FsmData *d) { return owner(d)->WaitFPDStartUp(); }
int hStartResetReadConfig(FsmData *d) { return owner(d)->StartResetReadConfig(); }
int hResetting(FsmData *d) { return owner(d)->Resetting(); }
int hStartReadHumidity(FsmData *d) { return owner(d)->StartReadHumidity(); }
int hStartReadTemperature(FsmData *d) { return owner(d)->StartReadTemperature(); }
// Device information tasks.
int hStartReadBatteryInfo(FsmData *d) { return owner(d)->StartReadBatteryInfo(); }
int hStartQueryLivingTime(FsmData *d) { return owner(d)->StartQueryLivingTime(); }
int hStartReadHallSensor(FsmData *d) { return owner(d)->StartReadHallSensor(); }
int hStartReadWifiStatus(FsmData *d) { return owner(d)->StartReadWifiStatus(); }
int hStartQueryWifiNetworks(FsmData *d) { return owner(d)->StartQueryWifiNetworks(); }
int hStartWriteNetworkConfig(FsmData *d) { return owner(d)->StartWriteNetworkConfig(); }
int hStartReadNetworkConfig(FsmData *d) { return owner(d)->StartReadNetworkConfig(); }
int hStartReadShockLog(FsmData *d) { return owner(d)->StartReadShockLog(); }
int hStartClearShockLog(FsmData *d) { return owner(d)->StartClearShockLog(); }
int hStartWriteShockThreshold(FsmData *d) { return owner(d)->StartWriteShockThreshold(); }
int hStartReadShockThreshold(FsmData *d) { return owner(d)->StartReadShockThreshold(); }
int hStartSetRtcTime(FsmData *d) { return owner(d)->StartSetRtcTime(); }
int hStartReadRtcTime(FsmData *d) { return owner(d)->StartReadRtcTime(); }
int hWaitReadBattery(FsmData *d) { return owner(d)->WaitReadBattery(); }
int hWaitWriteNetworkConfig(FsmData *d) { return owner(d)->WaitWriteNetworkConfig(); }
int hWaitReadShockLog(FsmData *d) { return owner(d)->WaitReadShockLog(); }
int hWaitReadGmtTime(FsmData *d) { return owner(d)->WaitReadGmtTime(); }
// Serves the network query (76) and the two uploads (53 and 54). Its rows keep the state, so the
// end has to come as a message: 94 leads to 2 from all three, 113 finishes 76, and 87, 88 or 218
// finish an upload. An upload can also move on to 117 by message 212.
int hWaitAsyncCmd(FsmData *d) { return owner(d)->WaitAsyncCmd(); }
int hOnAsyncCmdFinished(FsmData *d) { return owner(d)->OnAsyncCmdFinished(); }
int hStartQueryHistoricalImageList(FsmData *d) { return owner(d)->StartQueryHistoricalImageList(); }
int hWaitHistoricalImageList(FsmData *d) { return owner(d)->WaitHistoricalImageList(); }
int hStartUploadHistoricalImages(FsmData *d) { return owner(d)->StartUploadHistoricalImages(); }
int hWaitUploadHistoricalImagesAck(FsmData *d) { return owner(d)->WaitUploadHistoricalImagesAck(); }
int hWaitUploadHistoricalImages(FsmData *d) { return owner(d)->WaitUploadHistoricalImages(); }
int hOnHistoricalImagesUploaded(FsmData *d) { return owner(d)->OnHistoricalImagesUploaded(); }
int hStopUploadHistoricalImages(FsmData *d) { return owner(d)->StopUploadHistoricalImages(); }
int hStartClearHistoricalImages(FsmData *d) { return owner(d)->StartClearHistoricalImages(); }
int hWaitClearHistoricalImages(FsmData *d) { return owner(d)->WaitClearHistoricalImages(); }
int hStartWriteCustomUserROM(FsmData *d) { return owner(d)->StartWriteCustomUserROM(); }
int hWriteCustomUserROMSteps(FsmData *d) { return owner(d)->WriteCustomUserROMSteps(); }
int hStartReadCustomUserROM(FsmData *d) { return owner(d)->StartReadCustomUserROM(); }
int hWaitReadCustomUserROM(FsmData *d) { return owner(d)->WaitReadCustomUserROM(); }
// Images kept in the panel, the stitching flow and the template selection.
int alwaysTrue(FsmData *) { return 1; }
int hStartQueryLastImageID(FsmData *d) { return owner(d)->StartQueryLastImageID(); }
// Takes both values of the message, unlike the start actions that read their input from the
// detector. Message 193 brings it from state 2, from the list state 114 and, inside the stitching
// flow, from the acquiring states 23 and 35; the wait in 107 always returns to 2.
int hStartGetImageByImageID(FsmData *d) {
    return owner(d)->StartGetImageByImageID(d->Message().Data(), d->Message().DataEx());
}
int hWaitGetImageByImageID(FsmData *d) { return owner(d)->WaitGetImageByImageID(); }
int hStartQueryHistoricalImageListEx(FsmData *d) { return owner(d)->StartQueryHistoricalImageListEx(); }
int hWaitHistoricalImageListEx(FsmData *d) { return owner(d)->WaitHistoricalImageListEx(); }
int hOnHistoricalImageListEx(FsmData *d) { return owner(d)->OnHistoricalImageListEx(); }
int hStartEnterStitchingFlow(FsmData *d) { return owner(d)->StartEnterStitchingFlow(); }
int hWaitEnterStitchingFlow(FsmData *d) { return owner(d)->WaitEnterStitchingFlow(); }
void onEnterStitchingFlow(FsmData *d) { owner(d)->OnEnterStitchingFlow(); }
int hStartStitchingClear(FsmData *d) { return owner(d)->StartStitchingClear(); }
int hWaitStitchingClear(FsmData *d) { return owner(d)->WaitStitchingClear(); }
int hStartStitchingAcq(FsmData *d) { return owner(d)->StartStitchingAcq(); }
int hStartQuitStitchingFlow(FsmData *d) { return owner(d)->StartQuitStitchingFlow(); }
int hWaitQuitStitchingFlow(FsmData *d) { return owner(d)->WaitQuitStitchingFlow(); }
int hOnStitchingFlowQuit(FsmData *d) { return owner(d)->OnStitchingFlowQuit(); }
// Hands on the message's first value and drops the second. It can run from state 10 as well as
// from 2, so fresh images can be asked for while the orphan check after a connect is still going
// on.
int hStartQueryFreshStitchingImages(FsmData *d) { return owner(d)->StartQueryFreshStitchingImages(d->Message().Data()); }
int hWaitQueryFreshStitchingImages(FsmData *d) { return owner(d)->WaitQueryFreshStitchingImages(); }
int hStartClearStitchingImages(FsmData *d) { return owner(d)->StartClearStitchingImages(); }
int hStartSelectFpdTemplate(FsmData *d) { return owner(d)->StartSelectFpdTemplate(); }
int hWaitSelectTemplateAck(FsmData *d) { return owner(d)->WaitSelectTemplateAck(); }
// Firmware and file transfer tasks.
int hStartUpdateFirmware(FsmData *d) { return owner(d)->StartUpdateFirmware(); }
int hStartDownloadCaliFile(FsmData *d) { return owner(d)->StartDownloadCaliFile(); }
int hWaitDownloadFile(FsmData *d) { return owner(d)->WaitDownloadFile(); }
int hStartFileDownload(FsmData *d) { return owner(d)->StartFileDownload(); }
int hOnFileDownloadData(FsmData *d) { return owner(d)->OnFileDownloadData(); }
int hWaitFileResponse(FsmData *d) { return owner(d)->WaitFileResponse(); }
int hWaitFileResponseFinish(FsmData *d) { return owner(d)->WaitFileResponseFinish(); }
int hWaitFileDownload(FsmData *d) { return owner(d)->WaitFileDownload(); }
int hWaitFwUpgrade(FsmData *d) { return owner(d)->WaitFwUpgrade(); }
int hStartReloadFirmware(FsmData *d) { return owner(d)->StartReloadFirmware(); }
int hOnFileTransferSucceeded(FsmData *d) { return owner(d)->OnFileTransferSucceeded(); }
int hOnFileTransferStopped(FsmData *d) { return owner(d)->OnFileTransferStopped(); }
int hStartUploadCaliFile(FsmData *d) { return owner(d)->StartUploadCaliFile(); }
int hStartUploadDetectorLog(FsmData *d) { return owner(d)->StartUploadDetectorLog(); }
// Answers each step of an upload. Message 212 brings it from 53, 54, 74 or 120 to 117, and message
// 215 brings it from 117 to 120, so a transfer of several files moves between 117 and 120 until
// 219 or 228 in state 120, or 218 in either state, ends it in 2.
int hSendUploadResponse(FsmData *d) { return owner(d)->SendUploadResponse(); }
int hWaitFileUpload(FsmData *d) { return owner(d)->WaitFileUpload(); }
int hOnFileUploadSucceeded(FsmData *d) { return owner(d)->OnFileUploadSucceeded(); }
int hOnUploadFinished(FsmData *d) { return owner(d)->OnUploadFinished(); }
int hOnUploadAborted(FsmData *d) { return owner(d)->OnUploadAborted(); }
int hOnFileUploaded(FsmData *d) { return owner(d)->OnFileUploaded(); }
int hStartRequestSyncboxControl(FsmData *d) { return owner(d)->StartRequestSyncboxControl(); }
int hStartReleaseSyncboxControl(FsmData *d) { return owner(d)->StartReleaseSyncboxControl(); }
int hWaitSyncboxControlAck(FsmData *d) { return owner(d)->WaitSyncboxControlAck(); }
int hStartPowerOff(FsmData *d) { return owner(d)->StartPowerOff(); }
int hWaitPowerOff(FsmData *d) { return owner(d)->WaitPowerOff(); }
int hStartDeepSleep(FsmData *d) { return owner(d)->StartDeepSleep(); }
int hWaitDeepSleep(FsmData *d) { return owner(d)->WaitDeepSleep(); }
int hStartWakeOnLan(FsmData *d) { return owner(d)->StartWakeOnLan(); }
int hWaitWakeOnLan(FsmData *d) { return owner(d)->WaitWakeOnLan(); }
int initAfterConnect(FsmData *d) { return owner(d)->InitAfterConnect(); }
int waitOrphanImageCheck(FsmData *d) { return owner(d)->WaitOrphanImageCheck(); }
int onNoOrphanImage(FsmData *d) { return owner(d)->OnNoOrphanImage(); }
// Used by Ready (2), by 64 and by the template flow states 43, 44, 45 and 126, always without a
// next state. Work added to OnReadyTick therefore also runs between the exposures of a gain,
// defect, lag or grid flow.
int onReadyTick(FsmData *d) { return owner(d)->OnReadyTick(); }
int onGlobalTick(FsmData *d) { return owner(d)->OnGlobalTick(); }
void onEnterOrphanCheck(FsmData *d) { owner(d)->OnEnterOrphanCheck(); }
void onEnterReady(FsmData *d) { owner(d)->OnEnterReady(); }
// The message carries a signed 32-bit value and the option is unsigned; the cast keeps the bit
// pattern, so an option with its top bit set, which is negative in the message, arrives unchanged.
int hStartSetCorrectOption(FsmData *d) { return owner(d)->StartSetCorrectOption(static_cast<uint32_t>(d->Message().Data())); }
void onEnterCorrectionSetting(FsmData *d) { owner(d)->OnEnterCorrectionSetting(); }
int hCorrectionSettingTick(FsmData *d) { return owner(d)->CorrectionSettingTick(); }
int hFinishConnect(FsmData *d) { return owner(d)->FinishConnect(); }
int hStartSetHWOffset(FsmData *d) { return owner(d)->StartSetHWOffset(); }
int hSettingHWOffset(FsmData *d) { return owner(d)->SettingHWOffset(); }
int hStartCheckHwOffset(FsmData *d) { return owner(d)->StartCheckHwOffset(); }
int hCheckingHwOffset(FsmData *d) { return owner(d)->CheckingHwOffset(); }
int hStartSetHWGain(FsmData *d) { return owner(d)->StartSetHWGain(); }
int hSettingHWGain(FsmData *d) { return owner(d)->SettingHWGain(); }
int hStartSetHWDefect(FsmData *d) { return owner(d)->StartSetHWDefect(); }
int hSettingHWDefect(FsmData *d) { return owner(d)->SettingHWDefect(); }
// Message 111 calls this from the single hardware steps 67, 69, 70 and 71 and goes back to 66,
// where the next of the messages 108 to 110 can start another step. Message 112 calls it from the
// rows of state 4 and changes no state.
int hOnSetHwCorrFinished(FsmData *d) { return owner(d)->OnSetHwCorrFinished(); }
int hSetCaliSubset(FsmData *d) { return owner(d)->SetCaliSubset(); }
// The state is read through an atomic load, since the field is an atomic that other threads may
// read while the machine's thread changes it.
void onEnterImageState(FsmData *d) { owner(d)->OnEnterImageState(d->currentState.load()); }
// Acquisition and the image channel.
int aData(FsmData *d) { return d->Message().Data(); }
int hStartAcq(FsmData *d) { return owner(d)->StartAcq(); }
// Message 28 reaches this by the state 4 row and leaves the state as it is; the stop answer moves
// the machine later, for instance through message 39 to 36. Only message 167 in state 32 moves on
// at once, to 35, where hWaitDynamicStopAnswer polls for the answer.
int hStopAcq(FsmData *d) { return owner(d)->StopAcq(); }
// Message 30 calls this when the exposure begins where the machine had not armed it by the usual
// path, as in the flow states, in 31 and in 88. From the armed state 21 the same message leads to
// 23 without an action, so work placed here does not run for an exposure that was armed normally.
int hOnExposureStarted(FsmData *d) { return owner(d)->OnExposureStarted(); }
int hStartClear(FsmData *d) { return owner(d)->StartClear(); }
int hWaitClear(FsmData *d) { return owner(d)->WaitClear(); }
int hArmedTick(FsmData *d) { return owner(d)->ArmedTick(); }
int hOnClearFinished(FsmData *d) { return owner(d)->OnClearFinished(); }
int hStartPrep(FsmData *d) { return owner(d)->StartPrep(); }
int hWaitPrep(FsmData *d) { return owner(d)->WaitPrep(); }
int hStartForceSingleAcq(FsmData *d) { return owner(d)->StartForceSingleAcq(); }
int hWaitForceSingleAcq(FsmData *d) { return owner(d)->WaitForceSingleAcq(); }
int hStartClearAcq(FsmData *d) { return owner(d)->StartClearAcq(); }
int hWaitClearAcqClear(FsmData *d) { return owner(d)->WaitClearAcqClear(); }
int hWaitClearAcqAcq(FsmData *d) { return owner(d)->WaitClearAcqAcq(); }
int hStartAcq2(FsmData *d) { return owner(d)->StartAcq2(); }
int hWaitAcq2Clear(FsmData *d) { return owner(d)->WaitAcq2Clear(); }
int hWaitAcq2Acq(FsmData *d) { return owner(d)->WaitAcq2Acq(); }
int hStartAecPreExp(FsmData *d) { return owner(d)->StartAecPreExp(); }
int hWaitAecPreExp(FsmData *d) { return owner(d)->WaitAecPreExp(); }
int hStartContinuousAcq(FsmData *d) { return owner(d)->StartContinuousAcq(); }
int hWaitContinuousAcq(FsmData *d) { return owner(d)->WaitContinuousAcq(); }
int hSeqAcquiring(FsmData *d) { return owner(d)->SeqAcquiring(); }
int hAcquiring(FsmData *d) { return owner(d)->Acquiring(); }
// One handler for several ends of an acquisition; the message decides where the machine goes.
// Message 206 returns to the stitching flow (112), while 55, 208 and the sequence end 36 return to
// 2. An acquisition that went through the stop state 36 skips this handler, as the rows of 36 for
// 55 and 206 have no action.
int hOnAcqFinished(FsmData *d) { return owner(d)->OnAcqFinished(); }
int hOnDynamicSequenceStopped(FsmData *d) { return owner(d)->OnDynamicSequenceStopped(); }
int hWaitDynamicStopAnswer(FsmData *d) { return owner(d)->WaitDynamicStopAnswer(); }
int hOnAcqStopped(FsmData *d) { return owner(d)->OnAcqStopped(); }
int hAfterAcqCmdFailed(FsmData *d) { return owner(d)->AfterAcqCmdFailed(); }
int hWaitBusyState(FsmData *d) { return owner(d)->WaitBusyState(); }
int hSendStop(FsmData *d) { return owner(d)->SendStopRequest(); }
int hStartSyncStart(FsmData *d) { return owner(d)->StartSyncStart(); }
int hSyncStartedTick(FsmData *d) { return owner(d)->SyncStartedTick(); }
int hStartSyncCancel(FsmData *d) { return owner(d)->StartSyncCancel(); }
// The panel's own templates.
int hStartReadTemplateList(FsmData *d) { return owner(d)->StartReadTemplateList(); }
int hWaitReadTemplateList(FsmData *d) { return owner(d)->WaitReadTemplateList(); }
int hStartSetCorrectOptionWithTemplate(FsmData *d) { return owner(d)->StartSetCorrectOptionWithTemplate(); }
int hStartReadTemplateInfo(FsmData *d) { return owner(d)->StartReadTemplateInfo(); }
int hOnTemplateInfoSkipped(FsmData *d) { return owner(d)->OnTemplateInfoSkipped(); }
int hWaitReadTemplateInfo(FsmData *d) { return owner(d)->WaitReadTemplateInfo(); }
int hStartHwGenTemplate(FsmData *d) { return owner(d)->StartHwGenTemplate(); }
int hWaitHwGenTemplateAck(FsmData *d) { return owner(d)->WaitHwGenTemplateAck(); }
int hWaitHwGenTemplate(FsmData *d) { return owner(d)->WaitHwGenTemplate(); }
int hOnHwGenTemplateSucceed(FsmData *d) { return owner(d)->OnHwGenTemplateSucceed(); }
void onEnterAcquiring(FsmData *d) { owner(d)->OnEnterAcquiring(); }
void onEnterOffsetAcquiring(FsmData *d) { owner(d)->OnEnterOffsetAcquiring(); }
void onEnterArmed(FsmData *d) { owner(d)->OnEnterArmed(); }
void onEnterSyncStarted(FsmData *d) { owner(d)->OnEnterSyncStarted(); }
// Template flows.
int hStartGenerateGain(FsmData *d) { return owner(d)->StartGenerateGain(); }
int hStartGenerateDefect(FsmData *d) { return owner(d)->StartGenerateDefect(); }
int hStartGenerateLag(FsmData *d) { return owner(d)->StartGenerateLag(); }
int hStartGenerateGrid(FsmData *d) { return owner(d)->StartGenerateGrid(); }
int hStartEnterTemplateMakeFlow(FsmData *d) { return owner(d)->StartEnterTemplateMakeFlow(); }
int hWaitEnterTemplateMakeFlow(FsmData *d) { return owner(d)->WaitEnterTemplateMakeFlow(); }
// Message 52 runs this without leaving the state in 21, 23 and each flow state, so a late image
// does not disturb an exposure under way. With the messages 61, 62, 73 and 231 it runs at the end
// of an acquisition and the machine returns to the flow that asked for it, for example from 23 by
// message 62 to 44.
int hOnCalibrationImageBufferFull(FsmData *d) { return owner(d)->OnCalibrationImageBufferFull(); }
int hStartQuitTemplateMakeFlow(FsmData *d) { return owner(d)->StartQuitTemplateMakeFlow(); }
int hWaitQuitTemplateMakeFlow(FsmData *d) { return owner(d)->WaitQuitTemplateMakeFlow(); }
int hReenterCalibrationFlow(FsmData *d) { return owner(d)->ReenterCalibrationFlow(); }
int hOnCalibrationFlowEnd(FsmData *d) { return owner(d)->OnCalibrationFlowEnd(); }
// Tick of the end state 81, and its row leads to 2. Before that, the messages 108 to 110 can take
// 81 into the hardware correction steps. Those end in 66, so the way back to 2 is then the tick of
// 66 and not this one.
int hRestoreCorrectionSetting(FsmData *d) { return owner(d)->RestoreCorrectionSetting(); }
// Message 75 is taken in whatever state the machine is and leads to 82. That state has no tick row
// of its own, so nothing there times out by itself: the abort ends with message 137
// (hOnTaskAborted), or goes through a hardware correction step by 108 to 110.
int hAbortCalibration(FsmData *d) { return owner(d)->AbortCalibration(); }
int hOnTaskAborted(FsmData *d) { return owner(d)->OnTaskAborted(); }
void onEnterCalibrationFlow(FsmData *d) { owner(d)->OnEnterCalibrationFlow(); }
void onEnterCalibrationEnd(FsmData *d) { owner(d)->OnEnterCalibrationEnd(); }
// Offset template flows.
int hStartOffsetGeneration(FsmData *d) { return owner(d)->StartOffsetGeneration(); }
int hStartOffsetTemplateAcq(FsmData *d) { return owner(d)->StartOffsetTemplateAcq(); }
int hWaitOffsetTemplateAcq(FsmData *d) { return owner(d)->WaitOffsetTemplateAcq(); }
int hPrepareOffsetGeneration(FsmData *d) { return owner(d)->PrepareOffsetGeneration(); }
int hStartDarkImageClear(FsmData *d) { return owner(d)->StartDarkImageClear(); }
int hStartDarkImageAcq(FsmData *d) { return owner(d)->StartDarkImageAcq(); }
int hWaitDarkImageAcq(FsmData *d) { return owner(d)->WaitDarkImageAcq(); }
int hWaitDarkImageReady(FsmData *d) { return owner(d)->WaitDarkImageReady(); }
int hCreateOffsetFile(FsmData *d) { return owner(d)->CreateOffsetFile(); }
// Message 94 brings each step of an offset template here, from 23, 35, 39, 40, 41, 42 and 85,
// always on to 81. A failed offset thus gets its correction setting back by
// hRestoreCorrectionSetting before the machine is in 2 again.
int hOnOffsetTaskFailed(FsmData *d) { return owner(d)->OnOffsetTaskFailed(); }
int hStartCycleOffsetGeneration(FsmData *d) { return owner(d)->StartCycleOffsetGeneration(); }
int hStartCycleOffsetAcq(FsmData *d) { return owner(d)->StartCycleOffsetAcq(); }
int hWaitCycleOffsetAcq(FsmData *d) { return owner(d)->WaitCycleOffsetAcq(); }
// A cycle request (150) can arrive while state 85 is still preparing the previous one. The row
// keeps the state and only lets the detector note the request; without the row the message would
// count as unhandled and be lost.
int hHoldCycleRequest(FsmData *d) { return owner(d)->HoldCycleRequest(); }
int hCycleTimeTick(FsmData *d) { return owner(d)->CycleTimeTick(); }
// The second value is used only as a flag here, so 0 gives false and any other number true.
// hOnImageReceived passes both values on as numbers.
int hOnExpectImages(FsmData *d) { return owner(d)->OnExpectImages(aData(d), d->Message().DataEx() != 0); }
int hOnImageReceived(FsmData *d) { return owner(d)->OnImageReceived(aData(d), d->Message().DataEx()); }
int hOnImageAborted(FsmData *d) { return owner(d)->OnImageAborted(); }
int hOnImageChannelBroken(FsmData *d) { return owner(d)->OnImageChannelBroken(); }
int hWaitImage(FsmData *d) { return owner(d)->WaitImage(); }
int hResetImageChannel(FsmData *d) { return owner(d)->ResetImageChannel(); }
int hDropStaleImages(FsmData *d) { return owner(d)->DropStaleImages(); }
// Function switches and the outer exposure.
int hStartReadHwFuncCondition(FsmData *d) { return owner(d)->StartReadHwFuncCondition(); }
int hStartEnableAutoSleep(FsmData *d) { return owner(d)->StartEnableAutoSleep(); }
int hStartDisableAutoSleep(FsmData *d) { return owner(d)->StartDisableAutoSleep(); }
int hStartEnableOutExposure(FsmData *d) { return owner(d)->StartEnableOutExposure(); }
int hStartDisableOutExposure(FsmData *d) { return owner(d)->StartDisableOutExposure(); }
int hStartEnableOutExp(FsmData *d) { return owner(d)->StartEnableOutExp(); }
int hWaitEnableOutExp(FsmData *d) { return owner(d)->WaitEnableOutExp(); }
int hOnOutExpAcq2(FsmData *d) { return owner(d)->OnOutExpAcq2(); }
int hOnOutExpDisabled(FsmData *d) { return owner(d)->OnOutExpDisabled(); }
int hWaitOutExpAcqAck(FsmData *d) { return owner(d)->WaitOutExpAcqAck(); }
// The state decides what follows. From 2, 43, 44 and 87 the row goes to 89 and hWaitDisableOutExp
// watches the end; from 23, 35 and 36 the row keeps the state, since the acquisition there has to
// end by its own messages.
int hStartDisableOutExp(FsmData *d) { return owner(d)->StartDisableOutExp(); }
int hWaitDisableOutExp(FsmData *d) { return owner(d)->WaitDisableOutExp(); }
int hStartDisableOutExpDuringAcq(FsmData *d) { return owner(d)->StartDisableOutExpDuringAcq(d->Message().DataEx()); }
int hSendOutExpEnable(FsmData *d) { return owner(d)->SendOutExpEnable(); }
int hSendSelfCapEnable(FsmData *d) { return owner(d)->SendSelfCapEnable(); }
int hWaitOutExpEnableAck(FsmData *d) { return owner(d)->WaitOutExpEnableAck(); }
// Dynamic templates.
int hStartDynamicOffsetGeneration(FsmData *d) { return owner(d)->StartDynamicOffsetGeneration(); }
int hStartDynamicDefectInit(FsmData *d) {
    // The second argument tells whether the message's length is 12 or more: 11 gives false, 12
    // gives true. A sender that posts a shorter message therefore starts the same flow with that
    // argument false.
    return owner(d)->StartDynamicDefectInit(aData(d), d->Message().Msg()->length >= 12);
}
int hOnDynamicTemplateReady(FsmData *d) { return owner(d)->OnDynamicTemplateReady(static_cast<uint32_t>(aData(d))); }
void onEnterDynamicTemplateReady(FsmData *d) { owner(d)->OnEnterDynamicTemplateReady(); }
// The only way from the dynamic template states into a sequence: message 172 from 97 and message
// 27 from 98, 99 and 35 all lead to 33, where hWaitContinuousAcq takes the machine to 32.
int hStartDynamicTemplateAcq(FsmData *d) { return owner(d)->StartDynamicTemplateAcq(); }
int hOnDynamicOffsetFinished(FsmData *d) { return owner(d)->OnDynamicOffsetFinished(); }
int hOnDynamicOffsetFailed(FsmData *d) { return owner(d)->OnDynamicOffsetFailed(aData(d)); }
int hOnDynamicTemplateEnd(FsmData *d) { return owner(d)->OnDynamicTemplateEnd(); }
int hOnDynamicTemplateIdle(FsmData *d) { return owner(d)->OnDynamicTemplateIdle(static_cast<uint32_t>(aData(d))); }
int hFinishGenerationProcess(FsmData *d) { return owner(d)->FinishGenerationProcess(); }

// Actions run when a state is entered, whichever row led there, so what must hold on every entry
// belongs here and not in a transition. A state without a row has no entry action. The row for 5
// has no action but message 5, which the transition {5, 5, onFsmInit, 7} takes, so the machine
// leaves its start state by itself. The last row marks the end and has to stay last.
const FsmEneEntry kEneRows[] = {
    {5, nullptr, 5, nullptr},
    {7, &onEnterNotConnected, FSM_MSG_NONE, nullptr},
    {10, &onEnterOrphanCheck, FSM_MSG_NONE, nullptr},
    {2, &onEnterReady, FSM_MSG_NONE, nullptr},
    {66, &onEnterCorrectionSetting, FSM_MSG_NONE, nullptr},
    {23, &onEnterAcquiring, FSM_MSG_NONE, nullptr},
    {32, &onEnterAcquiring, FSM_MSG_NONE, nullptr},
    {35, &onEnterOffsetAcquiring, FSM_MSG_NONE, nullptr},
    {92, &onEnterSyncStarted, FSM_MSG_NONE, nullptr},
    {21, &onEnterArmed, FSM_MSG_NONE, nullptr},
    {112, &onEnterStitchingFlow, FSM_MSG_NONE, nullptr},
    {43, &onEnterCalibrationFlow, FSM_MSG_NONE, nullptr},
    {44, &onEnterCalibrationFlow, FSM_MSG_NONE, nullptr},
    {45, &onEnterCalibrationFlow, FSM_MSG_NONE, nullptr},
    {126, &onEnterCalibrationFlow, FSM_MSG_NONE, nullptr},
    {81, &onEnterCalibrationEnd, FSM_MSG_NONE, nullptr},
    {97, &onEnterDynamicTemplateReady, FSM_MSG_NONE, nullptr},
    {FSM_TABLE_END, nullptr, 0, nullptr},
};
// Columns are state, message, action and next state. A null action only moves the machine, and a
// next state of 0 keeps it where it is. Rows of state 4 apply while the machine is in another
// state: nothing leads to 4, and OnChannelBroken, called by one of them, tests for 118. A panel
// clear with an exposure runs {2, 24} to 20, the tick of 20 to 21, message 30 to 23 and message 55
// back to 2. A wait state therefore needs a tick row or an ending message, or it would not be
// left.
const FsmTransEntry kTransRows[] = {
    {4, 2, &fireTaskSucceed, 0},
    {4, 3, &fireTaskFailed, 0},
    {4, 4, &fireTaskCanceled, 0},
    {4, 14, &disconnect, 7},
    {4, 158, &onChannelBroken, 7},
    {4, kTick, &onGlobalTick, 0},
    {4, 102, &hOnDetectorSleep, 63},
    {4, 76, &hStartReset, 50},
    {4, 64, nullptr, 2},
    {4, 156, &hStartPowerOff, 90},
    {5, 5, &onFsmInit, 7},
    {7, 7, &startFindDevice, 6},
    {7, 8, &startConnect, 8},
    {7, kTick, &autoConnect, 11},
    {7, 222, nullptr, 121},
    {7, 10, &sendSyncSeqNo, 8},
    {7, 19, &hStartConnectBC, 9},
    {121, kTick, &tryReconnect, 7},
    {9, kTick, &hWaitConnectBC, 16},
    {9, 9, nullptr, 7},
    {16, kTick, &hDConfigReadingRom, 103},
    {17, kTick, &hDConfigWrittingRom, 16},
    {17, 96, nullptr, 103},
    {103, 19, &hStartReadFacRom, 16},
    {103, 20, &hStartWriteFacRom, 17},
    {6, kTick, &waitFindDevice, 7},
    {8, kTick, &waitConnect, 11},
    {8, 9, &onConnectFailed, 7},
    {8, 185, nullptr, 101},
    {11, kTick, &initAfterConnect, 10},
    {11, 13, &onConnectFailed, 7},
    {10, 11, nullptr, 2},
    {10, kTick, &waitOrphanImageCheck, 2},
    {10, 138, &onNoOrphanImage, 2},
    {2, 10, &sendSyncSeqNo, 8},
    {2, kTick, &onReadyTick, 0},
    {2, 101, &hStartSleep, 63},
    {2, 103, nullptr, 64},
    {2, 185, &hStartDeepSleep, 100},
    {2, 16, &hStartReadDConfig, 13},
    {2, 17, &hStartWriteDConfig, 14},
    {2, 21, &hStartWriteRomTDConfig, 18},
    {2, 79, &hStartRecover, 104},
    {2, 91, &hStartReadHumidity, 12},
    {2, 92, &hStartReadTemperature, 12},
    {2, 141, &hStartRequestSyncboxControl, 12},
    {2, 142, &hStartReleaseSyncboxControl, 12},
    {12, 29, nullptr, 21},
    {12, kTick, &hWaitSimpleAck, 2},
    {13, kTick, &hDConfigReading, 2},
    {14, kTick, &hWaitWriteDConfig, 15},
    {14, 96, nullptr, 2},
    {15, 54, &hOnSelfInitBusy, 0},
    {15, kTick, &hWaitSelfInit, 0},
    {15, 18, &hStartReadDConfig, 13},
    {15, 187, nullptr, 2},
    {18, kTick, &hDConfigWrittingRomT, 15},
    {18, 96, nullptr, 2},
    {104, kTick, &hWaitRecoverConfig, 15},
    {104, 96, nullptr, 2},
    {50, kTick, &hWaitFPDStartUp, 0},
    {50, 15, &hStartResetReadConfig, 52},
    {50, 78, nullptr, 2},
    {51, 78, nullptr, 2},
    {51, 77, nullptr, 2},
    {52, kTick, &hResetting, 51},
    {63, kTick, &hWaitSleep, 2},
    {63, 103, nullptr, 64},
    {63, 234, nullptr, 2},
    {63, 29, nullptr, 21},
    {64, 104, &hStartWakeup, 65},
    {64, 105, nullptr, 2},
    {65, kTick, &hWaitWakeup, 64},
    {65, 105, nullptr, 2},
    {90, kTick, &hWaitPowerOff, 2},
    {100, kTick, &hWaitDeepSleep, 2},
    {100, 103, nullptr, 101},
    {101, 186, &hStartWakeOnLan, 102},
    {102, 8, &startConnect, 8},
    {102, kTick, &hWaitWakeOnLan, 101},
    {64, 10, &sendSyncSeqNo, 8},
    {64, kTick, &onReadyTick, 0},
    // Device information tasks.
    {2, 115, &hStartReadBatteryInfo, 109},
    {2, 116, &hStartQueryLivingTime, 12},
    {2, 195, &hStartReadHallSensor, 12},
    {2, 117, &hStartReadWifiStatus, 12},
    {2, 118, &hStartQueryWifiNetworks, 76},
    {2, 119, &hStartWriteNetworkConfig, 84},
    {2, 120, &hStartReadNetworkConfig, 12},
    {2, 233, &hStartReadShockLog, 128},
    {2, 121, &hStartReadShockLog, 12},
    {2, 122, &hStartClearShockLog, 12},
    {2, 123, &hStartWriteShockThreshold, 12},
    {2, 124, &hStartReadShockThreshold, 12},
    {2, 125, &hStartSetRtcTime, 12},
    {2, 126, &hStartReadRtcTime, 129},
    {128, kTick, &hWaitReadShockLog, 2},
    {129, kTick, &hWaitReadGmtTime, 2},
    {109, 29, nullptr, 21},
    {109, kTick, &hWaitReadBattery, 2},
    {84, kTick, &hWaitWriteNetworkConfig, 2},
    {76, 29, nullptr, 21},
    {76, kTick, &hWaitAsyncCmd, 0},
    {76, 94, nullptr, 2},
    {76, 113, &hOnAsyncCmdFinished, 2},
    // Offline (historical) images.
    {2, 127, &hStartQueryHistoricalImageList, 72},
    {72, 29, nullptr, 21},
    {72, kTick, &hWaitHistoricalImageList, 0},
    {72, 94, nullptr, 2},
    {72, 128, nullptr, 2},
    {2, 129, &hStartUploadHistoricalImages, 73},
    {73, 29, nullptr, 21},
    {73, kTick, &hWaitUploadHistoricalImagesAck, 74},
    {73, 131, nullptr, 74},
    {74, 29, nullptr, 21},
    {74, 130, nullptr, 2},
    {74, kTick, &hWaitUploadHistoricalImages, 0},
    {74, 132, &hOnHistoricalImagesUploaded, 2},
    {74, 133, &hStopUploadHistoricalImages, 0},
    {2, 134, &hStartClearHistoricalImages, 75},
    {75, kTick, &hWaitClearHistoricalImages, 2},
    // Images kept in the panel: last image id, image by id, the extended list.
    {10, 192, &hStartQueryLastImageID, 12},
    {10, 204, &hStartQueryFreshStitchingImages, 114},
    {2, 192, &hStartQueryLastImageID, 12},
    {2, 193, &hStartGetImageByImageID, 107},
    {72, 194, &hStartQueryHistoricalImageListEx, 108},
    {107, kTick, &hWaitGetImageByImageID, 2},
    {107, 94, nullptr, 2},
    {108, 29, nullptr, 21},
    {108, kTick, &hWaitHistoricalImageListEx, 0},
    {108, 94, nullptr, 2},
    {108, 128, &hOnHistoricalImageListEx, 2},
    {108, 129, &hStartUploadHistoricalImages, 73},
    // The stitching flow and its fresh images.
    {2, 201, &hStartEnterStitchingFlow, 111},
    {2, 203, &hStartQuitStitchingFlow, 113},
    {2, 204, &hStartQueryFreshStitchingImages, 114},
    {2, 205, &hStartClearStitchingImages, 12},
    {111, kTick, &hWaitEnterStitchingFlow, 112},
    {111, 94, nullptr, 2},
    {112, 24, &hStartStitchingClear, 115},
    {112, 209, &hStartForceSingleAcq, 22},
    {112, 202, &hStartStitchingAcq, 24},
    {112, 203, &hStartQuitStitchingFlow, 113},
    {112, 207, &hOnStitchingFlowQuit, 2},
    {112, kTick, &alwaysTrue, 0},
    {113, kTick, &hWaitQuitStitchingFlow, 2},
    {113, 94, nullptr, 112},
    {114, kTick, &hWaitQueryFreshStitchingImages, 2},
    {114, 205, &hStartClearStitchingImages, 12},
    {114, 193, &hStartGetImageByImageID, 107},
    {115, kTick, &hWaitStitchingClear, 112},
    {23, 206, &hOnAcqFinished, 112},
    {23, 193, &hStartGetImageByImageID, 107},
    {35, 206, &hOnAcqFinished, 112},
    {35, 193, &hStartGetImageByImageID, 107},
    {35, 208, &hOnAcqFinished, 2},
    {36, 206, nullptr, 112},
    // Hardware template selection.
    {2, 89, &hStartSelectFpdTemplate, 127},
    {127, kTick, &hWaitSelectTemplateAck, 2},
    // Firmware and file transfers.
    {2, 81, &hStartUpdateFirmware, 57},
    {2, 90, &hStartReloadFirmware, 60},
    {2, 80, &hStartDownloadCaliFile, 57},
    {2, 86, &hStartUploadCaliFile, 54},
    {2, 114, &hStartUploadDetectorLog, 53},
    {60, kTick, &hWaitSimpleAck, 2},
    {53, 29, nullptr, 21},
    {53, kTick, &hWaitAsyncCmd, 0},
    {53, 212, &hSendUploadResponse, 117},
    {53, 94, nullptr, 2},
    {53, 87, &hOnUploadFinished, 2},
    {53, 88, &hOnUploadAborted, 2},
    {53, 218, &hOnUploadAborted, 2},
    {54, 29, nullptr, 21},
    {54, kTick, &hWaitAsyncCmd, 0},
    {54, 94, nullptr, 2},
    {54, 87, &hOnUploadFinished, 2},
    {54, 88, &hOnUploadAborted, 2},
    {54, 218, &hOnUploadAborted, 2},
    {54, 212, &hSendUploadResponse, 117},
    {57, kTick, &hWaitDownloadFile, 58},
    {58, 83, nullptr, 2},
    {58, 84, nullptr, 2},
    {58, 210, &hStartFileDownload, 116},
    {116, kTick, &hWaitFileResponse, 0},
    {116, 214, &hOnFileDownloadData, 117},
    {116, 218, &hOnFileTransferStopped, 2},
    {117, 211, nullptr, 119},
    {117, kTick, &hWaitFileResponseFinish, 0},
    {117, 218, &hOnFileTransferStopped, 2},
    {117, 220, nullptr, 118},
    {117, 215, &hSendUploadResponse, 120},
    {117, 133, &hStopUploadHistoricalImages, 120},
    {118, kTick, &hWaitFwUpgrade, 0},
    {118, 85, nullptr, 50},
    {118, 221, &hOnFileTransferStopped, 2},
    {118, 219, &hOnFileTransferSucceeded, 2},
    {119, kTick, &hWaitFileDownload, 0},
    {119, 219, &hOnFileTransferSucceeded, 2},
    {119, 218, &hOnFileTransferStopped, 2},
    {120, 133, &hStopUploadHistoricalImages, 0},
    {120, 212, &hSendUploadResponse, 117},
    {120, kTick, &hWaitFileUpload, 0},
    {120, 219, &hOnFileUploadSucceeded, 2},
    {120, 218, &hOnFileTransferStopped, 2},
    {120, 228, &hOnFileUploaded, 2},
    {74, 212, &hSendUploadResponse, 117},
    {74, 219, &hOnFileUploadSucceeded, 2},
    // Custom user ROM.
    {2, 188, &hStartWriteCustomUserROM, 105},
    {105, kTick, &hWriteCustomUserROMSteps, 2},
    {2, 189, &hStartReadCustomUserROM, 106},
    {106, kTick, &hWaitReadCustomUserROM, 2},
    // Correction options and the panel's hardware correction steps.
    {4, 112, &hOnSetHwCorrFinished, 0},
    {2, 107, &hStartSetCorrectOption, 66},
    {2, 106, &hSetCaliSubset, 2},
    {2, 108, &hStartSetHWOffset, 67},
    {2, 109, &hStartSetHWGain, 70},
    {2, 110, &hStartSetHWDefect, 71},
    {11, 108, &hStartSetHWOffset, 67},
    {11, 109, &hStartSetHWGain, 70},
    {11, 110, &hStartSetHWDefect, 71},
    {66, 108, &hStartSetHWOffset, 67},
    {66, 109, &hStartSetHWGain, 70},
    {66, 110, &hStartSetHWDefect, 71},
    {66, kTick, &hCorrectionSettingTick, 2},
    {66, 232, &hFinishConnect, 10},
    {67, kTick, &hSettingHWOffset, 68},
    {67, 111, &hOnSetHwCorrFinished, 66},
    {68, 54, &hOnSelfInitBusy, 0},
    {68, kTick, &hWaitSelfInit, 0},
    {68, 18, &hStartCheckHwOffset, 69},
    {68, 187, nullptr, 66},
    {69, kTick, &hCheckingHwOffset, 66},
    {69, 111, &hOnSetHwCorrFinished, 66},
    {70, kTick, &hSettingHWGain, 66},
    {70, 111, &hOnSetHwCorrFinished, 66},
    {71, kTick, &hSettingHWDefect, 66},
    {71, 111, &hOnSetHwCorrFinished, 66},
    // Acquisition: start, arming, single, clear-acquire, acquire-2, sequence, stop, finish
    // and the synchronised acquisition.
    {4, 28, &hStopAcq, 0},
    {4, 39, &hOnAcqStopped, 36},
    {4, 95, &hAfterAcqCmdFailed, 36},
    {2, 27, &hStartAcq, 19},
    {2, 34, &hStartContinuousAcq, 33},
    {2, 54, nullptr, 38},
    {2, 24, &hStartClear, 20},
    {2, 43, &hStartPrep, 31},
    {2, 26, &hStartForceSingleAcq, 22},
    {2, 40, &hStartClearAcq, 24},
    {2, 163, nullptr, 24},
    {2, 29, nullptr, 21},
    {2, 41, &hStartAcq2, 26},
    {2, 161, &hStartAecPreExp, 94},
    {2, 166, &hSendStop, 12},
    {2, 159, &hStartSyncStart, 92},
    {19, 24, &hStartClear, 20},
    {19, 26, &hStartForceSingleAcq, 22},
    {19, 40, &hStartClearAcq, 24},
    {19, 41, &hStartAcq2, 26},
    {20, kTick, &hWaitClear, 21},
    {21, kTick, &hArmedTick, 0},
    {21, 25, &hOnClearFinished, 2},
    {21, 43, &hStartPrep, 31},
    {21, 30, nullptr, 23},
    {21, 55, &hOnAcqFinished, 2},
    // A template flow's image that came back while the next exposure is armed or acquired goes to
    // the host now; the flow state would hand it on only after that acquisition.
    {21, 52, &hOnCalibrationImageBufferFull, 0},
    {22, kTick, &hWaitForceSingleAcq, 23},
    {23, kTick, &hAcquiring, 0},
    {23, 55, &hOnAcqFinished, 2},
    {23, 54, nullptr, 37},
    {23, 43, &hStartPrep, 31},
    {23, 208, &hOnAcqFinished, 2},
    {23, 52, &hOnCalibrationImageBufferFull, 0},
    {24, kTick, &hWaitClearAcqClear, 25},
    {24, 95, &hAfterAcqCmdFailed, 2},
    {25, 43, &hStartPrep, 31},
    {25, kTick, &hWaitClearAcqAcq, 23},
    {26, kTick, &hWaitAcq2Clear, 27},
    {27, 43, &hStartPrep, 31},
    {27, kTick, &hWaitAcq2Acq, 23},
    {31, kTick, &hWaitPrep, 2},
    {31, 44, nullptr, 21},
    {31, 45, nullptr, 25},
    {31, 46, nullptr, 27},
    {31, 47, nullptr, 23},
    {31, 30, &hOnExposureStarted, 23},
    {32, kTick, &hSeqAcquiring, 0},
    {32, 36, &hOnAcqFinished, 2},
    {33, kTick, &hWaitContinuousAcq, 32},
    {33, 94, nullptr, 2},
    {36, 55, nullptr, 2},
    {36, 30, nullptr, 23},
    {37, 55, &hOnAcqFinished, 2},
    {37, kTick, &hWaitBusyState, 0},
    {38, 55, nullptr, 2},
    {38, kTick, &hWaitBusyState, 0},
    {38, 141, &hStartRequestSyncboxControl, 12},
    {38, 142, &hStartReleaseSyncboxControl, 12},
    {92, kTick, &hSyncStartedTick, 0},
    {92, 40, &hStartClearAcq, 24},
    {92, 41, &hStartAcq2, 26},
    {92, 160, &hStartSyncCancel, 93},
    {93, 11, nullptr, 2},
    {94, kTick, &hWaitAecPreExp, 23},
    // Template flows: their start from Ready, the correction setting and the orphan check, the
    // panel's template make flow, the flow states, the acquisitions inside a flow, the end and
    // the abort.
    {4, 137, &hOnTaskAborted, 2},
    {4, 75, &hAbortCalibration, 82},
    {10, 56, nullptr, 39},
    {10, 61, nullptr, 43},
    {10, 62, nullptr, 44},
    {10, 73, nullptr, 45},
    {2, 56, &hStartOffsetGeneration, 39},
    {2, 61, &hStartGenerateGain, 43},
    {2, 62, &hStartGenerateDefect, 44},
    {2, 63, &hStartEnterTemplateMakeFlow, 46},
    {2, 65, nullptr, 43},
    {2, 66, nullptr, 44},
    {2, 73, &hStartGenerateLag, 45},
    {2, 231, &hStartGenerateGrid, 126},
    {2, 67, nullptr, 126},
    {2, 149, &hStartCycleOffsetGeneration, 41},
    {66, 56, &hStartOffsetGeneration, 39},
    {66, 61, &hStartGenerateGain, 43},
    {66, 62, &hStartGenerateDefect, 44},
    {66, 63, &hStartEnterTemplateMakeFlow, 46},
    {66, 65, nullptr, 43},
    {66, 66, nullptr, 44},
    {66, 73, &hStartGenerateLag, 45},
    {66, 231, &hStartGenerateGrid, 126},
    {66, 67, nullptr, 126},
    {66, 149, &hStartCycleOffsetGeneration, 41},
    {21, 61, nullptr, 43},
    {21, 62, nullptr, 44},
    {21, 231, nullptr, 126},
    {23, 98, &hStartDarkImageClear, 40},
    {23, 99, &hStartDarkImageAcq, 42},
    {23, 94, &hOnOffsetTaskFailed, 81},
    {23, 223, nullptr, 122},
    {23, 59, &hCreateOffsetFile, 81},
    {23, 61, &hOnCalibrationImageBufferFull, 43},
    {23, 62, &hOnCalibrationImageBufferFull, 44},
    {23, 73, &hOnCalibrationImageBufferFull, 45},
    {23, 231, &hOnCalibrationImageBufferFull, 126},
    {23, 150, nullptr, 86},
    {35, 29, nullptr, 21},
    {35, 56, nullptr, 39},
    {35, 58, &hPrepareOffsetGeneration, 41},
    {35, 98, &hStartDarkImageClear, 40},
    {35, 99, &hStartDarkImageAcq, 42},
    {35, 94, &hOnOffsetTaskFailed, 81},
    {35, 223, nullptr, 122},
    {35, 59, &hCreateOffsetFile, 81},
    {35, 61, &hOnCalibrationImageBufferFull, 43},
    {35, 62, &hOnCalibrationImageBufferFull, 44},
    {35, 73, &hOnCalibrationImageBufferFull, 45},
    {35, 231, &hOnCalibrationImageBufferFull, 126},
    {36, 60, &hOnOffsetTaskFailed, 81},
    {36, 61, nullptr, 43},
    {36, 62, nullptr, 44},
    {36, 73, nullptr, 45},
    {36, 231, nullptr, 126},
    {37, 61, &hOnCalibrationImageBufferFull, 43},
    {37, 62, &hOnCalibrationImageBufferFull, 44},
    {37, 73, &hOnCalibrationImageBufferFull, 45},
    {39, 57, &hPrepareOffsetGeneration, 41},
    {39, kTick, &hStartOffsetTemplateAcq, 40},
    {39, 94, &hOnOffsetTaskFailed, 81},
    {40, kTick, &hWaitOffsetTemplateAcq, 35},
    {40, 94, &hOnOffsetTaskFailed, 81},
    {41, 98, &hStartDarkImageClear, 40},
    {41, 99, &hStartDarkImageAcq, 42},
    {41, 94, &hOnOffsetTaskFailed, 81},
    {41, 223, nullptr, 122},
    {41, 150, &hStartCycleOffsetAcq, 85},
    {42, kTick, &hWaitDarkImageAcq, 35},
    {42, 94, &hOnOffsetTaskFailed, 81},
    {122, kTick, &hWaitDarkImageReady, 41},
    // In the gain, defect and grid flows an exposure the panel found itself (29) arms its
    // acquisition as from Ready.
    {43, kTick, &onReadyTick, 0},
    {43, 30, &hOnExposureStarted, 23},
    {43, 29, nullptr, 21},
    {43, 27, &hStartAcq, 19},
    {43, 24, &hStartClear, 20},
    {43, 26, &hStartForceSingleAcq, 22},
    {43, 40, &hStartClearAcq, 24},
    {43, 163, nullptr, 24},
    {43, 41, &hStartAcq2, 26},
    {43, 52, &hOnCalibrationImageBufferFull, 43},
    {43, 74, &hOnCalibrationFlowEnd, 81},
    {43, 68, &hStartQuitTemplateMakeFlow, 47},
    {43, 159, &hStartSyncStart, 92},
    {44, kTick, &onReadyTick, 0},
    {44, 30, &hOnExposureStarted, 23},
    {44, 29, nullptr, 21},
    {44, 27, &hStartAcq, 19},
    {44, 24, &hStartClear, 20},
    {44, 26, &hStartForceSingleAcq, 22},
    {44, 40, &hStartClearAcq, 24},
    {44, 163, nullptr, 24},
    {44, 41, &hStartAcq2, 26},
    {44, 52, &hOnCalibrationImageBufferFull, 44},
    {44, 74, &hOnCalibrationFlowEnd, 81},
    {44, 68, &hStartQuitTemplateMakeFlow, 47},
    {44, 159, &hStartSyncStart, 92},
    {45, kTick, &onReadyTick, 0},
    {45, 30, &hOnExposureStarted, 23},
    {45, 27, &hStartAcq, 19},
    {45, 52, &hOnCalibrationImageBufferFull, 45},
    {45, 74, &hOnCalibrationFlowEnd, 81},
    // The grid flow takes the acquisitions as the gain and defect flows do.
    {126, kTick, &onReadyTick, 0},
    {126, 30, &hOnExposureStarted, 23},
    {126, 29, nullptr, 21},
    {126, 27, &hStartAcq, 19},
    {126, 24, &hStartClear, 20},
    {126, 26, &hStartForceSingleAcq, 22},
    {126, 40, &hStartClearAcq, 24},
    {126, 163, nullptr, 24},
    {126, 41, &hStartAcq2, 26},
    {126, 52, &hOnCalibrationImageBufferFull, 126},
    {126, 74, &hOnCalibrationFlowEnd, 81},
    {126, 68, &hStartQuitTemplateMakeFlow, 47},
    {126, 159, &hStartSyncStart, 92},
    {46, kTick, &hWaitEnterTemplateMakeFlow, 48},
    {47, kTick, &hWaitQuitTemplateMakeFlow, 49},
    {48, 65, nullptr, 43},
    {48, 66, nullptr, 44},
    {48, 67, nullptr, 126},
    {49, 65, &hReenterCalibrationFlow, 43},
    {49, 66, &hReenterCalibrationFlow, 44},
    {49, 67, &hReenterCalibrationFlow, 126},
    {81, 108, &hStartSetHWOffset, 67},
    {81, 109, &hStartSetHWGain, 70},
    {81, 110, &hStartSetHWDefect, 71},
    {81, kTick, &hRestoreCorrectionSetting, 2},
    {82, 108, &hStartSetHWOffset, 67},
    {82, 109, &hStartSetHWGain, 70},
    {82, 110, &hStartSetHWDefect, 71},
    {85, kTick, &hWaitCycleOffsetAcq, 23},
    {85, 94, &hOnOffsetTaskFailed, 81},
    {85, 150, &hHoldCycleRequest, 0},
    {86, kTick, &hCycleTimeTick, 0},
    {86, 151, &hStartCycleOffsetAcq, 85},
    {93, 61, nullptr, 43},
    {93, 62, nullptr, 44},
    {93, 231, nullptr, 43},
    // Sync box requests inside the gain and defect flows.
    {43, 141, &hStartRequestSyncboxControl, 95},
    {44, 141, &hStartRequestSyncboxControl, 95},
    {95, kTick, &hWaitSyncboxControlAck, 0},
    {95, 61, nullptr, 43},
    {95, 62, nullptr, 44},
    // Function switches and the outer exposure: the plain switches, the enabling flow, the
    // exposure it waits for and the disabling.
    {2, 143, &hStartReadHwFuncCondition, 12},
    {2, 147, &hStartEnableAutoSleep, 12},
    {2, 148, &hStartDisableAutoSleep, 12},
    {2, 164, &hStartEnableOutExposure, 12},
    {2, 165, &hStartDisableOutExposure, 12},
    {2, 144, &hStartEnableOutExp, 87},
    {2, 145, &hStartDisableOutExp, 89},
    {2, 157, &hStartEnableOutExp, 87},
    {23, 155, &hStartDisableOutExpDuringAcq, 36},
    {23, 145, &hStartDisableOutExp, 0},
    {35, 145, &hStartDisableOutExp, 0},
    {36, 145, &hStartDisableOutExp, 0},
    {38, 144, &hStartEnableOutExp, 87},
    {38, 157, &hStartEnableOutExp, 87},
    {43, 144, &hStartEnableOutExp, 87},
    {43, 145, &hStartDisableOutExp, 89},
    {43, 157, &hStartEnableOutExp, 87},
    {44, 144, &hStartEnableOutExp, 87},
    {44, 145, &hStartDisableOutExp, 89},
    {44, 157, &hStartEnableOutExp, 87},
    {87, kTick, &hWaitEnableOutExp, 88},
    {87, 152, &hStartDisableOutExp, 89},
    {87, 153, &hOnOutExpDisabled, 2},
    {87, 41, &hOnOutExpAcq2, 0},
    {87, 34, &hStartContinuousAcq, 33},
    {87, 145, &hStartDisableOutExp, 89},
    {87, 61, nullptr, 43},
    {87, 62, nullptr, 44},
    {87, 144, &hSendOutExpEnable, 91},
    {87, 157, &hSendSelfCapEnable, 91},
    {88, kTick, &hWaitOutExpAcqAck, 0},
    {88, 30, &hOnExposureStarted, 23},
    {88, 154, nullptr, 35},
    {88, 155, &hStartDisableOutExpDuringAcq, 36},
    {89, kTick, &hWaitDisableOutExp, 2},
    {89, 146, nullptr, 88},
    {89, 61, nullptr, 43},
    {89, 62, nullptr, 44},
    {91, kTick, &hWaitOutExpEnableAck, 87},
    // Dynamic templates: the mode's correction, the sequence and its ends.
    {2, 171, &hOnDynamicTemplateIdle, 2},
    {2, 168, &hStartDynamicOffsetGeneration, 96},
    {2, 176, &hStartDynamicDefectInit, 96},
    {32, 167, &hStopAcq, 35},
    {32, 174, &hOnDynamicOffsetFailed, 2},
    {32, 173, &hOnDynamicOffsetFinished, 2},
    {32, 180, nullptr, 98},
    {32, 181, nullptr, 99},
    {32, 182, nullptr, 98},
    {35, 177, nullptr, 98},
    {35, 178, nullptr, 98},
    // Our own: the stop answer of an aborted dynamic sequence ends the flow (or its wait runs
    // out), and a dynamic gain or defect sequence whose images stopped coming goes back to its
    // flow.
    {35, 55, &hOnDynamicSequenceStopped, 2},
    {35, kTick, &hWaitDynamicStopAnswer, 2},
    {32, 177, nullptr, 98},
    {32, 178, nullptr, 98},
    {35, 27, &hStartDynamicTemplateAcq, 33},
    {96, 169, &hOnDynamicTemplateReady, 97},
    {96, 170, &hOnDynamicTemplateEnd, 2},
    {97, 172, &hStartDynamicTemplateAcq, 33},
    {97, 177, nullptr, 98},
    {97, 178, nullptr, 98},
    {97, 179, nullptr, 98},
    {98, 27, &hStartDynamicTemplateAcq, 33},
    {98, 167, &hOnDynamicTemplateEnd, 2},
    {98, 184, &hFinishGenerationProcess, 2},
    {99, 27, &hStartDynamicTemplateAcq, 33},
    {99, 167, &hOnDynamicTemplateEnd, 2},
    // The panel's own templates: the list, the information before a correction option and
    // the pre-offset template generation.
    {2, 135, &hStartReadTemplateList, 77},
    {2, 229, &hStartSetCorrectOptionWithTemplate, 123},
    {2, 136, &hStartHwGenTemplate, 78},
    {77, kTick, &hWaitReadTemplateList, 2},
    {78, kTick, &hWaitHwGenTemplateAck, 79},
    {78, 94, nullptr, 2},
    {79, 55, &hOnHwGenTemplateSucceed, 2},
    {79, kTick, &hWaitHwGenTemplate, 2},
    {123, 135, &hStartReadTemplateInfo, 124},
    {123, 230, &hOnTemplateInfoSkipped, 2},
    {124, kTick, &hWaitReadTemplateInfo, 2},
    {FSM_TABLE_END, 0, nullptr, 0},
};
const FsmEneTable kEneTable{u"E4_ENE_TABLE", kEneRows};
// The tables are constant and shared by all detectors of the process. What differs between
// detectors is kept in the FsmData that createMachine makes for each machine.
const FsmTransTable kTransTable{u"E4_TRANS_TABLE", kTransRows};

// The row actions by name (the wrapper's name without its "h" prefix, first letter upper case),
// in the order of those names.
struct ActionName {
    // Key of the lookup, compared by function address. Rows that share a wrapper, such as the
    // three of hWaitAsyncCmd, therefore share one entry.
    FsmGuard guard;
    const char *name;
};
// Takes the address and the spelling from the same token, so a name cannot drift from its
// function; renaming a wrapper also changes the name that E4TransRows reports.
#define ACTION(fn) ActionName{&fn, #fn}
// An action added to kTransRows needs an entry here too, otherwise its rows are reported as "?".
// The lookup goes through the whole array, so the order of the entries does not affect the result.
// The actions of the second machine alone, such as hWaitImage, are not listed, because E4TransRows
// reports the main table only.
const ActionName kActionNames[] = {
    ACTION(hAbortCalibration),
    ACTION(hAcquiring),
    ACTION(hAfterAcqCmdFailed),
    ACTION(alwaysTrue),
    ACTION(hArmedTick),
    ACTION(autoConnect),
    ACTION(hCheckingHwOffset),
    ACTION(hCorrectionSettingTick),
    ACTION(hCreateOffsetFile),
    ACTION(hCycleTimeTick),
    ACTION(hDConfigReading),
    ACTION(hDConfigReadingRom),
    ACTION(hDConfigWrittingRom),
    ACTION(hDConfigWrittingRomT),
    ACTION(disconnect),
    ACTION(hFinishConnect),
    ACTION(hFinishGenerationProcess),
    ACTION(fireTaskCanceled),
    ACTION(fireTaskFailed),
    ACTION(fireTaskSucceed),
    ACTION(initAfterConnect),
    ACTION(hOnAcqFinished),
    ACTION(hOnAcqStopped),
    ACTION(hOnDynamicSequenceStopped),
    ACTION(hOnAsyncCmdFinished),
    ACTION(hOnCalibrationFlowEnd),
    ACTION(hOnCalibrationImageBufferFull),
    ACTION(onChannelBroken),
    ACTION(hOnClearFinished),
    ACTION(onConnectFailed),
    ACTION(hOnDetectorSleep),
    ACTION(hOnDynamicOffsetFailed),
    ACTION(hOnDynamicOffsetFinished),
    ACTION(hOnDynamicTemplateEnd),
    ACTION(hOnDynamicTemplateIdle),
    ACTION(hOnDynamicTemplateReady),
    ACTION(hOnExposureStarted),
    ACTION(hOnFileDownloadData),
    ACTION(hOnFileTransferStopped),
    ACTION(hOnFileTransferSucceeded),
    ACTION(hOnFileUploadSucceeded),
    ACTION(hOnFileUploaded),
    ACTION(onFsmInit),
    ACTION(onGlobalTick),
    ACTION(hOnHistoricalImageListEx),
    ACTION(hOnHistoricalImagesUploaded),
    ACTION(hOnHwGenTemplateSucceed),
    ACTION(onNoOrphanImage),
    ACTION(hOnOffsetTaskFailed),
    ACTION(hOnOutExpAcq2),
    ACTION(hOnOutExpDisabled),
    ACTION(onReadyTick),
    ACTION(hOnSelfInitBusy),
    ACTION(hOnSetHwCorrFinished),
    ACTION(hOnStitchingFlowQuit),
    ACTION(hOnTaskAborted),
    ACTION(hOnTemplateInfoSkipped),
    ACTION(hOnUploadAborted),
    ACTION(hOnUploadFinished),
    ACTION(hPrepareOffsetGeneration),
    ACTION(hReenterCalibrationFlow),
    ACTION(hResetting),
    ACTION(hRestoreCorrectionSetting),
    ACTION(hSendOutExpEnable),
    ACTION(hSendSelfCapEnable),
    ACTION(hSendStop),
    ACTION(sendSyncSeqNo),
    ACTION(hSendUploadResponse),
    ACTION(hSeqAcquiring),
    ACTION(hSetCaliSubset),
    ACTION(hSettingHWDefect),
    ACTION(hSettingHWGain),
    ACTION(hSettingHWOffset),
    ACTION(hStartAcq),
    ACTION(hStartAcq2),
    ACTION(hStartAecPreExp),
    ACTION(hStartCheckHwOffset),
    ACTION(hStartClear),
    ACTION(hStartClearAcq),
    ACTION(hStartClearHistoricalImages),
    ACTION(hStartClearShockLog),
    ACTION(hStartClearStitchingImages),
    ACTION(startConnect),
    ACTION(hStartConnectBC),
    ACTION(hStartContinuousAcq),
    ACTION(hStartCycleOffsetAcq),
    ACTION(hStartCycleOffsetGeneration),
    ACTION(hStartDarkImageAcq),
    ACTION(hStartDarkImageClear),
    ACTION(hStartDeepSleep),
    ACTION(hStartDisableAutoSleep),
    ACTION(hStartDisableOutExp),
    ACTION(hStartDisableOutExpDuringAcq),
    ACTION(hStartDisableOutExposure),
    ACTION(hStartDownloadCaliFile),
    ACTION(hStartDynamicDefectInit),
    ACTION(hStartDynamicOffsetGeneration),
    ACTION(hStartDynamicTemplateAcq),
    ACTION(hStartEnableAutoSleep),
    ACTION(hStartEnableOutExp),
    ACTION(hStartEnableOutExposure),
    ACTION(hStartEnterStitchingFlow),
    ACTION(hStartEnterTemplateMakeFlow),
    ACTION(hStartFileDownload),
    ACTION(startFindDevice),
    ACTION(hStartForceSingleAcq),
    ACTION(hStartGenerateDefect),
    ACTION(hStartGenerateGain),
    ACTION(hStartGenerateGrid),
    ACTION(hStartGenerateLag),
    ACTION(hStartGetImageByImageID),
    ACTION(hStartHwGenTemplate),
    ACTION(hStartOffsetGeneration),
    ACTION(hStartOffsetTemplateAcq),
    ACTION(hStartPowerOff),
    ACTION(hStartPrep),
    ACTION(hStartQueryFreshStitchingImages),
    ACTION(hStartQueryHistoricalImageList),
    ACTION(hStartQueryHistoricalImageListEx),
    ACTION(hStartQueryLastImageID),
    ACTION(hStartQueryLivingTime),
    ACTION(hStartQueryWifiNetworks),
    ACTION(hStartQuitStitchingFlow),
    ACTION(hStartQuitTemplateMakeFlow),
    ACTION(hStartReadBatteryInfo),
    ACTION(hStartReadCustomUserROM),
    ACTION(hStartReadDConfig),
    ACTION(hStartReadFacRom),
    ACTION(hStartReadHallSensor),
    ACTION(hStartReadHumidity),
    ACTION(hStartReadHwFuncCondition),
    ACTION(hStartReadNetworkConfig),
    ACTION(hStartReadRtcTime),
    ACTION(hStartReadShockLog),
    ACTION(hStartReadShockThreshold),
    ACTION(hStartReadTemperature),
    ACTION(hStartReadTemplateInfo),
    ACTION(hStartReadTemplateList),
    ACTION(hStartReadWifiStatus),
    ACTION(hStartRecover),
    ACTION(hStartReleaseSyncboxControl),
    ACTION(hStartReloadFirmware),
    ACTION(hStartRequestSyncboxControl),
    ACTION(hStartReset),
    ACTION(hStartResetReadConfig),
    ACTION(hStartSelectFpdTemplate),
    ACTION(hStartSetCorrectOption),
    ACTION(hStartSetCorrectOptionWithTemplate),
    ACTION(hStartSetHWDefect),
    ACTION(hStartSetHWGain),
    ACTION(hStartSetHWOffset),
    ACTION(hStartSetRtcTime),
    ACTION(hStartSleep),
    ACTION(hStartStitchingAcq),
    ACTION(hStartStitchingClear),
    ACTION(hStartSyncCancel),
    ACTION(hStartSyncStart),
    ACTION(hStartUpdateFirmware),
    ACTION(hStartUploadCaliFile),
    ACTION(hStartUploadDetectorLog),
    ACTION(hStartUploadHistoricalImages),
    ACTION(hStartWakeOnLan),
    ACTION(hStartWakeup),
    ACTION(hStartWriteCustomUserROM),
    ACTION(hStartWriteDConfig),
    ACTION(hStartWriteFacRom),
    ACTION(hStartWriteNetworkConfig),
    ACTION(hStartWriteRomTDConfig),
    ACTION(hStartWriteShockThreshold),
    ACTION(hStopAcq),
    ACTION(hStopUploadHistoricalImages),
    ACTION(hSyncStartedTick),
    ACTION(tryReconnect),
    ACTION(hWaitAcq2Acq),
    ACTION(hWaitAcq2Clear),
    ACTION(hWaitAecPreExp),
    ACTION(hWaitAsyncCmd),
    ACTION(hWaitBusyState),
    ACTION(hWaitDynamicStopAnswer),
    ACTION(hWaitClear),
    ACTION(hWaitClearAcqAcq),
    ACTION(hWaitClearAcqClear),
    ACTION(hWaitClearHistoricalImages),
    ACTION(waitConnect),
    ACTION(hWaitConnectBC),
    ACTION(hWaitContinuousAcq),
    ACTION(hWaitCycleOffsetAcq),
    ACTION(hHoldCycleRequest),
    ACTION(hWaitDarkImageAcq),
    ACTION(hWaitDarkImageReady),
    ACTION(hWaitDeepSleep),
    ACTION(hWaitDisableOutExp),
    ACTION(hWaitDownloadFile),
    ACTION(hWaitEnableOutExp),
    ACTION(hWaitEnterStitchingFlow),
    ACTION(hWaitEnterTemplateMakeFlow),
    ACTION(hWaitFPDStartUp),
    ACTION(hWaitFileDownload),
    ACTION(hWaitFileResponse),
    ACTION(hWaitFileResponseFinish),
    ACTION(hWaitFileUpload),
    ACTION(waitFindDevice),
    ACTION(hWaitForceSingleAcq),
    ACTION(hWaitFwUpgrade),
    ACTION(hWaitGetImageByImageID),
    ACTION(hWaitHistoricalImageList),
    ACTION(hWaitHistoricalImageListEx),
    ACTION(hWaitHwGenTemplate),
    ACTION(hWaitHwGenTemplateAck),
    ACTION(hWaitOffsetTemplateAcq),
    ACTION(waitOrphanImageCheck),
    ACTION(hWaitOutExpAcqAck),
    ACTION(hWaitOutExpEnableAck),
    ACTION(hWaitPowerOff),
    ACTION(hWaitPrep),
    ACTION(hWaitQueryFreshStitchingImages),
    ACTION(hWaitQuitStitchingFlow),
    ACTION(hWaitQuitTemplateMakeFlow),
    ACTION(hWaitReadBattery),
    ACTION(hWaitReadCustomUserROM),
    ACTION(hWaitReadGmtTime),
    ACTION(hWaitReadShockLog),
    ACTION(hWaitReadTemplateInfo),
    ACTION(hWaitReadTemplateList),
    ACTION(hWaitRecoverConfig),
    ACTION(hWaitSelectTemplateAck),
    ACTION(hWaitSelfInit),
    ACTION(hWaitSimpleAck),
    ACTION(hWaitSleep),
    ACTION(hWaitSyncboxControlAck),
    ACTION(hWaitStitchingClear),
    ACTION(hWaitUploadHistoricalImages),
    ACTION(hWaitUploadHistoricalImagesAck),
    ACTION(hWaitWakeOnLan),
    ACTION(hWaitWakeup),
    ACTION(hWaitWriteDConfig),
    ACTION(hWaitWriteNetworkConfig),
    ACTION(hWriteCustomUserROMSteps),
};
#undef ACTION

// Gives the readable name of a row's action. Three results are possible: an empty string for a row
// without an action, the adapted name for a listed one, and "?" for one that is missing from
// kActionNames.
std::string actionName(FsmGuard guard) {
    if (!guard) return {};
    for (const ActionName &a : kActionNames) {
        if (a.guard != guard) continue;
        std::string name = a.name;
        // The h goes only when an upper-case letter follows it, so a name that merely begins with
        // h would keep it. hStartAcq becomes StartAcq and hHoldCycleRequest becomes
        // HoldCycleRequest, while startConnect has no prefix and only gets its capital in the next
        // step, as StartConnect. The casts to unsigned char are needed because the character
        // functions are undefined for negative values.
        if (name.size() > 1 && name[0] == 'h' && std::isupper(static_cast<unsigned char>(name[1]))) name.erase(0, 1);
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        return name;
    }
    return "?";
}

// Entry actions of the image machine. Its state numbers 5, 7, 2 and 23 are also used by the main
// machine but are independent of it: the two can be in different states at the same time. As in
// the main table, the row for 5 supplies the message that leads out of the start state.
const FsmEneEntry kEneRowsII[] = {
    {5, nullptr, 5, nullptr},
    {7, &onEnterImageState, FSM_MSG_NONE, nullptr},
    {2, &onEnterImageState, FSM_MSG_NONE, nullptr},
    {23, &onEnterImageState, FSM_MSG_NONE, nullptr},
    {FSM_TABLE_END, nullptr, 0, nullptr},
};
// Message 11 leads from 7 to 2 and message 30 from 7 or 2 to 23, where hWaitImage polls. State 23
// is left for 2 by message 11, or by 227 after hResetImageChannel. A broken channel (158) leads to
// 7 from both, but only from 23 does it call a handler, as only there is an image awaited. The
// rows of state 4 take the image messages 224 to 226 in whichever state the machine is.
const FsmTransEntry kTransRowsII[] = {
    {4, 225, &hOnExpectImages, 0},
    {4, 224, &hOnImageReceived, 0},
    {4, 226, &hOnImageAborted, 0},
    {4, kTick, &hDropStaleImages, 0},
    {5, 5, nullptr, 7},
    {7, 11, nullptr, 2},
    {7, 30, nullptr, 23},
    {2, 158, nullptr, 7},
    {2, 30, nullptr, 23},
    {23, 11, nullptr, 2},
    {23, 158, &hOnImageChannelBroken, 7},
    {23, kTick, &hWaitImage, 0},
    {23, 227, &hResetImageChannel, 2},
    {FSM_TABLE_END, 0, nullptr, 0},
};
const FsmEneTable kEneTableII{u"E4_ENE_TABLE_II", kEneRowsII};
const FsmTransTable kTransTableII{u"E4_TRANS_TABLE_II", kTransRowsII};

// Divisor between the full image size and the preview size, chosen by product number: 41 gives 4,
// 45 gives 8, and a number in neither set gives 2. It is never 0, so InitFsm can divide by it
// without a check. The two sets have no number in common; if one were in both, the quarter set
// would win.
uint32_t previewFactorOf(int product) {
    static const std::set<int> quarter = {41, 42, 53, 85, 92, 119, 123, 166, 167};
    static const std::set<int> eighth = {45, 51, 52};
    return quarter.count(product) ? 4 : eighth.count(product) ? 8 : 2;
}

}  // namespace

// Copies the main transition table into a list with names in place of function pointers. The loop
// has no count and stops only at the row whose state is FSM_TABLE_END, so without that last row it
// would read past the array.
std::vector<E4TransRowInfo> E4TransRows() {
    std::vector<E4TransRowInfo> rows;
    for (const FsmTransEntry *r = kTransRows; r->state != FSM_TABLE_END; ++r)
        rows.push_back({r->state, r->message, actionName(r->guard), r->next});
    return rows;
}

// Builds one machine and the job that runs it. A machine that is already initialised is not
// touched and the call fails, so a second InitFsm cannot replace one that is still in use. The
// result is true only when Init and the job's Start both succeeded.
bool CDetectorE4::createMachine(std::unique_ptr<CFsm> &fsm, std::unique_ptr<CJob> &job, const char16_t *name,
                                const FsmEneTable *ene, const FsmTransTable *trans, bool mainMachine) {
    if (fsm && fsm->IsInitialized()) return false;
    const WString queue = GetLastPathName(WorkDir());
    fsm.reset(new CFsm);
    // The callbacks are set before Init and before the job starts, so no message can be handled
    // without them. Only the main machine gets them: its settled callback releases the held task
    // events and its unhandled callback deals with exposures and refused commands. The lambda
    // captures nothing, which lets it be passed as a plain function pointer and get the detector
    // by its context.
    if (mainMachine) {
        fsm->SetUnhandledMsgCallback(&DispatchUnhandledMessage);
        fsm->SetSettledCallback([](void *context) { static_cast<CDetectorE4 *>(context)->OnFsmSettled(); });
    }
    // Both machines begin in state 5, so each table needs its row out of 5. When Init fails the
    // pointer is cleared, after which the state methods answer 0 and the Post methods drop their
    // messages instead of using a half-built machine.
    if (!fsm->Init(new FsmData, name, queue.c_str(), ene, trans, this, kStartState, kPollMs, kMessageSize, kStateCount,
                   kWarningMs)) {
        fsm.reset();
        return false;
    }
    // The job gets the bare pointer of the machine and does not own it. The machine must therefore
    // outlive the running job, and the job has to be stopped before the machine is replaced or
    // freed.
    job.reset(new CJob(queue.c_str(), &CFsm::Run, fsm.get(), 0, 0, kJobOwnThread));
    job->SetLog(GetLog());
    return job->Start();
}

bool CDetectorE4::InitE4Fsm() { return createMachine(fsm_, fsmJob_, u"E4_FSM", &kEneTable, &kTransTable, true); }

bool CDetectorE4::InitE4FsmII() {
    return createMachine(fsmII_, fsmIIJob_, u"E4_FSM_II", &kEneTableII, &kTransTableII, false);
}

// Creates the machines first and then fills in what depends on the product. A result of -1 means
// that a machine or its job could not be started; the product data does not affect the result.
int CDetectorE4::InitFsm() {
    // A job from an earlier call still works on the old machine's pointer, which createMachine may
    // replace, so it is stopped and released first. On the first call there is no job and this is
    // skipped.
    if (fsmJob_) {
        fsmJob_->Stop();
        fsmJob_.reset();
    }
    // The second machine is not tried when the first fails, and either failure ends the call
    // before the attributes below are written.
    if (!InitE4Fsm() || !InitE4FsmII()) {
        if (CLog *log = GetLog())
            log->alarm(u"Initialize detector FSM failed, ID = %d, work_dir = '%s'", GetId(), WorkDir());
        return -1;
    }
    // Binds the state attribute to this detector with a reading function, so a read asks FsmState
    // at that moment and no transition has to update a stored copy. The null in the second place
    // means that no other function is supplied. The detector must stay alive as long as the
    // attribute can be read.
    if (CAttr *a = GetAttrById(kAttrFsmState)) {
        a->BindCell(this);
        a->SetIntFunctions([](void *cell, int &out) { out = static_cast<CDetectorE4 *>(cell)->FsmState(); }, nullptr);
    }
    setInt(kAttrCurrentCorrectOption, 0);
    acqFinishTimeoutMs_ = imageWaitMs();

    const int product = getInt(kAttrProductNo);
    previewFactor_ = previewFactorOf(product);
    if (product == 45) {
        // The calibration library's settings file beside it: "<work folder><Cfg_CaliImp>.ini".
        const CAttr *cali = GetAttrById(kAttrCaliImp);
        CIniParser ini;
        // Three outcomes are possible for this product. Without the attribute or a file that
        // loads, the offset stays 100. A loaded file whose Cfg_Base section yields no offset gives
        // 400. A file with offset=250 gives 250. The starting value has to be set before the load,
        // since a failed load writes nothing.
        product45Offset_ = 100;
        if (cali && ini.Load(WStringToString(WorkDir() + cali->GetString() + u".ini"))) {
            int offset = 0;
            product45Offset_ = ini.GetInt("Cfg_Base", "offset", offset) ? offset : 400;
        }
    }
    // The machines already run at this point, so a product without information still counts as a
    // successful start. The four size attributes below are then not written here.
    if (!InitProductInfo(product)) return 0;
    const int width = getInt(kAttrProdFullWidth);
    const int height = getInt(kAttrProdFullHeight);
    setInt(kAttrWidth, width);
    setInt(kAttrHeight, height);
    // Integer division drops a remainder. With factor 8 a full width of 3000 gives 375, and 3001
    // gives 375 as well. The cast makes both operands int, so the division is a signed one. The
    // factor must be set before this, which is done above from the same product number.
    setInt(kAttrPrevWidth, width / static_cast<int>(previewFactor_));
    setInt(kAttrPrevHeight, height / static_cast<int>(previewFactor_));
    return 0;
}

// Returns 0 when there is no initialised machine. No state in the tables has the number 0, so a
// caller can tell this case from a real state.
int32_t CDetectorE4::FsmState() const { return fsm_ && fsm_->IsInitialized() ? fsm_->CurrentState() : 0; }
int32_t CDetectorE4::FsmIIState() const { return fsmII_ && fsmII_->IsInitialized() ? fsmII_->CurrentState() : 0; }

// Without an initialised machine the message is dropped and the caller is not told. The two values
// are the ones a wrapper reads with Data() and DataEx(), so their meaning depends on the message's
// row.
void CDetectorE4::PostFsm(int32_t message, int32_t data, int32_t dataEx) {
    if (fsm_ && fsm_->IsInitialized()) fsm_->PostMsgEx(message, data, dataEx);
}

// Posts a tick without waiting for the next poll, so that a wait state looks at its condition at
// once. The message carries no values, and like the other posts it does nothing before InitFsm.
void CDetectorE4::WakeFsm() {
    if (fsm_ && fsm_->IsInitialized()) fsm_->PostMsg(FSM_MSG_TICK);
}

void CDetectorE4::PostFsmII(int32_t message, int32_t data, int32_t dataEx) {
    if (fsmII_ && fsmII_->IsInitialized()) fsmII_->PostMsgEx(message, data, dataEx);
}

// Handles message 158 for the main machine; the row leads to 7, so the cleanup and the end of the
// task are left to OnEnterNotConnected. Both ways return 1, because the state has to change even
// when the host is not told again.
int CDetectorE4::OnChannelBroken() {
    CLog *log = GetLog();
    CFpdEventManager *events = GetEventManager();
    if (FsmState() == 118) {
        // The install's result cannot come any more: the task ends failed on entering
        // NotConnected, and the host may connect again.
        if (log) log->info(u"CDetectorE4::Occur GeneralError at FW Upgrade process!");
        if (log)
            log->alarm(u"%s", WString(u"CDetectorE4::Connection lost while the detector installs the firmware: its "
                                      u"firmware state is unknown."));
        // Here the flag is cleared with a plain write and the event is sent whatever its old value
        // was. The general case below sends it only for a panel that was still marked as
        // connected.
        connected_ = false;
        if (events) events->FireEvent(3, u"General Error", kErrImageChannel, 0, nullptr, 0);
        return 1;
    }
    // A connected panel is lost: the host hears it now, not when its next command fails.
    if (connected_.exchange(false)) {
        if (log) log->info(u"%s", WString(u"CDetectorE4::Connection to the detector lost."));
        if (events) events->FireEvent(3, u"General Error", kErrImageChannel, 0, nullptr, 0);
    }
    return 1;
}

// The return value lets the row of state 5 go on to 7. The method does nothing else but log the
// start.
int CDetectorE4::OnFsmInit() {
    if (CLog *log = GetLog()) log->info(u"CDetectorE4::OnFsmInit ");
    return 1;
}

// Called for 7, 2 and 23 of the image machine and only writes the log. The start state 5 has no
// action and leaves no line.
void CDetectorE4::OnEnterImageState(int32_t state) {
    if (CLog *log = GetLog()) log->info(u"CDetectorE4::<---- FSMII enter status %d ---->", state);
}

// Puts the detector back into its unconnected condition, whichever row led to 7. The order counts:
// waiting exposures are taken out, the running one is settled and ended, and only then is the
// current task finished. The argument is the state that was left and matters only for a finished
// device search.
void CDetectorE4::OnEnterNotConnected(int32_t from) {
    // While this flag is set OnFsmSettled keeps the task events back. It has to be cleared here,
    // otherwise the failure of a task that the lost connection ends would stay in the queue and
    // the host would not hear of it.
    untilReady_ = false;
    reconnecting_ = false;
    connectInProgress_ = false;
    size_t dropped;
    {
        // The exposures found before the connection was lost get no acquisition of their own.
        std::lock_guard<std::mutex> g(automaticLock_);
        // The count is taken before the list is cleared, as it is needed after the lock is
        // released. With three waiting exposures dropped is 3, and three are disowned further
        // down; with none, both the settling and the disowning are skipped.
        dropped = waitingExposures_.size();
        waitingExposures_.clear();
        armPending_ = false;
    }
    // Nor does what the panel still sends of them after a reconnect (settled before the end
    // forgets the frames come).
    const uint32_t frame = dropped > 0 ? settleRunningExposure() : 0;
    acquisitionEnded();
    // Uses the frame number that was obtained before acquisitionEnded ran, together with the count
    // of waiting exposures. This call cannot move above that one, and the frame must not be asked
    // for afterwards.
    if (dropped > 0) disownDroppedExposures(frame, dropped);
    // Back from the device search, the connect that started it goes on (message 8).
    const bool searchEnded = from == 6 && tasks_->GetCurrentTask() == kTaskCmdConnect;
    // A task is ended only if one is running, the disconnect was not already noted in
    // disconnected_, and this is not the return from a search. With a connect running, coming from
    // 6 leaves the task in place for message 8, while coming from 8 fails it.
    if (!disconnected_ && !searchEnded && tasks_->GetCurrentTask() != 0) {
        const int32_t cmd = tasks_->GetCurrentTask();
        // A reset or power-off makes the panel drop its connection, so for these two commands the
        // loss is the expected end and counts as success. For any other command it is a failure
        // with error 30.
        if (cmd == kTaskCmdReset || cmd == kTaskCmdPowerOff)
            tasks_->EndTask(kTaskSucceeded, 0);
        else
            tasks_->EndTask(kTaskFailed, 30);
        composers_.Reset();
    }
    // Only transaction 5 is given up by the lost connection; another transaction number stays. The
    // task handlers clear transactionAbort_ only when this attribute is 0.
    if (getInt(kAttrCurrentTransaction) == 5) setInt(kAttrCurrentTransaction, 0);
    lastDispatched_ = 0;
    FlushArpCache();
}

// Receives what neither the current state nor the rows of state 4 take. Message 29 in state 13 is
// such a case, as 13 has only a tick row. Messages other than 29, 43 and 166 are ignored without a
// log line.
void CDetectorE4::OnUnhandledMessage(int state, int message) {
    if (message == 29) {
        // A state that takes no exposure. An acquisition begun in a busy state is armed once the
        // machine is back in Ready (otherwise it would never be armed nor end); any other is not
        // armed: its state takes the exposure's image by a flow of its own, and it ends once the
        // host has that image (endUnarmedExposure), not with the state's own task.
        std::lock_guard<std::mutex> g(automaticLock_);
        // All four conditions are needed to keep the exposure waiting. If, say, the current task
        // is no longer the acquisition, the request is given up in the other branch, since arming
        // it later would start something that nobody waits for.
        if (armPending_ && automaticArming_ && automaticActive_ && tasks_->GetCurrentTask() == kTaskCmdStartAcq) {
            armPending_ = true;
            if (CLog *log = GetLog()) log->info(u"CDetectorE4::Exposure found in state %d waits to be armed", state);
        } else {
            armPending_ = false;
            // One still to be armed ends with its image (endUnarmedExposure); a later 29 of one
            // armed already is no exposure of its own.
            if (automaticArming_ && automaticActive_ && tasks_->GetCurrentTask() == kTaskCmdStartAcq) {
                // Notes when the unarmed exposure was found. Because automaticArming_ is cleared
                // right after, a repeated 29 does not come in here and so does not restart the
                // time.
                unarmedTick_ = GetTickCount32();
                unarmedExposure_ = true;
            }
            automaticArming_ = false;
        }
        return;
    }
    // These two start work for a task, a prepare (43) and a stop request (166), and have rows only
    // in certain states; 166 only in 2. Without a row nothing would finish their task, so it is
    // ended here with error 5 when one is marked as current. A 43 in state 20, for example, fails
    // at once instead of hanging.
    if (message != 43 && message != 166) return;
    if (CLog *log = GetLog()) log->alarm(u"CDetectorE4:: message %d doesn't be executed, ccurstate:%d", message, state);
    if (getInt(kAttrCurrentTask) != 0) tasks_->EndTask(kTaskFailed, 5);
}

// Handles message 2. The attribute for the current task is cleared first, also for command 0,
// which has no task entry and sends no event. The event is only queued here; the host gets it when
// the machine has settled.
int CDetectorE4::FireTaskSucceed(int32_t cmdId, int32_t) {
    setInt(kAttrCurrentTask, 0);
    // A correction option that was set becomes the one applied at the next connection.
    if (cmdId == 6) setInt(kAttrDefaultCorrectOption, static_cast<int>(requestedOption_));
    if (cmdId == 0) return 1;
    // An acquisition's task goes in one step with choosing the next (automaticAcquisitionEnded).
    if (cmdId != kTaskCmdStartAcq) tasks_->PopTask();
    // Queued before automaticAcquisitionEnded runs, so the host hears that this acquisition ended
    // before any event that the choice of the next one may queue. Event number 4 stands for
    // success, 5 for failure and 6 for cancel.
    holdTaskEvent(4, u"Task succeed", cmdId, 0, FormatWString(u"CDetectorE4::FireTaskSucceed: %s", taskName(cmdId)));
    if (getInt(kAttrCurrentTransaction) == 0) transactionAbort_ = false;
    if (cmdId == kTaskCmdStartAcq) automaticAcquisitionEnded(false, true);
    return 1;
}

// Handles message 3. It differs from the success in two points: a failed command 6 goes back to
// the configuration in snapshot_, and the task list is checked first, so that a failure reported
// after the list is empty does not send the host a second event.
int CDetectorE4::FireTaskFailed(int32_t cmdId, int32_t error) {
    setInt(kAttrCurrentTask, 0);
    if (cmdId == 6) replaceConfig(snapshot_, UserConfig());
    if (cmdId == 0) return 1;
    // If one task is listed and its failure arrives twice, the first call pops it and queues the
    // event. The second finds a count of 0 and only writes a log line. The current task attribute
    // is cleared both times.
    if (tasks_->Count() > 0) {
        if (cmdId != kTaskCmdStartAcq) tasks_->PopTask();
        holdTaskEvent(5, u"Task failed", cmdId, error,
                      FormatWString(u"CDetectorE4::FireTaskFailed: %s, Err: %d", taskName(cmdId), error));
        if (getInt(kAttrCurrentTransaction) == 0) transactionAbort_ = false;
        if (cmdId == kTaskCmdStartAcq) automaticAcquisitionEnded(false);
    } else if (CLog *log = GetLog()) {
        log->info(u"CDetectorE4::DupeTaskFailedInfo: %s, Err: %d", taskName(cmdId), error);
    }
    return 1;
}

// Handles message 4. A cancel carries no error, so the event is queued with 0. The true given to
// automaticAcquisitionEnded is what sets it apart from a success or failure, which pass false
// there.
int CDetectorE4::FireTaskCanceled(int32_t cmdId, int32_t) {
    setInt(kAttrCurrentTask, 0);
    if (cmdId == 0) return 1;
    if (cmdId != kTaskCmdStartAcq) tasks_->PopTask();
    holdTaskEvent(6, u"Task been canceled", cmdId, 0,
                  FormatWString(u"CDetectorE4::FireTaskCanceled: %s", taskName(cmdId)));
    if (getInt(kAttrCurrentTransaction) == 0) transactionAbort_ = false;
    if (cmdId == kTaskCmdStartAcq) automaticAcquisitionEnded(true);
    return 1;
}

// Only stores the event. The log text is moved in, not copied, so a caller cannot use its string
// afterwards, and it is written to the log together with the event and not before. The lock allows
// the queue to be filled and released from different threads.
void CDetectorE4::holdTaskEvent(int32_t id, const char16_t *text, int32_t cmdId, int32_t error, WString logText) {
    std::lock_guard<std::mutex> g(heldLock_);
    heldEvents_.push_back({id, text, cmdId, error, std::move(logText)});
}

// Settled callback of the main machine. While untilReady_ is set the events stay in the queue and
// are tried again the next time the machine settles; nothing is lost by the delay.
void CDetectorE4::OnFsmSettled() {
    if (!untilReady_) releaseTaskEvents();
}

// Sends the held events in the order they were queued, each one once. An empty queue makes this a
// plain return, so it can be called each time the machine settles.
void CDetectorE4::releaseTaskEvents() {
    std::vector<HeldTaskEvent> events;
    {
        std::lock_guard<std::mutex> g(heldLock_);
        // The queue is emptied under the lock, but the events are fired after it is released. A
        // host handler may cause another holdTaskEvent, which would block for ever on heldLock_ if
        // it were still held, as std::mutex cannot be locked twice by one thread. Events added
        // meanwhile go to the now empty queue and wait for the next release.
        events.swap(heldEvents_);
    }
    for (const HeldTaskEvent &e : events) {
        // The manager is asked for again for each event. When there is none the event is not kept
        // for later, and only its log line remains.
        if (CFpdEventManager *manager = GetEventManager())
            manager->FireEvent(e.id, e.text, e.cmdId, e.error, nullptr, 0);
        if (CLog *log = GetLog()) log->info(u"%s", e.logText);
    }
}

}  // namespace fpd
