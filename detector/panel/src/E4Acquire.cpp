// The acquisition tasks of the E4 detector: choosing how an acquisition starts, clearing,
// arming, single, clear-acquire, acquire-2, pre-exposure and sequence acquisition, stop and
// finish, and the synchronised acquisition under the panel's preemption lock.
#include <algorithm>
#include <thread>

#include "fpd/panel/DetectorE4.h"
#include "fpd/panel/E4AcquireMode.h"

namespace fpd {

namespace {

constexpr int kTriggerInner = 1, kTriggerSoft = 2, kTriggerPrep = 3, kTriggerFreeSync = 5;
constexpr uint8_t kCmdAsyncFinish = 0xEB;
constexpr uint32_t kBusyLimitMs = 270000;
constexpr uint32_t kSyncStartedLimitMs = 20000;
constexpr uint32_t kLivingTimeReadMs = 180000;
constexpr int kAttrUromSetDelayTime = 2023;
constexpr int kAttrAcq2SubFlow = 521, kAttrCleanupProcessTime = 519;
constexpr int kAttrUromSequenceIntervalTime = 2018;
constexpr int kDefaultImageWaitMs = 30000;

// The dynamic template modes, which run their own sequence: offset, gain, defect, gain-defect.
bool dynamicSequenceMode(int32_t mode) { return mode >= kModeDynamicOffset && mode <= 13; }

bool among(int value, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), value) != set.end(); }

// The delay sent with a clear-acquire or acquire-2 request: 42240 becomes 42239, at least 1.
uint16_t requestDelay(int32_t t) {
    if (t == 42240) t = 42239;
    if (t < 1) t = 1;
    return static_cast<uint16_t>(std::min<int32_t>(t, 0xFFFF));
}

}  // namespace

// ---- product rules the acquisition needs ------------------------------------------------------

bool CDetectorE4::IsFreeSyncFlow(bool forced) const {
    const e4::DRConfig cfg = UserConfig();
    const int product = getInt(kAttrProductNo);
    if (among(product, {41, 85, 92, 93, 101, 119})) return forced || cfg.HWOffsetType == 0;
    if (among(product, {42, 53, 123, 166, 167})) return false;
    return (forced || cfg.HWOffsetType == 0) && cfg.TriggerMode == kTriggerFreeSync;
}

bool CDetectorE4::CheckInnerSubFlow() const {
    const e4::DRConfig cfg = UserConfig();
    const int product = getInt(kAttrProductNo);
    if (product == 42 || product == 53) return !(getInt(kAttrCurrentCorrectOption) & 0x2);
    if (among(product, {123, 166, 167})) return cfg.TriggerMode == kTriggerSoft && cfg.ExpMode == 0 && cfg.HWOffsetType == 0;
    if (among(product, {41, 85, 92, 93, 101, 119})) return false;
    return cfg.HWOffsetType == 0 && ((cfg.TriggerMode == kTriggerInner && cfg.InnerSubFlow == 1) ||
                                     (IsAcq2PrepMode(true) && getInt(kAttrAcq2SubFlow) != 0));
}

bool CDetectorE4::SupportsSelfCapture() const {
    const int product = getInt(kAttrProductNo);
    return product == 45 || product == 60;
}

int32_t CDetectorE4::restingState() const {
    return GetState() != kStateUnknown && GetConnState() >= 3 ? kStateReady : kStateUnknown;
}

int CDetectorE4::sendAcqRequest(e4::CE4Request &request) {
    if (SendCmd(request)) return 1;
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    ChangeDetectorState(restingState());
    return 0;
}

// ---- entering states ---------------------------------------------------------------------------

void CDetectorE4::OnEnterAcquiring() {
    const int32_t task = tasks_->GetCurrentTask();
    offsetWaitMs_ = among(task, {1022, 2034, 1020}) ? 500 : 3000;
    finishPending_ = false;
    ChangeDetectorState(kStateBusy);
    if (task == kTaskCmdStopAcq) tasks_->EndTask(kTaskFailed, kAckTaskFailed);
}

void CDetectorE4::OnEnterOffsetAcquiring() {
    offsetAcqTick_ = GetTickCount32();
    if (const int message = takeOffsetFlowMessage()) {
        if (CLog *log = GetLog()) log->debug(u"CDetectorE4::Frame finished before the answer, post %d again", message);
        PostFsm(message);
    }
}

int CDetectorE4::takeOffsetFlowMessage() {
    auto *offset = dynamic_cast<class CreateOffsetFile *>(AcquireMode().get());
    return offset ? offset->TakeFlowMessage() : 0;
}
void CDetectorE4::OnEnterArmed() {
    armedTick_ = GetTickCount32();
    std::lock_guard<std::mutex> g(automaticLock_);
    automaticArming_ = false;
    armPending_ = false;
    unarmedExposure_ = false;
}
void CDetectorE4::OnEnterSyncStarted() { lastDispatched_ = 0; }

// ---- start -------------------------------------------------------------------------------------

int CDetectorE4::StartAcq() {
    if (IsExpModeContinous()) {
        PostFsm(34);
        return 0;
    }
    const e4::DRConfig cfg = UserConfig();
    switch (cfg.TriggerMode) {
    case kTriggerInner:
        PostFsm(IsAcq2PrepMode(true) ? 41 : 24);
        acqFinishTimeoutMs_ = static_cast<uint32_t>(std::max(0, cfg.ExpWindowTime)) + imageWaitMs();
        return 1;
    case kTriggerSoft:
        PostFsm(26);
        acqFinishTimeoutMs_ = imageWaitMs();
        return 1;
    case kTriggerFreeSync:
        PostFsm(40);
        acqFinishTimeoutMs_ = static_cast<uint32_t>(std::max(0, getInt(kAttrClearAcqDelayTime))) + imageWaitMs();
        return 1;
    default:
        tasks_->EndTask(kTaskFailed, 7);
        return 0;
    }
}

int CDetectorE4::StartClear() {
    acqCmdWaitMs_ = 6000;
    ChangeDetectorState(kStateBusy);
    ClearAckQueue();
    e4::CE4Request_Prep request;
    return sendAcqRequest(request);
}

