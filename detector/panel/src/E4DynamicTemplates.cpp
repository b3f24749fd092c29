// Dynamic templates: offset, gain and defect templates made from a sequence on panels that
// expose continuously. The handlers start the dynamic acquisition modes, prepare the
// calibration object, start and stop the sequence and end the tasks.
#include <string>

#include "fpd/panel/DetectorE4.h"
#include "fpd/panel/E4AcquireMode.h"

namespace fpd {

namespace {

// The dynamic template flows run as state machine handlers that post numbered messages and close
// the host's task through tasks_. A start handler installs the acquisition mode, the ready
// handlers then act on whatever AcquireModeId() reports, and StartDynamicTemplateAcq runs the
// sequence until one of the stop methods ends it. The offset flow keeps its task open to the end,
// while gain and defect close theirs once preparation is done. An abort request waits in
// transactionAbort_, and the handler that finds it clears it in the same step.
constexpr int kAttrOffsetTotalFrames = 5028, kAttrDefectValidFrames = 5033;

}  // namespace

// A missing or negative frame count falls back to 32. requestedFrames_ is set before the mode
// object is created, so the count is in place by the time the mode exists.
int CDetectorE4::StartDynamicOffsetGeneration() {
    int32_t frames = getInt(kAttrOffsetTotalFrames);
    if (frames <= 0) frames = 32;
    requestedFrames_ = frames;
    if (CLog *log = GetLog()) log->info(u"CDetectorE4::Generate offset template :%d frames", frames);
    SetAcquireImgMode(new CreateDynamicOffsetFile(this));
    return 1;
}

// Both kinds need withData: kind 2 without data falls through to the parameter error just like an
// unknown kind, and the acquisition mode stays unchanged.
int CDetectorE4::StartDynamicDefectInit(int32_t kind, bool withData) {
    if (withData && kind == 2) {
        SetAcquireImgMode(new CreateDynamicGainFile(this));
        return 1;
    }
    if (withData && kind == 4) {
        SetAcquireImgMode(new CreateDynamicDefectFile(this));
        return 1;
    }
    tasks_->EndTask(kTaskFailed, kAckParamError);
    return 0;
}

int CDetectorE4::OnDynamicTemplateReady(uint32_t option) {
    ICalibration *cali = GetCalibrationObject();
    // A missing calibration object becomes kAckTaskFailed, so the check of r below also keeps the
    // later cali-> calls from running on null. That holds as long as kAckTaskFailed is not 0.
    int r = cali ? cali->PrepareCorrection(option, 0, false) : kAckTaskFailed;
    // Returns 0 so that a failing step can refuse and leave the handler in one statement.
    auto refuse = [this](int error) {
        PostFsm(170);
        tasks_->EndTask(kTaskFailed, error);
        return 0;
    };
    if (r != 0) return refuse(r);
    // Recorded after the calibration object has accepted the option, so an option it refuses is
    // not shown as current.
    setInt(kAttrCurrentCorrectOption, static_cast<int>(option));
    switch (AcquireModeId()) {
    case kModeDynamicOffset: r = cali->PreparePreOffsetGeneration(); break;
    case kModeDynamicDefect: r = cali->PrepareDefectGeneration(); break;
    // Mode 13 collects gain and defect together but is prepared as a gain run.
    case kModeDynamicGain: case 13: r = cali->PrepareGainGeneration(); break;
    // r is still 0 here, so a mode without its own preparation passes as ready.
    default: break;
    }
    if (r != 0) return refuse(r);
    // Reading and clearing in one step lets a single abort request cancel one task and not the
    // next one too.
    if (transactionAbort_.exchange(false)) tasks_->EndTask(kTaskCanceled, 0);
    return 1;
}

// The offset case leaves its task open, since OnDynamicOffsetFinished or OnDynamicOffsetFailed
// ends it. The other modes end the preparation task here, and their frames are chosen later
// through SelectImagesForDynamicTemplate.
void CDetectorE4::OnEnterDynamicTemplateReady() {
    CLog *log = GetLog();
    auto say = [log](const char16_t *text) {
        if (log) log->debug(u"%s", WString(text));
    };
    switch (AcquireModeId()) {
    case kModeDynamicOffset:
        say(u"CDetectorE4::Ready to Create Dynamic Offset Template.");
        PostFsm(172);
        break;
    case kModeDynamicGain:
        PostFsm(177);
        tasks_->EndTask(kTaskSucceeded, 0);
        say(u"CDetectorE4::Ready to Create Dynamic Gain Template.");
        break;
    case kModeDynamicDefect:
        PostFsm(179);
        tasks_->EndTask(kTaskSucceeded, 0);
        say(u"CDetectorE4::Ready to Create Dynamic Defect Template.");
        break;
    case 13:
        PostFsm(178);
        tasks_->EndTask(kTaskSucceeded, 0);
        say(u"CDetectorE4::Ready to Create Dynamic GainDefect Template.");
        break;
    default:
        break;
    }
}

int CDetectorE4::StartDynamicTemplateAcq() {
    // The mode is told before the command goes out, so it is set up when the first frame arrives.
    // A mode of another type is left alone.
    if (auto *dynamic = dynamic_cast<CreateDynamicCaliFile *>(AcquireMode().get())) dynamic->SequenceStarted();
    // Emptied before sending, so an answer left over from an earlier command is not taken for this
    // one's.
    ClearAckQueue();
    acqCmdWaitMs_ = 6000;
    shortImageWait_ = false;
    // The mode stops the sequence itself once it has its frames; a counted sequence would end
    // short of them, as the mode drops frames before it takes any and the host selects its
    // groups only once the frames run.
    e4::CE4Request_SeqAcq request(0);
    SendCmd(request);
    return 1;
}

int CDetectorE4::OnDynamicOffsetFinished() {
    // Set before the task ends, so a host that reacts to the finished task already reads the
    // offset as valid.
    setInt(kAttrOffsetValidityState, 1);
    ChangeDetectorState(kStateReady);
    tasks_->EndTask(kTaskSucceeded, 0);
    // AbortGeneration also follows a successful run, here and in FinishGenerationProcess; it does
    // not mark a failure.
    if (ICalibration *cali = GetCalibrationObject()) cali->AbortGeneration();
    return 1;
}

// Leaves kAttrOffsetValidityState as it was and does not call the calibration object.
int CDetectorE4::OnDynamicOffsetFailed(int32_t error) {
    ChangeDetectorState(kStateReady);
    tasks_->EndTask(kTaskFailed, error);
    fireTimed(1011, nullptr, 0, 0);
    return 1;
}

int CDetectorE4::FinishGenerationProcess() {
    if (ICalibration *cali = GetCalibrationObject()) cali->AbortGeneration();
    ChangeDetectorState(kStateReady);
    tasks_->EndTask(kTaskSucceeded, 0);
    if (CLog *log = GetLog()) log->debug(u"%s", WString(u"Finish calibration template generating process"));
    // Cleared here because OnDynamicTemplateEnd clears it only when an abort is pending.
    setInt(kAttrCurrentTransaction, 0);
    return OnDynamicTemplateEnd();
}

int CDetectorE4::OnDynamicTemplateEnd() {
    // Read before SetRestingAcquireMode replaces the mode, as the choice below depends on the mode
    // being left.
    const int32_t mode = AcquireModeId();
    if (mode >= kModeDynamicOffset && mode <= kModeGridFile) {
        if (transactionAbort_.exchange(false)) {
            tasks_->EndTask(kTaskCanceled, 0);
            abortedCommand_ = 0;
            setInt(kAttrCurrentTransaction, 0);
        }
        // An unknown detector state stays unknown, so the end of a template run does not make an
        // unreachable panel look ready.
        ChangeDetectorState(GetState() != kStateUnknown ? kStateReady : kStateUnknown);
    } else {
        ChangeDetectorState(kStateReady);
    }
    // Leaving the dynamic mode hands its recorded option back.
    SetRestingAcquireMode();
    return 1;
}

// Returns 0 on success as well as on failure; the outcome shows in the task and in
// kAttrCurrentCorrectOption.
int CDetectorE4::OnDynamicTemplateIdle(uint32_t option) {
    ICalibration *cali = GetCalibrationObject();
    const int r = cali ? cali->PrepareCorrection(option, 0, false) : kAckTaskFailed;
    if (r != 0) {
        tasks_->EndTask(kTaskFailed, r);
        return 0;
    }
    setInt(kAttrCurrentCorrectOption, static_cast<int>(option));
    if (transactionAbort_.exchange(false)) tasks_->EndTask(kTaskCanceled, 0);
    return 0;
}

// ---- the dynamic modes' ends ---------------------------------------------------------------------

bool CDetectorE4::sendStopOnly() {
    e4::CE4Request stop;
    stop.Cmd.Set(e4::E4CMD_STOP);
    return SendCmd(stop);
}

void CDetectorE4::FinishDynamicOffsetAcquire() {
    requestedFrames_ = 0;
    sendStopOnly();
    ICalibration *cali = GetCalibrationObject();
    // The template is computed inside this call, after the stop was sent. Its error code travels
    // with message 174, and a missing calibration object counts as a failure.
    const int r = cali ? cali->GeneratePreOffsetTemplate() : kAckTaskFailed;
    if (r == 0)
        PostFsm(173);
    else
        PostFsm(174, r);
    // Put back on both outcomes, and after the template is made, so the offset mode is still
    // installed while the calibration object works.
    SetAcquireImgMode(new NormalAcquire(this));
}

// The flow's own message goes first: the panel's answer to the stop posts the sequence's end,
// which must not overtake it.
void CDetectorE4::stopDynamicAcquisition(const char16_t *text, int32_t message) {
    if (CLog *log = GetLog()) log->debug(u"%s", WString(text));
    PostFsm(message);
    sendStopOnly();
}

void CDetectorE4::StopAcquireForGain() { stopDynamicAcquisition(u"CDetectorE4::Stop Acquire for Gain", 180); }
// A defect run has two kinds of stop, 181 after the light images and 182 for the run itself, and
// the message number is what tells them apart.
void CDetectorE4::StopLightAcquireForDefect() {
    stopDynamicAcquisition(u"CDetectorE4::Stop Acquire light images for defect", 181);
}
void CDetectorE4::StopAcquireForDefect() { stopDynamicAcquisition(u"CDetectorE4::Stop Acquire for Defect", 182); }

int CDetectorE4::SelectImagesForDynamicTemplate(int32_t dosePoint, int32_t frames) {
    // Stored even when the selection is refused below; a negative count becomes 0.
    requestedFrames_ = frames < 0 ? 0 : frames;
    CLog *log = GetLog();
    if (FsmState() != 32) {
        if (log) log->warn(u"%s", WString(u"CDetectorE4::Select Image For Create Gain/defect[state error]."));
        return kAckTaskFailed;
    }
    // The local shared pointer keeps the mode alive through BeginGroup even if the detector
    // switches to another mode meanwhile.
    const std::shared_ptr<AcquireImgMode> mode = AcquireMode();
    const int32_t id = mode ? mode->GetModeId() : 0;
    if (id < kModeDynamicGain || id > 13) return 21;
    auto *dynamic = dynamic_cast<CreateDynamicCaliFile *>(mode.get());
    if (!dynamic) {
        if (log) log->warn(u"%s", WString(u"CDetectorE4::Select Image For Create Gain/defect[Object error]."));
        return 21;
    }
    // The valid count and the dose point's old data are cleared before the group begins, so its
    // frames are not mixed with those of an earlier selection.
    setInt(kAttrDefectValidFrames, 0);
    if (ICalibration *cali = GetCalibrationObject()) cali->ClearDosePoint(dosePoint);
    const int r = dynamic->BeginGroup(dosePoint, requestedFrames_);
    if (r != 0 && log) log->warn(u"CDetectorE4::Select Image For Create Gain/defect falied.err=%d", r);
    return r;
}

}  // namespace fpd
