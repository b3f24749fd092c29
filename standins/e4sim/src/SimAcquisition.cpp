// Acquisition answers: singles, prepared and windowed exposures, templates, kept and offline images, exposures the panel starts itself.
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

// ---- Acquisition answers ---------------------------------------------------------------------

void E4Sim::pushFinish(uint8_t cmd) {
    Bytes finished(14, 0);  // a push: the code at byte 9, the payload from byte 10
    finished[0] = 0x55; finished[1] = 0xAB; finished[2] = 0xA5; finished[4] = 0x55;
    finished[6] = static_cast<uint8_t>(finished.size() - 9);
    finished[9] = 0xEB;
    finished[10] = cmd;
    finished[13] = 0xAA;
    sendCommand(finished);
}

void E4Sim::pushAsync(const Bytes &payload) {
    // Header, the code at byte 9, the payload, a checksum byte and the end byte.
    Bytes push(10 + payload.size() + 2, 0);
    push[0] = 0x55; push[1] = 0xAB; push[2] = 0xA5; push[4] = 0x55;
    push[9] = 0xEB;
    std::copy(payload.begin(), payload.end(), push.begin() + 10);
    push.back() = 0xAA;
    push[6] = static_cast<uint8_t>(push.size() - 9);
    sendCommand(push);
}

Bytes E4Sim::templateList(uint8_t type) {
    const auto &files = templateFiles_[type];
    Bytes list = {1, type, templateOn_[type & 7], templateActive_[type & 7], static_cast<uint8_t>(files.size())};
    for (const auto &f : files) {
        Bytes item(33, 0);
        std::copy_n(f.second.begin(), std::min<size_t>(32, f.second.size()), item.begin());
        item[32] = f.first;
        list.insert(list.end(), item.begin(), item.end());
    }
    return list;
}

void E4Sim::keepImage(uint32_t id, uint16_t frameNo) {
    kept_[id] = frameNo;
    if (kept_.size() > 256) kept_.erase(kept_.begin());
    if (stitching_) fresh_.push_back(id);
}

// One offline list entry (1-based index): file time 1700000000 + index, image id 1000 + index,
// the patient id "P<index>" and name "N<index>" where the mode has them.
Bytes E4Sim::offlineEntry(int index) const {
    const size_t size = extendedMode_ == 2 ? 75 : extendedMode_ == 3 ? 139 : 11;
    Bytes e(size, 0);
    const uint32_t time = 1700000000u + static_cast<uint32_t>(index), id = 1000u + static_cast<uint32_t>(index);
    std::memcpy(&e[0], &time, 4);
    std::memcpy(&e[7], &id, 4);
    if (size >= 75) std::snprintf(reinterpret_cast<char *>(&e[11]), 64, "P%d", index);
    if (size >= 139) std::snprintf(reinterpret_cast<char *>(&e[75]), 64, "N%d", index);
    return e;
}

bool E4Sim::keptImageAnswer(uint8_t cmd, const uint8_t *p, uint32_t length, uint8_t &status, Bytes &payload,
                            std::vector<ImageJob> &fetched) {
    auto le16 = [&](uint32_t at) { return length >= at + 2 ? p[at] | p[at + 1] << 8 : 0; };
    switch (cmd) {
    case 0xC2:  // last image id, then the transfer tag (0: sent)
        payload.resize(5, 0);
        std::memcpy(payload.data(), &imageId_, 4);
        return true;
    case 0xC3: {  // image by id: unknown ids are refused as a parameter error
        uint32_t id = 0;
        if (length >= 4) std::memcpy(&id, p, 4);
        const auto it = kept_.find(id);
        if (id == 0 || it == kept_.end()) {
            status = 0xC2;
            return true;
        }
        payload = {1, user_[58]};
        fetched.push_back({0x22, it->second, id});
        return true;
    }
    case 0xC5: case 0xC6:  // byte 0 the flow: 1 stitching (other flows are answered elsewhere)
        if (length < 1 || p[0] != 1) return false;
        stitching_ = cmd == 0xC5;
        return true;
    case 0xC7: {  // the first fresh image id and how many remain
        const uint32_t first = fresh_.empty() ? 0 : fresh_.front();
        payload.resize(5, 0);
        std::memcpy(payload.data(), &first, 4);
        payload[4] = static_cast<uint8_t>(std::min<size_t>(fresh_.size(), 255));
        return true;
    }
    case 0xC8:
        fresh_.clear();
        return true;
    case 0xEA: {
        const uint8_t sub = length >= 1 ? p[0] : 0;
        if (sub == 1 && extendedCount_ >= 0) {  // the extended list's header
            payload = {6, 1, extendedMode_, static_cast<uint8_t>(extendedCount_), static_cast<uint8_t>(extendedCount_ >> 8)};
            return true;
        }
        if (sub != 6) return false;
        if (length < 5) {
            status = 0xC2;
            return true;
        }
        const int first = le16(1), last = le16(3);
        payload = {6, 2, extendedMode_, p[1], p[2], p[3], p[4]};
        for (int i = first; i <= last && i >= 1 && i <= extendedCount_; ++i) {
            const Bytes e = offlineEntry(i);
            payload.insert(payload.end(), e.begin(), e.end());
        }
        return true;
    }
    default:
        return false;
    }
}

