#include "fpd/e4/E4FileTransfer.h"
#include <unistd.h>
#include <quillon/platform/WholeFile.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "fpd/Utils.h"

namespace fpd::e4 {

namespace {

constexpr uint16_t kStepPrefix = 0xAB67;
constexpr uint16_t kDataPrefix = 0xAB66;
constexpr uint32_t kStepSendLimitMs = 100000;
constexpr size_t kNameField = 256;

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t *p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
void put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// Step packet fields.
enum : size_t {
    kOffStep = 2, kOffLength = 4, kOffDirection = 6, kOffResult = 8, kOffDataPrefix = 10, kOffType = 12,
    kOffSize = 14, kOffCount = 18, kOffPerPacket = 22, kOffName = 26, kOffTimeout = 282, kOffEnd = 510,
};
// Data packet fields.
enum : size_t { kDataOffType = 2, kDataOffLength = 4, kDataOffNumber = 8, kDataOffCount = 12, kDataOffData = 16 };

uint32_t packetsFor(uint32_t size) { return size / kFileDataBytes + (size % kFileDataBytes ? 1 : 0); }

std::string nameField(const uint8_t *packet) {
    const char *name = reinterpret_cast<const char *>(packet + kOffName);
    return std::string(name, strnlen(name, kNameField));
}

}  // namespace

bool IsSafePathComponent(const std::string &name, size_t maxLength) {
    if (name.empty() || name.size() > maxLength || name == "." || name == "..") return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

CE4FileTransfer::CE4FileTransfer(IE4FileTransferOwner &owner) : owner_(owner) {}

CE4FileTransfer::~CE4FileTransfer() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    closeFile();
}

std::string CE4FileTransfer::LocalPath() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return localPath_;
}

std::string CE4FileTransfer::RemoteName() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return remoteName_;
}

void CE4FileTransfer::StepPacket(uint8_t (&out)[kFileStepPacketSize]) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::memcpy(out, stepPacket_, sizeof out);
}

uint32_t CE4FileTransfer::sendTimeoutFor(uint32_t size, uint32_t perMB) const {
    return (size / 1048576u + 1) * perMB + 8000u;
}

uint32_t CE4FileTransfer::GetSendTimeout() {
    uint32_t size, perMB;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        size = le32(stepPacket_ + kOffSize);
        perMB = timeoutPerMB_;
    }
    const uint32_t ms = sendTimeoutFor(size, perMB);
    owner_.FileLog(0, FormatWString(u"CDetectorE4::File size: %d, need time: %d", size, ms));
    return ms;
}

bool CE4FileTransfer::closeFile() {
    bool ok = true;
    if (file_) ok = std::fflush(file_) == 0 && ::fsync(fileno(file_)) == 0 && std::fclose(file_) == 0;
    else ok = false;
    file_ = nullptr;
    return ok;
}

int CE4FileTransfer::sendAll(const uint8_t *bytes, uint32_t count, bool stepPacket) {
    const uint32_t start = GetTickCount32();
    uint32_t sent = 0;
    while (sent < count) {
        const int32_t n = owner_.SendFileBytes(bytes + sent, count - sent);
        if (n <= 0) return kFileSendFailed;
        sent += static_cast<uint32_t>(n);
        if (sent >= count || !stepPacket) continue;
        if (GetTickElapsed(start) > kStepSendLimitMs) return kFileTimeout;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return kFileOk;
}

int CE4FileTransfer::sendStepPacket() {
    uint8_t copy[kFileStepPacketSize];
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        std::memcpy(copy, stepPacket_, sizeof copy);
    }
    const int r = sendAll(copy, sizeof copy, true);
    if (r != kFileOk) return r;
    owner_.FileLog(0, FormatWString(u"CDetectorE4::Send %s step:%d, result:%d",
                                    WString(le16(copy + kOffDirection) == 1 ? u"request" : u"response"),
                                    le16(copy + kOffStep), le16(copy + kOffResult)));
    return kFileOk;
}

// ---- Download -----------------------------------------------------------------------------

