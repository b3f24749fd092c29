// Tasks that move files between host and panel: firmware and correction files down to the
// panel (stage, announce, download request, packets, install), correction files and the
// panel's log up from it, and what becomes of an uploaded file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "fpd/TiffReader.h"
#include "fpd/panel/DetectorE4.h"

namespace fpd {

namespace {

// Each transfer is a chain of handlers: one puts the detector in the busy state and sends or
// stages something, and a wait handler then polls until an answer arrives or a tick limit passes.
// A download is staged and announced, requested by WaitDownloadFile, opened by StartFileDownload
// and sent by OnFileDownloadData. An upload is requested, answered by SendUploadResponse and
// finished by parsing, copying or pushing the received file. The packet handler shares
// transferTick_, fileTransferState_ and fileWaitLimitMs_ with these handlers. The handler that
// detects an outcome ends the host's task and leaves the busy state, or posts a message for the
// next one.
constexpr uint32_t kDownloadCmdWaitMs = 10000, kUploadCmdWaitMs = 12000, kReloadWaitMs = 30000, kLogCmdWaitMs = 6000;
constexpr uint32_t kFirstAcceptWaitMs = 3000, kSecondAcceptWaitMs = 4000, kPacketsWaitMs = 10000, kUploadWaitMs = 3000;
constexpr int32_t kErrOpenFile = 11, kErrParse = 16, kErrConnection = 32, kErrUploadStopped = 1056,
                  kErrNoCalibration = 6;
constexpr int kAttrFwUpdTimeOut = 504, kAttrTransactionProgress = 5700;
constexpr int32_t kCmdUpdateFirmware = 2008;
// Used for correction files and the panel log, which belong to no single device. The log upload
// passes the same value as its command and map index.
constexpr uint8_t kNoDevice = 0xFF;

}  // namespace

// ---- staging's view of the detector ----------------------------------------------------------

std::string CDetectorE4::UpdateOwner::UpdateWorkFolder() const { return WStringToString(d_->WorkDir()); }

// Takes the trimmed serial from the file owner, so staging and StartFileDownload name the same
// folder.
std::string CDetectorE4::UpdateOwner::UpdateSerial() const { return d_->fileOwner_.ConfigSerial(); }

void CDetectorE4::UpdateOwner::ClearUpdateResponses() { d_->responses_.Clear(); }

// An unknown attribute gives an empty text, not an error.
WString CDetectorE4::UpdateOwner::UpdateText(int attrId) const {
    const CAttr *a = d_->GetAttrById(attrId);
    return a ? a->GetString() : WString();
}

// The array reference fixes the buffer at 512 characters at compile time. The number of merged
// templates is not passed on; the caller gets just the result code.
int CDetectorE4::UpdateOwner::MergeDefectTemplate(char16_t (&path)[512]) {
    ICalibration *cali = d_->GetCalibrationObject();
    if (!cali) return kAckTaskFailed;
    int merged = 0;
    return cali->MergeDefectTemplates(path, &merged);
}

void CDetectorE4::UpdateOwner::UpdateLog(int level, const WString &text) {
    CLog *log = d_->GetLog();
    if (!log) return;
    if (level == 0)
        log->debug(u"%s", text);
    else if (level == 1)
        log->info(u"%s", text);
    else
        log->always(u"%s", text);
}

// ---- progress and product rules -------------------------------------------------------------

void CDetectorE4::SetProgress(int percent) {
    // The casts give the braced list a single element type, which the loop needs to deduce it. All
    // three attributes get the same value, so the progress of an update, a file and a transaction
    // read alike.
    for (int id : {static_cast<int>(kAttrFwUpdateProgress), static_cast<int>(kAttrImageTransProgress), kAttrTransactionProgress})
        setInt(id, percent);
}

bool CDetectorE4::UsesProductCaliFlag() const {
    static const int kProducts[] = {42, 53, 61, 85, 92, 119, 123, 166, 167};
    const int product = getInt(kAttrProductNo);
    return std::find(std::begin(kProducts), std::end(kProducts), product) != std::end(kProducts);
}

// ---- download: stage, announce, request ------------------------------------------------------

int CDetectorE4::downloadStaged(int result) {
    // Common end of both download starters. They have already switched the detector to busy, so a
    // staging failure must bring the previous state back as well as end the task.
    if (result == 0) return 1;
    tasks_->EndTask(kTaskFailed, result);
    RestorePreviousState();
    return 0;
}

int CDetectorE4::StartUpdateFirmware() {
    ChangeDetectorState(kStateBusy);
    ClearAckQueue();
    cmdWaitMs_ = kDownloadCmdWaitMs;
    ResetProgress();
    updateFile_.SetFileType(e4::Enm_File_Firmware);
    updateFile_.SetDevice(static_cast<uint8_t>(deviceType_));
    e4::UpgradeDesc desc;
    // Read back from updateFile_ after SetDevice, so the descriptor and the update object name the
    // same device byte.
    desc.device = updateFile_.Device();
    return downloadStaged(updateFile_.StageFirmware(desc, WStringToString(filePath_)));
}

int CDetectorE4::StartDownloadCaliFile() {
    ChangeDetectorState(kStateBusy);
    ClearAckQueue();
    cmdWaitMs_ = kDownloadCmdWaitMs;
    // Overwrites any device chosen earlier, as a correction file is not addressed to one.
    deviceType_ = kNoDevice;
    updateFile_.SetFileType(stagedFileType_);
    updateFile_.SetDevice(kNoDevice);
    e4::UpgradeDesc desc;
    desc.fileName = fileDesc_;
    desc.extraByte = static_cast<uint8_t>(mapIndex_);
    return downloadStaged(updateFile_.StageCorrectionFile(desc, UsesProductCaliFlag(), WStringToString(filePath_)));
}

// Polled until it returns 1; 0 means keep waiting. While ackWait_.step is 0 or 1 it waits for the
// answer to the announcement, and at step 2 for the answer to the download request. Both outcomes
// of the second wait post a message.
int CDetectorE4::WaitDownloadFile() {
    const uint8_t cmd = updateFile_.Cmd();
    const uint32_t now = GetTickCount32();
    int result = kAckNone;
    if (ackWait_.step <= 1) {
        if (CheckAck(cmd, result)) {
            // The panel answered but refused, so the detector goes straight to ready; a timeout
            // restores the previous state instead.
            if (result != kAckOk) {
                PostFsm(83);
                tasks_->EndTask(kTaskFailed, result);
                ChangeDetectorState(kStateReady);
                return 1;
            }
            // The announcement is accepted: the download request follows.
            responses_.Clear();
            fileWaitLimitMs_ = kFirstAcceptWaitMs;
            ackWait_.step = 2;
            // Restarts the clock, so the time spent on the announcement does not count against the
            // request's 3000 ms.
            ackWait_.stepTick = now;
            updateFile_.SendDownloadRequest();
            return 0;
        }
        if (now - ackWait_.stepTick < cmdWaitMs_) return 0;
        // The step clock is not restarted here. With 10000 ms gone and the limit now 3000, this
        // same call ends in the timeout below unless the check in between finds an answer.
        fileWaitLimitMs_ = kFirstAcceptWaitMs;
        ackWait_.step = 2;
    }
    // Looks for an answer through the same update object as the first check. Clearing responses_
    // before the request was sent keeps the announcement's answer from being matched again.
    if (CheckAck(updateFile_.Cmd(), result)) {
        ackWait_.stepTick = now;
        fileWaitLimitMs_ = kSecondAcceptWaitMs;
        responses_.Clear();
        PostFsm(210);
        return 1;
    }
    if (now - ackWait_.stepTick < fileWaitLimitMs_) return 0;
    PostFsm(83);
    if (CLog *log = GetLog())
        log->info(u"CDetectorE4::DownloadFile failed timeout, set timeout time: %d", static_cast<int>(fileWaitLimitMs_));
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    RestorePreviousState();
    return 1;
}

// ---- download: the transfer ---------------------------------------------------------------------

int CDetectorE4::StartFileDownload() {
    const int32_t type = updateFile_.FileType();
    std::string local;
    const std::string update = updateFile_.UpdateFolder();
    // Gain, defect and lag files lie under the serial's corrections folder with a fixed name for
    // each type. A firmware task uses the staged name, and any other type passes the update folder
    // itself.
    if (type == e4::Enm_File_Gain || type == e4::Enm_File_Defect || type == e4::Enm_File_Lag)
        local = update + "/" + fileOwner_.ConfigSerial() + "/corrections/" + CE4UpdateFile::CorrectionFileName(type);
    else if (tasks_->GetCurrentTask() == kCmdUpdateFirmware)
        local = update + "/" + updateFile_.StagedName();
    else
        local = update;
    const E4TransferRecord record = MakeTransferRecord(local, static_cast<uint16_t>(type));
    {
        // The lock covers just the shared copy; the code below reads the local record and needs no
        // lock.
        CAutoLock g(configLock_);
        transferRecord_ = record;
    }
    e4::E4DownloadDesc desc;
    // The record's fields are fixed arrays that may be filled to the last byte without a
    // terminator, so the length search stops at the field's size.
    desc.remoteName = std::string(record.fileName, strnlen(record.fileName, sizeof record.fileName));
    desc.localPath = std::string(record.localPath, strnlen(record.localPath, sizeof record.localPath));
    desc.value = record.zero;
    desc.fileType = record.fileType;
    transferTick_ = GetTickCount32();
    // A failed start also returns 1. Message 218 and the ended task are what carry the failure.
    if (fileTransfer_.DownloadStep(desc) != 0) {
        if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::try send request start failed."));
        PostFsm(218);
        tasks_->EndTask(kTaskFailed, kErrConnection);
        return 1;
    }
    fileTransferState_ = 0;
    ackWait_.Reset();
    // Both ticks start from one reading, so the whole wait and its first step begin together.
    ackWait_.startTick = ackWait_.stepTick = GetTickCount32();
    return 1;
}

int CDetectorE4::OnFileDownloadData() {
    CLog *log = GetLog();
    // The data has to be out before the end request below, which tells the panel that the file is
    // complete.
    if (fileTransfer_.SendFileData() != 0) {
        if (log) log->debug(u"%s", WString(u"CDetectorE4::download file packet failed."));
        PostFsm(218);
        tasks_->EndTask(kTaskFailed, kErrConnection);
        return 0;
    }
    // An all-zero record ends the request.
    if (fileTransfer_.DownloadStep(e4::E4DownloadDesc()) != 0) {
        if (log) log->debug(u"%s", WString(u"CDetectorE4::try send request end failed."));
        PostFsm(218);
        tasks_->EndTask(kTaskFailed, kErrConnection);
    }
    ClearAckQueue();
    fileWaitLimitMs_ = kPacketsWaitMs;
    // Started after the last packet was written, so the 10000 ms cover the panel's answer and not
    // the sending time.
    transferTick_ = GetTickCount32();
    return 1;
}

// The text is a log format that takes the limit as its one number. With restore false the handler
// returns 0 even after a timeout and leaves the detector state to whatever handles message 218.
int CDetectorE4::transferWatchdog(uint32_t limitMs, const char16_t *text, bool info, bool restore) {
    // Unsigned subtraction keeps working when the 32-bit tick wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms. A wait of exactly limitMs is not yet a timeout.
    if (GetTickCount32() - transferTick_ <= limitMs) return 0;
    if (CLog *log = GetLog()) {
        if (info)
            log->info(text, static_cast<int>(limitMs));
        else
            log->debug(text, static_cast<int>(limitMs));
    }
    PostFsm(218);
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    if (!restore) return 0;
    RestorePreviousState();
    return 1;
}

int CDetectorE4::WaitFileResponse() {
    return transferWatchdog(fileWaitLimitMs_, u"CDetectorE4::Waiting response timeout, set delay time: %d", true, true);
}

// Here the timeout does not restore the previous state, unlike in the other transfer waits.
int CDetectorE4::WaitFileResponseFinish() {
    return transferWatchdog(fileWaitLimitMs_, u"CDetectorE4::Waiting response finish timeout, set timeout time: %d",
                            false, false);
}

int CDetectorE4::WaitFileDownload() {
    return transferWatchdog(fileWaitLimitMs_, u"CDetectorE4::Download file failed timeout, set delay time: %d", true, true);
}

// Uses its own 3000 ms instead of fileWaitLimitMs_. As onFilePacket renews transferTick_, this is
// the longest gap allowed between packets, not a limit on the upload.
int CDetectorE4::WaitFileUpload() {
    return transferWatchdog(kUploadWaitMs, u"CDetectorE4::Upload failed timeout, set delay time: %d", true, true);
}

int CDetectorE4::WaitFwUpgrade() {
    const int seconds = getInt(kAttrFwUpdTimeOut);
    // A negative setting is treated as 0 and so ends the wait at once; 300 gives 300000 ms. The
    // wait is counted from fileTick_, set when the panel confirmed the end of the transfer.
    const uint32_t limit = static_cast<uint32_t>(std::max(0, seconds)) * 1000u;
    // A limit of 0 ends the wait on the first tick.
    if (limit != 0 && GetTickCount32() - fileTick_ <= limit) return 0;
    if (CLog *log = GetLog()) log->warn(u"CDetectorE4::Wait FW upgrade timeout...%d(s)", seconds);
    PostFsm(221);
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    return 1;
}

int CDetectorE4::StartReloadFirmware() {
    if (CLog *log = GetLog()) log->debug(u"CDetectorE4::ReloadFirmware device:%d", deviceType_);
    cmdWaitMs_ = kReloadWaitMs;
    e4::CE4Request_ReloadFW request(static_cast<uint8_t>(deviceType_));
    // A command that could not be sent is reported as a timeout, as in the two upload starters.
    if (SendCmd(request)) return 1;
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    RestorePreviousState();
    return 0;
}

int CDetectorE4::OnFileTransferSucceeded() {
    // A cancel that came in during the transfer turns its success into a canceled task. The
    // exchange clears the marker, so it does not cancel the next transfer too.
    if (cancelMarker_.exchange(false))
        tasks_->EndTask(kTaskCanceled, 0);
    else
        tasks_->EndTask(kTaskSucceeded, 0);
    ChangeDetectorState(kStateReady);
    return 1;
}

int CDetectorE4::OnFileTransferStopped() {
    // Read before either call below, as both act on the transfer object that holds it. Steps 4 and
    // 5 are reset without an abort.
    const uint16_t step = fileTransfer_.Step();
    if (step != 4 && step != 5)
        fileTransfer_.Abort();
    else
        fileTransfer_.Reset();
    ChangeDetectorState(kStateReady);
    return 1;
}

// ---- upload ---------------------------------------------------------------------------------------

int CDetectorE4::StartUploadCaliFile() {
    cmdWaitMs_ = kUploadCmdWaitMs;
    ChangeDetectorState(kStateBusy);
    ClearAckQueue();
    // The type and device must be set before RequestUpload, which is given just the map index and
    // an empty text.
    updateFile_.SetFileType(stagedFileType_);
    updateFile_.SetDevice(kNoDevice);
    if (updateFile_.RequestUpload(static_cast<uint8_t>(mapIndex_), WString())) return 1;
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    RestorePreviousState();
    return 0;
}

int CDetectorE4::StartUploadDetectorLog() {
    cmdWaitMs_ = kLogCmdWaitMs;
    ChangeDetectorState(kStateBusy);
    ClearAckQueue();
    // Set here and not by the host, because OnFileUploadSucceeded and uploadedFilePath choose
    // their path by this field.
    stagedFileType_ = e4::Enm_File_ArmLog;
    updateFile_.SetFileType(e4::Enm_File_ArmLog);
    updateFile_.SetDevice(kNoDevice);
    updateFile_.SetCmd(kNoDevice);
    if (updateFile_.RequestUpload(kNoDevice, WString())) {
        if (CLog *log = GetLog()) log->debug(u"%s", WString(u"CDetectorE4::Upload Detector Log"));
        return 1;
    }
    tasks_->EndTask(kTaskFailed, kErrTaskTimeout);
    RestorePreviousState();
    return 0;
}

int CDetectorE4::SendUploadResponse() {
    ClearAckQueue();
    // Starts the period WaitFileUpload measures, so the panel has its full 3000 ms from the
    // response on.
    transferTick_ = GetTickCount32();
    if (const int r = fileTransfer_.SendResponse()) {
        if (CLog *log = GetLog()) log->debug(u"CDetectorE4::Try send response for uploading failed %d.", r);
        PostFsm(218);
        tasks_->EndTask(kTaskFailed, kErrConnection);
        return 0;
    }
    return 1;
}

int CDetectorE4::OnUploadAborted() {
    // Passes on the code that DecodeFileTransferResult stored, so the host sees the panel's own
    // reason.
    tasks_->EndTask(kTaskFailed, fileTransferError_);
    RestorePreviousState();
    return 1;
}

// True means the task has already been ended, and the caller must not end it again. A stop is
// checked before a cancel and is reported as a failure; its state returns to 0 so that it is not
// reported twice.
bool CDetectorE4::uploadStoppedOrCanceled() {
    if (fileTransferState_ == 2) {
        fileTransferState_ = 0;
        tasks_->EndTask(kTaskFailed, kErrUploadStopped);
        return true;
    }
    if (cancelMarker_.exchange(false)) {
        tasks_->EndTask(kTaskCanceled, 0);
        return true;
    }
    return false;
}

int CDetectorE4::OnFileUploadSucceeded() {
    if (!uploadStoppedOrCanceled()) {
        switch (stagedFileType_) {
        case e4::Enm_File_Gain: case e4::Enm_File_Defect: case e4::Enm_File_Lag: case e4::Enm_File_ArmLog:
        case e4::Enm_File_CustomFile:
            // OnUploadFinished ends the task and sets the ready state itself, hence the direct
            // return.
            return OnUploadFinished();
        default:
            // An offset file, a historical image upload and any other file end here.
            tasks_->EndTask(kTaskSucceeded, 0);
            break;
        }
    }
    ChangeDetectorState(kStateReady);
    return 1;
}

// An offline image the panel uploaded: its ".tif" or ".raw" file goes to the calibration
// object, which hands it back as a retransferred image.
int CDetectorE4::OnFileUploaded() {
    if (!uploadStoppedOrCanceled()) {
        // Any nonzero code becomes the task's error; 0 means the calibration object took the
        // image.
        const int32_t error = pushUploadedImage();
        if (error)
            tasks_->EndTask(kTaskFailed, error);
        else
            tasks_->EndTask(kTaskSucceeded, 0);
    }
    ChangeDetectorState(kStateReady);
    return 1;
}

int32_t CDetectorE4::pushUploadedImage() {
    // Both names come from the panel and become path components.
    const std::string serial = fileOwner_.ConfigSerial(), name = historicalList_.CurrentIndexText();
    // Checked before base is built, so with a rejected serial or name no file is looked up or
    // opened.
    if (!e4::IsSafePathComponent(serial, e4::kMaxSerialComponent) || !e4::IsSafePathComponent(name, e4::kMaxNameComponent))
        return kErrParse;
    const std::string base = updateFile_.UploadFolder() + "/" + serial + "/" + name;
    // Zeroed first, so each field not set below reads as 0.
    FrameInfo info{};
    info.frameNumber = 0;
    info.imageType = kFrameUploaded;
    info.exposureLine = 0xFFFF;
    info.actualCorrection = static_cast<uint32_t>(getInt(kAttrCurrentCorrectOption));
    info.exposureStatus = 0xFF;
    const uint32_t imageId = static_cast<uint32_t>(requestedImageId_);
    // Writes exactly four bytes at the field's offset, without relying on the field's alignment.
    std::memcpy(reinterpret_cast<uint8_t *>(&info) + offsetof(FrameInfo, imageId), &imageId, sizeof imageId);
    ICalibration *cali = GetCalibrationObject();
    // The module refuses an image by its result or by handing it straight back as failed; either
    // way no image follows, and the task fails.
    auto push = [&](const void *pixels, uint64_t bytes) -> int32_t {
        // PushImage takes the size as an int, so anything above 2147483647 bytes is refused before
        // the cast could change it.
        if (bytes > static_cast<uint64_t>(INT32_MAX)) return kErrParse;
        if (!cali) return kErrNoCalibration;
        // Cleared just before the call, so a refusal left from an earlier image does not fail this
        // one. A refusal is noticed if it is raised before PushImage returns.
        uploadedImageRefused_ = false;
        const int r = cali->PushImage(static_cast<const uint16_t *>(pixels), static_cast<int>(bytes), &info);
        if (r != 0) return r;
        return uploadedImageRefused_.exchange(false) ? kErrParse : 0;
    };
    // The ".tif" file comes first. If it exists but cannot be opened or read, the upload fails and
    // a ".raw" file beside it is not tried.
    if (PathExists(StringToWString(base + ".tif"))) {
        std::FILE *f = std::fopen((base + ".tif").c_str(), "rb");
        if (!f) return kErrOpenFile;
        CTiffImageReader reader(f);
        FpdImageRecord record{};
        if (!reader.ReadImage(record)) return kErrParse;
        // Widening the first factor makes the whole product 64 bits wide: 65536 x 65536 x 2 is
        // 8589934592, which 32 bits would cut to 0 and so slip past the size check in push.
        return push(record.pixels, static_cast<uint64_t>(record.width) * record.height * record.bytesPerPixel);
    }
    if (PathExists(StringToWString(base + ".raw"))) {
        std::ifstream in(base + ".raw", std::ios::binary);
        if (!in) return kErrOpenFile;
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (data.empty()) return kErrOpenFile;
        // The whole file counts as pixel data. The vector ends with this function, so the pointer
        // is good just for the length of the push.
        return push(data.data(), data.size());
    }
    return kErrParse;
}

// Finds the file again from the work folder, serial and staged type. An empty result means no path
// could be formed, which OnUploadFinished reports as a file that cannot be opened.
std::string CDetectorE4::uploadedFilePath() const {
    std::string path;
    if (!e4::CE4FileTransfer::UploadPath(WStringToString(WorkDir()), fileOwner_.ConfigSerial(),
                                          static_cast<uint16_t>(stagedFileType_), std::string(), path))
        return std::string();
    return path;
}

int CDetectorE4::OnUploadFinished() {
    const int32_t type = stagedFileType_;
    const std::string uploaded = uploadedFilePath();
    const std::string target = WStringToString(filePath_);
    int32_t error = 0;
    // These types are containers that get parsed into the target; the panel log is copied as it
    // stands.
    if (type == e4::Enm_File_Gain || type == e4::Enm_File_Defect || type == e4::Enm_File_Lag ||
        type == e4::Enm_File_CustomFile) {
        std::ifstream in(uploaded, std::ios::binary);
        std::vector<uint8_t> data;
        if (in && !uploaded.empty())
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Covers a missing path, a file that did not open and an empty file, so the parsers get at
        // least one byte.
        if (data.empty()) {
            error = kErrOpenFile;
        } else {
            // A custom file is unpacked by its content alone, while a correction file is also
            // given the product number and the panel's width and height.
            const int r = type == e4::Enm_File_CustomFile
                              ? ParseCustomFile(target, data.data(), data.size())
                              : ParseCorrectionFile(getInt(kAttrUromProductNo), type, target, data.data(), data.size(),
                                                    getInt(kAttrWidth), getInt(kAttrHeight));
            if (r != 0) {
                if (CLog *log = GetLog()) log->debug(u"CDetectorE4::Parse uploaded file failed %d.", r);
                // The parser's own code goes to the log; the host gets the one general parse
                // error.
                error = kErrParse;
            }
        }
    } else if (uploaded.empty() || !CopyFileOverwrite(StringToWString(uploaded), filePath_)) {
        error = kErrOpenFile;
    }
    if (error)
        tasks_->EndTask(kTaskFailed, error);
    else
        tasks_->EndTask(kTaskSucceeded, 0);
    // The detector becomes ready after a failure too, since the panel's part of the transfer is
    // over and only the file handling on the host failed.
    ChangeDetectorState(kStateReady);
    return 1;
}

}  // namespace fpd
