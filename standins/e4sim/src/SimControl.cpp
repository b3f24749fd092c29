// Control lines: exposures, faults, templates, uploads and the state a test reads, on the control port.
#include "e4sim/E4Sim.h"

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

namespace {

std::vector<std::string> words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

}  // namespace

// ---- Control ------------------------------------------------------------------------------

std::string E4Sim::Control(const std::string &line) {
    const std::vector<std::string> w = words(line);
    if (w.empty()) return "error empty";
    const std::string &verb = w[0];
    if (verb == "expose") {
        const std::string kind = w.size() > 1 ? w[1] : "light";
        const uint8_t code = kind == "dark" ? 0x21 : kind == "preview" ? 0x11 : kind == "offset" ? 0x23 : 0x22;
        const int count = w.size() > 2 ? std::max(1, number(w[2])) : 1;
        queueExposure(code, count);
        return "ok";
    }
    if (verb == "aed" || verb == "outexp" || verb == "prep") return automaticExposure(verb);
    if (verb == "fault") {
        std::lock_guard<std::mutex> lock(mutex_);
        if (w.size() >= 2 && w[1] == "clear") {
            cmdFaults_.clear();
            frameFaults_.clear();
            return "ok";
        }
        if (w.size() >= 2 && w[1] == "strict") {
            strict_ = !(w.size() > 2 && w[2] == "off");
            return "ok";
        }
        if (w.size() >= 4 && w[1] == "cmd") {
            const int code = number(w[2], 16);
            if (code < 0 || code > 255) return "error command code";
            cmdFaults_[static_cast<uint8_t>(code)] = std::vector<std::string>(w.begin() + 3, w.end());
            return "ok";
        }
        static const std::set<std::string> kinds = {"lose", "dup", "reorder", "late", "stopdata", "closedata",
                                                    "closecmd", "garbage", "checksum", "length", "byte4", "inflight",
                                                    "endpause", "shortupload", "stray", "hole"};
        if (w.size() >= 2 && kinds.count(w[1])) {
            frameFaults_.emplace_back(w.begin() + 1, w.end());
            return "ok";
        }
        // fault dark KIND ...: the one-shot image fault for the next dark frame (0x23) only.
        static const std::set<std::string> darkKinds = {"lose", "dup", "reorder", "late", "stopdata", "garbage",
                                                        "endpause", "hole"};
        if (w.size() >= 3 && w[1] == "dark" && darkKinds.count(w[2])) {
            frameFaults_.emplace_back(w.begin() + 1, w.end());
            return "ok";
        }
        return "error fault";
    }
    if (verb == "status") {
        std::lock_guard<std::mutex> lock(mutex_);
        std::ostringstream out;
        out << "ok product=" << options_.product << " sleeping=" << sleeping_ << " synced=" << synced_
            << " images=" << imagesSent_ << " wol=" << wakeOnLan_ << " command=" << (cmdClient_ >= 0)
            << " data=" << (dataClient_ >= 0) << " frame=" << frameNo_ << " exposing=" << periodicExposure_
            << " templateflow=" << templateFlow_;
        return out.str();
    }
    if (verb == "resend" && w.size() == 2) {  // resend FRAME: the kept light frame of that number again
        std::lock_guard<std::mutex> lock(mutex_);
        const int frame = number(w[1]);
        for (const auto &[id, kept] : kept_)
            if (kept == frame) {
                jobs_.push_back({0x22, kept, id});
                cv_.notify_all();
                return "ok";
            }
        return "error no such frame";
    }
    if (verb == "push" && w.size() == 2) {
        return sendCommand(hexBytes(w[1])) ? "ok" : "error no command connection";
    }
    if (verb == "offline" && w.size() == 4 && w[1] == "extended") {  // offline extended COUNT MODE
        std::lock_guard<std::mutex> lock(mutex_);
        extendedCount_ = std::min(0xFFFF, number(w[2]));
        extendedMode_ = static_cast<uint8_t>(number(w[3]));
        return "ok";
    }
    if (verb == "stitching" && w.size() == 3 && w[1] == "fresh") {  // stitching fresh N: N images taken, unsent
        std::lock_guard<std::mutex> lock(mutex_);
        const bool inFlow = stitching_;
        stitching_ = true;
        for (int i = 0; i < number(w[2]); ++i) {
            frameNo_ = static_cast<uint16_t>(frameNo_ + 1);
            keepImage(++imageId_, frameNo_);
        }
        stitching_ = inFlow;
        return "ok";
    }
    if (verb == "offline" && w.size() == 2 && w[1] == "range") {  // the range of the last upload request
        std::lock_guard<std::mutex> lock(mutex_);
        return "ok " + uploadRange_;
    }
    if (verb == "offline" && w.size() == 3) {  // offline reports N | offline clear RESULT | offline finish 0|1
        std::lock_guard<std::mutex> lock(mutex_);
        if (w[1] == "reports") offlineReports_ = std::max(0, number(w[2]));
        else if (w[1] == "finish") offlineFinish_ = number(w[2]) != 0;
        else if (w[1] == "clear") offlineClearResult_ = static_cast<uint8_t>(number(w[2]));
        else return "error offline";
        return "ok";
    }
    if (verb == "download" && w.size() == 3 && w[1] == "answer") {  // download answer 0|1: step-1 result
        std::lock_guard<std::mutex> lock(mutex_);
        downloadAnswer_ = static_cast<uint16_t>(std::max(0, number(w[2])));
        return "ok";
    }
    if (verb == "firmware" && w.size() == 2) {  // firmware installed|failed: the install result
        if (w[1] == "installed") {
            pushBytes(0xE1, {1});
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pushBytes(0xEB, {0x01});  // the panel has restarted
            return "ok";
        }
        if (w[1] == "failed") {
            pushBytes(0xE1, {2});
            return "ok";
        }
        return "error firmware";
    }
    if (verb == "file" && w.size() == 3 && w[1] == "finished") {  // file finished <hex result>: 0xE3 end push
        pushBytes(0xEB, {0xE3, static_cast<uint8_t>(number(w[2], 16))});
        return "ok";
    }
    if (verb == "upload") return uploadFromFolder(w);
    if (verb == "ftp" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {  // ftp on|off
        std::lock_guard<std::mutex> lock(mutex_);
        ftp_ = w[1] == "on";
        return "ok";
    }
    if (verb == "customrom" && w.size() == 2) {  // customrom readonly|writable
        std::lock_guard<std::mutex> lock(mutex_);
        customRomReadOnly_ = w[1] == "readonly";
        return "ok";
    }
    if (verb == "template" && w.size() == 3) {  // template <file type> <0|1>: hardware template switch
        const int type = number(w[1]);
        if (type < 0 || type > 7) return "error type";
        std::lock_guard<std::mutex> lock(mutex_);
        templateOn_[type] = number(w[2]) != 0;
        return "ok";
    }
    if (verb == "template" && w.size() == 2) {
        const int type = number(w[1]);
        if (type < 0 || type > 7) return "error type";
        std::lock_guard<std::mutex> lock(mutex_);
        return templateOn_[type] ? "ok 1" : "ok 0";
    }
    // tmplfile <type> <index> <date ...>: a hardware template file (replaced when the index is
    // listed); tmplfile <type> active <index>; tmplfile <type> clear.
    if (verb == "tmplfile" && w.size() >= 3) {
        const int type = number(w[1]);
        if (type < 0 || type > 7) return "error type";
        std::lock_guard<std::mutex> lock(mutex_);
        auto &files = templateFiles_[static_cast<uint8_t>(type)];
        if (w[2] == "clear") {
            files.clear();
            return "ok";
        }
        if (w[2] == "active" && w.size() == 4) {
            templateActive_[type] = static_cast<uint8_t>(number(w[3]));
            return "ok";
        }
        const int index = number(w[2]);
        if (index < 0 || index > 255 || w.size() < 4) return "error template file";
        std::string date;
        for (size_t i = 3; i < w.size(); ++i) date += (i > 3 ? " " : "") + w[i];
        files.erase(std::remove_if(files.begin(), files.end(), [&](const auto &f) { return f.first == index; }),
                    files.end());
        files.emplace_back(static_cast<uint8_t>(index), date);
        return "ok";
    }
    // tmplgen <ms>|never [result byte, hex]: the pre-offset template generation's finish push.
    if (verb == "tmplgen" && (w.size() == 2 || w.size() == 3)) {
        std::lock_guard<std::mutex> lock(mutex_);
        templateGenMs_ = w[1] == "never" ? -1 : std::max(0, number(w[1]));
        templateGenResult_ = w.size() == 3 ? static_cast<uint8_t>(number(w[2], 16)) : 0;
        return "ok";
    }
    if (verb == "set" && w.size() == 4 && w[1] == "dr") {
        const int offset = number(w[2]);
        const Bytes b = hexBytes(w[3]);
        if (offset < 0 || offset + b.size() > 512) return "error offset";
        std::lock_guard<std::mutex> lock(mutex_);
        std::copy(b.begin(), b.end(), user_ + offset);
        return "ok";
    }
    if (verb == "every" && w.size() == 2) {  // every MS: the panel's own exposures from now on, 0 none
        const int ms = w[1].find_first_not_of("0123456789") == std::string::npos && w[1].size() <= 7 ? number(w[1]) : -1;
        if (ms < 0 || ms > 3600000) return "error period";
        std::lock_guard<std::mutex> lock(mutex_);
        exposeEveryMs_ = ms;
        cv_.notify_all();
        return "ok";
    }
    if (verb == "dose" && w.size() == 2) {  // dose N|off: the field mode's dose, or generator pixels again
        if (w[1] == "off") {
            fieldDose_ = -1;
            return "ok";
        }
        const int dose = w[1].find_first_not_of("0123456789") == std::string::npos ? number(w[1]) : -1;
        if (dose < 0 || dose > 60000) return "error dose";
        fieldDose_ = dose;
        return "ok";
    }
    if ((verb == "preview" || verb == "retransfer" || verb == "windowlate") && w.size() == 2) {  // ... 0|1
        std::lock_guard<std::mutex> lock(mutex_);
        (verb == "preview" ? preview_ : verb == "retransfer" ? retransfer_ : windowLate_) = number(w[1]) != 0;
        return "ok";
    }
    if (verb == "throttle" && w.size() == 2) {  // throttle BYTES_PER_S: the data channel's rate, 0 none
        const int rate = w[1].find_first_not_of("0123456789") == std::string::npos && w[1].size() <= 9 ? number(w[1]) : -1;
        if (rate < 0) return "error rate";
        dataRate_ = static_cast<uint32_t>(rate);
        return "ok";
    }
    if (verb == "received") {
        std::lock_guard<std::mutex> lock(mutex_);
        std::ostringstream out;
        out << "ok " << received_.size();
        char item[32];
        for (const Received &r : received_) {
            std::snprintf(item, sizeof item, " %d:%02X:%u:%u", r.channel, r.cmd, r.seq, r.length);
            out << item;
        }
        return out.str();
    }
    if (verb == "reset") {
        std::lock_guard<std::mutex> lock(mutex_);
        cmdFaults_.clear();
        frameFaults_.clear();
        received_.clear();
        echoes_.clear();
        jobs_.clear();
        strict_ = sleeping_ = synced_ = sequenceRunning_ = false;
        files_.clear();
        downloadAnswer_ = 0;
        ftp_ = false;
        ftpFetched_.clear();
        ftpPut_.clear();
        preview_ = retransfer_ = true;
        windowLate_ = false;
        dataRate_ = 0;
        sequenceLeft_ = 0;
        stitching_ = false;
        fresh_.clear();
        extendedCount_ = -1;
        templateFlow_ = 0;
        std::fill(std::begin(functions_), std::end(functions_), false);
        templateGenMs_ = 100;
        templateGenResult_ = 0;
        return "ok";
    }
    return "error unknown command";
}

void E4Sim::controlLoop() {
    while (waitReadable(listeners_[3], running_)) {
        const int fd = ::accept4(listeners_[3], nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::string pending;
        char chunk[1024];
        while (waitReadable(fd, running_)) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            pending.append(chunk, static_cast<size_t>(n));
            size_t eol;
            while ((eol = pending.find('\n')) != std::string::npos) {
                const std::string reply = Control(pending.substr(0, eol)) + "\n";
                pending.erase(0, eol + 1);
                sendAll(fd, reinterpret_cast<const uint8_t *>(reply.data()), reply.size());
            }
        }
        ::close(fd);
    }
}

}  // namespace e4sim
