// The gain, defect, lag and grid template flows: the commands that start and finish them,
// the panel's template make flow around them, the hand-out of each calibration image, the
// end of a flow with the correction option restored, and the abort.
#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <thread>

#include "fpd/panel/DetectorE4.h"
#include "fpd/panel/E4AcquireMode.h"

namespace fpd {

namespace {

constexpr int32_t kCmdOffsetGeneration = 3001, kCmdGainInit = 3002, kCmdDefectInit = 3007,
                  kCmdFinishGeneration = 3015, kCmdGridInit = 3036;
constexpr uint32_t kSettleLimitMs = 30000, kSettlePollMs = 10;
constexpr uint32_t kTemplateFlowWaitMs = 3000, kRestoreLimitMs = 3000;
constexpr uint32_t kGainDiskMB = 500, kDefectDiskMB = 2000, kTemplateMemoryMB = 500;
constexpr int32_t kErrNoDiskSpace = 37, kErrNoMemory = 38, kErrPrecondition = 21, kErrCompositorBusy = 1040;

bool among(int value, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), value) != set.end(); }

}  // namespace

// ---- commands ----------------------------------------------------------------------------------

int CDetectorE4::InvokeTemplateCommand(int cmdId) {
    CLog *log = GetLog();
    const e4::DRConfig cfg = UserConfig();
    const bool continuous = IsExpModeContinous();
    auto begin = [&](int32_t cmd) {
        const int rc = tasks_->BeginTask(cmd, false);
        if (rc == kTaskBegun) lastDispatched_ = cmd;
        return rc;
    };
    auto beginAndPost = [&](int32_t cmd, int32_t message, int32_t data) {
        const int rc = begin(cmd);
        if (rc != kTaskBegun) return rc;
        PostFsm(message, data, 0);
        return 1;
    };
    // Disk space of the work folder and free memory a dynamic template needs.
    auto resources = [&](uint32_t diskMB) {
        uint32_t freeMB = 0;
        if (GetDiskFreeMB(freeMB, WorkDir()) && freeMB < diskMB) return kErrNoDiskSpace;
        if (GetAvailableMemoryMB() < kTemplateMemoryMB) return kErrNoMemory;
        return 0;
    };
    switch (cmdId) {
    case kCmdOffsetGeneration: {
        if (continuous) {
            ChangeDetectorState(kStateBusy);
            pendingCommand_ = cmdId;
            setInt(kAttrCurrentTask, cmdId);
            return beginAndPost(cmdId, 168, 0);
        }
        if (cfg.TriggerMode == 5 && (cfg.FreesyncSubFlow == 3 || cfg.FreesyncSubFlow == 4)) return 7;
        if (composerBusy()) return kErrCompositorBusy;
        ChangeDetectorState(kStateBusy);
        pendingCommand_ = cmdId;
        const int rc = begin(cmdId);
        if (rc == kTaskBegun) SetAcquireImgMode(new fpd::CreateOffsetFile(this));
        return rc;
    }
    case kCmdGainInit:
    case kCmdDefectInit: {
        const bool gain = cmdId == kCmdGainInit;
        const int32_t transaction = gain ? 1 : 2;
        if (continuous) {
            if (const int rc = resources(gain ? kGainDiskMB : kDefectDiskMB)) return rc;
            ChangeDetectorState(kStateBusy);
            setInt(kAttrCurrentTransaction, transaction);
            return beginAndPost(cmdId, 176, gain ? 2 : 4);
        }
        if (composerBusy()) return kErrCompositorBusy;
        pendingCommand_ = cmdId;
        setInt(kAttrCurrentTransaction, transaction);
        const int rc = begin(cmdId);
        if (rc == kTaskBegun) {
            if (gain)
                SetAcquireImgMode(new CreateGainFile(this));
            else
                SetAcquireImgMode(new CreateDefectFile(this));
        }
        return rc;
    }
    case kCmdFinishGeneration: {
        const int32_t mode = AcquireModeId();
        if (among(mode, {kModeGainFile, kModeDefectFile, 7, 8, kModeGridFile})) return beginAndPost(cmdId, 68, 0);
        if (mode >= 11 && mode <= 13) return beginAndPost(cmdId, 184, 0);
        return kAckTaskFailed;
    }
    case kCmdGridInit: {
        if (continuous) {
            if (log) log->debug(u"%s", WString(u"CDetectorE4::ExpMode_Continous not support do generate grid template."));
            return kAckModeNotSupported;
        }
        if (composerBusy()) return kErrCompositorBusy;
        ChangeDetectorState(kStateBusy);
        pendingCommand_ = cmdId;
        const int rc = begin(cmdId);
        if (rc == kTaskBegun) SetAcquireImgMode(new CreateGridFile(this));
        return rc;
    }
    default:
        return 7;
    }
}

// ---- common pieces -----------------------------------------------------------------------------

