#include "boxsim/BoxSimCore.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>

namespace boxsim {

namespace {

bool parseVersion(const std::string &text, uint8_t out[4]) {
    unsigned v[4] = {};
    char tail = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4) return false;
    for (int i = 0; i < 4; ++i) {
        if (v[i] > 255) return false;
        out[i] = static_cast<uint8_t>(v[i]);
    }
    return true;
}

// An acknowledgement: status at 9, command at 10, payload from 12.
std::vector<uint8_t> ackFrame(uint8_t seq, uint8_t status, uint8_t command, const std::vector<uint8_t> &payload) {
    const size_t len = payload.size() + 5;
    std::vector<uint8_t> f(payload.size() + 14, 0);
    const uint8_t head[12] = {0x55, 0xAB, 0x00, 0x00, 0x55, static_cast<uint8_t>(len >> 8),
                              static_cast<uint8_t>(len & 0xFF), seq, 0x00, status, command, 0x00};
    std::memcpy(f.data(), head, sizeof head);
    if (!payload.empty()) std::memcpy(f.data() + 12, payload.data(), payload.size());
    f.back() = 0xAA;
    return f;
}

}  // namespace

std::vector<uint8_t> BoxSimCore::MakeRom(const Options &o, const std::string &address) {
    std::vector<uint8_t> rom(128, 0);
    for (size_t i = 0; i < o.serial.size() && i < 20; ++i) rom[19 - i] = static_cast<uint8_t>(o.serial[i]);
    uint8_t v[4] = {};
    if (parseVersion(o.version, v))
        for (int i = 0; i < 4; ++i) rom[23 - i] = v[i];
    if (parseVersion(o.dongleVersion, v))
        for (int i = 0; i < 4; ++i) rom[39 - i] = v[i];
    if (parseVersion(address, v))
        for (int i = 0; i < 4; ++i) rom[24 + i] = v[i];
    return rom;
}

bool BoxSimCore::Start(const Options &options, std::string *error) {
    Stop();
    options_ = options;
    in_addr a{};
    if (inet_pton(AF_INET, options.bind.c_str(), &a) != 1 || (ntohl(a.s_addr) >> 24) != 127) {
        if (error) *error = "boxsim binds only 127.0.0.0/8 addresses, not " + options.bind;
        return false;
    }
    // The box's address and port are its own, as a device's are: without SO_REUSEADDR a second
    // box on them is refused instead of sharing (and stealing) the first one's requests.
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr = a;
    at.sin_port = htons(static_cast<uint16_t>(options.port));
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
        if (error) *error = std::string("bind failed: ") + std::strerror(errno);
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return false;
    }
    socklen_t n = sizeof at;
    getsockname(fd_, reinterpret_cast<sockaddr *>(&at), &n);
    port_ = ntohs(at.sin_port);
    if (options.echoPort >= 0) {
        echoFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in e{};
        e.sin_family = AF_INET;
        e.sin_addr = a;
        e.sin_port = htons(static_cast<uint16_t>(options.echoPort));
        if (echoFd_ < 0 || bind(echoFd_, reinterpret_cast<sockaddr *>(&e), sizeof e) != 0) {
            if (error) *error = std::string("echo bind failed: ") + std::strerror(errno);
            Stop();
            return false;
        }
        n = sizeof e;
        getsockname(echoFd_, reinterpret_cast<sockaddr *>(&e), &n);
        echoPort_ = ntohs(e.sin_port);
    }
    Reset();  // a new start counts afresh
    {
        std::lock_guard<std::mutex> g(lock_);
        rom_ = MakeRom(options, options.bind);
    }
    if (!options.secondSerial.empty()) {
        secondFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in e{};
        e.sin_family = AF_INET;
        e.sin_addr = a;
        bind(secondFd_, reinterpret_cast<sockaddr *>(&e), sizeof e);
    }
    stop_ = false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void BoxSimCore::SetUpgradeOutcome(int downMs, const std::vector<uint8_t> &dongleBytes36, bool keepUp) {
    std::lock_guard<std::mutex> g(lock_);
    downMs_ = downMs;
    dongleAfter_ = dongleBytes36;
    keepUp_ = keepUp;
}

