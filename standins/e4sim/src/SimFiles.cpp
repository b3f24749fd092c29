// File transfers: downloads and uploads in file packets, and through the host's FTP server.
#include "e4sim/E4Sim.h"

#include "FtpClient.h"
#include "SimSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

namespace e4sim {

// ---- Files ----------------------------------------------------------------------------------

namespace {

uint32_t le32(const uint8_t *p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

Bytes stepPacket(uint16_t step, uint16_t direction, uint16_t result, uint16_t type, uint32_t size, const std::string &name) {
    Bytes p(512, 0);
    put16le(&p[0], 0xAB67);
    put16le(&p[2], step);
    put16le(&p[4], 512);
    put16le(&p[6], direction);
    put16le(&p[8], result);
    put16le(&p[10], 0xAB66);
    put16le(&p[12], type);
    put32le(&p[14], size);
    put32le(&p[18], size / 32768 + (size % 32768 ? 1 : 0));
    put32le(&p[22], 32768);
    std::memcpy(&p[26], name.data(), std::min<size_t>(name.size(), 255));
    put16le(&p[510], 0xFFFF);
    return p;
}

}  // namespace

void E4Sim::pushBytes(uint8_t code, const Bytes &payload) {
    // Code at byte 9, the payload from byte 10, then a checksum byte and the end byte.
    Bytes push(12 + payload.size(), 0);
    push[0] = 0x55;
    push[1] = 0xAB;
    push[2] = 0xA5;
    push[4] = 0x55;
    push[9] = code;
    for (size_t i = 0; i < payload.size(); ++i) push[10 + i] = payload[i];
    push.back() = 0xAA;
    push[5] = static_cast<uint8_t>((push.size() - 9) >> 8);
    push[6] = static_cast<uint8_t>(push.size() - 9);
    sendCommand(push);
}

void E4Sim::onFileStep(const uint8_t *f) {
    const uint16_t step = le16(f + 2), direction = le16(f + 6), result = le16(f + 8), type = le16(f + 12);
    if (direction == 1 && step == 1) {  // the host opens a download
        uint16_t answer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            incoming_ = StoredFile{type, {}};
            incomingSize_ = le32(f + 14);
            const char *name = reinterpret_cast<const char *>(f + 26);
            incomingName_.assign(name, strnlen(name, 256));
            answer = downloadAnswer_;
        }
        const Bytes reply = stepPacket(1, 2, answer, type, le32(f + 14), std::string());
        sendData(reply.data(), reply.size());
        return;
    }
    if (direction == 1 && step == 2) {  // the download is complete
        {
            std::lock_guard<std::mutex> lock(mutex_);
            files_[incomingName_] = incoming_;
        }
        cv_.notify_all();
        // The progress reports of a firmware travel on the command channel: they go first.
        if (type == 161) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Bytes reply = stepPacket(2, 2, 0, type, le32(f + 14), std::string());
        sendData(reply.data(), reply.size());
        return;
    }
    if (direction == 2 && step == 1 && result == 0) {  // the host takes the upload
        sendUploadData();
        return;
    }
    if (direction == 2 && step == 2) {  // the host confirmed the upload
        pushBytes(0xEB, {0xE7, 0});
    }
}

void E4Sim::onFileData(const uint8_t *f) {
    const uint32_t count = std::min<uint32_t>(le32(f + 12), 32768);
    uint32_t done, total;
    uint16_t type;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        incoming_.bytes.insert(incoming_.bytes.end(), f + 16, f + 16 + count);
        done = static_cast<uint32_t>(incoming_.bytes.size());
        total = incomingSize_;
        type = incoming_.type;
    }
    if (type != 161) return;
    // Firmware: the panel reports how much it has.
    Bytes progress = {0};
    for (uint32_t v : {done, total})
        for (int i = 0; i < 4; ++i) progress.push_back(static_cast<uint8_t>(v >> (8 * i)));
    pushBytes(0xE1, progress);
}

void E4Sim::startUpload(uint16_t type) {
    std::string name;
    uint32_t size = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = uploads_.find(type);
        if (it == uploads_.end()) {
            uploadType_ = 0;
        } else {
            uploadType_ = type;
            name = it->second.first;
            size = static_cast<uint32_t>(it->second.second.size());
        }
    }
    if (name.empty() && size == 0) {  // nothing of this type: the transfer fails at once
        pushBytes(0xEB, {0xE7, 0x23});
        return;
    }
    const Bytes open = stepPacket(1, 1, 0, type, size, name);
    sendData(open.data(), open.size());
}

