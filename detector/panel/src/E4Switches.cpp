// The panel's function switches: reading the function condition, the automatic sleep switch,
// and the outer exposure: the plain input switch, and the flow that enables it (with the
// preemption lock and self capture where the product has them), waits for the exposure the
// panel reports, and disables it again.
#include <algorithm>
#include <thread>

#include "fpd/panel/DetectorE4.h"
#include "fpd/panel/E4AcquireMode.h"

namespace fpd {

namespace {

constexpr uint32_t kSwitchWaitMs = 6000;
constexpr uint32_t kOutExposureWindowMs = 10000;
constexpr uint32_t kLockRetryPauseMs = 400;
constexpr uint16_t kOuterExposureLock = 20000;
constexpr int kAttrCleanupProcessTime = 519;
constexpr int32_t kCmdEnableOutExp = 1012, kCmdSyncStart = 1013, kCmdStartAutoCleanup = 3030;
constexpr uint8_t kProcessSwitch = e4::E4CMD_PROCESS_ON_OFF;

}  // namespace

// ---- plain switches ----------------------------------------------------------------------------

int CDetectorE4::StartReadHwFuncCondition() {
    e4::CE4Request_ReadFunctionCondition request;
    return startDeviceTask(request, kSwitchWaitMs, u"CDetectorE4::Read HW-func condition");
}

int CDetectorE4::StartEnableAutoSleep() {
    e4::CE4Request_AutoSleepEnable request(1);
    return startDeviceTask(request, kSwitchWaitMs, u"CDetectorE4::Enable auto sleep function");
}

int CDetectorE4::StartDisableAutoSleep() {
    e4::CE4Request_AutoSleepEnable request(0);
    return startDeviceTask(request, kSwitchWaitMs, u"CDetectorE4::Disable auto sleep function");
}

// The outer exposure input alone, for products without the enabling flow; the wait of state 12
// ends the task.
int CDetectorE4::switchOuterExposureInput(bool on) {
    cmdWaitMs_ = kSwitchWaitMs;
    ChangeDetectorState(kStateBusy);
    ClearAckQueue();
    e4::CE4Request_UserExpEnable request(on ? 1 : 0);
    if (SendCmd(request)) {
        if (CLog *log = GetLog())
            log->debug(u"%s", WString(on ? u"CDetectorE4::Enable Out Exposure" : u"CDetectorE4::Disable Out Exposure"));
        return 1;
    }
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    ChangeDetectorState(restingState());
    return 0;
}

int CDetectorE4::StartEnableOutExposure() { return switchOuterExposureInput(true); }
int CDetectorE4::StartDisableOutExposure() { return switchOuterExposureInput(false); }

// ---- the enabling flow ---------------------------------------------------------------------------

// Polls every millisecond for an answer to cmd within limitMs; found answers are taken off the ring.
bool CDetectorE4::pollAck(uint8_t cmd, uint32_t limitMs, int &result) {
    const uint32_t start = GetTickCount32();
    result = kAckNone;
    while (!stop_ && GetTickCount32() - start <= limitMs) {
        if (CheckAck(cmd, result)) {
            responses_.Pop();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The preemption lock for the outer exposure: two attempts; false when an answer did not come
// in time. Attempts that cannot be sent or are refused leave the lock untaken.
bool CDetectorE4::lockForOuterExposure() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        e4::CE4Request_PreemptionLock request(kOuterExposureLock);
        if (!SendCmd(request)) continue;
        int result = kAckNone;
        if (!pollAck(e4::E4CMD_PREEMPTION_LOCK, kSwitchWaitMs, result)) return false;
        if (result != kAckOk) {
            sleepUnlessStopping(kLockRetryPauseMs);
            continue;
        }
        if (!pollAck(e4::E4CMD_PREEMPTION_LOCK, kSwitchWaitMs, result)) return false;
        return true;
    }
    return true;
}

void CDetectorE4::failOuterExposureStart() {
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    outExposureReady_ = true;
    RestorePreviousState();
}

int CDetectorE4::StartEnableOutExp() {
    ackWaitMs_ = kSwitchWaitMs;
    ChangeDetectorState(kStateBusy);
    outExposureReady_ = false;
    responses_.Clear();
    const bool selfCapture = SupportsSelfCapture();
    if (selfCapture && !lockForOuterExposure()) {
        failOuterExposureStart();
        return 0;
    }
    ClearAckQueue();
    autoTaskId_ = getInt(kAttrProductNo) == 45 ? 1003 : 1002;
    bool sent;
    if (selfCapture) {
        e4::CE4Request_SelfCaptureEnable request(1);
        sent = SendCmd(request);
        enableSendTick_ = GetTickCount32();
        const int32_t task = tasks_->GetCurrentTask();
        if (task == kCmdStartAutoCleanup || task == kCmdSyncStart) ackWait_.step = 2;
    } else {
        e4::CE4Request_UserExpEnable request(1);
        sent = SendCmd(request);
        enableSendTick_ = GetTickCount32();
        outExpOn_ = true;
        ackWait_.step = 2;
    }
    if (!sent) {
        failOuterExposureStart();
        return 0;
    }
    if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::Enable Out Exp function"));
    return 1;
}

// Ends the enabling: the task fails with error and message follows.
int CDetectorE4::endEnabling(int32_t message, int32_t error) {
    outExposureReady_ = true;
    ackWait_.done = true;
    PostFsm(message);
    tasks_->EndTask(kTaskFailed, error);
    return 0;
}

// The time left of the exposure window after the switch-on; when none is left the window is
// over and the disable follows.
bool CDetectorE4::openExposureWindow(uint32_t &left) {
    const uint32_t since = GetTickCount32() - enableSendTick_;
    enableTimedOut_ = false;
    if (since >= kOutExposureWindowMs) {
        if (CLog *log = GetLog())
            log->debug(u"CDetectorE4::Wait OutExp Timeout:%d", static_cast<int>(kOutExposureWindowMs) - static_cast<int>(since));
        enableTimedOut_ = true;
        ackWait_.done = true;
        PostFsm(152);
        return false;
    }
    left = kOutExposureWindowMs - since;
    darkImageMarker_ = 0;
    return true;
}

int CDetectorE4::WaitEnableOutExp() {
    if (ackWait_.done) return 0;
    CLog *log = GetLog();
    const bool selfCapture = SupportsSelfCapture();
    const uint32_t delay = static_cast<uint32_t>(std::max(0, subjoinDelayTime_));
    auto waited = [this] { return GetTickCount32() - ackWait_.stepTick; };
    auto logAck = [log](uint8_t cmd) {
        if (log) log->debug(u"CDetectorE4::Wait ACK: return CMD code %x", static_cast<int>(cmd));
    };
    int result = kAckNone;
    if (ackWait_.step == 1) {  // self capture on, then the outer exposure switch-on
        if (CheckAck(kProcessSwitch, result)) {
            responses_.Pop();
            if (result != kAckOk) return endEnabling(153, result);
            logAck(kProcessSwitch);
            e4::CE4Request_UserExpEnable request(1);
            if (!SendCmd(request)) return endEnabling(153, kErrTaskTimeout);
            outExpOn_ = true;
            ackWait_.Advance(1, true);
            return 0;
        }
        if (waited() <= ackWaitMs_ + delay) return 0;
        ackWait_.step = 2;
    }
    if (ackWait_.step == 2) {  // the switch-on answered
        if (CheckAck(kProcessSwitch, result)) {
            responses_.Clear();
            if (result != kAckOk) {
                outExpOn_ = false;
                const bool enableCmd = tasks_->GetCurrentTask() == kCmdEnableOutExp && selfCapture;
                return endEnabling(enableCmd ? 152 : 153, result);
            }
            if (selfCapture) {
                const int32_t settle = getInt(kAttrCleanupProcessTime);
                const int32_t left = settle - static_cast<int32_t>(GetTickCount32() - enableSendTick_);
                if (left >= 1 && left <= settle) sleepUnlessStopping(static_cast<uint32_t>(left));
            }
            logAck(kProcessSwitch);
            tasks_->EndTask(kTaskSucceeded, 0);
            outExposureReady_ = true;
            uint32_t left = 0;
            if (!openExposureWindow(left)) return 0;
            ackWaitMs_ = left;
            ackWait_.Advance(2, true);
            return 0;
        }
        if (waited() <= ackWaitMs_) return 0;
        if (log) log->debug(u"CDetectorE4::WaitAck:%d, setWait:%d", static_cast<int>(waited()), static_cast<int>(ackWaitMs_.load()));
        return endEnabling(153, kErrTaskTimeout);
    }
    // Steps 3 and 4: the panel's two notices of the automatic task, both within the window.
    const uint8_t autoCode = static_cast<uint8_t>(autoTaskId_ & 0xFF);
    if (CheckAck(autoCode, result)) {
        responses_.Pop();
        if (ackWait_.step == 3) {
            if (result != kAckOk) {
                ackWait_.done = true;
                PostFsm(152);
                tasks_->EndTask(kTaskFailed, result);
                return 0;
            }
            autoTaskStarted_ = true;
            tasks_->BeginTask(autoTaskId_, true);
            ChangeDetectorState(kStateBusy);
            ackWait_.step = 4;  // the same window
            return 0;
        }
        const int32_t mode = AcquireModeId();
        if (mode == kModeNormal || mode == kModeFreeSync) armedByOuterExposure_ = true;
        ackWait_.Reset();
        return 1;
    }
    if (waited() <= ackWaitMs_) return 0;
    if (log)
        log->debug(u"CDetectorE4::Wait OutExp Timeout:%d, setWait:%d", static_cast<int>(waited()),
                   static_cast<int>(ackWaitMs_.load()));
    enableTimedOut_ = true;
    ackWait_.done = true;
    PostFsm(152);
    return 0;
}

int CDetectorE4::OnOutExpAcq2() {
    int32_t t = GetClearAcqDelayTime(true);
    if (t == 0xA500) t = 0xA4FF;
    if (t < 1) t = 1;
    t = std::min<int32_t>(t, 0xFFFF);
    amassingTime_ = t;
    ackWaitMs_ += static_cast<uint32_t>(t) + kSwitchWaitMs;
    responses_.Clear();
    e4::CE4Request_AcqAcq request(static_cast<uint16_t>(t));
    if (!SendCmd(request)) tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    return 0;
}

// The gain or defect flow the current mode belongs to: true when its message was posted.
bool CDetectorE4::returnToTemplateFlow() {
    switch (AcquireModeId()) {
    case kModeGainFile: PostFsm(61); return true;
    case kModeDefectFile: case 7: PostFsm(62); return true;
    default: return false;
    }
}

int CDetectorE4::OnOutExpDisabled() {
    if (returnToTemplateFlow()) return 0;
    RestorePreviousState();
    return 1;
}

int CDetectorE4::WaitOutExpAcqAck() {
    if (darkImageMarker_ == 2) {
        PostFsm(154);
        tasks_->EndTask(kTaskCanceled, 0);
        return 0;
    }
    const uint8_t autoCode = static_cast<uint8_t>(autoTaskId_ & 0xFF);
    int result = kAckNone;
    if ((CheckAck(e4::E4CMD_SINGLE, result) && result == kAckOk) || (CheckAck(autoCode, result) && result == kAckOk)) {
        responses_.Pop();
        exposureStartTick_ = GetTickCount32();
        // The exposure began: the finish wait counts from here, not from an earlier image.
        imageTick_ = exposureStartTick_.load();
        PostFsm(30);
        return 0;
    }
    if (GetTickCount32() - ackWait_.stepTick <= kOutExposureWindowMs) return 0;
    if (CLog *log = GetLog()) log->debug(u"CDetectorE4::Wait ACQ ACK Timeout:%d", static_cast<int>(kOutExposureWindowMs));
    ackWait_.Reset();
    PostFsm(95);
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    return 0;
}

// ---- disabling -------------------------------------------------------------------------------------

int CDetectorE4::StartDisableOutExp() {
    ackWaitMs_ = kSwitchWaitMs;
    ChangeDetectorState(kStateBusy);
    ClearAckQueue();
    const bool selfCapture = SupportsSelfCapture();
    bool sent;
    if (!outExpOn_ && selfCapture) {
        e4::CE4Request_SelfCaptureEnable request(0);
        sent = SendCmd(request);
        ackWait_.step = 2;
    } else {
        e4::CE4Request_UserExpEnable request(0);
        sent = SendCmd(request);
        if (!selfCapture) ackWait_.step = 2;
    }
    if (!sent) {
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        RestorePreviousState();
        return 0;
    }
    if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::Disable Out Exp function"));
    return 1;
}

void CDetectorE4::fireEnableTimeout() {
    if (enableTimedOut_.exchange(false)) fireTimed(1006, u"Exposure timeout", 0, 0);
}

// The switch-off refused because the panel is busy with an exposure: its automatic task runs
// and the machine waits for the exposure again.
int CDetectorE4::disableRefusedBusy() {
    tasks_->EndTask(kTaskFailed, kAckBusy);
    // The ended task leaves the stack now (its failure is still reported) so that the
    // automatic task can begin in its place.
    tasks_->PopTask();
    autoTaskStarted_ = true;
    tasks_->BeginTask(autoTaskId_, false);
    int ignored = kAckNone;
    if (CheckAck(kProcessSwitch, ignored)) responses_.Pop();
    if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::Disable Out Exp Failed: Fpd Busy..."));
    ackWait_.Reset();
    PostFsm(146);
    return 0;
}

// The end of a disable: Ready (1) unless the machine goes back to a template flow (0).
int CDetectorE4::finishDisable(bool succeeded, int32_t error) {
    if (succeeded)
        tasks_->EndTask(kTaskSucceeded, 0);
    else
        tasks_->EndTask(kTaskFailed, error);
    if (returnToTemplateFlow()) return 0;
    if (succeeded)
        ChangeDetectorState(kStateReady);
    else
        RestorePreviousState();
    return 1;
}

int CDetectorE4::WaitDisableOutExp() {
    CLog *log = GetLog();
    const bool selfCapture = SupportsSelfCapture();
    const uint32_t delay = static_cast<uint32_t>(std::max(0, subjoinDelayTime_));
    const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
    auto logAck = [log](uint8_t cmd) {
        if (log) log->debug(u"CDetectorE4::Wait ACK: return CMD code %x", static_cast<int>(cmd));
    };
    int result = kAckNone;
    if (ackWait_.step == 1) {  // the outer exposure is off; self capture follows
        if (CheckAck(kProcessSwitch, result)) {
            responses_.Pop();
            if (result == kAckBusy) return disableRefusedBusy();
            if (result != kAckOk) tasks_->EndTask(kTaskFailed, result);
            logAck(kProcessSwitch);
            e4::CE4Request_SelfCaptureEnable request(0);
            if (SendCmd(request)) {
                ackWait_.Advance(1, true);
                return 0;
            }
            if (!returnToTemplateFlow()) tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
            return 0;
        }
        if (waited <= ackWaitMs_ + delay) return 0;
        ackWait_.step = 2;
    }
    if (ackWait_.step == 2) {
        if (CheckAck(kProcessSwitch, result)) {
            responses_.Pop();
            fireEnableTimeout();
            if (result == kAckBusy && !returnToTemplateFlowOnly()) return disableRefusedBusy();
            if (result != kAckOk) {
                tasks_->EndTask(kTaskFailed, result);
                if (returnToTemplateFlow()) return 0;
                RestorePreviousState();
                return 1;
            }
            outExpOn_ = false;
            logAck(kProcessSwitch);
            if (selfCapture) {
                e4::CE4Request_UnLockPreemption request;
                if (SendCmd(request)) {
                    ackWait_.Advance(2, true);
                    return 0;
                }
            }
            return finishDisable(true, 0);
        }
        if (waited > ackWaitMs_) return disableTimedOut(waited);
        return 0;
    }
    // Step 3: the preemption lock given back.
    if (CheckAck(e4::E4CMD_UNLOCK_PREEMPTION, result)) {
        ackWait_.Reset();
        if (log)
            log->debug(u"CDetectorE4::Wait ACK: return CMD code %x, %d", static_cast<int>(e4::E4CMD_UNLOCK_PREEMPTION), result);
        return finishDisable(true, 0);
    }
    if (waited > ackWaitMs_) return disableTimedOut(waited);
    return 0;
}

int CDetectorE4::disableTimedOut(uint32_t waited) {
    fireEnableTimeout();
    if (CLog *log = GetLog())
        log->debug(u"CDetectorE4::WaitAck:%d, setWait:%d", static_cast<int>(waited), static_cast<int>(ackWaitMs_.load()));
    return finishDisable(false, kErrTaskTimeout);
}

// A switch-off refused with an error in a gain or defect mode goes back to the flow instead
// of taking the busy path.
bool CDetectorE4::returnToTemplateFlowOnly() const {
    const int32_t mode = AcquireModeId();
    return mode == kModeGainFile || mode == kModeDefectFile || mode == 7;
}

int CDetectorE4::StartDisableOutExpDuringAcq(int32_t error) {
    fireTimed(1003, nullptr, static_cast<int32_t>(GetTickCount32() - ackWait_.startTick), 0);
    tasks_->EndTask(kTaskFailed, error);
    switch (AcquireModeId()) {
    case kModeOffsetFile: PostFsm(60); break;
    case kModeGainFile: PostFsm(61); break;
    case kModeDefectFile: case 7: PostFsm(62); break;
    case 8: PostFsm(73); break;
    default:
        PostFsm(55);
        ChangeDetectorState(kStateReady);
        break;
    }
    return 1;
}

// ---- re-sending the switch-on while enabled ---------------------------------------------------

int CDetectorE4::resendSwitchOn(bool outerExposure) {
    cmdWaitMs_ = kSwitchWaitMs;
    ClearAckQueue();
    bool sent;
    if (outerExposure) {
        e4::CE4Request_UserExpEnable request(1);
        sent = SendCmd(request);
    } else {
        e4::CE4Request_SelfCaptureEnable request(1);
        sent = SendCmd(request);
    }
    if (!sent) {
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        return 0;
    }
    if (outerExposure) outExpOn_ = true;
    if (CLog *log = GetLog())
        log->debug(u"%s", WString(outerExposure ? u"CDetectorE4::Send Out-Exp Enable" : u"CDetectorE4::Send Self-Cap Enable"));
    return 1;
}

int CDetectorE4::SendOutExpEnable() { return resendSwitchOn(true); }
int CDetectorE4::SendSelfCapEnable() { return resendSwitchOn(false); }

int CDetectorE4::WaitOutExpEnableAck() {
    const int32_t task = tasks_->GetCurrentTask();
    const AnswerWait answer = endTaskOnLastAnswer();
    if (answer == AnswerWait::Waiting) return 0;
    if (answer == AnswerWait::Failed && task == kCmdEnableOutExp) outExpOn_ = false;
    // The automatic-task wait of the enabling goes on within what is left of the window.
    ackWait_.Reset();
    ackWait_.step = 3;
    uint32_t left = 0;
    if (openExposureWindow(left)) ackWaitMs_ = left;
    return 1;
}

}  // namespace fpd