int CE4FileTransfer::DownloadStep(const E4DownloadDesc &desc) {
    const uint16_t step = step_.load();
    if (step == 0) {
        {
            std::lock_guard<std::recursive_mutex> g(lock_);
            closeFile();
            remoteName_ = desc.remoteName.substr(0, kNameField);
            localPath_ = desc.localPath;
            descValue_ = desc.value;
            fileType_ = desc.fileType;
            lastStep_ = 0;
            step_ = 1;
            abort_ = false;
            file_ = std::fopen(localPath_.c_str(), "rb");
            if (!file_) return kFileOpenFailed;
            std::fseek(file_, 0, SEEK_END);
            const long size = std::ftell(file_);
            std::fseek(file_, 0, SEEK_SET);
            fileSize_ = size > 0 ? static_cast<uint32_t>(size) : 0;
            packetCount_ = packetsFor(fileSize_);
            timeoutPerMB_ = static_cast<uint32_t>(std::max(0, owner_.FileTimeoutPerMB()));
            std::memset(stepPacket_, 0, sizeof stepPacket_);
            put16(stepPacket_, kStepPrefix);
            put16(stepPacket_ + kOffStep, 1);
            put16(stepPacket_ + kOffLength, kFileStepPacketSize);
            put16(stepPacket_ + kOffDirection, 1);
            put16(stepPacket_ + kOffResult, 1);
            put16(stepPacket_ + kOffDataPrefix, kDataPrefix);
            put16(stepPacket_ + kOffType, fileType_);
            put32(stepPacket_ + kOffSize, fileSize_);
            put32(stepPacket_ + kOffCount, packetCount_);
            put32(stepPacket_ + kOffPerPacket, kFileDataBytes);
            std::memcpy(stepPacket_ + kOffName, remoteName_.data(), remoteName_.size());
            put32(stepPacket_ + kOffTimeout, timeoutPerMB_);
            put16(stepPacket_ + kOffEnd, 0xFFFF);
        }
        sendTimeoutMs_ = GetSendTimeout();
        owner_.FileLog(0, FormatWString(u"CDetectorE4::download file size:%d.packet no:%d", fileSize_.load(),
                                        packetCount_.load()));
        return sendStepPacket();
    }
    if (step == 2) {
        {
            std::lock_guard<std::recursive_mutex> g(lock_);
            lastStep_ = 2;
            put16(stepPacket_ + kOffStep, 2);
            step_ = 3;
        }
        return sendStepPacket();
    }
    return step <= 6 ? kFileWrongStep : kFileBadStep;
}

int CE4FileTransfer::SendFileData() {
    std::FILE *file;
    uint32_t packetCount, timeoutMs;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (step_ != 1) {
            owner_.FileLog(0, FormatWString(u"CDetectorE4::file download error,err step: %d.", step_.load()));
            return kFileWrongStep;
        }
        lastStep_ = 1;
        step_ = 2;
        sending_ = true;
        file = file_;
        packetCount = packetCount_;
        timeoutMs = sendTimeoutMs_;
    }
    // The loop owns the file until it ends; a reset from another thread only raises the abort
    // flag, so the file is closed here.
    auto finish = [&](int result) {
        std::lock_guard<std::recursive_mutex> g(lock_);
        sending_ = false;
        if (result != kFileOk || abort_) resetLocked();
        return result;
    };
    if (!file) return finish(kFileOpenFailed);
    std::memset(dataPacket_, 0, sizeof dataPacket_);
    put16(dataPacket_, kDataPrefix);
    put16(dataPacket_ + kDataOffType, fileType_);
    put32(dataPacket_ + kDataOffLength, kFileDataPacketSize);
    put16(dataPacket_ + kFileDataPacketSize - 2, 0xFFFF);
    uint32_t number = 0;
    owner_.FileLog(1, u"CDetectorE4::Start transfer file.");
    const uint32_t start = GetTickCount32();
    for (;;) {
        const size_t n = std::fread(dataPacket_ + kDataOffData, 1, kFileDataBytes, file);
        if (n == 0) break;
        put32(dataPacket_ + kDataOffNumber, number);
        put32(dataPacket_ + kDataOffCount, static_cast<uint32_t>(n));
        if (sendAll(dataPacket_, kFileDataPacketSize, false) != kFileOk) {
            owner_.FileLog(0, u"CDetectorE4::send file packet failed.");
            return finish(kFileSendFailed);
        }
        ++number;
        if (number + 1 == packetCount) std::memset(dataPacket_ + kDataOffData, 0, kFileDataBytes);
        if (owner_.ImageChannelState() < 3) {
            owner_.FileLog(0, u"CDetectorE4::Connection broken,stop file transition.");
            return finish(kFileSendFailed);
        }
        const uint32_t elapsed = GetTickElapsed(start);
        if (elapsed > timeoutMs) {
            owner_.FileLog(0, FormatWString(u"CDetectorE4::Send file timeout.%d ms.", elapsed));
            return finish(kFileTimeout);
        }
        if (abort_) break;
    }
    std::lock_guard<std::recursive_mutex> g(lock_);
    closeFile();
    sending_ = false;
    if (abort_) {
        owner_.FileLog(0, u"CDetectorE4::file transfer abort.");
        resetLocked();
        return kFileOpenFailed;
    }
    return kFileOk;
}