void E4Sim::sendUploadData() {
    Bytes bytes;
    uint16_t type;
    bool shortened = false;  // the last packet stays behind, the completion follows anyway
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = uploads_.find(uploadType_);
        if (it == uploads_.end()) return;
        bytes = it->second.second;
        type = uploadType_;
        for (auto f = frameFaults_.begin(); f != frameFaults_.end(); ++f)
            if ((*f)[0] == "shortupload") {
                shortened = true;
                frameFaults_.erase(f);
                break;
            }
    }
    Bytes packet(32786, 0);
    const uint32_t packets = static_cast<uint32_t>(bytes.size() / 32768 + (bytes.size() % 32768 ? 1 : 0));
    for (uint32_t n = 0; n + (shortened ? 1 : 0) < packets; ++n) {
        std::fill(packet.begin(), packet.end(), 0);
        put16le(&packet[0], 0xAB66);
        put16le(&packet[2], type);
        put32le(&packet[4], 32786);
        put32le(&packet[8], n);
        const uint32_t count = std::min<uint32_t>(32768, static_cast<uint32_t>(bytes.size()) - n * 32768);
        put32le(&packet[12], count);
        std::memcpy(&packet[16], bytes.data() + size_t(n) * 32768, count);
        put16le(&packet[32784], 0xFFFF);
        if (!sendData(packet.data(), packet.size())) return;
    }
    const Bytes done = stepPacket(2, 1, 0, type, static_cast<uint32_t>(bytes.size()), std::string());
    sendData(done.data(), done.size());
}

std::map<std::string, E4Sim::StoredFile> E4Sim::ReceivedFiles() {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_;
}

bool E4Sim::WaitForFile(const std::string &name, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return files_.count(name) > 0; });
}

void E4Sim::SetUploadFile(uint16_t type, const std::string &name, const Bytes &bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    uploads_[type] = {name, bytes};
}

namespace {

std::string textField(const uint8_t *p, size_t size) {
    const char *t = reinterpret_cast<const char *>(p);
    return std::string(t, strnlen(t, size));
}

}  // namespace

uint8_t E4Sim::ftpTransfer(uint8_t cmd, const uint8_t *p, uint32_t length) {
    // Both requests end in the same tail: name 256, user 32, password 32, IPv4, port (high
    // byte first); a read request carries it only with its third byte 1.
    constexpr uint32_t kTail = 3 + 256 + 32 + 32 + 4 + 2;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ftp_) return 0;
    }
    if (length < kTail || (cmd == 0xE7 && p[2] != 1)) return 0;
    FtpTarget target;
    target.user = textField(p + 259, 32);
    target.password = textField(p + 291, 32);
    const uint8_t *ip = p + 323;
    target.address = static_cast<uint32_t>(ip[0]) << 24 | ip[1] << 16 | ip[2] << 8 | ip[3];
    target.port = static_cast<uint16_t>(p[327] << 8 | p[328]);
    std::string name = textField(p + 3, 256);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (cmd != 0xE7) {
        Bytes bytes;
        const FtpFailure f = FtpGet(target, name, bytes);
        if (f == kFtpOk) {
            std::lock_guard<std::mutex> lock(mutex_);
            ftpFetched_[name] = bytes;
        }
        return f;
    }
    Bytes bytes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = uploads_.find(p[0]);
        if (it == uploads_.end()) return 0;  // nothing to put; the transfer reports it
        if (name.empty()) name = it->second.first;
        if (name.empty()) name = "type" + std::to_string(p[0]) + ".bin";
        bytes = it->second.second;
    }
    name = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    const FtpFailure f = FtpPut(target, name, bytes);
    if (f == kFtpOk) {
        std::lock_guard<std::mutex> lock(mutex_);
        ftpPut_.push_back(name);
    }
    return f;
}

std::map<std::string, Bytes> E4Sim::FtpFetched() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ftpFetched_;
}

std::vector<std::string> E4Sim::FtpStored() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ftpPut_;
}

std::string E4Sim::uploadFromFolder(const std::vector<std::string> &w) {
    const int type = w.size() >= 3 ? number(w[1]) : -1;
    if (type < 0 || type > 0xFFFF || w.size() > 4) return "error upload TYPE FILE [NAME]";
    // Only a file of the folder named at the start, by its name alone.
    const std::string &file = w[2];
    if (file.find('/') != std::string::npos || file == "." || file == "..")
        return "error the file must be one name in the files folder";
    std::FILE *f = std::fopen((options_.files + "/" + file).c_str(), "rb");
    if (!f) return "error cannot read " + file;
    Bytes bytes;
    uint8_t chunk[16384];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    SetUploadFile(static_cast<uint16_t>(type), w.size() == 4 ? w[3] : file, bytes);
    return "ok " + std::to_string(bytes.size());
}

bool E4Sim::WaitImagesDone(uint32_t count, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return imagesSent_ >= count; });
}

bool E4Sim::WaitForClients(bool withData, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (cmdClient_ >= 0 && (!withData || dataClient_ >= 0)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void E4Sim::ClearReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

std::vector<Received> E4Sim::ReceivedFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

}  // namespace e4sim
