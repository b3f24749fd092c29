// Images kept in the panel's memory: the last image id, one image by its id, the paged
// extended list of offline images, the stitching flow with its fresh images, and the
// selection of a hardware template.
#include <algorithm>

#include "fpd/panel/DetectorE4.h"

namespace fpd {

namespace {

constexpr uint32_t kByIdWaitMs = 3000, kFlowWaitMs = 6000, kSelectWaitMs = 30000;
constexpr int32_t kTaskGetImageById = 2034;
constexpr int32_t kErrNoImageList = 27;
constexpr int32_t kTransactionStitching = 5;
constexpr uint32_t kGridRemovalOption = 0x1000000;
constexpr uint8_t kManageSelect = 3;
constexpr uint8_t kFileDefect = 4;

}  // namespace

// 1 answered (its status in result), 0 still waiting, -1 not answered within the subjoin delay
// plus waitMs (the time waited in waited).
int CDetectorE4::retrievalAck(uint8_t cmd, uint32_t waitMs, bool emptyRing, int &result, uint32_t &waited) {
    result = kAckNone;
    if (CheckAck(cmd, result)) {
        if (emptyRing) responses_.Clear();
        return 1;
    }
    waited = GetTickCount32() - ackWait_.stepTick;
    return waited <= waitMs + static_cast<uint32_t>(std::max(0, subjoinDelayTime_)) ? 0 : -1;
}

// Ends the task failed, posts 94 and sets the detector state: Ready after a refusal, the
// resting state otherwise.
void CDetectorE4::failRetrieval(int error, bool refused) {
    tasks_->EndTask(kTaskFailed, error);
    PostFsm(94);
    ChangeDetectorState(refused ? kStateReady : restingState());
}

// ---- last image id and image by id -----------------------------------------------------------

int CDetectorE4::StartQueryLastImageID() {
    e4::CE4RequestT<e4::E4CMD_GET_LAST_IMAGE_ID> request;
    return startDeviceTask(request, kByIdWaitMs, u"CDetectorE4::Get Last Image ID");
}

int CDetectorE4::StartGetImageByImageID(int32_t imageId, int32_t second) {
    e4::CE4Request_GetImageByImageID request(static_cast<uint32_t>(imageId), static_cast<uint32_t>(second));
    if (!startDeviceTask(request, kByIdWaitMs, u"CDetectorE4::Get Image by ImageID")) return 0;
    fetchImageId_ = static_cast<uint32_t>(imageId);
    return 1;
}

int CDetectorE4::WaitGetImageByImageID() {
    int result = kAckNone;
    uint32_t waited = 0;
    const int rc = retrievalAck(e4::E4CMD_GET_IMAGE_DATA_BY_IMAGE_ID, kByIdWaitMs, true, result, waited);
    if (rc == 0) return 0;
    CLog *log = GetLog();
    if (rc < 0) {
        if (log) log->info(u"CDetectorE4::Get Image by ImageID timeout:(time:%d)!", static_cast<int>(waited));
        failRetrieval(kErrWaitResponse, false);
        return 0;
    }
    if (result == kAckOk) {
        imageTick_ = GetTickCount32();
        tasks_->EndTask(kTaskSucceeded, 0);
        ChangeDetectorState(kStateReady);
        return 1;
    }
    // Id 0 asks for nothing: the panel's parameter refusal ends the request as done.
    if (result == kAckParamError && fetchImageId_ == 0) {
        if (log) log->info(u"%s", WString(u"CDetectorE4::Get Image by ImageID aborted"));
        tasks_->EndTask(kTaskSucceeded, 0);
        PostFsm(94);
        ChangeDetectorState(kStateReady);
        return 0;
    }
    const int error = result == kAckParamError ? kAckNoSuchFile : result;
    if (log) log->info(u"CDetectorE4::Get Image by ImageID filed, error code:%d", error);
    failRetrieval(error, true);
    return 0;
}

// ---- extended list of offline images ---------------------------------------------------------

int CDetectorE4::StartQueryHistoricalImageListEx() {
    if (!historicalList_.Active()) {
        if (CLog *log = GetLog()) log->info(u"%s", WString(u"CDetectorE4::Get Image List failed!"));
        failRetrieval(kErrNoImageList, true);
        return 0;
    }
    return nextHistoricalPage(nullptr);
}

int CDetectorE4::WaitHistoricalImageListEx() {
    int result = kAckNone;
    uint32_t waited = 0;
    const int rc = retrievalAck(e4::E4CMD_UPLOAD_LOCAL_OFFLINE_IMG, kByIdWaitMs, true, result, waited);
    if (rc == 0) return 0;
    CLog *log = GetLog();
    if (rc < 0) {
        if (log) log->info(u"CDetectorE4::Get Image List timeout:(time:%d)!", static_cast<int>(waited));
        failRetrieval(kErrWaitResponse, false);
        return 0;
    }
    if (result != kAckOk) {
        if (log) log->info(u"CDetectorE4::Get Image List Failed, error code:%d", result);
        failRetrieval(result, true);
        return 0;
    }
    const char16_t *failText = u"CDetectorE4::Query Historical Image List Ex send cmd failed or oher error occur...";
    if (!historicalList_.Active()) {
        if (log) log->debug(u"%s", WString(failText));
        failRetrieval(kErrTaskTimeout, false);
        return 0;
    }
    return nextHistoricalPage(failText);
}

// Asks for the next page of the list; with every page in, the list is done (128), or, for an
// image wanted by its id, that image's upload starts (129). failText: the debug line of a
// failed send (none: no line).
int CDetectorE4::nextHistoricalPage(const char16_t *failText) {
    CLog *log = GetLog();
    int first = 0, last = 0;
    if (historicalList_.NextRange(first, last) > 0) {
        ClearAckQueue();
        e4::CE4Request_GetOfflineImagesInfo request(static_cast<uint16_t>(first), static_cast<uint16_t>(last));
        if (!SendCmd(request)) {
            if (log && failText) log->debug(u"%s", WString(failText));
            failRetrieval(kErrTaskTimeout, false);
            return 0;
        }
        if (log) log->debug(u"%s", WString(u"CDetectorE4::Query Historical Image List Ex"));
        return 1;
    }
    if (tasks_->GetCurrentTask() != kTaskGetImageById) {
        PostFsm(128);
        return 1;
    }
    historicalList_.SetWantedImageId(static_cast<uint32_t>(requestedImageId_));
    const int index = historicalList_.FindImageIndex();
    if (index < 1 || index > 200) {
        if (log) log->info(u"CDetectorE4::Get Image Index Failed, %d", index);
        failRetrieval(kAckParamError, true);
        return 0;
    }
    historicalRange_[0] = historicalRange_[1] = index;
    uploadedFiles_ = 0;
    PostFsm(129);
    return 1;
}

int CDetectorE4::OnHistoricalImageListEx() {
    const WString xml =
        StringToWString(historicalList_.Active() ? historicalList_.ToXml() : std::string("<?xml version=\"1.0\"?>"));
    if (CFpdEventManager *events = GetEventManager())
        events->FireEvent(14, nullptr, 0, 0, const_cast<char16_t *>(xml.c_str()),
                          static_cast<int32_t>((xml.size() + 1) * 2));
    tasks_->EndTask(kTaskSucceeded, 0);
    ChangeDetectorState(kStateReady);
    return 1;
}

// ---- stitching flow --------------------------------------------------------------------------

int CDetectorE4::StartEnterStitchingFlow() {
    e4::StitchingParams p;
    p.value = static_cast<uint32_t>(stitchingParams_[0]);
    p.b1 = static_cast<uint8_t>(stitchingParams_[1]);
    p.b2 = static_cast<uint8_t>(stitchingParams_[2]);
    p.b3 = static_cast<uint8_t>(stitchingParams_[3]);
    p.b4 = static_cast<uint8_t>(stitchingParams_[4]);
    e4::CE4Request_EnterStitchingFlow request(p);
    return startDeviceTask(request, kFlowWaitMs, u"CDetectorE4::Enter Stitching Flow");
}

int CDetectorE4::WaitEnterStitchingFlow() {
    int result = kAckNone;
    uint32_t waited = 0;
    const int rc = retrievalAck(e4::E4CMD_ENTER_SPECIAL_WORK_FLOW, cmdWaitMs_, false, result, waited);
    if (rc == 0) return 0;
    CLog *log = GetLog();
    if (rc < 0) {
        if (log) log->info(u"CDetectorE4::Enter Stitching Flow timeout:(time:%d)!", static_cast<int>(waited));
        failRetrieval(kErrWaitResponse, false);
        return 0;
    }
    if (result != kAckOk) {
        if (log) log->info(u"CDetectorE4::Enter Stitching Flow Failed, error code:%d", result);
        failRetrieval(result, true);
        return 0;
    }
    setInt(kAttrCurrentTransaction, kTransactionStitching);
    if (log) log->debug(u"%s", WString(u"CDetectorE4::Enter Stitching Flow succeed..."));
    tasks_->EndTask(kTaskSucceeded, 0);
    ChangeDetectorState(kStateBusy);
    return 1;
}

void CDetectorE4::OnEnterStitchingFlow() { stitchingTick_ = GetTickCount32(); }

int CDetectorE4::StartStitchingClear() {
    cmdWaitMs_ = kFlowWaitMs;
    ClearAckQueue();
    e4::CE4Request_Prep request;
    if (SendCmd(request)) return 1;
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    return 0;
}

// Both answers of the clear, each within the subjoin delay + 3000 ms.
int CDetectorE4::WaitStitchingClear() {
    const uint32_t limit = static_cast<uint32_t>(std::max(0, subjoinDelayTime_)) + 3000;
    int result = kAckNone;
    if (ackWait_.step <= 1) {
        if (CheckAck(e4::E4CMD_PREP, result)) {
            responses_.Pop();
            ackWait_.Advance(1, true);
            if (result == kAckOk) return 0;
            tasks_->EndTask(kTaskFailed, result);
            return 1;
        }
    } else if (CheckAck(e4::E4CMD_PREP, result)) {
        livingTimeTick_ = GetTickCount32();
        responses_.Pop();
        tasks_->EndTask(kTaskSucceeded, 0);
        return 1;
    }
    if (GetTickCount32() - ackWait_.stepTick <= limit) return 0;
    tasks_->EndTask(kTaskFailed, kErrWaitResponse);
    return 1;
}

int CDetectorE4::StartStitchingAcq() {
    int32_t t = stitchingWindow_;
    if (t == 42240) t = 42239;
    t = std::min<int32_t>(std::max<int32_t>(t, 1), 0xFFFF);
    amassingTime_ = t;
    acqCmdWaitMs_ = static_cast<uint32_t>(t) + 3000u;
    ClearAckQueue();
    e4::CE4Request_PrepSingleTime request(static_cast<uint16_t>(t));
    return sendAcqRequest(request);
}

int CDetectorE4::StartQuitStitchingFlow() {
    cmdWaitMs_ = kFlowWaitMs;
    ClearAckQueue();
    e4::CE4Request_QuitStitchingFlow request;
    if (!SendCmd(request)) {
        tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
        return 0;
    }
    if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::Quit Stitching Flow"));
    return 1;
}

int CDetectorE4::WaitQuitStitchingFlow() {
    int result = kAckNone;
    uint32_t waited = 0;
    const int rc = retrievalAck(e4::E4CMD_QUIT_SPECIAL_WORK_FLOW, cmdWaitMs_, false, result, waited);
    if (rc == 0) return 0;
    CLog *log = GetLog();
    if (rc < 0 || result != kAckOk) {
        if (log) {
            if (rc < 0)
                log->info(u"CDetectorE4::Quit Stitching Flow timeout:(time:%d)!", static_cast<int>(waited));
            else
                log->info(u"CDetectorE4::Quit Stitching Flow Failed, error code:%d", result);
        }
        tasks_->EndTask(kTaskFailed, rc < 0 ? kErrWaitResponse : result);
        PostFsm(94);
        return 0;
    }
    stitchingShots_ = 0;
    setInt(kAttrCurrentTransaction, 0);
    if (log) log->debug(u"%s", WString(u"CDetectorE4::Quit Stitching Flow succeed..."));
    tasks_->EndTask(kTaskSucceeded, 0);
    ChangeDetectorState(kStateReady);
    return 1;
}

int CDetectorE4::OnStitchingFlowQuit() {
    setInt(kAttrCurrentTransaction, 0);
    ChangeDetectorState(restingState());
    return 1;
}

// ---- fresh stitching images ------------------------------------------------------------------

int CDetectorE4::StartQueryFreshStitchingImages(int32_t onlyExamining) {
    freshOnlyExamining_ = onlyExamining >= 1;
    e4::CE4RequestT<e4::E4CMD_QUERY_STITCHING_IMAGE> request;
    return startDeviceTask(request, kFlowWaitMs, u"CDetectorE4::Query Fresh Stitching Images");
}

int CDetectorE4::WaitQueryFreshStitchingImages() {
    int result = kAckNone;
    uint32_t waited = 0;
    const int rc = retrievalAck(e4::E4CMD_QUERY_STITCHING_IMAGE, cmdWaitMs_, true, result, waited);
    if (rc == 0) return 0;
    CLog *log = GetLog();
    if (rc < 0) {
        if (log) log->info(u"CDetectorE4::Query Fresh Stitching Image timeout:(time:%d)!", static_cast<int>(waited));
        tasks_->EndTask(kTaskFailed, kErrWaitResponse);
        ChangeDetectorState(restingState());
        return 1;
    }
    if (result != kAckOk) {
        if (log) log->info(u"CDetectorE4::Query Fresh Stitching Image Failed, error code:%d", result);
        tasks_->EndTask(kTaskFailed, result);
        ChangeDetectorState(kStateReady);
        return 1;
    }
    const uint8_t remaining = freshCount_;
    const int32_t first = static_cast<int32_t>(freshFirstId_.load());
    if (remaining > 0 && !freshOnlyExamining_) {
        composers_.Reset();
        PostFsmII(225, remaining, 0);
        PostFsm(193, first, -1);
        if (log) log->info(u"CDetectorE4::Begin upload Stitching Image ID: %d...", first);
        if (remaining > 1) freshCount_ = 1;
        return 0;
    }
    if (log) log->debug(u"%s", WString(u"CDetectorE4::Query Fresh Stitching Image succeed..."));
    if (getInt(kAttrRetransferImageEnable) == 0 && remaining > 0) {
        SetRetransferThreshold(0);
        PostFsm(205);
    } else {
        // Id 0: the panel answers it as aborted, which ends the query.
        PostFsm(193, 0, -1);
    }
    return 0;
}

int CDetectorE4::StartClearStitchingImages() {
    e4::CE4Request_ClearStitchingImage request;
    return startDeviceTask(request, kFlowWaitMs, u"CDetectorE4::Clear Stitching Image");
}

// ---- hardware template selection -------------------------------------------------------------

int CDetectorE4::StartSelectFpdTemplate() {
    ChangeDetectorState(kStateBusy);
    ClearAckQueue();
    cmdWaitMs_ = kSelectWaitMs;
    if (SelectFpdTemplate(static_cast<uint8_t>(stagedFileType_), static_cast<uint8_t>(mapIndex_))) return 1;
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    RestorePreviousState();
    return 0;
}

// A defect template selected while grid removal and a hardware offset are on: the correction
// option is applied again with fresh template information (229), and the task goes on.
bool CDetectorE4::reapplyAfterSelection() {
    const uint32_t option = static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption));
    if (stagedFileType_ != kFileDefect || !(option & kGridRemovalOption) || !(option & 3u)) return false;
    clearHwDefectDate();
    PostFsm(229);
    return true;
}

int CDetectorE4::WaitSelectTemplateAck() { return simpleAck(&CDetectorE4::reapplyAfterSelection); }

}  // namespace fpd