// Two acknowledgements of one request, each within the subjoin delay + 3000 ms: 1 both came,
// 0 waiting, -1 failed (95 posted, task ended). status gets the second one's status.
int CDetectorE4::ackTwoStep(uint8_t cmd, bool dropWholeRing, uint32_t loggedWait, bool logTimeout, int &status) {
    const uint32_t limit = static_cast<uint32_t>(std::max(0, subjoinDelayTime_)) + 3000;
    CLog *log = GetLog();
    int result = kAckNone;
    if (ackWait_.step <= 1) {
        if (CheckAck(cmd, result)) {
            responses_.Pop();
            ackWait_.Advance(1, true);
            if (result != kAckOk) {
                PostFsm(95);
                tasks_->EndTask(kTaskFailed, result);
                return -1;
            }
            return 0;
        }
        if (GetTickCount32() - ackWait_.stepTick <= limit) return 0;
    }
    if (ackWait_.step <= 2 && CheckAck(cmd, result)) {
        if (dropWholeRing)
            responses_.Clear();
        else
            responses_.Pop();
        ackWait_.Advance(2, true);
        status = result;
        return 1;
    }
    const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
    if (waited <= limit) return 0;
    if (logTimeout && log) log->debug(u"CDetectorE4::WaitAck:%d, setWait:%d", static_cast<int>(waited), static_cast<int>(loggedWait));
    PostFsm(95);
    tasks_->EndTask(kTaskFailed, kErrWaitResponse);
    return -1;
}

// The clear step of the clear-acquire and acquire-2 requests: both acknowledgements, then the
// ordinary and free-sync modes count the acquisition as done.
int CDetectorE4::clearStep(uint8_t cmd, bool dropWholeRing) {
    int status = 0;
    if (ackTwoStep(cmd, dropWholeRing, 3000, true, status) != 1) return 0;
    if (among(AcquireModeId(), {kModeNormal, kModeFreeSync})) acquisitionDone_ = true;
    ackWait_.Reset();
    return 1;
}

// The wait for an acquisition request's last answer: the subjoin delay plus the request's own.
uint32_t CDetectorE4::imageWaitMs() const {
    // A wait of 0 or below would end every acquisition before its image: the default holds.
    const int wait = getInt(kAttrTotalAcqTimeout);
    return static_cast<uint32_t>(wait > 0 ? wait : kDefaultImageWaitMs);
}

uint32_t CDetectorE4::acquisitionWaitMs() const {
    return static_cast<uint32_t>(std::max(0, subjoinDelayTime_)) + acqCmdWaitMs_;
}

int CDetectorE4::WaitClear() {
    int status = 0;
    if (ackTwoStep(e4::E4CMD_PREP, false, 0, false, status) != 1) return 0;
    livingTimeTick_ = GetTickCount32();
    const int trigger = UserConfig().TriggerMode;
    if (trigger == kTriggerSoft || trigger == kTriggerPrep)
        PostFsm(25);
    else if (among(AcquireModeId(), {kModeNormal, kModeFreeSync}))
        acquisitionDone_ = true;
    return 1;
}

int CDetectorE4::ArmedTick() {
    const e4::DRConfig cfg = UserConfig();
    // The answers up to the exposure's go; what came after it (the finish of a short exposure)
    // stays for the acquiring state.
    const bool armed = responses_.PopThrough([](const CDataBlock &b) {
        if (!b.data) return false;
        const e4::CE4Response r(b.data, static_cast<uint16_t>(b.length));
        return (r.Cmd() == e4::E4CMD_SINGLE || r.Cmd() == e4::E4CMD_PREP) && r.Status() == e4::kStatusSuccess;
    });
    if (armed) {
        // The exposure began: the finish wait counts from here, not from an earlier image.
        imageTick_ = GetTickCount32();
        PostFsm(30);
    }
    const uint32_t now = GetTickCount32();
    if (cfg.TriggerMode == kTriggerInner && cfg.InnerSubFlow == 1 && now - livingTimeTick_ > kLivingTimeReadMs &&
        GetState() != kStateUnknown) {
        livingTimeTick_ = now;
        e4::CE4Request_ReadLivingTime request;
        SendCmd(request);
    }
    if (cfg.TriggerMode == kTriggerFreeSync &&
        now - armedTick_ > static_cast<uint32_t>(std::max(0, subjoinDelayTime_) + 2 * std::max(0, getInt(kAttrUromSetDelayTime)))) {
        PostFsm(25);
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        ChangeDetectorState(restingState());
    }
    return 1;
}

int CDetectorE4::OnClearFinished() {
    const int trigger = UserConfig().TriggerMode;
    if (trigger != kTriggerSoft && trigger != kTriggerPrep) return 1;
    tasks_->EndTask(kTaskSucceeded, 0);
    const int32_t mode = AcquireModeId();
    if (mode == kModeGainFile) {
        PostFsm(61);
        return 0;
    }
    if (mode == kModeDefectFile) {
        PostFsm(62);
        return 0;
    }
    ChangeDetectorState(kStateReady);
    return 1;
}

int CDetectorE4::StartPrep() {
    ackWait_.Reset();
    e4::CE4Request request;
    request.Cmd.Set(e4::E4CMD_EXPOSURE_WINDOW_CLOSE);
    return SendCmd(request) ? 1 : 0;
}

int CDetectorE4::WaitPrep() {
    int result = kAckNone;
    if ((CheckAck(e4::E4CMD_PREP_SINGLE_TIME, result) || CheckAck(e4::E4CMD_ACQ2, result)) &&
        (stateAtStop_ == 25 || stateAtStop_ == 27))
        stateAtStop_ = 23;
    int error = 0;
    if (CheckAck(e4::E4CMD_EXPOSURE_WINDOW_CLOSE, result)) {
        ackWait_.Advance(1, true);
        if (result == kAckOk) {
            tasks_->EndTask(kTaskSucceeded, 0);
            ChangeDetectorState(kStateReady);
            return 1;
        }
        error = result;
    } else if (GetTickCount32() - ackWait_.stepTick > 15000) {
        error = kErrWaitResponse;
        if (tasks_->GetCurrentTask() == kTaskCmdStopAcq) tasks_->EndTask(kTaskFailed, kErrWaitResponse);
    } else {
        return 0;
    }
    switch (stateAtStop_.load()) {
    case 21: PostFsm(44); break;
    case 25: ackWait_.Reset(); PostFsm(45); break;
    case 27: PostFsm(46); break;
    default: PostFsm(47); break;
    }
    tasks_->EndTask(kTaskFailed, error);
    return 0;
}