void E4Sim::queueShot(uint8_t finish, uint8_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    frameNo_ = static_cast<uint16_t>(frameNo_ + 1);
    ++imageId_;
    keepImage(imageId_, frameNo_);
    if (preview_ && code == 0x22) jobs_.push_back({0x11, frameNo_, imageId_});
    // In the field mode the panel reads its dark frame out right after the exposure.
    const bool darkAfter = fieldDose_ >= 0 && code == 0x22;
    jobs_.push_back({code, frameNo_, imageId_, darkAfter ? uint8_t(0) : finish});
    if (darkAfter) jobs_.push_back({0x23, frameNo_, imageId_, finish});
    cv_.notify_all();
}

// Single: the image follows the answer. Prepare: a second answer (exposure enabled); with the
// inner trigger the exposure follows as a third. Clear-acquire, acquire-2 and pre-exposure: the
// delay as the second answer, the end of the exposure window as the third, then the image.
void E4Sim::acquisitionAnswers(uint8_t cmd, uint8_t seq, const uint8_t *p, uint32_t length) {
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
    switch (cmd) {
    case 0x02:
        // The exposure and read-out take a while: the host has taken the answer first.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        queueShot(0x02);
        break;
    case 0x05: {
        pause();
        sendCommand(ack(seq, 0x80, cmd, {0x5A, 0x00}));
        bool inner;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            inner = user_[58] == 1;
        }
        if (inner) {
            pause();
            sendCommand(ack(seq, 0x80, cmd, {0x00, 0x00}));
            queueShot(0x02);  // the exposure ends as a single one
        }
        break;
    }
    case 0x06: case 0x26: case 0x29: {
        pause();
        sendCommand(ack(seq, 0x80, cmd, {length >= 2 ? p[0] : uint8_t(0), length >= 2 ? p[1] : uint8_t(1)}));
        // The exposure window lasts the delay asked for; here at most 300 ms of it.
        const int window = length >= 2 ? (p[0] << 8 | p[1]) : 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(window, 50, 300)));
        bool stitching, late;
        uint32_t sent;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stitching = stitching_;
            late = windowLate_;
            sent = imagesSent_;
        }
        // Inside the stitching flow the panel tells that the next position may be taken.
        if (stitching) sendCommand(ack(0, 0x80, 0x50, {0x23}));
        if (!late) sendCommand(ack(seq, 0x80, cmd, {0xA5, 0x00}));
        queueShot(cmd == 0x06 ? cmd : 0x02);  // an acquire-2 exposure ends as a single one
        if (late) {
            WaitImagesDone(sent + 1, 5000);
            sendCommand(ack(seq, 0x80, cmd, {0xA5, 0x00}));
        }
        break;
    }
    case 0x25:  // a dark frame for the offset template follows the answer after its integration
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        queueShot(0, 0x23);
        break;
    case 0x32:  // the preemption lock is answered twice: taken, then held
        pause();
        sendCommand(ack(seq, 0x80, cmd, {}));
        break;
    default:
        break;
    }
}