// ---- Upload -------------------------------------------------------------------------------

bool CE4FileTransfer::UploadPath(const std::string &workFolder, const std::string &serial, uint16_t fileType,
                                 const std::string &packetName, std::string &out) {
    if (!IsSafePathComponent(serial, kMaxSerialComponent)) return false;
    std::string path = workFolder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += "upload/" + serial;
    switch (fileType) {
    case 2: path += "/corrections/correction.gn"; break;
    case 4: path += "/corrections/correction.dft"; break;
    case 5: path += "/corrections/correction.lag"; break;
    case 160: path += "/logs/ARMLog.INFO.tar.bz2"; break;
    case kFileTypeByName:
        if (!IsSafePathComponent(packetName, kMaxNameComponent)) return false;
        path += "/" + packetName;
        break;
    // Every other type gets a file of its own inside the serial's folder, which stays a
    // folder for every later upload.
    case 1: path += "/corrections/correction.offset"; break;
    case 6: path += "/corrections/correction.grid"; break;
    case 161: path += "/firmware/firmware.img"; break;
    case 162: path += "/custom/custom.files"; break;
    default: path += "/files/type" + std::to_string(fileType) + ".bin"; break;
    }
    out = path;
    return true;
}

int CE4FileTransfer::HandleStepPacket(const uint8_t *packet, uint32_t length) {
    if (!packet || length < kFileStepPacketSize) return kFileOk;
    const uint16_t direction = le16(packet + kOffDirection), step = le16(packet + kOffStep),
                   result = le16(packet + kOffResult);
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (direction == 2) {
        if (result == 1 || (result == 0 && (step_ == 3 || step_ == 6))) Reset();
        return kFileOk;
    }
    if (direction != 1) {
        owner_.FileLog(0, FormatWString(u"CDetectorE4::\t[E51]Undefine code :%d", direction));
        return kFileOk;
    }
    if (step == 1) {
        if (step_ != 0) Reset();
        timeoutPerMB_ = static_cast<uint32_t>(std::max(0, owner_.FileTimeoutPerMB()));
        std::memcpy(stepPacket_, packet, kFileStepPacketSize);
        put32(stepPacket_ + kOffTimeout, timeoutPerMB_);
        remoteName_ = nameField(packet);
        fileType_ = le16(packet + kOffType);
        fileSize_ = le32(packet + kOffSize);
        packetCount_ = le32(packet + kOffCount);
        expected_ = 0;
        received_ = 0;
        lastStep_ = step_.load();
        step_ = 4;
        std::string path;
        if (!UploadPath(owner_.WorkFolder(), owner_.ConfigSerial(), fileType_, remoteName_, path)) {
            owner_.FileLog(0, u"CDetectorE4::create file failed");
            return kFileOpenFailed;
        }
        std::error_code ec;
        const std::filesystem::path target(path);
        if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
        localPath_ = path;
        file_ = std::fopen(path.c_str(), "wb+");
        if (!file_) {
            owner_.FileLog(0, u"CDetectorE4::create file failed");
            return kFileOpenFailed;
        }
        owner_.FileLog(0, FormatWString(u"CDetectorE4::Upload file name:%s, size:%d, packet no:%d",
                                        StringToWString(remoteName_), fileSize_.load(), packetCount_.load()));
        return kFileOk;
    }
    if (step == 2) {
        if (step_ != 5) return kFileOk;
        if (received_ != fileSize_ || expected_ != packetCount_) {
            owner_.FileLog(0, FormatWString(u"CDetectorE4::Upload incomplete, %d of %d bytes.",
                                            static_cast<int>(received_), static_cast<int>(fileSize_.load())));
            return kFileIncomplete;
        }
        put16(stepPacket_ + kOffDirection, 2);
        put16(stepPacket_ + kOffResult, 0);
        put16(stepPacket_ + kOffStep, 2);
        // A file the disk did not take whole is not left as the upload.
        if (!closeFile()) {
            std::remove(localPath_.c_str());
            owner_.FileLog(0, u"CDetectorE4::Upload file not written whole.");
            return kFileWriteFailed;
        }
        switch (fileType_) {
        case 1: case 2: case 4: case 5: case 6: case 160: case 161: case 162: {
            const std::string destination = owner_.UploadDestination();
            if (!destination.empty() &&
                !CopyFileOverwrite(StringToWString(localPath_), StringToWString(destination)))
                return kFileCopyFailed;
            break;
        }
        default: break;
        }
        return kFileOk;
    }
    if (step == 3) {
        put16(stepPacket_ + kOffDirection, 2);
        put16(stepPacket_ + kOffStep, 3);
        if (sendStepPacket() != kFileOk) owner_.FileLog(0, u"CDetectorE4::send file packet failed.");
        Reset();
        return kFileOk;
    }
    return kFileOk;
}