std::vector<uint8_t> BoxSimCore::UpgradeImage() const {
    std::lock_guard<std::mutex> g(lock_);
    return image_;
}

void BoxSimCore::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();  // first: the serving thread starts the restarts
    if (restart_.joinable()) restart_.join();
    if (fd_ >= 0) close(fd_);
    if (echoFd_ >= 0) close(echoFd_);
    if (secondFd_ >= 0) close(secondFd_);
    fd_ = echoFd_ = secondFd_ = -1;
}

void BoxSimCore::Script(uint8_t command, int nth, const Fault &fault) {
    std::lock_guard<std::mutex> g(lock_);
    script_[{command, nth}] = fault;
}

void BoxSimCore::Reset() {
    std::lock_guard<std::mutex> g(lock_);
    script_.clear();
    received_.clear();
    requests_.clear();
    keepAlives_ = 0;
    closings_ = 0;
    up_ = true;
}

std::vector<uint8_t> BoxSimCore::Rom() const {
    std::lock_guard<std::mutex> g(lock_);
    return rom_;
}

void BoxSimCore::SetRom(const std::vector<uint8_t> &rom) {
    std::lock_guard<std::mutex> g(lock_);
    rom_ = rom;
    rom_.resize(128);
}

int BoxSimCore::Received(uint8_t command) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = received_.find(command);
    return it == received_.end() ? 0 : it->second;
}

std::vector<std::vector<uint8_t>> BoxSimCore::Requests() const {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
}

void BoxSimCore::serve() {
    uint8_t buffer[2048];
    while (!stop_) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {echoFd_, POLLIN, 0}};
        if (poll(p, echoFd_ >= 0 ? 2 : 1, 20) <= 0) continue;
        if (echoFd_ >= 0 && (p[1].revents & POLLIN)) echo();
        if (!(p[0].revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n > 0) handle(buffer, static_cast<int>(n), &from, fromLength);
    }
}

