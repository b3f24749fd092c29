// The offset template flows: the ordinary flow, where the panel clears and takes each dark
// frame the calibration object asks for, and the cycle flow of the acquire-2 capture mode;
// the file at the end and the failures that end the flow with the option restored.
#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <thread>

#include "fpd/panel/DetectorE4.h"
#include "fpd/panel/E4AcquireMode.h"

namespace fpd {

namespace {

constexpr int32_t kCmdFinishGeneration = 3015;
constexpr int32_t kErrPrecondition = 21;
constexpr uint8_t kCmdAsyncFinish = 0xEB, kCmdFreeSyncBusy = 0x50;
constexpr uint32_t kDarkClearMs = 1000, kStepWaitMs = 3000, kPrepareDelayMs = 3000, kDarkReadyPauseMs = 500;
constexpr uint32_t kSelfCaptureLimitMs = 6000, kCycleStartPauseMs = 1000, kCycleAckExtraMs = 6000;

bool among(int value, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), value) != set.end(); }

}  // namespace

// ---- common pieces -----------------------------------------------------------------------------

// An abort marked while the flow ran: the calibration object stops and the abort takes over.
bool CDetectorE4::offsetAborted() {
    // The exchange reads and clears the mark in one step, so one abort is acted on once, by
    // whichever step asks first.
    if (!transactionAbort_.exchange(false)) return false;
    if (ICalibration *cali = GetCalibrationObject()) cali->AbortGeneration();
    PostFsm(75);
    return true;
}

// Common failure end of both flows. The task is closed last, so whoever hears its end finds the
// finish command pending and the resting mode already requested.
void CDetectorE4::failOffset(int error) {
    PostFsm(94);
    pendingCommand_ = kCmdFinishGeneration;
    SetRestingAcquireMode();
    tasks_->EndTask(kTaskFailed, error);
}

// True when a free-sync busy answer has arrived. Product 41 returns false at once, product 51 goes
// straight to the queue, and a product in neither list is checked in trigger mode 5, or in mode 1
// with inner sub-flow 1.
bool CDetectorE4::PollFreeSyncBusy() {
    const int product = getInt(kAttrUromProductNo);
    if (among(product, {41, 85, 92, 119})) return false;
    if (!among(product, {42, 51, 52, 53, 93, 101})) {
        const e4::DRConfig cfg = UserConfig();
        if (!(cfg.TriggerMode == 5 || (cfg.TriggerMode == 1 && cfg.InnerSubFlow == 1))) return false;
    }
    int result = kAckNone;
    if (CheckAck(kCmdFreeSyncBusy, result)) return true;
    // This is no pure query: a miss also pops responses_, so calling it more often changes what
    // later checks find.
    responses_.Pop();
    return false;
}

// Three answers to one clear or acquire request: the first two within the subjoin delay +
// 3000 ms each, the third within the command wait; a step that runs out hands over to the
// next one counted from the same tick. 1 when done, else 0.
int CDetectorE4::tripleAckWait(uint8_t cmd) {
    // The max keeps a negative delay from turning into a huge unsigned limit. A delay of 500 gives
    // 3500 ms.
    const uint32_t limit = static_cast<uint32_t>(std::max(0, subjoinDelayTime_)) + kStepWaitMs;
    int result = kAckNone;
    while (ackWait_.step <= 2) {
        if (CheckAck(cmd, result)) {
            responses_.Pop();
            // Only the answer taken at step 1 can fail the flow by its result; later answers count
            // by their arrival.
            if (ackWait_.step == 1 && result != kAckOk) {
                failOffset(result);
                return 0;
            }
            ackWait_.Advance(ackWait_.step, true);
            continue;
        }
        if (GetTickCount32() - ackWait_.stepTick <= limit) return 0;
        // stepTick is left alone, so silence uses up steps 1 and 2 in the same call. With no delay
        // and a command wait of 4000, both run out just past 3000 ms and the flow fails just past
        // 4000.
        ++ackWait_.step;
    }
    if (CheckAck(cmd, result)) {
        // For the prepare request a free-sync busy answer can stand in for the third answer; for
        // other commands the command wait decides.
        responses_.Pop();
    } else if (!(cmd == e4::E4CMD_PREP_SINGLE_TIME && PollFreeSyncBusy())) {
        const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
        if (waited <= cmdWaitMs_) return 0;
        if (CLog *log = GetLog())
            log->debug(u"CDetectorE4::WaitAck:%d, setWait:%d", static_cast<int>(waited), static_cast<int>(cmdWaitMs_));
        failOffset(kErrTaskTimeout);
        return 0;
    }
    ackWait_.Advance(3, true);
    return 1;
}

// ---- the ordinary flow -------------------------------------------------------------------------