void CDetectorE4::settleWait() {
    for (uint32_t waited = 0; hwSetting_ && !stop_ && waited < kSettleLimitMs; waited += kSettlePollMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettlePollMs));
}

// A flow that cannot start: the ordinary mode comes back with the option recorded at the
// start, and the 112 of that setting returns the machine to Ready.
int CDetectorE4::refuseFlow(int error) {
    pendingCommand_ = kCmdFinishGeneration;
    SetRestingAcquireMode();
    tasks_->EndTask(kTaskFailed, error);
    ChangeDetectorState(restingState());
    return 0;
}

int CDetectorE4::flowKind() const {
    switch (AcquireModeId()) {
    case kModeGainFile: return 1;
    case kModeDefectFile: case 7: return 2;
    case kModeGridFile: return 3;
    default: return 0;
    }
}

void CDetectorE4::postFlowByMode() {
    switch (AcquireModeId()) {
    case kModeGainFile: PostFsm(65); break;
    case kModeDefectFile: case 7: PostFsm(66); break;
    case kModeGridFile: PostFsm(67); break;
    default:
        ChangeDetectorState(kStateReady);
        PostFsm(64);
        break;
    }
}

// ---- starting a flow ---------------------------------------------------------------------------

int CDetectorE4::startGainOrDefect(bool gain) {
    if (CLog *log = GetLog())
        log->info(u"%s", WString(gain ? u"CDetectorE4::Enter GenerateGain " : u"CDetectorE4::Enter Generate Defect"));
    settleWait();
    const uint32_t option = static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption));
    if (!IsAcq2PrepMode(true)) {
        const bool fits = gain ? among(static_cast<int>(option), {0x1, 0x2, 0x10000, 0x20000}) : option == 0x20000;
        if (!fits) return refuseFlow(kErrPrecondition);
    }
    ICalibration *cali = GetCalibrationObject();
    if (!cali) return refuseFlow(kAckTaskFailed);
    cali->Abort();
    const int r = gain ? cali->PrepareGainGeneration() : cali->PrepareDefectGeneration();
    if (r != 0) return refuseFlow(r);
    PostFsm(63);
    ChangeDetectorState(kStateBusy);
    return 0;
}

int CDetectorE4::StartGenerateGain() { return startGainOrDefect(true); }
int CDetectorE4::StartGenerateDefect() { return startGainOrDefect(false); }

int CDetectorE4::StartGenerateLag() {
    CLog *log = GetLog();
    if (log) log->info(u"%s", WString(u"CDetectorE4::Enter Generate Lag"));
    settleWait();
    ICalibration *cali = GetCalibrationObject();
    if (static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption)) != 0x160000 || !cali) return refuseFlow(kErrPrecondition);
    cali->Abort();
    const int r = cali->PrepareLagGeneration();
    if (log) log->debug(u"CDetectorE4::Prepare lag generation result:%d", r);
    tasks_->EndTask(kTaskSucceeded, 0);
    ChangeDetectorState(kStateBusy);
    return 1;
}

int CDetectorE4::StartGenerateGrid() {
    CLog *log = GetLog();
    if (log) log->info(u"%s", WString(u"CDetectorE4::Enter Generate Grid"));
    settleWait();
    const uint32_t option = static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption));
    ICalibration *cali = GetCalibrationObject();
    if ((option & 0x100) || !IsCorrectOptionComplete(option) || !cali) return refuseFlow(kErrPrecondition);
    cali->Abort();
    const int r = cali->PrepareGridGeneration();
    if (log) log->debug(u"CDetectorE4::Prepare grid generation result:%d", r);
    PostFsm(63);
    return 0;
}

// ---- the panel's template make flow ------------------------------------------------------------

int CDetectorE4::StartEnterTemplateMakeFlow() {
    cmdWaitMs_ = kTemplateFlowWaitMs;
    ClearAckQueue();
    const int kind = flowKind();
    e4::CE4Request_EnterTemplateMakeFlow request(static_cast<uint8_t>(kind));
    if (SendCmd(request)) return 1;
    if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::Try enter template make flow failed."));
    if (kind == 0) {
        ChangeDetectorState(restingState());
        PostFsm(64);
    } else {
        PostFsm(64 + kind);
        tasks_->EndTask(kTaskSucceeded, 0);
    }
    return 0;
}