// An echo request comes back as an echo reply (type 0) while the box is up.
void BoxSimCore::echo() {
    uint8_t packet[256];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = recvfrom(echoFd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
    if (n < 8 || packet[0] != 8) return;
    ++echoes_;
    if (!up_) return;
    packet[0] = 0;
    sendto(echoFd_, packet, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
}

void BoxSimCore::reply(const std::vector<uint8_t> &frame, const void *from, unsigned fromLength) {
    sendto(fd_, frame.data(), frame.size(), 0, static_cast<const sockaddr *>(from), fromLength);
}

void BoxSimCore::handle(const uint8_t *data, int length, const void *from, unsigned fromLength) {
    if (length == 32 && std::all_of(data, data + 32, [](uint8_t b) { return b == 0; })) {
        ++keepAlives_;
        return;
    }
    if (!up_) return;
    // E5 generation: a 24-byte prefix; 02 00 at 4 marks the host's acknowledgement.
    static const uint8_t e5[4] = {0x70, 0x5F, 0xAB, 0x9D};
    bool wrapped = false;
    if (length >= 24 && std::memcmp(data, e5, 4) == 0) {
        if (data[4] == 2) {
            ++e5Acks_;
            return;
        }
        wrapped = true;
        data += 24;
        length -= 24;
    }
    if (length < 12 || data[0] != 0x55 || data[1] != 0xAB || data[4] != 0x55) return;
    const int payloadLength = (data[5] << 8 | data[6]) - 3;
    if (payloadLength < 0 || payloadLength + 12 > length) return;
    const uint8_t seq = data[7], command = data[9];
    const uint8_t *payload = data + 10;
    Fault fault;
    std::vector<uint8_t> rom;
    {
        std::lock_guard<std::mutex> g(lock_);
        requests_.emplace_back(data, data + payloadLength + 12);
        const int nth = ++received_[command];
        auto it = script_.find({command, nth});
        if (it != script_.end()) fault = it->second;
        rom = rom_;
    }
    if (command == 0x00 && payloadLength == 2) ++closings_;
    if (fault.kind == Fault::Silent) return;
    if (fault.kind == Fault::Slow) std::this_thread::sleep_for(std::chrono::milliseconds(fault.value));
    if (fault.kind == Fault::Foreign)
        for (int i = 0; i < fault.value; ++i) reply(ackFrame(seq, 0x80, 0x99, {0, 0}), from, fromLength);

    std::vector<uint8_t> answer;
    if (command == 0x60) {
        answer = rom;
    } else if (command == 0xCC && payloadLength >= 1 && payload[0] == 0x0D) {
        answer = {0x0D, static_cast<uint8_t>(fault.kind == Fault::ReadResult ? fault.value : 0)};
        answer.insert(answer.end(), rom.begin(), rom.end());
    } else if (command == 0xCC && payloadLength >= 129 && payload[0] == 0x0C) {
        std::lock_guard<std::mutex> g(lock_);
        rom_.assign(payload + 1, payload + 129);
        answer = {0x0C, 0x00};
    } else if (command == 0xE0 && payloadLength >= 5) {
        std::lock_guard<std::mutex> g(lock_);
        upgradeType_ = payload[0];
        upgradeLength_ = uint32_t(payload[1]) << 24 | payload[2] << 16 | payload[3] << 8 | payload[4];
        image_.assign(std::min<uint32_t>(upgradeLength_, 1u << 24), 0);
        imageHave_.assign((image_.size() + 255) / 256, false);
        answer = {0x00, 0x00};
    } else if (command == 0xE1 && payloadLength >= 3) {
        // Packet numbers: low byte first for the microcontroller image, else high byte first.
        const bool mcu = upgradeType_ == 19;
        const uint32_t n = mcu ? (payload[0] | payload[1] << 8 | payload[2] << 16)
                               : (payload[0] << 16 | payload[1] << 8 | payload[2]);
        bool complete = false;
        {
            std::lock_guard<std::mutex> g(lock_);
            const size_t at = size_t(n) * 256;
            const size_t count = size_t(payloadLength - 3);
            if (at < image_.size() && fault.kind != Fault::Silent) {
                std::memcpy(image_.data() + at, payload + 3, std::min(count, image_.size() - at));
                imageHave_[n] = true;
            }
            complete = !imageHave_.empty() && std::all_of(imageHave_.begin(), imageHave_.end(), [](bool b) { return b; });
        }
        answer = {0x00, 0x00};
        if (mcu && complete && fault.kind != Fault::Silent) {
            // Answer first, then go down for the restart.
            reply(ackFrame(seq, 0x80, command, answer), from, fromLength);
            // An earlier restart ends before this one begins; it takes the lock as it ends.
            if (restart_.joinable()) restart_.join();
            std::lock_guard<std::mutex> g(lock_);
            imageHave_.clear();
            if (!keepUp_) {
                up_ = false;
                const int down = downMs_;
                restart_ = std::thread([this, down] {
                    for (int waited = 0; waited < down && !stop_; waited += 10)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    std::lock_guard<std::mutex> lg(lock_);
                    if (dongleAfter_.size() == 4) std::copy(dongleAfter_.begin(), dongleAfter_.end(), rom_.begin() + 36);
                    up_ = true;
                });
            }
            return;
        }
    } else {
        answer = {0x00, 0x00};
    }
    uint8_t status = 0x80, ackSeq = seq;
    if (fault.kind == Fault::Status) {
        status = fault.status;
        if (fault.seq) ackSeq = fault.seq;
    }
    if (fault.kind == Fault::Short && answer.size() > 64) answer.resize(answer.size() - 64);
    std::vector<uint8_t> frame = ackFrame(ackSeq, status, command, answer);
    if (fault.kind == Fault::BadMagic) frame[0] = 0x12, frame[1] = 0x34;
    if (fault.kind == Fault::BadByte4) frame[4] = 0x00;
    if (command == 0x60 && options_.discoveryPushByte && fault.kind != Fault::Status) {
        // The pushed form: A5 at 2, command at 9, the leading byte then the record from 10.
        std::vector<uint8_t> body = {options_.discoveryPushByte};
        body.insert(body.end(), rom.begin(), rom.end());
        const size_t len = body.size() + 3;
        frame = {0x55, 0xAB, 0xA5, 0x00, 0x55, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len & 0xFF),
                 seq, 0x00, 0x60};
        frame.insert(frame.end(), body.begin(), body.end());
        frame.push_back(0x00);
        frame.push_back(0xAA);
    }
    if (wrapped) {
        // Asks for the host's acknowledgement (01 01) and carries a word at 16.
        std::vector<uint8_t> prefix(24, 0);
        std::memcpy(prefix.data(), e5, 4);
        prefix[4] = 1, prefix[5] = 1;
        prefix[16] = 0x44, prefix[17] = 0x33, prefix[18] = 0x22, prefix[19] = 0x11;
        frame.insert(frame.begin(), prefix.begin(), prefix.end());
    }
    reply(frame, from, fromLength);
    if (command == 0x60 && secondFd_ >= 0) {
        Options other = options_;
        other.serial = options_.secondSerial;
        std::vector<uint8_t> second = ackFrame(seq, 0x80, 0x60, MakeRom(other, options_.bind));
        sendto(secondFd_, second.data(), second.size(), 0, static_cast<const sockaddr *>(from), fromLength);
    }
}

namespace {

bool hexByte(const std::string &text, uint8_t &out) {
    if (text.empty() || text.size() > 4) return false;
    char *end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end != 0 || v > 255) return false;
    out = static_cast<uint8_t>(v);
    return true;
}

bool decimal(const std::string &text, int &out) {
    if (text.empty() || text.size() > 9) return false;
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != 0 || v < 0) return false;
    out = static_cast<int>(v);
    return true;
}