int CDetectorE4::StartForceSingleAcq() {
    acqCmdWaitMs_ = 6000;
    const e4::DRConfig cfg = UserConfig();
    acqFinishTimeoutMs_ = cfg.TriggerMode == kTriggerSoft && among(getInt(kAttrProductNo), {61, 123, 166, 167}) ? 500000 : imageWaitMs();
    ChangeDetectorState(kStateBusy);
    ClearAckQueue();
    e4::CE4Request_SingleAcq request;
    return sendAcqRequest(request);
}

// The last acknowledgement of an acquisition request: 1 on to Acquiring, else 0.
int CDetectorE4::finalAckWait(uint8_t cmd, uint32_t waitMs, uint32_t loggedWait) {
    if (ackWait_.step > 1 || ackWait_.done) return 0;
    int result = kAckNone;
    if (CheckAck(cmd, result)) {
        ackWait_.Advance(1, true);
        if (result == kAckOk) return 1;
        PostFsm(95);
        tasks_->EndTask(kTaskFailed, result);
        return 0;
    }
    const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
    if (waited <= waitMs) return 0;
    if (CLog *log = GetLog()) log->debug(u"CDetectorE4::WaitAck:%d, setWait:%d", static_cast<int>(waited), static_cast<int>(loggedWait));
    PostFsm(95);
    tasks_->EndTask(kTaskFailed, kErrWaitResponse);
    return 0;
}

int CDetectorE4::WaitForceSingleAcq() {
    const uint32_t wait = acquisitionWaitMs();
    return finalAckWait(lastRequest_.Cmd.Get(), wait, acqCmdWaitMs_);
}

int CDetectorE4::StartClearAcq() {
    ChangeDetectorState(kStateBusy);
    ClearAckQueue();
    const uint16_t t = requestDelay(GetClearAcqDelayTime(false));
    amassingTime_ = t;
    acqCmdWaitMs_ = t + 3000u;
    e4::CE4Request_PrepSingleTime request(t);
    return sendAcqRequest(request);
}

int CDetectorE4::WaitClearAcqClear() { return clearStep(e4::E4CMD_PREP_SINGLE_TIME, false); }

int CDetectorE4::WaitClearAcqAcq() {
    const uint32_t wait = acquisitionWaitMs();
    return finalAckWait(e4::E4CMD_PREP_SINGLE_TIME, wait, wait);
}

// Switches self capture on and waits up to 6000 ms for the answer; false when the panel
// refused it (task ended).
bool CDetectorE4::selfCaptureStep() {
    if (!SupportsSelfCapture()) return true;
    e4::CE4Request_SelfCaptureEnable request(1);
    if (SendCmd(request)) {
        const uint8_t cmd = lastRequest_.Cmd.Get();
        int result = kAckNone;
        if (!AwaitAck(cmd, result, 6000)) result = kAckNone;
        if (result != kAckOk && result != kAckNone) {
            tasks_->EndTask(kTaskFailed, result);
            ChangeDetectorState(restingState());
            return false;
        }
    }
    sleepUnlessStopping(static_cast<uint32_t>(std::max(0, getInt(kAttrCleanupProcessTime))));
    return true;
}

int CDetectorE4::StartAcq2() {
    ChangeDetectorState(kStateBusy);
    responses_.Clear();
    if (!selfCaptureStep()) return 0;
    ClearAckQueue();
    const uint16_t t = requestDelay(GetClearAcqDelayTime(true));
    amassingTime_ = t;
    acqCmdWaitMs_ = t + 6000u;
    e4::CE4Request_AcqAcq request(t);
    return sendAcqRequest(request);
}

int CDetectorE4::WaitAcq2Clear() { return clearStep(e4::E4CMD_ACQ2, true); }

int CDetectorE4::WaitAcq2Acq() {
    const uint32_t wait = acquisitionWaitMs();
    return finalAckWait(e4::E4CMD_ACQ2, wait, wait);
}

int CDetectorE4::StartAecPreExp() {
    ChangeDetectorState(kStateBusy);
    responses_.Clear();
    if (!selfCaptureStep()) return 0;
    ClearAckQueue();
    const uint16_t t = requestDelay(getInt(kAttrClearAcqDelayTime));
    amassingTime_ = t;
    acqCmdWaitMs_ = t + 6000u;
    e4::CE4Request_Acq2PreExp request(t);
    return sendAcqRequest(request);
}

int CDetectorE4::WaitAecPreExp() {
    const uint32_t wait = acquisitionWaitMs();
    if (ackWait_.step <= 2) {
        int status = 0;
        ackTwoStep(e4::E4CMD_ACQ2_PREEXP, false, wait, true, status);
        return 0;
    }
    int result = kAckNone;
    if (CheckAck(e4::E4CMD_ACQ2_PREEXP, result)) {
        ackWait_.stepTick = GetTickCount32();
        return 1;
    }
    const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
    if (waited <= wait) return 0;
    if (CLog *log = GetLog()) log->debug(u"CDetectorE4::WaitAck:%d, setWait:%d", static_cast<int>(waited), static_cast<int>(wait));
    PostFsm(95);
    tasks_->EndTask(kTaskFailed, kErrWaitResponse);
    return 0;
}

// ---- sequence ------------------------------------------------------------------------------------

int CDetectorE4::StartContinuousAcq() {
    if (static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption)) & 0x20000) {
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        return 0;
    }
    ChangeDetectorState(kStateBusy);
    SetAcquireImgMode(new SequenceAcquire(this));
    ClearAckQueue();
    headers_.sequenceHeaders22 = 0;
    headers_.abandonedSequenceFrames = 0;
    acqCmdWaitMs_ = 6000;
    e4::CE4Request_SeqAcq request(static_cast<uint16_t>(std::clamp(frameCount_, 0, 0xFFFF)));
    if (SendCmd(request)) {
        shortImageWait_ = false;
        return 1;
    }
    SetRestingAcquireMode();
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    ChangeDetectorState(restingState());
    return 0;
}