// Exposures the panel starts by itself. aed: an exposure the panel found itself, as it reports one
// in its trigger mode. With automatic exposure detection (6 DC, 7 AC) the sensor saw the dose rise:
// the exposure notice (push 0xF0, its second phase, no exposure line), the exposure's end as a
// single one (an answer to 0x02 with the amassing time) and the image, which thus carries no
// exposure line. In every other mode it is the free-sync exposure found on the running read-out:
// the free-sync notice with the exposure line it began on (push 0x50; the FFNR sub-flow reads the
// word as its delay), the exposure window reported open (an answer to 0x05) and the image. (A panel
// in inner, soft or outer trigger starts no exposure itself; there the line stands for that one.)
// outexp: with the outer exposure
// switched on, the two notices of the host's automatic task (answers to 0xEA, 0xEB on product
// 45), the single's answer and the image. prep: the prepare pushes (0x06: prohibit, enable,
// the delay), then the image.
std::string E4Sim::automaticExposure(const std::string &kind) {
    auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    if (kind == "prep") {
        for (const Bytes &payload : {Bytes{0x80, 0, 0xA5, 0x00}, Bytes{0x80, 0, 0x5A, 0x00}, Bytes{0x80, 0, 0x01, 0xF4}}) {
            if (!sendCommand(pushFrame(0x06, payload))) return "error no command connection";
            pause(50);
        }
        pause(100);
        queueShot(0x06);
        return "ok";
    }
    if (kind == "outexp") {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!functions_[2]) return "error outer exposure off";
        }
        const uint8_t notice = options_.product == 45 ? 0xEB : 0xEA;
        for (int i = 0; i < 2; ++i) {
            if (!sendCommand(ack(0, 0x80, notice, {0x00}))) return "error no command connection";
            pause(50);
        }
        pause(50);
        sendCommand(ack(0, 0x80, 0x02, {0x01, 0xF4}));
    } else {
        uint8_t trigger;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            trigger = user_[58];
        }
        if (trigger == 6 || trigger == 7) {
            Bytes notice(11, 0);
            notice[0] = 0x02;
            notice[9] = notice[10] = 0xFF;
            if (!sendCommand(pushFrame(0xF0, notice))) return "error no command connection";
            pause(50);
            sendCommand(ack(0, 0x80, 0x02, {0x01, 0xF4}));
        } else {
            if (!sendCommand(pushFrame(0x50, {0x00, 0x00, 0x01, 0x00}))) return "error no command connection";
            pause(50);
            sendCommand(ack(0, 0x80, 0x05, {0x5A, 0x00}));
        }
    }
    pause(150);
    queueShot(0x02);
    return "ok";
}

// A sensor that exposes by itself: one automatic exposure every period while a host holds both
// channels and has been synchronised for a whole period (so no exposure meets its connect). A new
// period (the control line "every") counts from the moment it is set; 0 stops the exposures.
void E4Sim::exposeLoop() {
    using Clock = std::chrono::steady_clock;
    int period = 0;
    Clock::time_point next;
    while (running_) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            auto changed = [this, &period] { return !running_.load() || exposeEveryMs_ != period; };
            const bool woken = period > 0 ? cv_.wait_until(lock, next, changed) : (cv_.wait(lock, changed), true);
            if (!running_) return;
            if (woken) {
                period = exposeEveryMs_;
                next = Clock::now() + std::chrono::milliseconds(period);
                continue;
            }
        }
        next += std::chrono::milliseconds(period);
        bool ready = cmdClient_ >= 0 && dataClient_ >= 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready = ready && synced_ && !sleeping_ && Clock::now() - syncedAt_ >= std::chrono::milliseconds(period);
        }
        if (ready) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                periodicExposure_ = true;
            }
            automaticExposure("aed");
            std::lock_guard<std::mutex> lock(mutex_);
            periodicExposure_ = false;
        }
        const auto now = Clock::now();
        if (next < now) next = now + std::chrono::milliseconds(period);
    }
}

}  // namespace e4sim
