// The image channel machine's handlers: expected images, finished frames out of the composer
// pair to the acquisition mode, aborted transfers, the channel break and the image time-out;
// the mode switch and the cancellations a broken channel causes.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "fpd/panel/DetectorE4.h"
#include "fpd/panel/E4AcquireMode.h"

namespace fpd {

namespace {

constexpr uint16_t kPrefixPreview = 0xAB11;
constexpr int kSequenceHeldLimit = 7;
// A frame that got nothing for this long with a packet or its end header missing (the last
// packets lost on the link, or its end header) is asked for again, at most this often.
constexpr uint32_t kQuietFrameMs = 250;
constexpr uint32_t kQuietFrameAsks = 5;

bool handedToMode(uint16_t prefix) {
    return prefix == 0xAB22 || prefix == 0xAB23 || prefix == 0xAB33 || prefix == 0xABAB || prefix == 0xABCD;
}

}  // namespace

// ---- the acquisition mode ----------------------------------------------------------------------

void CDetectorE4::SetAcquireImgMode(AcquireImgMode *mode) {
    if (!mode) return;
    std::shared_ptr<AcquireImgMode> next(mode), previous;
    {
        std::lock_guard<std::mutex> g(modeLock_);
        if (mode_ && mode_->GetModeId() == next->GetModeId()) return;  // the new object is dropped
        previous = mode_;
    }
    if (previous) previous->Exit();
    {
        std::lock_guard<std::mutex> g(modeLock_);
        mode_ = next;
    }
    next->Enter();
}

void CDetectorE4::SetRestingAcquireMode() {
    if (UserConfig().TriggerMode == 5)
        SetAcquireImgMode(new FreeSyncAcquire(this));
    else
        SetAcquireImgMode(new NormalAcquire(this));
}

std::shared_ptr<AcquireImgMode> CDetectorE4::AcquireMode() const {
    std::lock_guard<std::mutex> g(modeLock_);
    return mode_;
}

int32_t CDetectorE4::AcquireModeId() const {
    const std::shared_ptr<AcquireImgMode> mode = AcquireMode();
    return mode ? mode->GetModeId() : 0;
}

void CDetectorE4::OnOffsetImagesComplete() {
    if (AcquireModeId() == kModeOffsetFile) PostFsm(59);
}

bool CDetectorE4::TakeTemplateImage(CFpdImage16 &out) {
    std::lock_guard<std::mutex> g(templateLock_);
    if (!templateImage_) return false;
    out = *templateImage_;
    templateImage_.reset();
    return true;
}

// A broken channel ends a template acquisition: the flow is told and the mode replaced.
void CDetectorE4::cancelTemplateOnBreak() {
    CLog *log = GetLog();
    const int32_t mode = AcquireModeId();
    struct Flow {
        int32_t mode, transaction;
        const char16_t *text;
    };
    static const Flow kFlows[] = {
        {kModeGainFile, 1, u"CDetectorE4::Gain calibration task canceled due to connection break!..."},
        {kModeDynamicGain, 1, u"CDetectorE4::Gain calibration task canceled due to connection break!..."},
        {kModeDefectFile, 2, u"CDetectorE4::Defect calibration task canceled due to connection break!..."},
        {kModeDynamicDefect, 2, u"CDetectorE4::Defect calibration task canceled due to connection break!..."},
        {13, 2, u"CDetectorE4::Defect calibration task canceled due to connection break!..."},
        {kModeGridFile, 4, u"CDetectorE4::Grid calibration task canceled due to connection break!..."},
    };
    if (mode == kModeOffsetFile || mode == kModeDynamicOffset) {
        tasks_->EndTask(kTaskFailed, kErrImageChannel);
        if (log) log->info(u"%s", WString(u"CDetectorE4::Generate offset template task canceled due to connection break!..."));
        SetRestingAcquireMode();
        return;
    }
    for (const Flow &f : kFlows) {
        if (f.mode != mode) continue;
        fireTimed(17, nullptr, f.transaction, kErrImageChannel);
        if (log) log->info(u"%s", WString(f.text));
        setInt(kAttrCurrentTransaction, 0);
        SetRestingAcquireMode();
        return;
    }
}

// ---- E4_FSM_II -----------------------------------------------------------------------------------

void CDetectorE4::expectImages(int32_t count) {
    composers_.RaiseExpected(count);
    PostFsmII(225, count, 1);
}

int CDetectorE4::OnExpectImages(int32_t count, bool counted) {
    if (!counted && count >= 0) composers_.RaiseExpected(count);
    if (!counted && count < 0) composers_.LowerExpected(-count);
    if (CLog *log = GetLog()) log->debug(u"CDetectorE4::Excepted Images += %d", count);
    return 0;
}

int CDetectorE4::OnImageAborted() {
    CLog *log = GetLog();
    if (log) log->debug(u"%s", WString(u"CDetectorE4::Excepted Images -= 1"));
    composers_.LowerExpected(1);
    if (log) log->alarm(u"%s", WString(u"CDetectorE4::Image transfer aborted since no transmission buffer in panel"));
    fireTimed(1011, nullptr, 0, 0);
    return 0;
}

int CDetectorE4::OnImageReceived(int32_t prefixClass, int32_t frameNo) {
    CLog *log = GetLog();
    const e4::DRConfig cfg = UserConfig();
    const bool cycle = cfg.TriggerMode == 1 && cfg.InnerSubFlow == 1;
    const uint8_t tag = cfg.FreesyncSubFlow == 4 || cycle ? 4 : 2;
    // A finished frame is taken also when an incomplete one is held before it, but in a
    // sequence, whose frames go out in their order (an incomplete one is dropped below).
    const bool pastIncomplete = AcquireModeId() != kModeSequence;
    for (;;) {
        e4::FrameKey key;
        const uint16_t *pixels = nullptr;
        uint32_t bytes = 0, packets = 0;
        const uint8_t *flags = nullptr;
        e4::ImageHeaderInfo info;
        if (!composers_.PopImage(key, pixels, bytes, flags, packets, info, pastIncomplete)) break;
        uint32_t missing = 0;
        for (uint32_t i = 0; flags && i < packets; ++i) missing += flags[i] == 0;
        // A frame whose packets are all in waits for its end header: the image id and the
        // exposure line come with it, and its arrival posts this handler again.
        if (missing == 0 && info.ended) {
            if (log)
                log->debug(u"CDetectorE4::Image received: Prefix = 0x%02x, FrameNo = %d, SubframeNo = %d, packetslost = "
                           u"%d/%d, ImageID = %d ...(%d)",
                           static_cast<int>(key.prefix), static_cast<int>(key.frameNo), static_cast<int>(key.subFrame), 0,
                           static_cast<int>(packets), static_cast<int>(info.imageId), static_cast<int>(info.headerWord));
            if (key.prefix == kPrefixPreview) {
                FrameInfo d{};
                d.frameNumber = key.frameNo;
                d.imageType = 0x11;
                d.exposureLine = info.headerWord;
                d.exposureStatus = tag;
                d.captureTime = ownDescriptor_.captureTime;
                std::memcpy(reinterpret_cast<uint8_t *>(&d) + offsetof(FrameInfo, imageId), &info.imageId,
                            sizeof info.imageId);
                HandOnPreview(pixels, bytes, d);
            } else if (handedToMode(key.prefix)) {
                if (key.prefix == kFrameLight) {
                    std::lock_guard<std::mutex> c(correctionLock_);
                    // The first frame of a connection before the last one: the panel numbers its
                    // frames anew, and those owed from before will not come. The last one itself
                    // is that frame sent again: it goes on as it came, no exposure's outcome.
                    const int16_t since = static_cast<int16_t>(key.frameNo - lastLightFrame_);
                    if (!sessionFrameSeen_ && since < 0) lateFrames_.clear();
                    if (!sessionFrameSeen_ && since == 0 && lightFrameSeen_) lateFrames_.insert(key.frameNo);
                    sessionFrameSeen_ = lightFrameSeen_ = true;
                    lastLightFrame_ = key.frameNo;
                    // Owed frames behind this one will not come any more.
                    for (auto at = lateFrames_.begin(); at != lateFrames_.end();)
                        at = static_cast<int16_t>(*at - key.frameNo) < 0 ? lateFrames_.erase(at) : std::next(at);
                    const int32_t modeId = AcquireModeId();
                    if (!lateFrames_.count(key.frameNo) && modeId != kModeOffsetFile && modeId != kModeGainFile &&
                        modeId != kModeDefectFile)
                        unclaimedFrames_.push_back(key.frameNo);
                }
                info.tag = tag;
                if (const std::shared_ptr<AcquireImgMode> mode = AcquireMode())
                    mode->OnFrame(key.frameNo, pixels, bytes, 0, key.prefix, info.imageId, info);
            }
            if (key.prefix != kPrefixPreview) ++fullFramesTaken_;
            if (key.prefix != kPrefixPreview && key.prefix != kFrameDarkAfter) ++lightFramesTaken_;
            composers_.ReleaseFrame(key);
            continue;
        }
        const int expectedFrame = (frameNo + 1) % 65536;
        if (log)
            log->debug(u"CDetectorE4::Image verify info: Prefix = 0x%02x / 0x%02x, FrameNo =%d / %d ",
                       prefixClass & 0xF0, key.prefix & 0xF0, expectedFrame, static_cast<int>(key.frameNo));
        if (((prefixClass & 0xF0) != (key.prefix & 0xF0) || expectedFrame != key.frameNo) && log)
            log->debug(u"CDetectorE4::Image received: Prefix = 0x%02x, FrameNo = %d, SubframeNo = %d, packetslost = %d/%d ",
                       static_cast<int>(key.prefix), static_cast<int>(key.frameNo), static_cast<int>(key.subFrame),
                       static_cast<int>(missing), static_cast<int>(packets));
        if (AcquireModeId() == kModeSequence &&
            composers_.Composer(e4::CImageComposerHelper::kFull).CountInUse() >= kSequenceHeldLimit) {
            composers_.ReleaseFrame(key);
            if (log) log->alarm(u"%s", WString(u"CDetectorE4::Pop incomplete image in sequence acquring mode..."));
        }
        break;
    }
    composers_.EndRead();
    if (composers_.Composer(e4::CImageComposerHelper::kFull).CountInUse() == 0 &&
        composers_.Composer(e4::CImageComposerHelper::kPreview).CountInUse() == 0 && composers_.Expected() == 0)
        PostFsmII(11);
    return 0;
}

int CDetectorE4::OnImageChannelBroken() {
    if (CLog *log = GetLog()) log->alarm(u"%s", WString(u"CDetectorE4::Image transfer aborted since image channel is break"));
    fireTimed(1011, nullptr, 0, 0);
    return 1;
}

uint32_t CDetectorE4::sinceImageTick() const {
    const uint32_t now = GetTickCount32();
    return std::min(now - imageTick_.load(), now - headers_.imageTick.load());
}

int CDetectorE4::WaitImage() {
    const uint32_t limit = acqFinishTimeoutMs_;
    if (sinceImageTick() <= limit) return 0;
    if (CLog *log = GetLog()) log->debug(u"CDetectorE4::Acquiring: No Image timeout: %d", static_cast<int>(limit));
    PostFsmII(227);
    return 0;
}

void CDetectorE4::framesGivenUp(const std::vector<e4::CImageComposerL::Dropped> &frames, const char16_t *why) {
    bool darkOfWaitingLight = false;
    for (const e4::CImageComposerL::Dropped &d : frames) {
        if (CLog *log = GetLog())
            log->alarm(u"CDetectorE4::Incomplete image given up%s: Prefix = 0x%02x, FrameNo = %d, packetslost = %d/%d",
                       WString(why), static_cast<int>(d.key.prefix), static_cast<int>(d.key.frameNo),
                       static_cast<int>(d.missing), static_cast<int>(d.packets));
        if (d.key.prefix == kFrameDarkAfter) {
            std::lock_guard<std::mutex> g(correctionLock_);
            darkOfWaitingLight = darkOfWaitingLight || inCorrection_.count(d.key.frameNo) != 0;
        }
    }
    // The light frame of that exposure gets no image: the calibration object gives it up.
    if (darkOfWaitingLight)
        if (ICalibration *cali = GetCalibrationObject()) cali->ResetImageArrivalMap();
}

int CDetectorE4::DropStaleImages() {
    // A frame with a hole is asked for again by its end header's echo; one whose last packets or
    // end header did not come has no end header to answer: it is asked for once it is quiet. A
    // sequence goes on without the frames it lost.
    if (AcquireModeId() != kModeSequence)
        for (const e4::CImageComposerL::Quiet &q : composers_.TakeQuiet(kQuietFrameMs, kQuietFrameAsks)) {
            if (CLog *log = GetLog())
                log->info(u"CDetectorE4::Image pack asked again: Prefix = 0x%02x, FrameNo = %d, packetslost = %d/%d, %s",
                          static_cast<int>(q.key.prefix), static_cast<int>(q.key.frameNo), static_cast<int>(q.missing),
                          static_cast<int>(q.packets), WString(q.ended ? u"end header came" : u"no end header"));
            headers_.AskAgain(q.key, q.imageId);
        }
    const std::vector<e4::CImageComposerL::Dropped> evicted = composers_.TakeEvicted();
    if (!evicted.empty()) framesGivenUp(evicted, u" for a new frame");
    const std::vector<e4::CImageComposerL::Dropped> dropped = composers_.DropStale(acqFinishTimeoutMs_);
    if (dropped.empty()) return 0;
    framesGivenUp(dropped, u"");
    // The frames held behind them go out now.
    return OnImageReceived(0, 0);
}

int CDetectorE4::ResetImageChannel() {
    composers_.Reset();
    // Every frame on its way is given up, with it a light frame that waits for its dark frame.
    bool waiting;
    {
        std::lock_guard<std::mutex> g(correctionLock_);
        waiting = !inCorrection_.empty();
    }
    if (waiting)
        if (ICalibration *cali = GetCalibrationObject()) cali->ResetImageArrivalMap();
    if (CLog *log = GetLog()) log->alarm(u"%s", WString(u"CDetectorE4::Reset image channel state"));
    fireTimed(1003, nullptr, 0, 0);
    return 1;
}

}  // namespace fpd