int CDetectorE4::WaitContinuousAcq() {
    const uint32_t wait = static_cast<uint32_t>(std::max(0, subjoinDelayTime_)) + 10000;
    int result = kAckNone;
    const bool found = CheckAck(e4::E4CMD_SEQUENCE, result);
    if (found && result == kAckOk) return 1;
    const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
    if (!found && waited <= wait) return 0;
    PostFsm(94);
    SetRestingAcquireMode();
    if (found) {
        tasks_->EndTask(kTaskFailed, result);
        ChangeDetectorState(kStateReady);
    } else {
        if (CLog *log = GetLog()) log->debug(u"CDetectorE4::WaitAck:%d, setWait:%d", static_cast<int>(waited), static_cast<int>(wait));
        tasks_->EndTask(kTaskFailed, kErrWaitResponse);
        ChangeDetectorState(restingState());
    }
    return 0;
}

int CDetectorE4::SeqAcquiring() {
    const uint32_t wait = shortImageWait_ ? 6000u
                                          : static_cast<uint32_t>(std::max(
                                                getInt(kAttrUromSequenceIntervalTime) + 3000, 30000));
    const uint32_t now = GetTickCount32();
    if (sinceImageTick() <= wait) return 0;
    shortImageWait_ = false;
    if (CLog *log = GetLog())
        log->debug(u"CDetectorE4::SeqAcquiring wait image timeout:%d", static_cast<int>(now - ackWait_.stepTick));
    PostFsm(36);
    ClearAckQueue();
    ChangeDetectorState(restingState());
    return 0;
}

// ---- finish, stop and failures ------------------------------------------------------------------

int CDetectorE4::Acquiring() {
    const uint32_t now = GetTickCount32();
    if (sinceImageTick() > acqFinishTimeoutMs_) {
        imageTick_ = now;
        headers_.imageTick = now;
        if (CLog *log = GetLog())
            log->debug(u"CDetectorE4::Acquiring: No finish signal timeout: %d", static_cast<int>(acqFinishTimeoutMs_.load()));
        PostFsm(39);
    }
    int result = kAckNone;
    // One finish per acquisition: a second one is the next exposure's.
    if (!finishPending_ && CheckAck(kCmdAsyncFinish, result)) {
        // That finish goes, not the oldest answer: the next exposure's answer may be before it.
        CDataBlock finish;
        responses_.TakeFirst(
            [](const CDataBlock &b) {
                return b.data && e4::CE4Response(b.data, static_cast<uint16_t>(b.length)).Cmd() == kCmdAsyncFinish;
            },
            finish);
        finishPending_ = true;
    }
    // The acquisition succeeds once the panel finished it and its image was handed on; it fails
    // at once when its image was given up (its finish may never come then). An image that never
    // comes ends it by the time-out above, as lost.
    const int out = acquisitionImageOut(finishPending_);
    if (out > 0) {
        finishPending_ = false;
        PostFsm(55);
    } else if (out < 0) {
        finishPending_ = false;
        if (CLog *log = GetLog()) log->alarm(u"%s", WString(u"CDetectorE4::Acquiring: the image of the exposure was given up"));
        PostFsm(39);
    }
    return 0;
}

int CDetectorE4::acquisitionImageOut(bool finished) {
    const int32_t mode = AcquireModeId();
    // The offset template's frames stay in the calibration object; a gain or defect template's
    // light frame goes on to its flow, which hands the host its image after the success.
    if (mode == kModeOffsetFile) return finished && fullFramesTaken_ != framesAtAcqEnd_ ? 1 : 0;
    if (mode == kModeGainFile || mode == kModeDefectFile) return finished && lightFramesTaken_ != lightsAtAcqEnd_ ? 1 : 0;
    // Otherwise the oldest exposure's image: handed to the host (and out of the output list),
    // or given up by the calibration object.
    uint32_t frame;
    bool delivered;
    {
        std::lock_guard<std::mutex> g(outcomeLock_);
        if (exposureOutcomes_.empty()) return 0;
        frame = exposureOutcomes_.front().frame;
        delivered = exposureOutcomes_.front().delivered;
        if (delivered && (!finished || !ImagesOutput())) return 0;
        // Taken and settled in one step: an automatic acquisition's exposure that another road
        // settled meanwhile has its end there (a host's acquisition has no other road).
        if (exposureSettled_.exchange(true) && automaticActive_) return 0;
        exposureOutcomes_.pop_front();
        settledFrame_ = frame;
    }
    {
        // The frames handed on up to this one are claimed.
        std::lock_guard<std::mutex> c(correctionLock_);
        while (!unclaimedFrames_.empty() && static_cast<int16_t>(unclaimedFrames_.front() - frame) <= 0)
            unclaimedFrames_.pop_front();
    }
    return delivered ? 1 : -1;
}

void CDetectorE4::endUnarmedExposure() {
    if (!unarmedExposure_ || !automaticActive_ || tasks_->GetCurrentTask() != kTaskCmdStartAcq) return;
    const int32_t mode = AcquireModeId();
    if (mode != kModeGainFile && mode != kModeDefectFile) {
        // The template mode of an init the exposure took the place of kept its image.
        constexpr uint32_t kTagFrameNo = 32769, kTagImageId = 32793;
        CFpdImage16 image;
        if (TakeTemplateImage(image)) {
            const AttrValue *id = image.properties.Find(kTagImageId);
            const AttrValue *frame = image.properties.Find(kTagFrameNo);
            const bool pushed = PushOutputImage(image, id ? id->intValue : 0);
            noteExposureOutcome(pushed, frame ? static_cast<uint32_t>(frame->intValue) : 0);
        }
    }
    int out = acquisitionImageOut(true);
    if (out == 0 && GetTickCount32() - unarmedTick_ <= imageWaitMs()) return;
    unarmedExposure_ = false;
    if (CLog *log = GetLog()) log->info(u"CDetectorE4::Exposure found in state %d ends: %d", FsmState(), out);
    acquisitionEnded(out != 0);
    tasks_->EndTask(out > 0 ? kTaskSucceeded : kTaskFailed, out > 0 ? 0 : kErrWaitResponse);
}

void CDetectorE4::noteExposureOutcome(bool delivered, uint32_t frame) {
    {
        std::lock_guard<std::mutex> g(outcomeLock_);
        exposureOutcomes_.push_back({frame, delivered});
    }
    WakeFsm();
}

