// The acquisition modes: what each does with a finished frame and after its corrected image.
#include "fpd/panel/E4AcquireMode.h"

#include <cstring>

#include "fpd/panel/DetectorE4.h"

namespace fpd {

namespace {

constexpr int kTriggerInner = 1, kTriggerSoft = 2, kTriggerPrep = 3, kTriggerFreeSync = 5;
constexpr int kAttrOffsetTotalFrames = 5028, kAttrOffsetValidFrames = 5029, kAttrAcq2SubFlow = 521;
constexpr uint32_t kOffsetBits = 0x30003;

// The header word and tag of a frame of an ordinary acquisition: only a cycle acquisition
// with the inner trigger carries them.
bool cycleAcquisition(const e4::DRConfig &cfg) { return cfg.TriggerMode == kTriggerInner && cfg.InnerSubFlow == 1; }

}  // namespace

uint32_t GainTemplateOption(uint32_t recorded) {
    for (uint32_t bit : {0x1u, 0x2u, 0x10000u})
        if (recorded & bit) return bit;
    return 0x20000;
}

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
    std::memcpy(reinterpret_cast<uint8_t *>(&info) + offsetof(FrameInfo, imageId), &imageId, sizeof imageId);
    d_->NoteFramePrefix(prefix);
    if (ICalibration *cali = d_->GetCalibrationObject())
        cali->PushImage(pixels, static_cast<int>(bytes), &info);
}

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
    if (cycleAcquisition(d_->UserConfig()))
        pushWithHeader(frameNo, pixels, bytes, prefix, imageId, info);
    else
        push(frameNo, pixels, bytes, prefix, imageId, 0xFFFF, 0xFF);
}

void SequenceAcquire::OnFrame(uint32_t frameNo, const uint16_t *pixels, uint32_t bytes, uint32_t, uint16_t prefix,
                              uint32_t imageId, const e4::ImageHeaderInfo &) {
    push(frameNo, pixels, bytes, prefix, imageId, 0xFFFF, 0);
}

void SequenceAcquire::AfterImage() { d_->PostFsm(53); }

// ---- template modes --------------------------------------------------------------------------

void CreateOffsetFile::Enter() {
    const e4::DRConfig cfg = d_->UserConfig();
    const int product = d_->IntAttr(kAttrUromProductNo);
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
        if (d_->UserConfig().TriggerMode != kTriggerFreeSync || prefix == 0xAB23) {
            if (--skip_ == 0) {
                d_->PostFsm(58);
                if (log) log->debug(u"CDetectorE4::Fsm State:%d", d_->FsmState());
                return;
            }
        }
        d_->PostFsm(52);
        return;
    }
    pushWithHeader(frameNo, pixels, bytes, prefix, imageId, info);
    const int valid = d_->IntAttr(kAttrOffsetValidFrames), total = d_->IntAttr(kAttrOffsetTotalFrames);
    if (log) log->debug(u"CDetectorE4::valid:%d, total:%d", valid, total);
    if (valid == total) d_->PostFsm(59);
}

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

}  // namespace fpd