int CDetectorE4::StartOffsetGeneration() {
    settleWait();
    // The flow starts only with the correction option at 0; otherwise it is refused before
    // anything is sent.
    if (getInt(kAttrCurrentCorrectOption) != 0) return refuseFlow(kErrPrecondition);
    const e4::DRConfig cfg = UserConfig();
    if ((cfg.TriggerMode == 1 && cfg.InnerSubFlow == 1) || (cfg.TriggerMode == 5 && cfg.FreesyncSubFlow == 2))
        PostFsm(57);
    return 1;
}

int CDetectorE4::StartOffsetTemplateAcq() {
    if (offsetAborted()) return 0;
    cmdWaitMs_ = kStepWaitMs;
    ClearAckQueue();
    e4::CE4Request_PrepSingleTime request(static_cast<uint16_t>(kDarkClearMs));
    if (!SendCmd(request)) {
        failOffset(kErrTaskTimeout);
        return 0;
    }
    // Kept for StartDarkImageClear, which sends it as the clear time and adds it to its own wait:
    // 1000 + 3000 = 4000 ms.
    darkClearMs_ = kDarkClearMs;
    if (CLog *log = GetLog()) log->info(u"%s", WString(u"CDetectorE4::Generate offset template"));
    return 1;
}

int CDetectorE4::WaitOffsetTemplateAcq() { return tripleAckWait(e4::E4CMD_PREP_SINGLE_TIME); }

// The calibration object starts its pre-offset accumulation; a refusal ends the flow's task.
int CDetectorE4::preparePreOffset() {
    ICalibration *cali = GetCalibrationObject();
    // A missing calibration object is treated as a refusal, so the branch below covers both cases.
    const int r = cali ? cali->PreparePreOffsetGeneration() : kAckTaskFailed;
    if (r != 0) {
        PostFsm(94);
        if (CLog *log = GetLog()) log->info(u"CDetectorE4::Prepare Offset templete Generation failed, error code %d", r);
        tasks_->EndTask(kTaskFailed, r);
    }
    // The step returns 1 even after a refusal; event 94 and the ended task carry the failure.
    return 1;
}

int CDetectorE4::PrepareOffsetGeneration() {
    takeOffsetFlowMessage();
    sleepUnlessStopping(kPrepareDelayMs);
    return preparePreOffset();
}

int CDetectorE4::StartDarkImageClear() {
    if (offsetAborted()) return 0;
    ClearAckQueue();
    cmdWaitMs_ = darkClearMs_ + kStepWaitMs;
    e4::CE4Request_PrepSingleTime request(static_cast<uint16_t>(darkClearMs_.load()));
    if (SendCmd(request)) return 1;
    failOffset(kErrTaskTimeout);
    return 0;
}

int CDetectorE4::StartDarkImageAcq() {
    if (offsetAborted()) return 0;
    ClearAckQueue();
    cmdWaitMs_ = kStepWaitMs;
    bool sent;
    // Sub-flow 1 asks for the frame with its own command, so the wait that follows cannot assume a
    // fixed command code.
    if (UserConfig().FreesyncSubFlow == 1) {
        e4::CE4Request_PreOffsetTempCap request;
        sent = SendCmd(request);
    } else {
        e4::CE4Request_PrepSingleTime request(static_cast<uint16_t>(kDarkClearMs));
        sent = SendCmd(request);
    }
    if (sent) return 1;
    failOffset(kErrTaskTimeout);
    return 0;
}

int CDetectorE4::WaitDarkImageAcq() {
    CLog *log = GetLog();
    // Read from the last request because StartDarkImageAcq sends one of two commands.
    const uint8_t cmd = lastRequest_.Cmd.Get();
    int result = kAckNone;
    if (CheckAck(cmd, result)) {
        if (result != kAckOk) {
            failOffset(result);
            return 0;
        }
        ackWait_.Reset();
        if (log) log->debug(u"CDetectorE4::Wait ACK: return CMD code %x", static_cast<int>(cmd));
        return 1;
    }
    const uint32_t limit = static_cast<uint32_t>(std::max(0, subjoinDelayTime_)) + cmdWaitMs_;
    const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
    if (waited <= limit) return 0;
    if (log) log->debug(u"CDetectorE4::WaitAck:%d, setWait:%d", static_cast<int>(waited), static_cast<int>(limit));
    failOffset(kErrTaskTimeout);
    return 0;
}

// The panel reports the end of its last exposure before the next dark frame is cleared; the
// clear follows after the wait all the same.
int CDetectorE4::WaitDarkImageReady() {
    CLog *log = GetLog();
    int result = kAckNone;
    if (CheckAck(kCmdAsyncFinish, result)) {
        // The pause follows a report from the panel; after a timeout the next clear is requested
        // without it.
        sleepUnlessStopping(kDarkReadyPauseMs);
        ackWait_.Reset();
        if (log) log->debug(u"%s", WString(u"CDetectorE4::FPD ready to request dark image."));
    } else {
        const uint32_t limit = static_cast<uint32_t>(std::max(0, subjoinDelayTime_)) + cmdWaitMs_;
        if (GetTickCount32() - ackWait_.stepTick <= limit) return 0;
        if (log) log->debug(u"%s", WString(u"CDetectorE4::Wait FPD prepare acquire dark image timeout."));
    }
    PostFsm(98);
    return 1;
}