uint32_t CDetectorE4::disownEndedExposure() {
    std::lock_guard<std::mutex> c(correctionLock_);
    uint32_t frame;
    if (!unclaimedFrames_.empty()) {
        // Its frame came: the oldest not claimed.
        frame = unclaimedFrames_.front();
        unclaimedFrames_.pop_front();
    } else {
        // Its frame is still to come: the one after the last handed on and those owed already.
        uint32_t owed = 0;
        for (uint32_t f : lateFrames_) owed += static_cast<int16_t>(f - lastLightFrame_) > 0;
        frame = (lastLightFrame_ + 1 + owed) % 65536;
    }
    {
        std::lock_guard<std::mutex> g(outcomeLock_);
        for (auto at = exposureOutcomes_.begin(); at != exposureOutcomes_.end(); ++at)
            if (at->frame == frame) {
                exposureOutcomes_.erase(at);
                return frame;
            }
    }
    // Its image waits for room in the host's list: it goes on as no acquisition's outcome.
    for (OutboundImage &waiting : outbound_)
        if (waiting.outcome && waiting.frame == frame) {
            waiting.outcome = false;
            return frame;
        }
    lateFrames_.insert(frame);
    if (CLog *log = GetLog()) log->info(u"CDetectorE4::Frame %d is owed to an ended acquisition", static_cast<int>(frame));
    return frame;
}

uint32_t CDetectorE4::settleRunningExposure() {
    {
        // Under the outcome lock: an outcome being taken has its frame noted by then.
        std::lock_guard<std::mutex> g(outcomeLock_);
        if (exposureSettled_.exchange(true)) return settledFrame_;
    }
    const uint32_t frame = disownEndedExposure();
    settledFrame_ = frame;
    return frame;
}

void CDetectorE4::disownDroppedExposures(uint32_t frame, size_t dropped) {
    std::lock_guard<std::mutex> c(correctionLock_);
    for (size_t i = 1; i <= dropped; ++i) {
        const uint32_t f = (frame + i) % 65536;
        if (static_cast<int16_t>(f - lastLightFrame_) <= 0) continue;
        lateFrames_.insert(f);
        if (CLog *log = GetLog()) log->info(u"CDetectorE4::Frame %d is owed to a dropped exposure", static_cast<int>(f));
    }
}

void CDetectorE4::beginAutomaticAcquisition(int32_t message) {
    bool endedRunning = false;
    for (;;) {
    std::unique_lock<std::mutex> g(automaticLock_);
    // The acquisition of the exposure before is about to be armed, armed or acquired (its image
    // may come after this exposure's frames began): this one begins when that one ended, instead
    // of ending it. In a state that takes no exposure it ends it, as any task does.
    const int32_t state = FsmState();
    const bool running = automaticActive_ && tasks_->GetCurrentTask() == kTaskCmdStartAcq;
    if (!endedRunning && running &&
        (among(state, {21, 23, 36}) || (automaticArming_ && among(state, {2, 43, 44, 126})))) {
        WaitingExposure waiting;
        waiting.message = message;
        waitingExposures_.push_back(std::move(waiting));
        if (CLog *log = GetLog())
            log->info(u"CDetectorE4::Exposure waits for the acquisition before it: %d waiting",
                      static_cast<int>(waitingExposures_.size()));
        return;
    }
    if (!endedRunning && (running || !waitingExposures_.empty())) {
        // The running acquisition ends here: what its exposure brings later is not this one's.
        // The exposures waiting get no acquisition: what is held of theirs goes on before this
        // one begins, not within it.
        const size_t dropped = waitingExposures_.size();
        waitingExposures_.clear();
        g.unlock();
        if (running) {
            const uint32_t frame = settleRunningExposure();
            acquisitionEnded(true);
            // The frames of the dropped exposures still to come are no outcome of this one.
            disownDroppedExposures(frame, dropped);
        }
        releaseHeldImages(HeldRelease::Closed);
        endedRunning = true;
        continue;
    }
    automaticActive_ = true;
    automaticArming_ = true;
    unarmedExposure_ = false;
    runningArmed_ = runningFinished_ = false;
    exposureSettled_ = false;
    // In a busy state the exposure shows that the panel's busy state ended: the machine leaves
    // it, the acquisition is armed in Ready, and the panel's own busy finish, should it come
    // still, ends nothing.
    armPending_ = among(state, {37, 38});
    if (armPending_) busyEndedByExposure_ = true;
    tasks_->BeginTask(kTaskCmdStartAcq, true);
    if (armPending_) PostFsm(55);
    PostFsm(message);
    break;
    }
    releaseHeldImages(HeldRelease::Opened);
}

bool CDetectorE4::fileExposureAnswer(CDataBlock block) {
    const e4::CE4Response r(block.data, static_cast<uint16_t>(block.length));
    const uint8_t cmd = block.data ? r.Cmd() : 0;
    const bool arming = block.data && (cmd == e4::E4CMD_SINGLE || cmd == e4::E4CMD_PREP) &&
                        r.Status() == e4::kStatusSuccess;
    const bool finish = block.data && cmd == kCmdAsyncFinish;
    bool pushed = true;
    {
        std::lock_guard<std::mutex> g(automaticLock_);
        bool *running = !automaticActive_ ? nullptr : arming ? &runningArmed_ : finish ? &runningFinished_ : nullptr;
        if (running && *running) {
            // The running acquisition has its own: this one is the first waiting exposure's
            // still without one.
            for (WaitingExposure &w : waitingExposures_) {
                bool &came = arming ? w.armed : w.finished;
                if (came) continue;
                came = true;
                w.answers.push_back(std::move(block));
                return true;
            }
        }
        if (running) *running = true;
        pushed = responses_.Push(block);
    }
    if (!pushed)
        if (CLog *log = GetLog())
            log->alarm(u"CDetectorE4::Answer [cmd:0x%x] lost: the answer queue is full", static_cast<int>(cmd));
    AnswerCame();
    return pushed;
}

void CDetectorE4::automaticAcquisitionEnded(bool canceled, bool succeeded) {
    size_t dropped = 0;
    bool unsettled = false;
    uint32_t frame = 0;
    const HeldRelease release = takeNextAutomaticAcquisition(canceled, dropped, unsettled, frame);
    // None follows: what the panel still sends of the ended exposure and of those that waited
    // behind it is no later acquisition's. A template flow's acquisition settles no frame: it
    // succeeds with its frame taken, and its frames are none of the exposure flow's.
    const int32_t mode = AcquireModeId();
    const bool templateFlow = mode == kModeOffsetFile || mode == kModeGainFile || mode == kModeDefectFile;
    if (release == HeldRelease::Closed && !(unsettled && (succeeded || templateFlow))) {
        if (unsettled) settledFrame_ = frame = disownEndedExposure();
        disownDroppedExposures(frame, dropped);
    }
    if (release != HeldRelease::None) releaseHeldImages(release);
}

