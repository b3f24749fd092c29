// Tasks on the panel's offline (historical) images: list, upload a range, stop, clear.
#include <boost/filesystem.hpp>

#include "fpd/panel/DetectorE4.h"

namespace fpd {

namespace {
// The list wait has a second use: it also bounds the wait for the panel's answer to an upload
// start, so changing it moves both.
constexpr uint32_t kListWaitMs = 6000, kUploadWatchdogMs = 20000, kClearWaitMs = 16000;
constexpr int kAttrHostIp = 101, kAttrFtpUser = 208, kAttrFtpPassword = 209;
constexpr int32_t kUploadIncomplete = 2004;
}  // namespace

int CDetectorE4::StartQueryHistoricalImageList() {
    e4::CE4Request_GetOfflineImagesInfo request;
    request.AppendByte(1);
    request.AppendByte(3);
    return startDeviceTask(request, kListWaitMs, u"CDetectorE4::Query Historical Image List");
}

// Progress is kept in ackWait_.step between calls: an accepted answer sets it to 2, and a call
// that finds it at 2 closes the task.
int CDetectorE4::WaitHistoricalImageList() {
    if (ackWait_.step >= 2) {
        PostFsm(128);
        tasks_->EndTask(kTaskSucceeded, 0);
        ChangeDetectorState(kStateReady);
        return 0;
    }
    int result = kAckNone;
    if (!CheckAck(lastRequest_.Cmd.Get(), result)) {
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100
        // it gives 512 ms.
        const uint32_t waited = GetTickCount32() - ackWait_.stepTick;
        if (waited < cmdWaitMs_) return 0;
        if (CLog *log = GetLog())
            log->debug(u"CDetectorE4::WaitAck:%d, setWait:%d", static_cast<int>(waited), static_cast<int>(cmdWaitMs_));
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        PostFsm(94);
        RestorePreviousState();
        return 0;
    }
    if (result != kAckOk) {
        PostFsm(94);
        tasks_->EndTask(kTaskFailed, result);
        ChangeDetectorState(kStateReady);
        return 0;
    }
    ackWait_.step = 2;
    return 1;
}

int CDetectorE4::StartUploadHistoricalImages() {
    const int first = historicalRange_[0], last = historicalRange_[1];
    // Both ends are inclusive, so 5 to 5 is one image. The check precedes the busy state, so a
    // refusal has no state to restore.
    if (first < 1 || first > 200 || last < first || last > 200) {
        tasks_->EndTask(kTaskFailed, kAckParamError);
        return 0;
    }
    ChangeDetectorState(kStateBusy);
    boost::system::error_code ec;
    // The overload with an error code reports a failure through ec instead of throwing out of the
    // flow.
    boost::filesystem::create_directories(WStringToString(WorkDir()) + "upload", ec);
    auto text = [this](int id) {
        const CAttr *a = GetAttrById(id);
        // A missing attribute becomes an empty string, so no null pointer is followed.
        return a ? a->GetString() : WString();
    };
    e4::OfflineUploadDesc desc;
    desc.firstImage = static_cast<uint16_t>(first);
    desc.lastImage = static_cast<uint16_t>(last);
    desc.user = text(kAttrFtpUser);
    desc.password = text(kAttrFtpPassword);
    desc.hostIp = text(kAttrHostIp);
    desc.port = static_cast<uint16_t>(getInt(kAttrFtpDownloadPort));
    cmdWaitMs_ = kListWaitMs;
    // Cleared before the send; clearing afterwards could throw away a quick answer to this very
    // request.
    ClearAckQueue();
    e4::CE4Request_StartUploadOfflineImages request(desc);
    if (!SendCmd(request)) {
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        RestorePreviousState();
        return 0;
    }
    // Starts the watchdog that WaitUploadHistoricalImages checks; onUploadPush restarts it at each
    // progress push.
    uploadTick_ = GetTickCount32();
    return 1;
}

int CDetectorE4::WaitUploadHistoricalImagesAck() {
    int result = kAckNone;
    // Silence for 6000 ms is not a failure here: the step ends with 1 and the task stays open,
    // leaving the upload to the watchdog.
    if (!CheckAck(lastRequest_.Cmd.Get(), result)) return GetTickCount32() - ackWait_.stepTick >= kListWaitMs ? 1 : 0;
    if (result != kAckOk) {
        PostFsm(130);
        tasks_->EndTask(kTaskFailed, result);
        ChangeDetectorState(kStateReady);
    }
    return 1;
}

int CDetectorE4::WaitUploadHistoricalImages() {
    if (GetTickCount32() - uploadTick_ <= kUploadWatchdogMs) return 0;
    if (CLog *log = GetLog()) log->warn(u"%s", WString(u"CDetectorE4::Uploading Offline Image Timeout (>20s)"));
    // Restarted so that the two events go out once per timeout and not again at the next poll.
    uploadTick_ = GetTickCount32();
    PostFsm(133);
    PostFsm(132);
    return 0;
}

int CDetectorE4::OnHistoricalImagesUploaded() {
    // The range is inclusive, so 5 to 8 needs 4 files. The count comes from onUploadPush, which
    // raises it for pushes that carry no listed result code.
    if (uploadedFiles_ == historicalRange_[1] - historicalRange_[0] + 1) {
        tasks_->EndTask(kTaskSucceeded, 0);
        ChangeDetectorState(kStateReady);
    } else {
        tasks_->EndTask(kTaskFailed, kUploadIncomplete);
        RestorePreviousState();
    }
    return 1;
}

int CDetectorE4::StopUploadHistoricalImages() {
    ClearAckQueue();
    e4::CE4Request_StopUploadOfflineImage request;
    if (!SendCmd(request)) {
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        return 0;
    }
    cmdWaitMs_ = 1000;
    // Drops the failure mark 2 that onUploadPush may have set and that onAsyncFinished reads for
    // its log text.
    fileTransferState_ = 0;
    return 1;
}

int CDetectorE4::StartClearHistoricalImages() {
    ClearAckQueue();
    e4::CE4Request_ClearOfflineImagesInfo request;
    if (!SendCmd(request)) {
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        return 0;
    }
    // Set after the send has succeeded, so the failure path above needs no state restored.
    ChangeDetectorState(kStateBusy);
    return 1;
}

int CDetectorE4::WaitClearHistoricalImages() {
    int result = kAckNone;
    CLog *log = GetLog();
    // The answer is looked up under this fixed code, not under lastRequest_.Cmd as in the list and
    // upload waits.
    if (!CheckAck(e4::E4CMD_UPLOAD_LOCAL_OFFLINE_IMG, result)) {
        if (GetTickCount32() - ackWait_.stepTick < kClearWaitMs) return 0;
        if (log) log->debug(u"CDetectorE4::Wait clear historical images ack timeout.%d", static_cast<int>(kClearWaitMs));
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        RestorePreviousState();
        return 1;
    }
    responses_.Clear();
    if (result != kAckOk) {
        if (log) log->debug(u"%s", WString(u"CDetectorE4::Clear historical images failed."));
        tasks_->EndTask(kTaskFailed, result);
    } else {
        tasks_->EndTask(kTaskSucceeded, 0);
    }
    ChangeDetectorState(kStateReady);
    return 1;
}

}  // namespace fpd
