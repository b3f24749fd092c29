// The acquisition modes: what each does with a finished frame and after its corrected image.
#include "fpd/panel/E4AcquireMode.h"

#include <cstring>

#include "fpd/IniParser.h"
#include "fpd/panel/DetectorE4.h"

namespace fpd {

namespace {

constexpr int kTriggerInner = 1, kTriggerSoft = 2, kTriggerPrep = 3, kTriggerFreeSync = 5;
constexpr int kAttrOffsetTotalFrames = 5028, kAttrOffsetValidFrames = 5029, kAttrAcq2SubFlow = 521;
// The mask covers four separate bits: 0x1, 0x2, 0x10000 and 0x20000.
constexpr uint32_t kOffsetBits = 0x30003;
constexpr int32_t kFrameConsumed = 175, kTemplateReady = 169, kTemplateIdle = 171;

// The header word and tag of a frame of an ordinary acquisition: only a cycle acquisition
// with the inner trigger carries them.
bool cycleAcquisition(const e4::DRConfig &cfg) { return cfg.TriggerMode == kTriggerInner && cfg.InnerSubFlow == 1; }

}  // namespace

// The bits are tested in list order and the first match wins, so 0x10002 gives 0x2. With none of
// the three set, the result is 0x20000 even if that bit was not recorded.
uint32_t GainTemplateOption(uint32_t recorded) {
    for (uint32_t bit : {0x1u, 0x2u, 0x10000u})
        if (recorded & bit) return bit;
    return 0x20000;
}

// Only a single recorded offset bit picks its own case. No bit, or a combination such as 0x3,
// falls to the default, and that is the one place where prepCapture matters.
uint32_t GridTemplateOption(uint32_t recorded, bool prepCapture) {
    switch (recorded & kOffsetBits) {
    case 0x1: return 0x15;
    case 0x2: return 0x16;
    case 0x10000: return 0x150000;
    case 0x20000: return 0x160000;
    default: return prepCapture ? 0x150000 : 0x160000;
    }
}

// ---- base --------------------------------------------------------------------------------

void AcquireImgMode::OnFrame(uint32_t frameNo, const uint16_t *pixels, uint32_t bytes, uint32_t, uint16_t prefix,
                             uint32_t imageId, const e4::ImageHeaderInfo &info) {
    pushWithHeader(frameNo, pixels, bytes, prefix, imageId, info);
}

void AcquireImgMode::AfterImage() { d_->PostFsm(52); }

void AcquireImgMode::push(uint32_t frameNo, const uint16_t *pixels, uint32_t bytes, uint16_t prefix, uint32_t imageId,
                          uint16_t headerWord, uint8_t tag) {
    FrameInfo info{};
    info.frameNumber = frameNo;
    info.imageType = prefix;
    info.hostReference = d_->AmassingTime();
    info.exposureLine = headerWord;
    info.captureTime = d_->OwnDescriptor().captureTime;
    info.exposureStatus = tag;
    // The id is copied as raw bytes at its offset. OnImageCorrected reads it back the same way, so
    // both sides must change together.
    std::memcpy(reinterpret_cast<uint8_t *>(&info) + offsetof(FrameInfo, imageId), &imageId, sizeof imageId);
    d_->NoteFramePrefix(prefix);
    d_->PushForCorrection(pixels, bytes, info);
}

// Call this before applyOption: restore later puts back whatever was read here.
void AcquireImgMode::record() {
    recorded_ = static_cast<uint32_t>(d_->IntAttr(kAttrCurrentCorrectOption));
    if (CLog *log = d_->GetLog()) log->debug(u"RecordCalibrationMode:0x%x ", recorded_.load());
}

void AcquireImgMode::applyOption(uint32_t option) { d_->SetCorrectOption(option); }

void AcquireImgMode::restore() {
    wanted_ = 0;
    taken_ = 0;
    skip_ = 0;
    applyOption(recorded_);
}

// ---- ordinary acquisitions -----------------------------------------------------------------

void NormalAcquire::OnFrame(uint32_t frameNo, const uint16_t *pixels, uint32_t bytes, uint32_t, uint16_t prefix,
                            uint32_t imageId, const e4::ImageHeaderInfo &info) {
    // The tag 0xFF of the other acquisitions stands for no status: OnImageCorrected reports it to
    // the host as -1.
    if (cycleAcquisition(d_->UserConfig()))
        pushWithHeader(frameNo, pixels, bytes, prefix, imageId, info);
    else
        push(frameNo, pixels, bytes, prefix, imageId, 0xFFFF, 0xFF);
}

// Unlike an ordinary acquisition, the tag is 0 here, so the host sees an exposure status of 0 and
// not -1.
void SequenceAcquire::OnFrame(uint32_t frameNo, const uint16_t *pixels, uint32_t bytes, uint32_t, uint16_t prefix,
                              uint32_t imageId, const e4::ImageHeaderInfo &) {
    push(frameNo, pixels, bytes, prefix, imageId, 0xFFFF, 0);
}

void SequenceAcquire::AfterImage() { d_->PostFsm(53); }

// ---- template modes --------------------------------------------------------------------------

void CreateOffsetFile::Enter() {
    // Cleared so that a message left by an earlier run is not taken for one of this run.
    flowMessage_ = 0;
    const e4::DRConfig cfg = d_->UserConfig();
    const int product = d_->IntAttr(kAttrUromProductNo);
    // The first matching case wins, so the order matters: a soft trigger on product 42 skips 2
    // frames without the later flow checks being asked. Frames are skipped in OnFrame, which
    // ignores the count in acq2 prep mode.
    int skip = 1;
    if ((cfg.TriggerMode == kTriggerInner && cfg.InnerSubFlow == 1) ||
        (cfg.TriggerMode == kTriggerFreeSync && cfg.FreesyncSubFlow == 2))
        skip = 0;
    else if (cfg.TriggerMode == kTriggerSoft && (product == 42 || product == 53))
        skip = 2;
    else if (cfg.TriggerMode == kTriggerSoft && cfg.ExpMode != 0x81 && (product == 123 || product == 166 || product == 167))
        skip = 2;
    else if (d_->IsFreeSyncFlow(true))
        skip = 3;
    else if (d_->CheckInnerSubFlow())
        skip = 2;
    skip_ = skip;
    record();
    applyOption(0);
}

void CreateOffsetFile::OnFrame(uint32_t frameNo, const uint16_t *pixels, uint32_t bytes, uint32_t, uint16_t prefix,
                               uint32_t imageId, const e4::ImageHeaderInfo &info) {
    CLog *log = d_->GetLog();
    if (!d_->IsAcq2PrepMode(false) && skip_ > 0) {
        // With the free-sync trigger only frames with prefix 0xAB23 use up the skip count; others
        // are dropped as well but leave it unchanged. With a count of 3, two counted frames answer
        // with 52 and the third with 58. A count that starts at 0 never posts 58.
        if (d_->UserConfig().TriggerMode != kTriggerFreeSync || prefix == 0xAB23) {
            if (--skip_ == 0) {
                postFlow(58);
                if (log) log->debug(u"CDetectorE4::Fsm State:%d", d_->FsmState());
                return;
            }
        }
        d_->PostFsm(52);
        return;
    }
    pushWithHeader(frameNo, pixels, bytes, prefix, imageId, info);
    // Both counters are read after the push, and 59 goes out only when they are exactly equal.
    const int valid = d_->IntAttr(kAttrOffsetValidFrames), total = d_->IntAttr(kAttrOffsetTotalFrames);
    if (log) log->debug(u"CDetectorE4::valid:%d, total:%d", valid, total);
    if (valid == total) postFlow(59);
}

// The frame can be complete before the machine has read the panel's answer that takes it to
// offset acquiring; the message then finds no row and is posted again on entering that state.
void CreateOffsetFile::postFlow(int message) {
    // Stored before posting, so the message is already on record if the machine changes state at
    // once.
    flowMessage_ = message;
    d_->PostFsm(message);
}

// Outside acq2 prep mode the option follows what was recorded. Inside it, product 45 gets 0, and
// other products get 0x10000 only while the sub-flow attribute is 0.
void CreateGainFile::Enter() {
    record();
    if (!d_->IsAcq2PrepMode(false))
        applyOption(GainTemplateOption(recorded_));
    else if (d_->IntAttr(kAttrProductNo) == 45)
        applyOption(0);
    else
        applyOption(d_->IntAttr(kAttrAcq2SubFlow) != 0 ? 0 : 0x10000);
}

void CreateDefectFile::Enter() {
    record();
    applyOption(d_->IsAcq2PrepMode(false) ? 0 : 0x20000);
}

void CreateGridFile::Enter() {
    taken_ = 0;
    record();
    const e4::DRConfig cfg = d_->UserConfig();
    applyOption(GridTemplateOption(recorded_, cfg.TriggerMode == kTriggerPrep && cfg.PrepCapMode == 1));
}

void CreateGridFile::OnFrame(uint32_t frameNo, const uint16_t *pixels, uint32_t bytes, uint32_t, uint16_t prefix,
                             uint32_t imageId, const e4::ImageHeaderInfo &) {
    push(frameNo, pixels, bytes, prefix, imageId, 0xFFFF, 0);
    ++taken_;
}

// ---- dynamic template modes -------------------------------------------------------------------

int CreateDynamicCaliFile::BeginGroup(int32_t point, int32_t frames) {
    // taken_ is not reset here: entering the mode and completing a group do that.
    point_ = point;
    // The group's frame count is the number of frames the host wants selected.
    wanted_ = frames;
    collecting_ = true;
    return 0;
}

// The option is not applied directly as in the file modes above. It travels with the message to
// the state machine, and RestoreCorrection sends the recorded one back the same way.
void CreateDynamicCaliFile::EnterCorrection(uint32_t option) {
    recorded_ = static_cast<uint32_t>(d_->IntAttr(kAttrCurrentCorrectOption));
    if (CLog *log = d_->GetLog()) log->debug(u"Record Correction Option:0x%x ", recorded_.load());
    d_->PostFsm(kTemplateReady, static_cast<int32_t>(option));
}

void CreateDynamicCaliFile::RestoreCorrection() { d_->PostFsm(kTemplateIdle, static_cast<int32_t>(recorded_.load())); }

bool CreateDynamicCaliFile::pushOwn(const uint16_t *pixels, uint32_t bytes) {
    return d_->PushForCorrection(pixels, bytes, d_->OwnDescriptor()) == 0;
}

bool CreateDynamicCaliFile::takeFrame() {
    // A finished group only raises endTask_; its task ends here, when the next frame arrives. The
    // exchange makes sure that one group ends one task.
    if (endTask_.exchange(false)) d_->Tasks().EndTask(kTaskSucceeded, 0);
    // Frames that arrive before a group begins are let through and do not use up the skip count.
    if (collecting_ && skip_ > 0) {
        --skip_;
        d_->PostFsm(kFrameConsumed);
        return false;
    }
    return true;
}

void CreateDynamicOffsetFile::Enter() {
    taken_ = 0;
    wanted_ = d_->RequestedFrames();
    // With 10 frames requested, frames 1 and 2 are dropped, 3 to 12 are pushed, and the twelfth
    // finishes the acquisition.
    skip_ = 2;
    EnterCorrection(0);
}

void CreateDynamicOffsetFile::Exit() {
    wanted_ = 0;
    taken_ = 0;
    RestoreCorrection();
}

void CreateDynamicOffsetFile::onFrame(const uint16_t *pixels, uint32_t bytes) {
    if (skip_ > 0) {
        --skip_;
        d_->PostFsm(kFrameConsumed);
        return;
    }
    // Surplus frames are neither pushed nor reported as consumed, so the finish below is reached
    // once per run.
    if (taken_ >= wanted_) return;
    pushOwn(pixels, bytes);
    const int taken = ++taken_;
    if (CLog *log = d_->GetLog()) log->debug(u"CreateE4DynamicOffsetFile: %d/%d", taken, wanted_.load());
    d_->PostFsm(kFrameConsumed);
    d_->SetIntAttr(kAttrOffsetValidFrames, taken);
    if (taken == wanted_) d_->FinishDynamicOffsetAcquire();
}

void CreateDynamicGainFile::Enter() {
    taken_ = 0;
    wanted_ = d_->RequestedFrames();
    skip_ = 2;
    EnterCorrection(0x10000);
    d_->SetIntAttr(kAttrCurrentTransaction, 1);
}

void CreateDynamicGainFile::Exit() {
    wanted_ = 0;
    taken_ = 0;
    RestoreCorrection();
    d_->SetIntAttr(kAttrCurrentTransaction, 0);
}

void CreateDynamicGainFile::onFrame(const uint16_t *pixels, uint32_t bytes) {
    if (!takeFrame()) return;
    // taken_ advances in AfterImage, not here, so frames pushed but not yet corrected are not
    // counted. A pushed frame is reported as consumed only once its image is back.
    if (collecting_ && taken_ >= wanted_) return;
    pushOwn(pixels, bytes);
}

void CreateDynamicGainFile::AfterImage() {
    if (!collecting_ || taken_ >= wanted_) {
        d_->PostFsm(kFrameConsumed);
        return;
    }
    // A failed selection leaves taken_ as it is, so the next corrected image is tried for the same
    // index.
    if (d_->SelectGainCurImage(0, taken_) == 0) ++taken_;
    if (CLog *log = d_->GetLog()) log->debug(u"CreateGain %d/%d", taken_.load(), wanted_.load());
    d_->PostFsm(kFrameConsumed);
    if (taken_ < wanted_) return;
    d_->StopAcquireForGain();
    endTask_ = true;
    taken_ = 0;
    collecting_ = false;
}

CreateDynamicDefectFile::CreateDynamicDefectFile(CDetectorE4 *detector) : CreateDynamicCaliFile(detector) {
    CIniParser ini;
    // Used when calib.ini cannot be loaded. Each dose takes a light and a dark position per frame,
    // so 5 frames make 10 positions in doses_.
    int highest = 5;
    if (ini.Load(WStringToString(detector->WorkDir()) + "calib.ini")) {
        ini.GetInt("defect", "Cfg_FramesOfHighestDose", highest);
        ini.GetInt("defect", "Cfg_IgnoreDarks", darkSkip_);
        ini.GetInt("defect", "Cfg_IgnoreLights", lightSkip_);
    }
    doses_[3] = highest * 2;
}

void CreateDynamicDefectFile::Enter() {
    skip_ = lightSkip_;
    wanted_ = d_->RequestedFrames();
    lights_ = 0;
    darks_ = 0;
    awaitDarkSequence_ = false;
    // These are reset together because AfterImage compares the images handed back with the frames
    // pushed.
    pushed_ = handedBack_ = lightUntil_ = 0;
    EnterCorrection(0x10000);
    d_->SetIntAttr(kAttrCurrentTransaction, 2);
}

void CreateDynamicDefectFile::Exit() {
    RestoreCorrection();
    d_->SetIntAttr(kAttrCurrentTransaction, 0);
}

int CreateDynamicDefectFile::BeginGroup(int32_t point, int32_t frames) {
    collecting_ = true;
    point_ = point;
    frames_ = frames;
    int32_t first = 0;
    // The positions of all earlier points come first, so point 0 starts at 0 and point 2 at
    // doses_[0] + doses_[1]. The bound of 4 keeps the index inside the dose table.
    for (int32_t i = 0; i < point && i < 4; ++i) first += doses_[i];
    first_ = first;
    return 0;
}

void CreateDynamicDefectFile::EndGroup() {
    endTask_ = true;
    skip_ = lightSkip_;
    lights_ = 0;
    darks_ = 0;
    collecting_ = false;
}

void CreateDynamicDefectFile::onFrame(const uint16_t *pixels, uint32_t bytes) {
    // Between the last light and the start of the dark sequence, frames are reported as consumed
    // but not pushed, and they leave the dark skip count untouched. The first of them ends the
    // light task.
    if (awaitDarkSequence_) {
        if (endTask_.exchange(false)) d_->Tasks().EndTask(kTaskSucceeded, 0);
        d_->PostFsm(kFrameConsumed);
        return;
    }
    // Only frames the correction accepted are counted, since a refused one brings no image back to
    // match it.
    if (takeFrame() && pushOwn(pixels, bytes)) ++pushed_;
}

void CreateDynamicDefectFile::SequenceStarted() {
    // Taken before the flag is cleared: once onFrame pushes again, dark frames raise pushed_ and
    // would pass for light ones.
    lightUntil_ = pushed_.load();
    awaitDarkSequence_ = false;
}

bool CreateDynamicDefectFile::select(bool light, int taken, int32_t pos) {
    ICalibration *cali = d_->GetCalibrationObject();
    const bool ok = cali && cali->SelectLatelyFrameForDefect(pos) == 0;
    if (CLog *log = d_->GetLog()) {
        const char16_t *text = ok ? (light ? u"SelectDefect point:%d, light:%d/%d, pos:%d" : u"SelectDefect point:%d, dark:%d/%d, pos:%d")
                                  : (light ? u"SelectDefect failed! point:%d, light:%d/%d, pos:%d"
                                           : u"SelectDefect failed! point:%d, dark:%d/%d, pos:%d");
        // The caller raises its counter only after a success, so the log adds that one in advance.
        log->debug(text, point_.load(), taken + (ok ? 1 : 0), frames_.load(), pos);
    }
    return ok;
}

void CreateDynamicDefectFile::AfterImage() {
    // Counted ahead of the early returns, because frames outside a group are pushed and counted
    // too.
    const uint64_t handedBack = ++handedBack_;
    if (!collecting_) {
        darkPhase_ = true;
        d_->PostFsm(kFrameConsumed);
        return;
    }
    if (lights_ < frames_) {
        // Lights take the even offsets and darks the odd ones: with first_ 0 and 5 frames, lights
        // go to 0, 2, 4, 6, 8 and darks to 1, 3, 5, 7, 9. After a failure the next image is tried
        // for the same position.
        if (select(true, lights_, first_ + 2 * lights_)) ++lights_;
        d_->PostFsm(kFrameConsumed);
        if (lights_ < frames_) return;
        skip_ = darkSkip_;
        endTask_ = true;
        // With 7 frames pushed and 5 handed back, images 6 and 7 are still light and number 8 is
        // the first dark one. SequenceStarted reads the count again to include a frame pushed in
        // the meantime.
        lightUntil_ = pushed_.load();
        awaitDarkSequence_ = true;
        d_->StopLightAcquireForDefect();
        return;
    }
    if (handedBack <= lightUntil_) {  // a light frame still on its way
        d_->PostFsm(kFrameConsumed);
        return;
    }
    darkPhase_ = false;
    if (select(false, darks_, first_ + 2 * darks_ + 1)) ++darks_;
    d_->PostFsm(kFrameConsumed);
    if (darks_ < frames_) return;
    point_ = point_ + 1;
    first_ = first_ + 2 * frames_;
    // Closes the group before the stop is requested, so later images are only reported as
    // consumed. The dark task itself ends with the next frame.
    EndGroup();
    d_->StopAcquireForDefect();
}

}  // namespace fpd