CDetectorE4::HeldRelease CDetectorE4::takeNextAutomaticAcquisition(bool canceled, size_t &dropped, bool &unsettled,
                                                                     uint32_t &frame) {
    std::lock_guard<std::mutex> g(automaticLock_);
    // The ended task goes under the lock an exposure begins under: one found meanwhile sees the
    // acquisition either still running or with the next one chosen.
    tasks_->PopTask();
    if (!automaticActive_) return HeldRelease::None;
    // An exposure that came after the end began its own acquisition already.
    if (tasks_->GetCurrentTask() == kTaskCmdStartAcq) return HeldRelease::None;
    armPending_ = false;
    if (canceled || waitingExposures_.empty() || tasks_->Count() > 0) {
        automaticActive_ = automaticArming_ = false;
        unarmedExposure_ = false;
        dropped = waitingExposures_.size();
        waitingExposures_.clear();
        // Settled here: an exposure found next begins unsettled under this lock.
        unsettled = !exposureSettled_.exchange(true);
        frame = settledFrame_;
        return HeldRelease::Closed;
    }
    WaitingExposure next = std::move(waitingExposures_.front());
    waitingExposures_.pop_front();
    const int32_t message = next.message;
    runningArmed_ = next.armed;
    runningFinished_ = next.finished;
    for (const CDataBlock &answer : next.answers)
        if (!responses_.Push(answer))
            if (CLog *log = GetLog()) log->alarm(u"%s", WString(u"CDetectorE4::A waiting exposure's answer lost: the answer queue is full"));
    // The host hears the end of the one before first.
    if (!untilReady_) releaseTaskEvents();
    ChangeDetectorState(kStateBusy);
    automaticArming_ = true;
    unarmedExposure_ = false;
    exposureSettled_ = false;
    tasks_->BeginTask(kTaskCmdStartAcq, true);
    PostFsm(message);
    return HeldRelease::Begun;
}

bool CDetectorE4::holdUntilItsAcquisition(const CFpdImage16 *image, int32_t imageId, uint32_t frame, bool preview) {
    std::lock_guard<std::mutex> h(heldImageLock_);
    if (!imageGate_) return false;
    if (preview) {
        // The running exposure's preview comes before its image.
        if (!runningImageGiven_ && !runningPreviewGiven_ && heldImages_.empty()) {
            runningPreviewGiven_ = true;
            return false;
        }
    } else if (!runningImageGiven_ &&
               std::none_of(heldImages_.begin(), heldImages_.end(), [](const HeldImage &i) { return !i.preview; })) {
        // Only later exposures' previews are held before it: it is the running one's.
        runningImageGiven_ = true;
        return false;
    }
    heldImages_.push_back({image ? std::make_unique<CFpdImage16>(*image) : nullptr, imageId, frame, preview});
    if (CLog *log = GetLog())
        log->info(u"CDetectorE4::Image of frameNo:%d waits for its acquisition", static_cast<int>(frame));
    return true;
}

void CDetectorE4::releaseHeldImages(HeldRelease release) {
    // Under the correction lock: in order with the images corrected meanwhile.
    std::lock_guard<std::mutex> c(correctionLock_);
    releaseHeldImagesLocked(release);
}

void CDetectorE4::releaseHeldImagesLocked(HeldRelease release) {
    std::deque<HeldImage> out;
    {
        std::lock_guard<std::mutex> h(heldImageLock_);
        runningImageGiven_ = runningPreviewGiven_ = false;
        if (release == HeldRelease::Begun && !heldImages_.empty()) {
            // The oldest held is of the exposure whose acquisition just began: it goes with the
            // rest of that exposure's (previews of later exposures may be before its image).
            const uint32_t frame = heldImages_.front().frame;
            for (auto at = heldImages_.begin(); at != heldImages_.end();) {
                if (at->frame != frame) {
                    ++at;
                    continue;
                }
                (at->preview ? runningPreviewGiven_ : runningImageGiven_) = true;
                out.push_back(std::move(*at));
                at = heldImages_.erase(at);
            }
        } else if (release != HeldRelease::Begun) {
            // No acquisition of theirs will begin: they go on as they are.
            imageGate_ = release == HeldRelease::Opened;
            out.swap(heldImages_);
        }
    }
    for (HeldImage &held : out) {
        const bool outcome = release == HeldRelease::Begun && !held.preview;
        if (held.image && !imagesClosed_) {
            // Released at once, they may be more than the host's list has room for: they go as
            // it takes images.
            outbound_.push_back({std::move(held.image), held.imageId, held.frame, outcome});
        } else {
            if (held.image) {
                ++refusedImages_;
                if (CLog *log = GetLog()) log->debug(u"CDetectorE4::Image buffer is full, FrameNo:%d", static_cast<int>(held.frame));
            }
            if (outcome) noteExposureOutcome(false, held.frame);
        }
    }
    flushOutboundLocked();
}

void CDetectorE4::handOnLocked(const CFpdImage16 &image, int32_t imageId, uint32_t frame, bool outcome) {
    outbound_.push_back({std::make_unique<CFpdImage16>(image), imageId, frame, outcome});
    flushOutboundLocked();
}

void CDetectorE4::flushOutboundLocked() {
    while (!outbound_.empty()) {
        OutboundImage &next = outbound_.front();
        if (!imagesClosed_ && !OutputRoom()) break;
        const bool pushed = !imagesClosed_ && PushOutputImage(*next.image, next.imageId);
        if (!pushed) {
            ++refusedImages_;
            if (CLog *log = GetLog()) log->debug(u"CDetectorE4::Image buffer is full, FrameNo:%d", static_cast<int>(next.frame));
        }
        if (next.outcome) noteExposureOutcome(pushed, next.frame);
        outbound_.pop_front();
    }
    outboundWaiting_ = !outbound_.empty();
    if (outbound_.empty()) correctionDone_.notify_all();
}

void CDetectorE4::ImageOutput() {
    if (outboundWaiting_) {
        std::lock_guard<std::mutex> c(correctionLock_);
        flushOutboundLocked();
    }
    WakeFsm();
}