int CDetectorE4::CreateOffsetFile() {
    takeOffsetFlowMessage();
    if (offsetAborted()) return 0;
    CLog *log = GetLog();
    ICalibration *cali = GetCalibrationObject();
    const int r = cali ? cali->GeneratePreOffsetTemplate() : kAckTaskFailed;
    ackWait_.Reset();
    if (r == 0) {
        if (log) log->debug(u"%s", WString(u"CDetectorE4::create offset file."));
        // The template is marked valid only when the file was generated; a failure leaves the
        // attribute as it was.
        setInt(kAttrOffsetValidityState, 1);
    } else {
        // A template that was not written is no success of the task.
        if (log) log->alarm(u"CDetectorE4::create offset file failed errorCode:%d", r);
        tasks_->EndTask(kTaskFailed, r);
    }
    // Runs after success as well: this is the regular end of the generation, not just its failure
    // path.
    if (cali) cali->Abort();
    sleepUnlessStopping(offsetWaitMs_);
    pendingCommand_ = kCmdFinishGeneration;
    SetRestingAcquireMode();
    return 1;
}

// The task is not ended here; failOffset and preparePreOffset close it at the point of failure,
// and this step cleans up and sets the state.
int CDetectorE4::OnOffsetTaskFailed() {
    ackWait_.Reset();
    if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::create offset task failed."));
    if (ICalibration *cali = GetCalibrationObject()) cali->Abort();
    pendingCommand_ = kCmdFinishGeneration;
    SetRestingAcquireMode();
    ChangeDetectorState(restingState());
    return 1;
}

// ---- the cycle flow ----------------------------------------------------------------------------

int CDetectorE4::StartCycleOffsetGeneration() {
    settleWait();
    // A request held over from an earlier run would otherwise post event 150 at the end of this
    // run's wait.
    cycleRequestHeld_ = false;
    if (getInt(kAttrCurrentCorrectOption) != 0) return refuseFlow(kErrPrecondition);
    return preparePreOffset();
}

int CDetectorE4::StartCycleOffsetAcq() {
    if (offsetAborted()) return 0;
    responses_.Clear();
    if (SupportsSelfCapture()) {
        e4::CE4Request_SelfCaptureEnable request(1);
        if (SendCmd(request)) {
            const uint8_t cmd = lastRequest_.Cmd.Get();
            int result = kAckNone;
            AwaitAck(cmd, result, kSelfCaptureLimitMs);
            // An explicit refusal of self capture ends the flow. A failed send or no answer within
            // the limit is tolerated, and the cycle goes on.
            if (result != kAckOk && result != kAckNone) {
                failOffset(result);
                return 1;
            }
        }
    }
    ClearAckQueue();
    int32_t d = GetClearAcqDelayTime(true);
    // The receive path reads 0xA500 in an answer's delay word as the prohibit marker, so a delay
    // of 42240 is sent as 42239.
    if (d == 0xA500) d = 0xA4FF;
    // The request carries 16 bits and never a zero delay: 0 becomes 1 and 70000 becomes 65535.
    d = std::clamp<int32_t>(d, 1, 0xFFFF);
    cycleDelay_ = static_cast<uint16_t>(d);
    // The wait has to outlast the delay itself: a delay of 2000 gives 8000 ms.
    cmdWaitMs_ = static_cast<uint32_t>(d) + kCycleAckExtraMs;
    sleepUnlessStopping(kCycleStartPauseMs);
    e4::CE4Request_AcqAcq request(static_cast<uint16_t>(d));
    if (!SendCmd(request)) failOffset(kErrTaskTimeout);
    return 1;
}

int CDetectorE4::WaitCycleOffsetAcq() {
    const int done = tripleAckWait(e4::E4CMD_ACQ2);
    // A request held during the wait is replayed once as event 150. While the wait is unfinished
    // the exchange is not reached, so the request stays held.
    if (done && cycleRequestHeld_.exchange(false)) PostFsm(150);
    return done;
}

int CDetectorE4::HoldCycleRequest() {
    cycleRequestHeld_ = true;
    return 0;
}

int CDetectorE4::CycleTimeTick() {
    // Event 151 ends the cycle time in two ways: when the offset wait has passed, or earlier when
    // self capture reaches state 2 in the acquire-2 prepare mode.
    if (GetTickCount32() - offsetAcqTick_ > offsetWaitMs_) {
        PostFsm(151);
        return 0;
    }
    if (IsAcq2PrepMode(true) && selfCaptureCycleState_ == 2) {
        // Reset before the event is posted, so the next tick does not take the same state for
        // another end.
        selfCaptureCycleState_ = 0;
        if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::Quit cycle time."));
        PostFsm(151);
    }
    return 0;
}

}  // namespace fpd