// Without an answer in time, or with a refusal, the flow goes on without the panel's.
int CDetectorE4::WaitEnterTemplateMakeFlow() {
    CLog *log = GetLog();
    int result = kAckNone;
    if (CheckAck(e4::E4CMD_ENTER_SPECIAL_WORK_FLOW, result)) {
        if (result != kAckOk) {
            if (log) log->debug(u"CDetectorE4::Try enter template make flow failed, ErrCode:%d.", result);
        } else {
            if (log) log->debug(u"%s", WString(u"CDetectorE4::Enter template make flow."));
            ackWait_.Reset();
            if (log) log->debug(u"CDetectorE4::Wait ACK: return CMD code %x", static_cast<int>(lastRequest_.Cmd.Get()));
        }
        ChangeDetectorState(kStateBusy);
    } else {
        const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
        if (waited <= cmdWaitMs_) return 0;
        if (log)
            log->debug(u"CDetectorE4::Try enter template make flow failed, WaitAck:%d, setWait:%d.", static_cast<int>(waited),
                       static_cast<int>(cmdWaitMs_));
    }
    postFlowByMode();
    tasks_->EndTask(kTaskSucceeded, 0);
    return 1;
}

int CDetectorE4::StartQuitTemplateMakeFlow() {
    cmdWaitMs_ = kTemplateFlowWaitMs;
    ClearAckQueue();
    e4::CE4Request_QuitTemplateMakeFlow request(static_cast<uint8_t>(flowKind()));
    if (SendCmd(request)) return 1;
    if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::Quit template make flow failed."));
    if (tasks_->GetCurrentTask() == kCmdFinishGeneration) {
        if (ICalibration *cali = GetCalibrationObject()) cali->AbortGeneration();
        PostFsm(74);
    } else {
        PostFsm(75);
    }
    return 0;
}

int CDetectorE4::WaitQuitTemplateMakeFlow() {
    CLog *log = GetLog();
    int result = kAckNone;
    if (CheckAck(e4::E4CMD_QUIT_SPECIAL_WORK_FLOW, result)) {
        if (result == kAckOk) {
            ackWait_.Reset();
            if (log) log->debug(u"CDetectorE4::Wait ACK: return CMD code %x", static_cast<int>(lastRequest_.Cmd.Get()));
        } else if (log) {
            log->debug(u"CDetectorE4::Try quit template make flow failed, ErrCode:%d.", result);
        }
    } else {
        const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
        if (waited <= cmdWaitMs_) return 0;
        if (log) log->debug(u"CDetectorE4::WaitAck:%d, setWait:%d", static_cast<int>(waited), static_cast<int>(cmdWaitMs_));
    }
    // Finishing goes back through the flow state to its end; anything else is an abort.
    if (tasks_->GetCurrentTask() == kCmdFinishGeneration)
        postFlowByMode();
    else
        PostFsm(75);
    return 1;
}

int CDetectorE4::ReenterCalibrationFlow() {
    if (ICalibration *cali = GetCalibrationObject()) cali->AbortGeneration();
    PostFsm(74);
    return 1;
}

// ---- inside a flow -----------------------------------------------------------------------------

void CDetectorE4::OnEnterCalibrationFlow() {
    armDeferredExposure();
    if (!transactionAbort_.exchange(false)) return;
    if (ICalibration *cali = GetCalibrationObject()) cali->AbortGeneration();
    PostFsm(among(AcquireModeId(), {kModeGainFile, kModeDefectFile, 7, kModeGridFile}) ? 68 : 75);
}

int CDetectorE4::OnCalibrationImageBufferFull() {
    CFpdImage16 image;
    if (TakeTemplateImage(image)) {
        const AttrValue *id = image.properties.Find(32793);
        if (!PushOutputImage(image, id ? id->intValue : 0)) {
            ++refusedImages_;
            if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::Image buffer is full"));
        }
    }
    return 1;
}

// ---- the end of a flow and its abort -----------------------------------------------------------

int CDetectorE4::OnCalibrationFlowEnd() {
    if (ICalibration *cali = GetCalibrationObject()) cali->Abort();
    pendingCommand_ = kCmdFinishGeneration;
    SetRestingAcquireMode();
    setInt(kAttrCurrentTransaction, 0);
    return 1;
}

void CDetectorE4::OnEnterCalibrationEnd() { calibrationEndTick_ = GetTickCount32(); }

int CDetectorE4::RestoreCorrectionSetting() {
    if (GetTickCount32() - calibrationEndTick_ <= kRestoreLimitMs) return 0;
    if (CLog *log = GetLog()) log->alarm(u"%s", WString(u"CDetectorE4::Recover correction setting failed."));
    return 1;
}

int CDetectorE4::AbortCalibration() {
    if (CLog *log = GetLog()) log->info(u"%s", WString(u"CDetectorE4::AbortCalibration"));
    abortPending_ = true;
    if (ICalibration *cali = GetCalibrationObject()) cali->Abort();
    pendingCommand_ = kCmdFinishGeneration;
    SetRestingAcquireMode();
    return 1;
}

int CDetectorE4::OnTaskAborted() {
    if (abortPending_.exchange(false)) {
        tasks_->EndTask(kTaskCanceled, 0);
        abortedCommand_ = 0;
    } else {
        tasks_->EndTask(kTaskSucceeded, 0);
    }
    setInt(kAttrCurrentTransaction, 0);
    ChangeDetectorState(restingState());
    return 1;
}

}  // namespace fpd