int CDetectorE4::OnAcqFinished() {
    // The end of the state before an exposure whose acquisition is still to be armed.
    if (armPending_) return 1;
    acquisitionDone_ = true;
    acquisitionEnded(true);
    CLog *log = GetLog();
    const e4::DRConfig cfg = UserConfig();
    const int32_t task = tasks_->GetCurrentTask();
    switch (AcquireModeId()) {
    case kModeSequence:
        SetRestingAcquireMode();
        composers_.Reset();
        if (log)
            log->info(u"CDetectorE4::Sequence acquring summary, abandon: %d / receive: %d",
                      headers_.abandonedSequenceFrames.load(), headers_.sequenceHeaders22.load());
        break;
    case kModeOffsetFile:
        if (IsAcq2PrepMode(false))
            PostFsm(151);
        else if (cfg.TriggerMode != kTriggerFreeSync || LastFramePrefix() == 0xAB23)
            PostFsm(56);
        return 0;
    case kModeGainFile:
        tasks_->EndTask(kTaskSucceeded, 0);
        PostFsm(61);
        return 0;
    case kModeDefectFile:
        tasks_->EndTask(kTaskSucceeded, 0);
        PostFsm(62);
        return 0;
    case kModeGridFile:
        if (cfg.TriggerMode == kTriggerFreeSync && task == kTaskCmdStartAcq && exposureLine_ >= 0)
            tasks_->EndTask(kTaskFailed, 3004);
        else
            tasks_->EndTask(kTaskSucceeded, 0);
        PostFsm(231);
        return 0;
    case kModeDynamicOffset:
    case kModeDynamicGain:
    case kModeDynamicDefect:
    case 13:
        return dynamicSequenceFinished(task);
    default:
        break;
    }
    tasks_->EndTask(kTaskSucceeded, 0);
    const bool known = GetState() != kStateUnknown;
    if (task == 1018)
        ChangeDetectorState(known ? kStateBusy : kStateUnknown);
    else
        ChangeDetectorState(known ? kStateReady : kStateUnknown);
    return 1;
}

// A dynamic template's sequence ended without the mode stopping it: an abort ends the flow;
// otherwise the images stopped coming. The offset template cannot be made then, and a gain or
// defect group goes back to its flow, where the host may start again.
int CDetectorE4::dynamicSequenceFinished(int32_t task) {
    if (transactionAbort_) return OnDynamicTemplateEnd();
    const int32_t mode = AcquireModeId();
    if (mode == kModeDynamicOffset) {
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        if (ICalibration *cali = GetCalibrationObject()) cali->AbortGeneration();
        return OnDynamicTemplateEnd();
    }
    if (task == kTaskCmdStartAcq) tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    PostFsm(mode == kModeDynamicGain ? 177 : 178);
    return 0;
}

// The stop answer in offset acquiring: only a dynamic template's sequence ends there.
int CDetectorE4::OnDynamicSequenceStopped() {
    return dynamicSequenceMode(AcquireModeId()) ? OnAcqFinished() : 0;
}

// An aborted dynamic sequence whose stop the panel does not answer ends all the same.
int CDetectorE4::WaitDynamicStopAnswer() {
    if (!dynamicSequenceMode(AcquireModeId())) return 0;
    const uint32_t wait = static_cast<uint32_t>(std::max(0, subjoinDelayTime_)) + 6000;
    const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
    if (waited <= wait) return 0;
    if (CLog *log = GetLog()) log->debug(u"CDetectorE4::WaitAck:%d, setWait:%d", static_cast<int>(waited), static_cast<int>(wait));
    return OnAcqFinished();
}

void CDetectorE4::acquisitionEnded(bool consumed) {
    finishPending_ = false;
    bool waiting, automatic;
    {
        std::lock_guard<std::mutex> g(automaticLock_);
        waiting = !waitingExposures_.empty();
        // Its task may have ended first.
        automatic = automaticActive_;
    }
    // The panel found this exposure itself: it was taken, and what it brings after its end is
    // not the next acquisition's.
    if (!consumed && automatic) settleRunningExposure();
    if (waiting) {
        // The next exposure's frames and image may have come already: they are its.
        if (consumed) {
            if (fullFramesTaken_ != framesAtAcqEnd_) ++framesAtAcqEnd_;
            if (lightFramesTaken_ != lightsAtAcqEnd_) ++lightsAtAcqEnd_;
        }
        return;
    }
    framesAtAcqEnd_ = fullFramesTaken_.load();
    lightsAtAcqEnd_ = lightFramesTaken_.load();
    {
        std::lock_guard<std::mutex> c(correctionLock_);
        endedFrames_.insert(inCorrection_.begin(), inCorrection_.end());
        unclaimedFrames_.clear();
        // Images still waiting for room in the host's list are no later acquisition's outcome.
        for (OutboundImage &waiting : outbound_) waiting.outcome = false;
    }
    std::lock_guard<std::mutex> g(outcomeLock_);
    exposureOutcomes_.clear();
}

int CDetectorE4::OnAcqStopped() {
    acquisitionEnded();
    if (tasks_->GetCurrentTask() != kTaskCmdStopAcq) {
        fireTimed(1003, nullptr, static_cast<int32_t>(GetTickCount32() - ackWait_.startTick), 0);
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    }
    switch (AcquireModeId()) {
    case kModeOffsetFile: PostFsm(60); break;
    case kModeGainFile: PostFsm(61); break;
    case kModeDefectFile: PostFsm(62); break;
    case kModeGridFile: PostFsm(231); break;
    default:
        PostFsm(55);
        if (getInt(kAttrConnStateImgCh) < 3)
            ChangeDetectorState(kStateUnknown);
        else
            ChangeDetectorState(restingState());
        break;
    }
    return 1;
}

int CDetectorE4::AfterAcqCmdFailed() {
    acquisitionEnded();
    switch (AcquireModeId()) {
    case kModeGainFile: PostFsm(61); break;
    case kModeDefectFile: PostFsm(62); break;
    case kModeGridFile: PostFsm(231); break;
    default: {
        const int32_t task = tasks_->GetCurrentTask();
        if (CLog *log = GetLog()) log->debug(u"CDetectorE4::AfterAcqCmdFailed %d...", task);
        if (task == 1018) {
            PostFsm(206);
        } else {
            PostFsm(55);
            ChangeDetectorState(restingState());
        }
        break;
    }
    }
    return 1;
}

