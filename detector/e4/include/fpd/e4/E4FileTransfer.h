#pragma once
// Files between host and panel, outside the command frames: 512-byte step packets (0xAB67)
// open, close and answer a transfer; 32786-byte data packets (0xAB66) carry the file in
// 32768-byte pieces. A download sends a local file to the panel, an upload receives one into
// "<work folder>/upload/<serial>/...".
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "fpd/SdkPort.h"

namespace fpd::e4 {

constexpr uint32_t kFileStepPacketSize = 512;
constexpr uint32_t kFileDataPacketSize = 32786;
constexpr uint32_t kFileDataBytes = 32768;
constexpr uint16_t kFileTypeByName = 257;
constexpr size_t kMaxSerialComponent = 64;
constexpr size_t kMaxNameComponent = 255;

// One path component of letters, digits, '.', '_' and '-', not "." or "..", 1 to maxLength
// characters. Names that come from the panel must pass before they become part of a path.
bool IsSafePathComponent(const std::string &name, size_t maxLength);

// Result codes of the transfer operations.
enum E4FileResult : int {
    kFileOk = 0,
    kFileBadStep = 1,
    kFileOutOfOrder = 2,
    kFileOpenFailed = 3,
    kFileWriteFailed = 4,
    kFileSendFailed = 10,
    kFileWrongStep = 12,
    kFileTimeout = 13,
    kFileCopyFailed = 14,
    kFileIncomplete = 15,  // the panel ended an upload short of the size it announced
};

// What the transfer needs of the detector object.
class IE4FileTransferOwner {
public:
    virtual ~IE4FileTransferOwner() = default;
    // Hands bytes to the connection; the count it took, 0 or less on failure.
    virtual int32_t SendFileBytes(const uint8_t *bytes, uint32_t count) = 0;
    // Cfg_FtransTimeoutPreM, milliseconds per megabyte.
    virtual int32_t FileTimeoutPerMB() const = 0;
    // Attr_ConnState_ImgCh.
    virtual int32_t ImageChannelState() const = 0;
    // Attr_WorkDir and the serial number of the configuration read last.
    virtual std::string WorkFolder() const = 0;
    virtual std::string ConfigSerial() const = 0;
    // Where the requesting command wants an uploaded file copied ("" for nowhere).
    virtual std::string UploadDestination() const = 0;
    // level: 0 debug, 1 info, 2 warn.
    virtual void FileLog(int level, const WString &text) = 0;
};

// What the download task passes.
struct E4DownloadDesc {
    std::string remoteName;  // at most 256 bytes travel
    std::string localPath;
    uint32_t value = 0;
    uint16_t fileType = 0;
};

class CE4FileTransfer {
public:
    explicit CE4FileTransfer(IE4FileTransferOwner &owner);
    ~CE4FileTransfer();
    CE4FileTransfer(const CE4FileTransfer &) = delete;
    CE4FileTransfer &operator=(const CE4FileTransfer &) = delete;

    // Step 0: opens the local file and sends the opening request; step 2: sends the
    // completion; steps 1, 3-6: 12; above: 1.
    int DownloadStep(const E4DownloadDesc &desc);
    // Step 1 only: the whole file as data packets.
    int SendFileData();
    // A step packet the panel sent (512 bytes).
    int HandleStepPacket(const uint8_t *packet, uint32_t length);
    // Answers an upload: step 4 to 5, step 5 to 6 (then resets).
    int SendResponse();
    // One received data packet of an upload.
    int WritePacket(const uint8_t *packet, uint32_t length);
    // Ends any transfer; a partly received upload file is deleted. While the sending loop
    // runs on another thread this only raises the abort flag and the loop finishes the reset.
    void Reset();
    // The image channel was lost or the task cancels: the abort flag, then Reset.
    void Abort();
    uint32_t GetSendTimeout();

    uint16_t Step() const { return step_.load(); }
    uint16_t LastStep() const { return lastStep_.load(); }
    bool Aborting() const { return abort_.load(); }
    std::string LocalPath() const;
    std::string RemoteName() const;
    uint16_t FileType() const { return fileType_.load(); }
    uint32_t FileSize() const { return fileSize_.load(); }
    uint32_t PacketCount() const { return packetCount_.load(); }
    uint32_t ExpectedPacket() const { return expected_.load(); }
    // The step packet last built or received.
    void StepPacket(uint8_t (&out)[kFileStepPacketSize]) const;

    // Builds the output path of an upload; false when a name from the panel is not a safe
    // path component.
    static bool UploadPath(const std::string &workFolder, const std::string &serial, uint16_t fileType,
                           const std::string &packetName, std::string &out);

private:
    int sendStepPacket();
    int sendAll(const uint8_t *bytes, uint32_t count, bool stepPacket);
    void resetLocked();
    bool closeFile();  // false when the file did not reach the disk whole
    uint32_t sendTimeoutFor(uint32_t size, uint32_t perMB) const;

    IE4FileTransferOwner &owner_;
    mutable std::recursive_mutex lock_;
    uint8_t dataPacket_[kFileDataPacketSize] = {};
    uint8_t stepPacket_[kFileStepPacketSize] = {};
    std::atomic<uint16_t> lastStep_{0}, step_{0};
    std::atomic<bool> abort_{false};
    std::atomic<bool> sending_{false};
    std::string remoteName_, localPath_;
    std::atomic<uint16_t> fileType_{0};
    uint32_t descValue_ = 0;
    std::FILE *file_ = nullptr;
    std::atomic<uint32_t> fileSize_{0}, packetCount_{0}, expected_{0};
    uint64_t received_ = 0;
    uint32_t sendTimeoutMs_ = 0;
    uint32_t timeoutPerMB_ = 1000;
};

}  // namespace fpd::e4
