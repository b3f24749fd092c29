// Template selection and generation commands that call the calibration object directly, and
// the calibration object's callbacks: corrected frames and dark-frame requests.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "fpd/Text.h"
#include "fpd/panel/DetectorE4.h"
#include "fpd/panel/E4AcquireMode.h"

namespace fpd {

namespace {

enum E4ImageTag : uint32_t {
    kTagFrameNo = 32769,
    kTagExposureDelay = 32772,
    kTagExposureLine = 32779,
    kTagCorrectFlag = 32780,
    kTagAvgValue = 32787,
    kTagCenterValue = 32788,
    kTagProductNo = 32791,
    kTagExposureStatus = 32792,
    kTagImageId = 32793,
    kTagFpdSerialNo = 40964,
};

constexpr int kAttrPostOffsetStartDelay = 516;
constexpr int kAttrProdDescription = 1002;
constexpr int kAttrUromSerialNo = 2062;
constexpr int32_t kErrCalibrationModule = 3001;
constexpr int32_t kErrNotExpectedTrigger = 3004;
constexpr uint32_t kOffsetBits = 0x30003;
constexpr size_t kTextPropertyLimit = 512;

void setText(CImagePropertyList &properties, uint32_t id, const WString &text) {
    const std::string narrow = WStringToString(text.size() > kTextPropertyLimit ? text.substr(0, kTextPropertyLimit) : text);
    const size_t n = Utf8CutLength(narrow.data(), narrow.size(), sizeof(AttrValue::text) - 1);
    properties.SetTextProperty(id, narrow.substr(0, n).c_str());
}

}  // namespace

// ---- commands ----------------------------------------------------------------------------

bool CDetectorE4::eloTriggerRefused(bool gain) const {
    if (exposureLine_ < 0) return false;
    const e4::DRConfig cfg = UserConfig();
    if (cfg.TriggerMode != 5) return true;
    return gain ? cfg.FreesyncSubFlow < 1 || cfg.FreesyncSubFlow > 3 : cfg.FreesyncSubFlow != 3;
}

int CDetectorE4::SelectGainCurImage(int32_t dosePoint, int32_t imageIndex) {
    if (eloTriggerRefused(true)) return kErrNotExpectedTrigger;
    ICalibration *cali = GetCalibrationObject();
    const int r = cali ? cali->SelectLatelyFrameForGain(dosePoint, imageIndex) : kAckTaskFailed;
    if (CLog *log = GetLog()) log->debug(u"CDetectorE4::SelectGainCurImage:%d, errorCode:%d", imageIndex, r);
    return r < 0 ? kErrCalibrationModule : r;
}

int CDetectorE4::SelectDefectCurImage(int32_t imageIndex) {
    if (eloTriggerRefused(false)) return kErrNotExpectedTrigger;
    ICalibration *cali = GetCalibrationObject();
    const int r = cali ? cali->SelectLatelyFrameForDefect(imageIndex) : kAckTaskFailed;
    if (CLog *log = GetLog()) log->debug(u"CDetectorE4::SelectDefectCurImage:%d, errorCode:%d", imageIndex, r);
    return r < 0 ? kErrCalibrationModule : r;
}

int CDetectorE4::GenerateGainFile() {
    CLog *log = GetLog();
    if (log) log->info(u"%s", WString(u"CDetectorE4::Generate Gain File"));
    ICalibration *cali = GetCalibrationObject();
    const int r = cali ? cali->GenerateGainTemplate() : kAckTaskFailed;
    if (r != 0) {
        if (log) log->alarm(u"CDetectorE4::create gain file failed errorCode:%d!", r);
        return r;
    }
    ackWait_.Reset();
    setInt(kAttrGainValidityState, 1);
    if (log) log->debug(u"%s", WString(u"CDetectorE4::create gain file."));
    return 0;
}

int CDetectorE4::DefectGeneration() {
    CLog *log = GetLog();
    ICalibration *cali = GetCalibrationObject();
    const int r = cali ? cali->GenerateDefectTemplate() : kAckTaskFailed;
    if (r != 0) {
        if (log) log->alarm(u"CDetectorE4::DefectGeneration errorCode:%d", r);
        return r;
    }
    if (log) log->debug(u"%s", WString(u"CDetectorE4::create defect file."));
    setInt(kAttrDefectValidityState, 1);
    return 0;
}

int CDetectorE4::GridGeneration() {
    CLog *log = GetLog();
    ICalibration *cali = GetCalibrationObject();
    const int r = cali ? cali->GenerateGridTemplate() : kAckTaskFailed;
    if (r == 0) {
        if (log) log->debug(u"%s", WString(u"CDetectorE4::create grid file."));
    } else {
        tasks_->EndTask(kTaskFailed, 2);
        if (log) log->alarm(u"CDetectorE4::GridGeneration errorCode:%d", r);
    }
    return 0;
}

int CDetectorE4::ApplyDefectCorrection(CmdParam *params, int count) {
    if (!params || count != 4 || params[2].kind != kParamDataBlock || !params[2].data) return kAckParamError;
    const int32_t width = params[0].value.intValue, height = params[1].value.intValue;
    if (width != getInt(kAttrWidth) || height != getInt(kAttrHeight) || width <= 0 || height <= 0) return kAckParamError;
    if (params[2].dataLength < static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 2) return kAckParamError;
    ICalibration *cali = GetCalibrationObject();
    if (!cali) return kAckTaskFailed;
    return cali->ApplyDefectCalibration(static_cast<uint16_t *>(params[2].data), params[3].value.intValue);
}

// ---- calibration object's callbacks ------------------------------------------------------

void CDetectorE4::SetRetransferThreshold(uint32_t imageId) {
    std::lock_guard<std::mutex> g(retransferLock_);
    retransferThreshold_ = imageId;
    retransferMarker_ = imageId != 0;
}

namespace {
// How long a disconnect waits for the images of frames already received.
constexpr uint32_t kSessionImagesDrainMs = 2000;
// Frames counted at the calibration object until the image of their exposure comes back.
bool countedFrame(uint32_t imageType) { return imageType == kFrameLight || imageType == 0x11; }
// What comes back for a counted frame: its own image, or after post-offset the image of its
// exposure with the record of its dark frame (same frame number).
bool exposureImage(uint32_t imageType) { return countedFrame(imageType) || imageType == kFrameDarkAfter; }
}  // namespace

int CDetectorE4::PushForCorrection(const uint16_t *pixels, uint32_t bytes, const FrameInfo &info) {
    ICalibration *cali = GetCalibrationObject();
    if (!cali) return kAckTaskFailed;
    const bool counted = countedFrame(info.imageType);
    if (counted) {
        std::lock_guard<std::mutex> g(correctionLock_);
        inCorrection_.insert(static_cast<uint32_t>(info.frameNumber));
        endedFrames_.erase(static_cast<uint32_t>(info.frameNumber));
        if (CLog *log = GetLog()) log->debug(u"CDetectorE4::Frame %d to correction", static_cast<int>(info.frameNumber));
    }
    const int rc = cali->PushImage(pixels, static_cast<int>(bytes), &info);
    if (counted && rc != 0) {
        std::lock_guard<std::mutex> g(correctionLock_);
        correctionReturned(info.frameNumber);
    }
    return rc;
}

void CDetectorE4::correctionReturned(uint32_t frameNumber) {
    const auto at = inCorrection_.find(frameNumber);
    if (at != inCorrection_.end()) inCorrection_.erase(at);
    correctionDone_.notify_all();
}

void CDetectorE4::closeSessionImages() {
    // One bound for the whole drain: what is not with the host by then is dropped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSessionImagesDrainMs);
    {
        std::unique_lock<std::mutex> g(correctionLock_);
        correctionDone_.wait_until(g, deadline, [this] { return inCorrection_.empty(); });
        // Images held for acquisitions that will not begin now still reach the host, as it
        // takes them.
        releaseHeldImagesLocked(HeldRelease::Closed);
        correctionDone_.wait_until(g, deadline, [this] { return outbound_.empty(); });
        imagesClosed_ = true;
        flushOutboundLocked();
        inCorrection_.clear();
        endedFrames_.clear();
        // The frames owed of ended exposures stay disowned (the panel may send them after a
        // reconnect), and those come stay unclaimed until the acquisitions left end.
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!WaitImagesOutput(static_cast<uint32_t>(std::max<int64_t>(left.count(), 0)))) DiscardOutputImages();
}

void CDetectorE4::openSessionImages() {
    std::lock_guard<std::mutex> g(correctionLock_);
    imagesClosed_ = false;
    sessionFrameSeen_ = false;
    inCorrection_.clear();
    endedFrames_.clear();
    unclaimedFrames_.clear();
}

int CDetectorE4::OnImageCorrected(bool ok, const uint16_t *pixels, int length, const FrameInfo *info) {
    if (!ok && info && info->imageType == kFrameUploaded) uploadedImageRefused_ = true;
    // Taken into the output list (or dropped after a disconnect) before it counts as returned.
    std::lock_guard<std::mutex> g(correctionLock_);
    struct Returned {
        CDetectorE4 &d;
        const FrameInfo *info;
        ~Returned() {
            if (info && exposureImage(static_cast<uint32_t>(info->imageType)))
                d.correctionReturned(info->frameNumber);
            else
                d.correctionDone_.notify_all();
        }
    } returned{*this, info};
    if (imagesClosed_) return 0;
    const std::shared_ptr<AcquireImgMode> mode = AcquireMode();
    const int32_t modeId = mode ? mode->GetModeId() : 0;
    // Outside the template flows an exposure's image that comes back failed (its dark frame never
    // came, the module refused it) is given up: the acquisition waiting for it fails.
    // The image of a frame whose acquisition ended already (failed by its time-out) is no
    // outcome of the acquisition running now.
    const bool endedAlready = info && (info->imageType == kFrameLight || info->imageType == kFrameDarkAfter) &&
                              (endedFrames_.erase(info->frameNumber) + lateFrames_.erase(info->frameNumber)) > 0;
    const bool exposureFlow =
        !endedAlready && modeId != kModeOffsetFile && modeId != kModeGainFile && modeId != kModeDefectFile;
    if (!ok && info && exposureFlow && (info->imageType == kFrameLight || info->imageType == kFrameDarkAfter) &&
        !holdUntilItsAcquisition(nullptr, 0, info->frameNumber))
        noteExposureOutcome(false, info->frameNumber);
    if (!ok || !pixels || !info || length < 0) return 0;
    CLog *log = GetLog();
    const size_t available = static_cast<size_t>(length) / 2;
    const int32_t type = info->imageType;
    uint32_t imageId;
    std::memcpy(&imageId, reinterpret_cast<const uint8_t *>(info) + offsetof(FrameInfo, imageId), sizeof imageId);
    const int32_t width = getInt(kAttrWidth), height = getInt(kAttrHeight);
    if (type == 0x11) {
        outputPreview(pixels, available, *info);
        return 0;
    }
    if ((type == kFrameDarkBefore || type == kFrameDarkAfter) && !(info->actualCorrection & kOffsetBits)) return 0;

    CFpdImage16 image(static_cast<uint16_t>(width), static_cast<uint16_t>(height), nullptr);
    image.CopyPixels(pixels, available);
    CImagePropertyList &p = image.properties;
    setText(p, kTagMaker, u"XRay");
    const CAttr *model = GetAttrById(kAttrProdDescription);
    setText(p, kTagModel, model ? model->GetString() : WString());
    p.SetIntProperty(kTagCorrectFlag, static_cast<int32_t>(info->actualCorrection));
    p.SetIntProperty(kTagFrameNo, static_cast<int32_t>(info->frameNumber));
    p.SetIntProperty(kTagExposureDelay, amassingTime_);
    p.SetIntProperty(kTagExposureLine, info->exposureLine);
    p.SetIntProperty(kTagExposureStatus, info->exposureStatus != 0xFF ? info->exposureStatus : -1);
    p.SetIntProperty(kTagProductNo, getInt(kAttrProductNo));
    const CAttr *serial = GetAttrById(kAttrUromSerialNo);
    setText(p, kTagFpdSerialNo, serial ? serial->GetString() : WString());
    p.SetIntProperty(kTagAvgValue, info->averageValue);
    p.SetIntProperty(kTagCenterValue, info->centreAverage);
    p.SetIntProperty(kTagImageId, static_cast<int32_t>(imageId));
    if (log) log->debug(u"CDetectorE4::%x CorrectFinished frameNo:%d, ImageID:%d", type, info->frameNumber, imageId);

    image.kind = 0;
    {
        std::lock_guard<std::mutex> g(retransferLock_);
        if (retransferMarker_) {
            if (imageId < retransferThreshold_) {
                image.kind = 2;
            } else {
                retransferMarker_ = false;
                retransferThreshold_ = 0;
            }
        }
    }
    if (type == kFrameUploaded) image.kind = 2;
    if (modeId == kModeGainFile || modeId == kModeDefectFile) {
        // Kept for the template flow; a newer image replaces one not yet taken.
        if (!transactionAbort_) {
            std::lock_guard<std::mutex> g(templateLock_);
            if (templateImage_ && log)
                log->debug(u"%s", WString(u"CDetectorE4::Second Image buffer is full, clear period data..."));
            templateImage_ = std::make_unique<CFpdImage16>(image);
        }
    } else if (modeId != kModeOffsetFile && exposureFlow &&
               (type != kFramePreview || (!endedFrames_.count(info->frameNumber) && !lateFrames_.count(info->frameNumber))) &&
               holdUntilItsAcquisition(&image, static_cast<int32_t>(imageId), info->frameNumber, type == kFramePreview)) {
        // Its exposure waits for the acquisition before it: the host gets it once its own began.
        if (mode) mode->AfterImage();
        return 0;
    } else if (modeId != kModeOffsetFile && (!outbound_.empty() || !OutputRoom()) && outbound_.size() < kOutboundLimit) {
        // Behind the images released before it that wait for room in the host's list, or the
        // first to wait: a burst of released images may have filled it.
        handOnLocked(image, static_cast<int32_t>(imageId), info->frameNumber, exposureFlow && type != kFramePreview);
        if (mode) mode->AfterImage();
        return 0;
    } else if (modeId != kModeOffsetFile && !PushOutputImage(image, static_cast<int32_t>(imageId))) {
        ++refusedImages_;
        if (log) log->debug(u"CDetectorE4::Image buffer is full, FrameNo:%d", static_cast<int>(info->frameNumber));
        // Not handed on: the acquisition waiting for it fails.
        if (type != kFramePreview && !endedAlready) noteExposureOutcome(false, info->frameNumber);
        if (mode) mode->AfterImage();
        return 0;
    }
    // The module's own preview of a post-offset light frame is no exposure image.
    if (exposureFlow && type != kFramePreview) noteExposureOutcome(true, info->frameNumber);
    if (mode) mode->AfterImage();
    return 0;
}

void CDetectorE4::outputPreview(const uint16_t *pixels, size_t count, const FrameInfo &info) {
    CLog *log = GetLog();
    uint32_t imageId;
    std::memcpy(&imageId, reinterpret_cast<const uint8_t *>(&info) + offsetof(FrameInfo, imageId), sizeof imageId);
    const uint32_t factor = previewFactor_ ? previewFactor_ : 1;
    CFpdImage16 image(static_cast<uint16_t>(getInt(kAttrWidth) / factor), static_cast<uint16_t>(getInt(kAttrHeight) / factor),
                      nullptr);
    image.CopyPixels(pixels, count);
    image.properties.SetIntProperty(kTagExposureLine, info.exposureLine);
    image.properties.SetIntProperty(kTagImageId, static_cast<int32_t>(imageId));
    image.kind = 1;
    if (log) log->debug(u"CDetectorE4::%x CorrectFinished frameNo:%d, ImageID:%d", info.imageType, info.frameNumber, imageId);
    // The preview of an exposure whose acquisition ended already goes on as it came.
    const int32_t modeId = AcquireModeId();
    if (modeId != kModeOffsetFile && modeId != kModeGainFile && modeId != kModeDefectFile &&
        !endedFrames_.count(info.frameNumber) && !lateFrames_.count(info.frameNumber) &&
        holdUntilItsAcquisition(&image, static_cast<int32_t>(imageId), info.frameNumber, true))
        return;
    if ((!outbound_.empty() || !OutputRoom()) && outbound_.size() < kOutboundLimit) {
        handOnLocked(image, static_cast<int32_t>(imageId), info.frameNumber, false);
        return;
    }
    if (!PushOutputImage(image, static_cast<int32_t>(imageId))) {
        ++refusedImages_;
        if (log) log->debug(u"%s", WString(u"CDetectorE4::Image buffer is full, can not push prev-image."));
    }
}

void CDetectorE4::HandOnPreview(const uint16_t *pixels, uint32_t bytes, const FrameInfo &info) {
    // The calibration module corrects frames of the full size only: a preview goes on as it came.
    std::lock_guard<std::mutex> g(correctionLock_);
    if (!imagesClosed_ && pixels) outputPreview(pixels, bytes / 2, info);
}

// The request's pause runs on a thread of its own: the caller (the image channel, which pushed
// the light frame) goes on at once, and the dark frame, which the panel may send meanwhile, is
// taken as soon as it arrives.
void CDetectorE4::postLater(uint32_t ms, int32_t message) {
    laterPosts_.After(PauseMs(ms), [this, message] {
        if (!stop_) PostFsm(message);
    });
}

bool CDetectorE4::RequestDarkImage(int32_t value, int32_t kind) {
    if (CLog *log = GetLog()) log->info(u"%s", WString(u"CDetectorE4::Request Dark image"));
    darkRequestValue_ = value;
    switch (kind) {
    case 0:
        if (CurrentAcquisitionMode() == 4) {
            cmdWaitMs_ = 1000;
            ClearAckQueue();
            PostFsm(223);
        } else {
            postLater(static_cast<uint32_t>(std::max(0, getInt(kAttrPostOffsetStartDelay))), 97);
        }
        break;
    case 1:
        postLater(500, 99);
        break;
    case 2:
        postLater(500, 150);
        break;
    default:
        break;
    }
    imageTick_ = GetTickCount32();
    return true;
}

int CDetectorE4::CalibrationSink::CorrectFinished(uint8_t ok, const uint16_t *pixels, int length, const FrameInfo *info,
                                                  int32_t) {
    return d_->OnImageCorrected(ok != 0, pixels, length, info);
}

bool CDetectorE4::CalibrationSink::RequestDarkImage(int32_t value, int32_t kind) {
    return d_->RequestDarkImage(value, kind);
}

}  // namespace fpd