int CDetectorE4::WaitBusyState() {
    if (GetTickCount32() - readyTick_ <= kBusyLimitMs) return 0;
    initialising_ = false;
    if (CLog *log = GetLog()) log->info(u"%s", WString(u"CDetectorE4::FPD Busy state Timeout."));
    PostFsm(55);
    if (automaticTask_.exchange(0) == 3020) {
        // The generation the panel began is given up: its task ends here, and its late busy
        // finish is ignored.
        staleGeneration_ = true;
        if (tasks_->GetCurrentTask() == 3020) tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        ChangeDetectorState(kStateReady);
    }
    return 0;
}

int CDetectorE4::SendStopRequest() {
    frameCount_ = 0;
    if (SendStop()) return 1;
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    return 0;
}

int CDetectorE4::StopAcq() {
    const int32_t mode = AcquireModeId();
    if (mode == kModeSequence || dynamicSequenceMode(mode)) {
        shortImageWait_ = true;
        return SendStopRequest();
    }
    const int32_t state = FsmState();
    stateAtStop_ = state;
    const e4::DRConfig cfg = UserConfig();
    const bool innerOrSoft = cfg.TriggerMode == kTriggerInner || cfg.TriggerMode == kTriggerSoft;
    if (among(state, {21, 23, 25, 27})) {
        if (innerOrSoft)
            PostFsm(43);
        else if (getInt(kAttrCurrentTask) != 0)
            tasks_->EndTask(kTaskFailed, kAckTaskFailed);
        return 1;
    }
    ClearAckQueue();
    imageTick_ = 0;
    headers_.imageTick = 0;
    PostFsm((cfg.TriggerMode == kTriggerInner && cfg.InnerSubFlow == 1) || cfg.TriggerMode == kTriggerSoft ? 43 : 166);
    return 1;
}

int CDetectorE4::OnExposureStarted() {
    ChangeDetectorState(kStateBusy);
    return 1;
}

// ---- synchronised acquisition ------------------------------------------------------------------

int CDetectorE4::StartSyncStart() {
    ChangeDetectorState(kStateBusy);
    responses_.Clear();
    e4::CE4Request_PreemptionLock request(10000);
    if (SendCmd(request)) {
        const uint8_t cmd = lastRequest_.Cmd.Get();
        const uint32_t limits[] = {static_cast<uint32_t>(std::max(0, subjoinDelayTime_)) + 6000, 6000};
        for (uint32_t limit : limits) {
            int result = kAckNone;
            if (!AwaitAck(cmd, result, limit)) break;
            responses_.Pop();
            if (result != kAckOk) {
                tasks_->EndTask(kTaskFailed, result);
                return 0;
            }
        }
    }
    ackWait_.Reset();
    tasks_->EndTask(kTaskSucceeded, 0);
    return 1;
}

int CDetectorE4::SyncStartedTick() {
    if (GetTickCount32() - ackWait_.stepTick > kSyncStartedLimitMs) {
        ackWait_.Reset();
        PostFsm(160);
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    }
    return 0;
}

int CDetectorE4::StartSyncCancel() {
    responses_.Clear();
    e4::CE4Request_UnLockPreemption request;
    if (SendCmd(request)) {
        const uint8_t cmd = lastRequest_.Cmd.Get();
        int result = kAckNone;
        AwaitAck(cmd, result, 6000);
    }
    switch (AcquireModeId()) {
    case kModeGainFile: PostFsm(61); break;
    case kModeDefectFile: case 7: PostFsm(62); break;
    case 8: PostFsm(73); break;
    case kModeGridFile: PostFsm(231); break;
    default:
        PostFsm(11);
        ChangeDetectorState(kStateReady);
        break;
    }
    if (tasks_->GetCurrentTask() == kTaskCmdSyncStart)
        tasks_->EndTask(kTaskCanceled, 0);
    else
        tasks_->EndTask(kTaskSucceeded, 0);
    return 1;
}

// ---- abort ---------------------------------------------------------------------------------------

int CDetectorE4::AbortTransaction() {
    const int32_t state = FsmState();
    if (state == 58) return 7;
    CLog *log = GetLog();
    auto say = [log](const char16_t *text) {
        if (log) log->debug(u"%s", WString(text));
    };
    auto abortAndPost = [this](int32_t message) {
        transactionAbort_ = false;
        if (ICalibration *cali = GetCalibrationObject()) cali->AbortGeneration();
        PostFsm(message);
    };
    const int32_t mode = AcquireModeId();
    switch (mode) {
    case kModeSequence:
        say(u"CDetectorE4:: Abort sequence acquire.");
        PostFsm(28);
        return 1;
    case kModeOffsetFile:
        say(u"CDetectorE4:: Abort generate offset template file task.");
        if (among(state, {2, 7}))
            abortAndPost(75);
        else
            transactionAbort_ = true;
        abortedCommand_ = 3001;
        return 1;
    case kModeGainFile:
    case kModeDefectFile:
    case 7: {
        const bool gain = mode == kModeGainFile;
        say(gain ? u"CDetectorE4:: Abort generate gain template file task." : u"CDetectorE4:: Abort generate defect template file task.");
        if (among(state, {2, 7, gain ? 43 : 44})) {
            abortAndPost(68);
        } else {
            transactionAbort_ = true;
            if (state == 87) PostFsm(153);
        }
        abortedCommand_ = gain ? 3002 : 3007;
        return 1;
    }
    case 8:
        say(u"CDetectorE4:: Abort generate lag template file task.");
        if (among(state, {2, 7, 45}))
            abortAndPost(75);
        else
            transactionAbort_ = true;
        abortedCommand_ = 3012;
        return 1;
    case 10: case 11: case 12: case 13:
        if (log) log->info(u"%s", WString(u"CDetectorE4::AbortDynamicCalibration"));
        if (ICalibration *cali = GetCalibrationObject()) cali->Abort();
        // Marked before the stop goes out: its answer reads the mark.
        transactionAbort_ = true;
        PostFsm(167);
        return 1;
    case kModeGridFile:
        if (log) log->debug(u"CDetectorE4:: Abort generate Grid template file task.%d", state);
        if (among(state, {2, 7, 126}))
            PostFsm(68);
        else
            transactionAbort_ = true;
        abortedCommand_ = 3036;
        return 1;
    default:
        return kAckTaskFailed;
    }
}

}  // namespace fpd