// The fault of "fault CMD NTH KIND ..." from KIND on; false when it does not parse.
bool parseFault(const std::vector<std::string> &w, Fault &f) {
    static const std::map<std::string, Fault::Kind> kinds = {
        {"status", Fault::Status}, {"silent", Fault::Silent},     {"slow", Fault::Slow},
        {"foreign", Fault::Foreign}, {"badmagic", Fault::BadMagic}, {"badbyte4", Fault::BadByte4},
        {"short", Fault::Short},   {"readresult", Fault::ReadResult}};
    const auto kind = kinds.find(w[3]);
    if (kind == kinds.end()) return false;
    f.kind = kind->second;
    switch (f.kind) {
    case Fault::Status:
        return (w.size() == 5 || w.size() == 6) && hexByte(w[4], f.status) && (w.size() == 5 || hexByte(w[5], f.seq));
    case Fault::Slow:
    case Fault::Foreign:
    case Fault::ReadResult:
        return w.size() == 5 && decimal(w[4], f.value);
    default:
        return w.size() == 4;
    }
}

}  // namespace

std::string BoxSimCore::Control(const std::string &line) {
    std::vector<std::string> w;
    std::istringstream in(line);
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) return "error empty line";
    const std::string &verb = w[0];
    if ((verb == "up" || verb == "down" || verb == "reset") && w.size() == 1) {
        if (verb == "reset") Reset();
        else SetUp(verb == "up");
        return "ok";
    }
    uint8_t command = 0;
    if (verb == "received" && w.size() == 2 && hexByte(w[1], command)) return "ok " + std::to_string(Received(command));
    if (verb == "rom" && w.size() == 1) {
        static const char digits[] = "0123456789abcdef";
        std::string text = "ok ";
        for (uint8_t b : Rom()) text += {digits[b >> 4], digits[b & 15]};
        return text;
    }
    if (verb == "rom" && w.size() == 2 && w[1].size() == 256) {
        std::vector<uint8_t> rom(128);
        for (size_t i = 0; i < rom.size(); ++i)
            if (!hexByte(w[1].substr(2 * i, 2), rom[i])) return "error rom: 256 hexadecimal digits";
        SetRom(rom);
        return "ok";
    }
    int nth = 0;
    Fault fault;
    if (verb == "fault" && w.size() >= 4 && hexByte(w[1], command) && decimal(w[2], nth) && nth > 0 &&
        parseFault(w, fault)) {
        Script(command, nth, fault);
        return "ok";
    }
    return "error cannot read: " + line;
}

}  // namespace boxsim
