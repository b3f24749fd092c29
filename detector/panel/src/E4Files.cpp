// Files between host and panel: the transfer object's view of the detector, the step and data
// packets of the receive path, and the panel's end-of-transfer result.
#include <algorithm>
#include <chrono>
#include <thread>

#include "fpd/panel/DetectorE4.h"

namespace fpd {

using e4::CE4Response;

namespace {

// File bytes leave through the image channel connection, and the panel's packets come back through
// onFilePacket, which stores data packets and turns step packets into state machine messages and
// task results. Step packets come in two directions: the panel's own requests drive an upload, its
// responses drive a download. The tick and wait limit fields set here are what the waiting
// handlers of the firmware tasks compare against. The panel's separate end-of-transfer push is
// translated by a table into an error code, kept in fileTransferError_.
constexpr int kAttrFtransTimeoutPerMB = 527;
constexpr int kAttrFwUpdTimeOut = 504;
constexpr int32_t kTaskUpdateFirmware = 2008;
// Counted anew in each SendFileBytes call, so it bounds one stall and not the time for a whole
// file.
constexpr uint32_t kFileSendStallMs = 5000;
constexpr int32_t kErrPacketNumber = 25;

// The text is used directly as a log format with the command byte as its one argument, so a new
// row must hold exactly one integer placeholder.
struct FileResultRow {
    uint8_t result;
    int32_t error;
    const char16_t *text;
};

// The error codes do not follow the result order (0x21 gives 1043, 0x22 gives 1055, 0x23 gives
// 1044), so they have to be looked up and cannot be computed.
const FileResultRow kFileResults[] = {
    {0x01, 2001, u"CDetectorE4[ACK]::[cmd:%x]Ftp open or login failed"},
    {0x02, 2002, u"CDetectorE4[ACK]::[cmd:%x]Ftp dir operate error"},
    {0x03, 2003, u"CDetectorE4[ACK]::[cmd:%x]Ftp local file open failed"},
    {0x04, 2004, u"CDetectorE4[ACK]::[cmd:%x]Ftp file upload failed"},
    {0x21, 1043, u"CDetectorE4[ACK]::[cmd:%x]File transition failed, State not ready."},
    {0x22, 1055, u"CDetectorE4[ACK]::[cmd:%x]File transition failed, Parameter error."},
    {0x23, 1044, u"CDetectorE4[ACK]::[cmd:%x]File transition failed, Local file open failed."},
    {0x24, 1045, u"CDetectorE4[ACK]::[cmd:%x]File transition failed, Net error."},
    {0x25, 1046, u"CDetectorE4[ACK]::[cmd:%x]File transition failed, Start timeout."},
    {0x26, 1047, u"CDetectorE4[ACK]::[cmd:%x]File transition failed, Start error."},
    {0x27, 1048, u"CDetectorE4[ACK]::[cmd:%x]File transition failed, Finished timeout."},
    {0x28, 1056, u"CDetectorE4[ACK]::[cmd:%x]File transition failed, Finished error."},
    {0x29, 1049, u"CDetectorE4[ACK]::[cmd:%x]File transition failed, Task abort."},
    {0x2A, 1050, u"CDetectorE4[ACK]::[cmd:%x]File transition failed, Download timeout."},
    {0x2B, 1051, u"CDetectorE4[ACK]::[cmd:%x]File transition failed, Download not complete."},
    {0x2C, 1052, u"CDetectorE4[ACK]::[cmd:%x]File transition failed, Upload timeout."},
    {0x2D, 1053, u"CDetectorE4[ACK]::[cmd:%x]File transition failed, Tcp break."},
};

// Strips spaces but no other white space. For "  AB1 " first is 2 and the last kept index is 4, so
// substr(2, 3) gives "AB1". Text that is empty or all spaces returns early, as there is no first
// index to cut from.
std::string trimmed(const WString &text) {
    std::string s = WStringToString(text);
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

// ---- the transfer object's view ----------------------------------------------------------

int32_t CDetectorE4::FileOwner::SendFileBytes(const uint8_t *bytes, uint32_t count) {
    IFpdConnection *conn = d_->Connection();
    if (!conn) return -1;
    // The connection writes without blocking: a full send buffer takes nothing for a while,
    // which is no failure until the wait runs out or the channel is gone.
    const uint32_t start = GetTickCount32();
    for (;;) {
        const int n = conn->WriteData(bytes, static_cast<int>(count));
        // A partial write is returned as it is, so a result below count is normal and the rest is
        // still to be sent.
        if (n > 0) return n;
        // n is 0 or negative here, which tells the caller that nothing was taken. A negative
        // result is retried like a full buffer as long as the channel state is at least 3 and the
        // detector is not stopping.
        if (d_->stop_ || d_->getInt(kAttrConnStateImgCh) < 3 || GetTickElapsed(start) > kFileSendStallMs) return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int32_t CDetectorE4::FileOwner::FileTimeoutPerMB() const { return d_->getInt(kAttrFtransTimeoutPerMB); }

int32_t CDetectorE4::FileOwner::ImageChannelState() const { return d_->getInt(kAttrConnStateImgCh); }

std::string CDetectorE4::FileOwner::WorkFolder() const { return WStringToString(d_->WorkDir()); }

// The serial becomes a folder name in the update and upload paths, where padding spaces would lead
// to a different folder.
std::string CDetectorE4::FileOwner::ConfigSerial() const { return trimmed(d_->UserConfig().SerialNo); }

// A custom-file container is unpacked into the command's folder once it is in: no copy of it
// may take the folder's name.
std::string CDetectorE4::FileOwner::UploadDestination() const {
    if (d_->stagedFileType_ == e4::Enm_File_CustomFile) return std::string();
    return WStringToString(d_->filePath_);
}

// The text goes in as an argument and not as the format, so a percent sign in a file name is
// printed as it is.
void CDetectorE4::FileOwner::FileLog(int level, const WString &text) {
    CLog *log = d_->GetLog();
    if (!log) return;
    if (level == 0)
        log->debug(u"%s", text);
    else
        log->info(u"%s", text);
}

// ---- results ---------------------------------------------------------------------------------

bool CDetectorE4::DecodeFileTransferResult(uint8_t result, uint8_t cmd) {
    CLog *log = GetLog();
    if (result == 0) {
        fileTransferError_ = 0;
        if (log) log->info(u"%s", WString(u"CDetectorE4[ACK]::File transition success"));
        PostFsm(219);
        return true;
    }
    // Stays kAckNone for a result without a row: 0x2A yields 1050, while 0x30 yields kAckNone and
    // the "undefine" text.
    int32_t error = kAckNone;
    const char16_t *text = nullptr;
    for (const FileResultRow &row : kFileResults)
        if (row.result == result) {
            error = row.error;
            text = row.text;
        }
    // Kept for OnUploadAborted, which ends the task with this code.
    fileTransferError_ = error;
    if (log) {
        if (text)
            log->info(text, static_cast<int>(cmd));
        else
            log->info(u"CDetectorE4[ACK]::[cmd:%x]File transition failed, Code undefine[%x].", static_cast<int>(cmd),
                      static_cast<int>(result));
    }
    PostFsm(218);
    return false;
}

// The panel's push that a correction file (0xE3) or a requested file (0xE7) transfer ended.
void CDetectorE4::onFileTransferFinished(uint8_t cmd, uint8_t result) {
    const bool ok = DecodeFileTransferResult(result, cmd);
    // For other commands the work ends with the decoded result; the task stays open for the
    // handler of the posted message.
    if (cmd != e4::E4CMD_CORRECTIONFILE_UPDATE) return;
    if (ok) {
        PostFsm(219);
        return;
    }
    // A packet shortfall is only logged here. The failure itself comes from the panel's result.
    if (receivedPackets_ != expectedPackets_)
        if (CLog *log = GetLog()) log->debug(u"CDetectorE4::File packets %d received.", receivedPackets_.load());
    PostFsm(218);
    // The task gets this general error; the code decoded from the panel's result stays in
    // fileTransferError_.
    tasks_->EndTask(kTaskFailed, kAckTemplateNotReady);
}

// ---- packets ---------------------------------------------------------------------------------

void CDetectorE4::onFilePacket(const CE4Response &frame) {
    CLog *log = GetLog();
    // Renewed by every incoming packet, even one rejected below, so the transfer watchdogs measure
    // silence and not total time.
    transferTick_ = GetTickCount32();
    if (frame.Prefix() == e4::kPrefixFileData) {
        const int r = fileTransfer_.WritePacket(frame.Frame(), frame.FrameLength());
        if (r == 0) {
            // Taken from the packet's zero-based index and not tallied: index 9 gives 10 received,
            // and a repeated packet does not raise the count.
            receivedPackets_ = frame.Le32At(8) + 1;
            if (receivedPackets_ == expectedPackets_ && log) log->debug(u"%s", WString(u"CDetectorE4:File received."));
        } else if (log) {
            log->debug(u"CDetectorE4::file packet check failed.code:%d", r);
        }
        return;
    }
    // The fixed offsets read below need a full step packet, so a shorter one is dropped.
    if (frame.FrameLength() < e4::kFileStepPacketSize) return;
    const uint16_t step = frame.Le16At(2), direction = frame.Le16At(6), result = frame.Le16At(8);
    if (log)
        log->debug(u"CDetectorE4::FPD %s Step:%d,Result:%d", WString(direction == 1 ? u"Request" : u"Response"),
                   static_cast<int>(step), static_cast<int>(result));
    // Runs before the state changes because its result decides whether an upload request is
    // accepted.
    const int r = fileTransfer_.HandleStepPacket(frame.Frame(), frame.FrameLength());
    if (r != 0 && log) log->debug(u"CDetectorE4::request check failed.code:%d", r);
    if (direction == 1) {
        switch (step) {
        case 1:
            if (r != 0) {
                // No output file (a name from the panel that is no safe path component, or a
                // file that cannot be created): nothing is accepted and the task fails.
                fileTransfer_.Reset();
                fileTransferState_ = 1;
                PostFsm(218);
                tasks_->EndTask(kTaskFailed, e4::kFileOpenFailed);
                break;
            }
            fileTransferState_ = 5;
            // The limit comes from the transfer object once it has handled the announcement, so
            // this must follow HandleStepPacket.
            fileWaitLimitMs_ = fileTransfer_.GetSendTimeout();
            expectedPackets_ = frame.Le32At(18);
            receivedPackets_ = 0;
            PostFsm(212);
            break;
        case 2:
            if (r == e4::kFileIncomplete) {
                // The panel ended the upload short of what it announced: the part is dropped
                // and the task fails.
                fileTransfer_.Reset();
                fileTransferState_ = 1;
                PostFsm(218);
                tasks_->EndTask(kTaskFailed, kErrPacketNumber);
                break;
            }
            fileTransferState_ = 6;
            PostFsm(215);
            break;
        case 3:
            fileTransferState_ = 1;
            break;
        default:
            break;
        }
        return;
    }
    if (direction != 2) return;
    // Answer to the download start request. The error used for result 1 is the same 1047 the
    // result table gives for a start error; a result above 1 changes the state and nothing else.
    if (step == 1) {
        fileTransferState_ = 3;
        if (result == 0) {
            PostFsm(214);
        } else if (result == 1) {
            PostFsm(218);
            tasks_->EndTask(kTaskFailed, 1047);
        }
    } else if (step == 2) {
        fileTransferState_ = 4;
        if (result == 0) {
            // A firmware file still has to be installed, so fileTick_ starts the wait that
            // WaitFwUpgrade measures, and message 220 replaces 211.
            if (tasks_->GetCurrentTask() == kTaskUpdateFirmware) {
                fileTick_ = GetTickCount32();
                PostFsm(220);
                return;
            }
            if (stagedFileType_ == 2 || stagedFileType_ == 4 || stagedFileType_ == 160) {
                fileWaitLimitMs_ = 8000;
            } else if (stagedFileType_ == 161) {
                // The attribute is in seconds: 120 becomes 120000 ms. Without the clamp a negative
                // value would turn into a huge unsigned limit.
                fileWaitLimitMs_ = static_cast<uint32_t>(std::max(0, getInt(kAttrFwUpdTimeOut))) * 1000u;
                fileTick_ = GetTickCount32();
            }
            PostFsm(211);
        } else if (result == 1) {
            PostFsm(218);
            tasks_->EndTask(kTaskFailed, 1056);
        }
    }
}

}  // namespace fpd