int CE4FileTransfer::SendResponse() {
    uint16_t step;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        step = step_;
        if (step != 4 && step != 5) {
            owner_.FileLog(0, FormatWString(u"CDetectorE4::response error,err step: %d.", step));
            return kFileWrongStep;
        }
        lastStep_ = step;
        put16(stepPacket_ + kOffDirection, 2);
        put16(stepPacket_ + kOffResult, 0);
        step_ = step == 4 ? 5 : 6;
    }
    const int r = sendStepPacket();
    if (step == 5 || r != kFileOk) Reset();
    return r;
}

int CE4FileTransfer::WritePacket(const uint8_t *packet, uint32_t length) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (step_ != 5) {
        owner_.FileLog(0, FormatWString(u"CDetectorE4::file packet check error,err step: %d.", step_.load()));
        return kFileWrongStep;
    }
    if (!packet || length < kDataOffData) return kFileOutOfOrder;
    const uint32_t number = le32(packet + kDataOffNumber), count = le32(packet + kDataOffCount);
    // The counts come from the wire: a packet is taken only when it lies within what the
    // opening packet announced and within the bytes received.
    if (number != expected_ || number >= packetCount_ || count > kFileDataBytes ||
        count > length - kDataOffData || received_ + count > fileSize_)
        return kFileOutOfOrder;
    if (!file_) return kFileOpenFailed;
    if (count == 0 || std::fwrite(packet + kDataOffData, 1, count, file_) != count) return kFileWriteFailed;
    received_ += count;
    expected_ = number + 1;
    return kFileOk;
}

// ---- Reset --------------------------------------------------------------------------------

void CE4FileTransfer::resetLocked() {
    const uint16_t step = step_;
    closeFile();
    if ((step == 4 || step == 5) && !localPath_.empty()) std::remove(localPath_.c_str());
    remoteName_.clear();
    localPath_.clear();
    lastStep_ = step;
    step_ = 0;
    expected_ = 0;
    received_ = 0;
    abort_ = false;
}

void CE4FileTransfer::Reset() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (sending_) {
        abort_ = true;
        return;
    }
    resetLocked();
}

void CE4FileTransfer::Abort() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    abort_ = true;
    Reset();
}

}  // namespace fpd::e4
