#include "e4sim/E4Sim.h"

#include "FtpClient.h"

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

// The panel's MAC address, sent with the deep-sleep answer and expected in the wake-up packet.
static const uint8_t kMac[6] = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01};
namespace {

using Bytes = std::vector<uint8_t>;

bool loopbackText(const std::string &text, uint32_t &address) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    address = ntohl(a.s_addr);
    return (address >> 24) == 127;
}

int listenOn(uint32_t address, uint16_t port, int type, uint16_t &bound) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || (type == SOCK_STREAM && ::listen(fd, 4) != 0)) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    bound = ntohs(a.sin_port);
    return fd;
}

// Waits for a readable socket while the simulator runs; false when stopping.
bool waitReadable(int fd, const std::atomic<bool> &running) {
    while (running) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        if (r > 0) return true;
    }
    return false;
}

bool sendAll(int fd, const uint8_t *b, size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, b, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        b += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

std::vector<std::string> words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

int number(const std::string &text, int base = 10) {
    try {
        return std::stoi(text, nullptr, base);
    } catch (...) {
        return -1;
    }
}

Bytes hexBytes(const std::string &text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// A frame the panel sends on its own: the code at byte 9, the payload from byte 10.
Bytes pushFrame(uint8_t code, const Bytes &payload) {
    Bytes f(12 + payload.size(), 0);
    f[0] = 0x55; f[1] = 0xAB; f[2] = 0xA5; f[4] = 0x55;
    f[5] = static_cast<uint8_t>((f.size() - 9) >> 8);
    f[6] = static_cast<uint8_t>(f.size() - 9);
    f[9] = code;
    std::copy(payload.begin(), payload.end(), f.begin() + 10);
    f[f.size() - 1] = 0xAA;
    return f;
}

void put16le(uint8_t *b, uint32_t v) {
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

namespace {
struct ProductRow {
    int product;
    uint32_t w, h, bytes, packets;
    int drive;
};
const ProductRow kProducts[] = {
    {1, 3072, 3072, 1024, 18432, 1}, {6, 1024, 1024, 1024, 2048, 1}, {12, 1024, 1024, 512, 4096, 0},
    {42, 3584, 4352, 1024, 30464, 1}, {45, 3072, 3072, 1024, 18432, 0}, {46, 1500, 1128, 1024, 3304, 0},
    {60, 2448, 2048, 816, 12288, 0}, {61, 2448, 2048, 816, 12288, 0}, {131, 1500, 1128, 1024, 3304, 0},
    {146, 1300, 1800, 2600, 1800, 0},
};
}  // namespace

bool ProductGeometry(int product, Geometry &g) {
    for (const ProductRow &r : kProducts) {
        if (r.product != product) continue;
        g.width = r.w;
        g.height = r.h;
        g.bytesPerPacket = r.bytes;
        g.packets = r.packets;
        g.driveMode = r.drive;
        g.previewFactor = 2;
        return true;
    }
    return false;
}

std::string KnownProducts() {
    std::string out;
    for (const ProductRow &r : kProducts) out += (out.empty() ? "" : ", ") + std::to_string(r.product);
    return out;
}

E4Sim::E4Sim(const Options &options) : options_(options) {
    if (!ProductGeometry(options.product, geometry_)) ProductGeometry(146, geometry_);
    buildRecord();
    customRom_.resize(512);
    for (size_t i = 0; i < customRom_.size(); ++i) customRom_[i] = static_cast<uint8_t>(i * 3 + 1);
}

E4Sim::~E4Sim() { Stop(); }

// The 512-byte configuration record: product, serial (13 or 19 characters, last first),
// trigger mode, times, addresses 127.0.0.1.
void E4Sim::buildRecord() {
    uint8_t *r = user_;
    std::memset(r, 0, 512);
    put16le(r, static_cast<uint32_t>(options_.product));
    r[5] = 4; r[4] = 5; r[3] = 0; r[2] = 1;  // main version 4.5.0.1
    r[15] = 4; r[14] = 0;                      // protocol E4.0
    put16le(r + 44, 600);                      // automatic sleep after 600 s
    put16le(r + 48, 500);                      // integrate time
    put16le(r + 55, 100);                      // sequence interval, ms
    r[58] = 1;                                 // trigger mode: inner
    put16le(r + 93, CommandPort());
    r[98] = 127; r[97] = 0; r[96] = 0; r[95] = 1;    // SrcIP
    r[110] = 127; r[109] = 0; r[108] = 0; r[107] = 1;  // DestIP
    const std::string &s = options_.serial;
    const bool longForm = s.size() > 13;
    r[216] = longForm ? 1 : 0;
    std::vector<int> order;
    if (longForm)
        for (int b = 289; b >= 284; --b) order.push_back(b);
    for (int b = 255; b >= 243; --b) order.push_back(b);
    for (size_t i = 0; i < order.size() && i < s.size(); ++i) r[order[i]] = static_cast<uint8_t>(s[i]);
    const char code[] = "SIMCODE000000001";  // product configuration code, last character first
    for (int i = 0; i < 16; ++i) r[329 - i] = static_cast<uint8_t>(code[i]);
    std::memcpy(factory_, user_, 512);
}

std::string E4Sim::ListeningLine() const {
    std::ostringstream out;
    out << "e4sim listening command=" << ports_[0] << " data=" << ports_[1] << " udp=" << ports_[2]
        << " control=" << ports_[3];
    return out.str();
}

bool E4Sim::Start(std::string &error) {
    uint32_t address = 0;
    if (!loopbackText(options_.bind, address)) {
        error = "bind address outside 127.0.0.0/8: " + options_.bind;
        return false;
    }
    // The data port follows the command port.
    for (int attempt = 0; attempt < 64 && listeners_[1] < 0; ++attempt) {
        if (listeners_[0] >= 0) ::close(listeners_[0]);
        listeners_[0] = listenOn(address, options_.port, SOCK_STREAM, ports_[0]);
        if (listeners_[0] < 0 || ports_[0] == 65535) continue;
        listeners_[1] = listenOn(address, static_cast<uint16_t>(ports_[0] + 1), SOCK_STREAM, ports_[1]);
        if (options_.port != 0 && listeners_[1] < 0) break;
    }
    listeners_[2] = listenOn(address, 0, SOCK_DGRAM, ports_[2]);
    listeners_[3] = listenOn(address, 0, SOCK_STREAM, ports_[3]);
    for (int fd : listeners_)
        if (fd < 0) {
            error = "cannot bind the simulator's sockets";
            Stop();
            return false;
        }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        put16le(user_ + 93, ports_[0]);
        put16le(factory_ + 93, ports_[0]);
    }
    running_ = true;
    threads_.emplace_back([this] { commandLoop(); });
    threads_.emplace_back([this] { dataLoop(); });
    threads_.emplace_back([this] { udpLoop(); });
    threads_.emplace_back([this] { controlLoop(); });
    threads_.emplace_back([this] { imageLoop(); });
    return true;
}

void E4Sim::Stop() {
    running_ = false;
    cv_.notify_all();
    for (std::atomic<int> *c : {&cmdClient_, &dataClient_}) shutdownClient(*c);
    for (std::thread &t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
    for (int &fd : listeners_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void E4Sim::shutdownClient(std::atomic<int> &client) {
    std::lock_guard<std::mutex> lock(fdMutex_);
    const int fd = client.exchange(-1);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void E4Sim::closeClient(std::atomic<int> &client, int fd) {
    std::lock_guard<std::mutex> lock(fdMutex_);
    int expected = fd;
    client.compare_exchange_strong(expected, -1);
    ::close(fd);
}

// ---- Command channel --------------------------------------------------------------------

void E4Sim::commandLoop() {
    while (waitReadable(listeners_[0], running_)) {
        const int fd = ::accept4(listeners_[0], nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        cmdClient_ = fd;
        Bytes buffer;
        uint8_t chunk[4096];
        while (waitReadable(fd, running_)) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            buffer.insert(buffer.end(), chunk, chunk + n);
            size_t pos = 0;
            while (buffer.size() - pos >= 7) {
                const uint8_t *f = buffer.data() + pos;
                if (f[0] != 0x55 || f[1] != 0xAB || f[4] != 0x55) {
                    ++pos;
                    continue;
                }
                const uint32_t total = static_cast<uint32_t>(f[5] << 8 | f[6]) + 9;
                if (buffer.size() - pos < total) break;
                handleRequest(f, total, 0, nullptr);
                pos += total;
            }
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(pos));
        }
        closeClient(cmdClient_, fd);
    }
}

bool E4Sim::sendCommand(const Bytes &bytes) {
    std::lock_guard<std::mutex> lock(cmdWrite_);
    const int fd = cmdClient_;
    return fd >= 0 && sendAll(fd, bytes.data(), bytes.size());
}

// Year (high byte first), month, day, hour, minute, second of a time, local or universal.
std::vector<uint8_t> E4Sim::panelTime(std::time_t when, bool universal) {
    std::tm t{};
    if (universal) gmtime_r(&when, &t);
    else localtime_r(&when, &t);
    const int year = t.tm_year + 1900;
    return {static_cast<uint8_t>(year >> 8), static_cast<uint8_t>(year), static_cast<uint8_t>(t.tm_mon + 1),
            static_cast<uint8_t>(t.tm_mday), static_cast<uint8_t>(t.tm_hour), static_cast<uint8_t>(t.tm_min),
            static_cast<uint8_t>(t.tm_sec)};
}

// The device information answer by sub-code: bytes 0 and 1, then the block.
std::vector<uint8_t> E4Sim::deviceInfo(uint8_t sub) {
    Bytes b;
    switch (sub) {
    case 0x63:  // power status: 80 percent, on the adapter
        b = {0x50, 0x01, 0x00, 0x00, 0x00, 0x01};
        break;
    case 0x70: {  // battery: serial ABC123 back to front, 25.05 degrees
        b.assign(128, 0);
        const char serial[] = "321CBA";
        std::copy(serial, serial + 6, b.begin() + 26);
        b[32] = 0xA6, b[33] = 0x0B;
        b[40] = 87;
        break;
    }
    case 0x0D: {  // panel time: 0xFF, local time, universal time
        b = {0xFF};
        const std::time_t now = std::time(nullptr);
        for (bool universal : {false, true}) {
            const Bytes t = panelTime(now, universal);
            b.insert(b.end(), t.begin(), t.end());
        }
        break;
    }
    case 0x61:  // Wi-Fi status
        b.assign(42, 0);
        std::copy_n("ward-ap", 7, b.begin());
        b[36] = 35;
        b[40] = 2;
        break;
    case 0x65:  // running time: 100 s now, 7200 s in all, 5 on, 4 off
        b = {100, 0, 0, 0, 0x20, 0x1C, 0, 0, 5, 0, 0, 0, 4, 0, 0, 0};
        break;
    default:
        break;
    }
    b.insert(b.begin(), 2, 0);
    return b;
}

Bytes E4Sim::ack(uint8_t seq, uint8_t status, uint8_t cmd, const Bytes &payload) {
    Bytes f(14 + payload.size(), 0);
    const uint32_t len = static_cast<uint32_t>(payload.size()) + 5;
    f[0] = 0x55; f[1] = 0xAB; f[4] = 0x55;
    f[5] = static_cast<uint8_t>(len >> 8);
    f[6] = static_cast<uint8_t>(len);
    f[7] = seq;
    f[9] = status;
    f[10] = cmd;
    std::copy(payload.begin(), payload.end(), f.begin() + 12);
    f[f.size() - 1] = 0xAA;
    // One-shot frame faults of the next answer.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = frameFaults_.begin(); it != frameFaults_.end();) {
        const std::string &kind = (*it)[0];
        if (kind == "checksum") {
            f[f.size() - 2] = 0x5A;
        } else if (kind == "length") {
            f[6] = static_cast<uint8_t>(f[6] + 3);
        } else if (kind == "byte4") {
            f[4] = 0x56;
        } else if (kind == "garbage" && it->size() > 1) {
            f.insert(f.begin(), static_cast<size_t>(std::max(0, number((*it)[1]))), 0xEE);
        } else {
            ++it;
            continue;
        }
        it = frameFaults_.erase(it);
    }
    return f;
}

void E4Sim::logFrame(int channel, const uint8_t *f, uint32_t length) {
    Received r;
    r.channel = channel;
    r.seq = length > 7 ? f[7] : 0;
    r.cmd = length > 9 ? f[9] : 0;
    r.length = length;
    const uint8_t *p = f + 10;
    const bool credentials = length > 12 && ((r.cmd == 0xEA && p[0] == 2) || r.cmd == 0xE1 || r.cmd == 0xE3 ||
                                             (r.cmd == 0xE7 && length > 13 && p[2] == 1));
    if (!credentials) r.bytes.assign(f, f + length);
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(std::move(r));
}

void E4Sim::handleRequest(const uint8_t *f, uint32_t length, int channel, const void *from) {
    logFrame(channel, f, length);
    const uint8_t seq = f[7], cmd = f[9];
    const uint32_t payloadLength = length >= 12 ? length - 12 : 0;
    const uint8_t *p = f + 10;
    std::vector<std::string> fault;
    uint8_t status = 0x80;
    Bytes payload;
    std::vector<ImageJob> fetched;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = cmdFaults_.find(cmd);
        if (it != cmdFaults_.end()) {
            fault = it->second;
            // "once": the fault applies to the next request of the code only.
            if (!fault.empty() && fault[0] == "once") {
                fault.erase(fault.begin());
                cmdFaults_.erase(it);
            }
        }
        if (cmd == 0x00 && payloadLength >= 7) {  // synchronisation: the host counts on from 2
            synced_ = true;
            expectedSeq_ = 2;
        } else if (strict_ && synced_ && channel == 0) {
            if (seq != expectedSeq_) status = 0x85;
            else expectedSeq_ = static_cast<uint8_t>(expectedSeq_ == 255 ? 2 : expectedSeq_ + 1);
        }
        if (status == 0x80 && !keptImageAnswer(cmd, p, payloadLength, status, payload, fetched)) switch (cmd) {
        case 0x75:
            payload.assign(user_, user_ + 512);
            break;
        case 0x74: case 0x76: case 0x70:
            if (payloadLength >= 512) std::memcpy(user_, p, 512);
            break;
        case 0x7E: case 0x7F: {
            // Only the panel with this serial number answers; a read without one (13 zero
            // bytes) is a search that every panel answers.
            Bytes serial(13, 0);
            const std::string &s = options_.serial;
            for (size_t i = 0; i < 13 && i < s.size(); ++i) serial[12 - i] = static_cast<uint8_t>(s[i]);
            const bool search = cmd == 0x7E && payloadLength >= 13 && std::all_of(p, p + 13, [](uint8_t b) { return b == 0; });
            if (!search && (payloadLength < 13 || !std::equal(serial.begin(), serial.end(), p))) return;
            if (cmd == 0x7E) payload.assign(factory_, factory_ + 512);
            else if (payloadLength >= 525) std::memcpy(factory_, p + 13, 512);
            break;
        }
        case 0x0A: case 0x0B:  // accepted now, done shortly after
            payload = {0x1A};
            break;
        case 0x1A:  // deep sleep: the answer carries the panel's MAC address
            payload.assign(kMac, kMac + 6);
            break;
        case 0x08:  // function switch: on, function; a refused switch changes nothing
            if (payloadLength >= 2 && (fault.empty() || fault[0] != "status")) functions_[p[1] & 7] = p[0] != 0;
            break;
        case 0x09:  // function condition: outer exposure and automatic sleep at bytes 2 and 3
            payload.assign(66, 0);
            payload[0] = payloadLength >= 1 ? p[0] : 1;
            payload[1] = 1;
            payload[4] = functions_[2];
            payload[5] = functions_[3];
            break;
        case 0x78: payload = {0x09, 0xC4}; break;  // 25.00 degrees
        case 0x79: payload = {0x00, 0x2D}; break;  // 45 percent
        case 0x04: sequenceRunning_ = false; break;
        case 0x03:
            sequenceLeft_ = payloadLength >= 2 ? (p[0] << 8 | p[1]) : 0;
            sequenceRunning_ = true;
            cv_.notify_all();
            break;
        case 0x02: payload = {0x01, 0xF4}; break;  // the amassing time, 500 ms
        case 0x05: payload = {0x00, 0x00}; break;
        case 0x06: case 0x26: case 0x29: payload = {0x5A, 0x00}; break;  // exposure enabled
        case 0x65:
            if (payloadLength >= 2 && p[1] == 0x62) {
                payload.assign(2, 0);
                payload.insert(payload.end(), wifiConfig_.begin(), wifiConfig_.end());
            } else {
                payload = deviceInfo(payloadLength >= 2 ? p[1] : 0);
            }
            if (payloadLength >= 2) payload[1] = p[1];
            break;
        // Device data: Hall sensor, clock, shock log and thresholds, Wi-Fi settings and scan list.
        case 0x0C: payload = {0x21}; break;
        case 0x0D:
            if (payloadLength >= 7 && std::all_of(p, p + 7, [](uint8_t b) { return b == 0; })) {
                payload = {0xFF};
                const Bytes now = panelTime(std::time(nullptr), false);
                payload.insert(payload.end(), now.begin(), now.end());
            } else {
                payload = {0x80, 0};
            }
            break;
        case 0x0E: {  // one record per level: 2024-03-31 00:30:00 UTC, 35 cm
            const uint8_t level = payloadLength >= 1 ? p[0] : 0;
            payload = {1, 0x07, 0xE8, 0x03, 0x1F, 0x00, 0x1E, 0x00, static_cast<uint8_t>(30 + level)};
            break;
        }
        case 0x15:
            payload.assign(30, 0);
            payload[7] = 80;
            for (int i = 0; i < 6; ++i) payload[19 + 2 * i] = static_cast<uint8_t>(70 - 10 * i);
            break;
        case 0x62:
            if (payloadLength >= 718 + 182) wifiConfig_.assign(p, p + 718 + 182);
            break;
        case 0x66:
            scanListPending_ = true;
            break;
        case 0xEA: {  // offline images: 1 list (two images), 2 upload, 7 clear
            const uint8_t sub = payloadLength >= 1 ? p[0] : 0;
            if (sub == 1) payload = {1, 2, 0, 0, 0, 0, 0, 5, 0, 1, 0xFF, 0xFF, 0xFF, 0x7F, 6, 0, 2};
            else if (sub == 7) payload = {7, offlineClearResult_};
            else if (sub == 2 && payloadLength >= 5) {
                payload = {2, 0, 0, 0, 0, 0, 0, 0, 0, p[1], p[2], p[3], p[4]};
                uploadRange_ = std::to_string(p[1] | p[2] << 8) + " " + std::to_string(p[3] | p[4] << 8);
            }
            else payload = {sub};
            break;
        }
        case 0xE0:  // firmware announced: device, size (high byte first)
        case 0xE2:  // correction file announced: type, name, index, size
            incoming_ = StoredFile();
            incomingName_.clear();
            break;
        case 0x6E:  // custom user ROM write
            if (payloadLength >= 512 && !customRomReadOnly_) customRom_.assign(p, p + 512);
            break;
        case 0x6F:
            payload = customRom_;
            break;
        case 0xC5: case 0xC6:  // special work flows: byte 0 the flow (2 template making), byte 1 its kind
            if (payloadLength >= 2 && p[0] == 2) templateFlow_ = cmd == 0xC5 ? p[1] : 0;
            break;
        case 0xE6: {  // template files: operation (1 list, 3 select, 4 switch), type, index
            const uint8_t op = payloadLength >= 1 ? p[0] : 0, type = payloadLength >= 2 ? p[1] : 0;
            const uint8_t arg = payloadLength >= 3 ? p[2] : 0;
            uint8_t &on = templateOn_[type & 7];
            uint8_t &active = templateActive_[type & 7];
            if (op == 1) {
                payload = templateList(type);
            } else if (op == 3) {
                // A panel without listed files takes any index.
                const auto &files = templateFiles_[type];
                const bool known = files.empty() || std::any_of(files.begin(), files.end(), [&](const auto &f) {
                                       return f.first == arg;
                                   });
                if (known) active = arg;
                payload = {op, type, known ? uint8_t(0x80) : uint8_t(0xB2), active};
            } else {
                if (op == 4) on = arg != 0;
                payload = {op, type, op == 4 ? uint8_t(0x80) : uint8_t(0), active, 0};
            }
            break;
        }
        default:
            break;
        }
    }
    if (!fault.empty()) {
        if (fault[0] == "silent") return;
        if (fault[0] == "slow" && fault.size() > 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, number(fault[1]))));
        if (fault[0] == "close") {
            shutdownClient(cmdClient_);
            return;
        }
        if (fault[0] == "closedata") {  // the image channel goes down; the answer still goes out
            shutdownClient(dataClient_);
        }
        if (fault[0] == "status" && fault.size() > 1) {
            status = static_cast<uint8_t>(number(fault[1], 16));
            payload.clear();
            if (fault.size() > 2) payload.push_back(static_cast<uint8_t>(number(fault[2])));
        }
    }
    if (status == 0x80 && (cmd == 0xE1 || cmd == 0xE3 || cmd == 0xE7)) {
        // A failed FTP step answers 0xC3 with what failed.
        if (const uint8_t failure = ftpTransfer(cmd, p, payloadLength)) {
            status = 0xC3;
            payload = {failure};
        }
    }
    Bytes answer = ack(seq, status, cmd, payload);
    if (status == 0x80 && (cmd == 0x06 || cmd == 0x26 || cmd == 0x29)) answer[11] = 1;
    if (channel == 2) {
        ::sendto(listeners_[2], answer.data(), answer.size(), 0, static_cast<const sockaddr *>(from), sizeof(sockaddr_in));
        return;
    }
    sendCommand(answer);
    if (status == 0x80 && !fetched.empty()) {  // a fetched image follows its answer
        std::lock_guard<std::mutex> lock(mutex_);
        for (const ImageJob &job : fetched) {
            fresh_.erase(std::remove(fresh_.begin(), fresh_.end(), job.imageId), fresh_.end());
            jobs_.push_back(job);
        }
        cv_.notify_all();
    }
    bool scanList = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(scanList, scanListPending_);
    }
    if (scanList && status == 0x80) {  // the finish push carries one access point
        Bytes push = {0x55, 0xAB, 0xA5, 0, 0x55, 0, 0, 0, 0, 0xEB, 0x66, 0, 1, 0, 0, 0};
        Bytes entry(36, 0);
        std::memcpy(entry.data(), "ward-ap", 7);
        entry[32] = 77;
        push.insert(push.end(), entry.begin(), entry.end());
        push.push_back(0);  // checksum byte, then the end byte
        push.push_back(0xAA);
        push[6] = static_cast<uint8_t>(push.size() - 9);
        sendCommand(push);
    }
    int reports = 0;
    bool offlineFinish = false;
    if (cmd == 0xEA && status == 0x80 && payloadLength >= 1 && p[0] == 2) {
        std::lock_guard<std::mutex> lock(mutex_);
        reports = offlineReports_;
        offlineFinish = offlineFinish_;
    }
    for (int i = 0; i < reports; ++i) {  // one push per uploaded image: 0xEA [4, 0, number]
        const Bytes report = {0x55, 0xAB, 0xA5, 0, 0x55, 0, 7, 0, 0, 0xEA, 4, 0, static_cast<uint8_t>(i + 1), 0, 0, 0xAA};
        sendCommand(report);
    }
    if (offlineFinish) pushBytes(0xEB, {0xEA, 0x80});
    // The host asks for a file: the panel opens the transfer on the data channel.
    if (cmd == 0xE7 && status == 0x80 && payloadLength >= 1) startUpload(p[0]);
    if (status == 0x80) acquisitionAnswers(cmd, seq, p, payloadLength);
    if ((cmd == 0x0A || cmd == 0x0B) && status == 0x80) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sleeping_ = cmd == 0x0A;
        }
        sendCommand(ack(seq, 0x80, cmd, {0xA1}));
    }
    if (cmd == 0x31 && status == 0x80) {  // pre-offset template generation: busy, then done
        int ms;
        uint8_t result;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ms = templateGenMs_;
            result = templateGenResult_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pushAsync({0xEC, 0x02});
        if (ms >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 2000)));
            if (result) pushAsync({0xEC, 0x00, result});
            else pushAsync({0xEC, 0x00});
        }
    }
    if (cmd == 0x01 && status == 0x80) {  // the panel restarts and reports it done
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            expectedSeq_ = 1;
            sleeping_ = false;
        }
        Bytes finished(13, 0);  // a push: the code at byte 9, the payload from byte 10
        finished[0] = 0x55; finished[1] = 0xAB; finished[2] = 0xA5; finished[4] = 0x55;
        finished[6] = static_cast<uint8_t>(finished.size() - 9);
        finished[9] = 0xEB;
        finished[10] = 0x01;
        finished[12] = 0xAA;
        sendCommand(finished);
    }
}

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
    jobs_.push_back({code, frameNo_, imageId_, finish});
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

// Exposures the panel starts by itself. aed: the exposure detected (push 0x50), the exposure
// window reported open (an answer to 0x05) and the image. outexp: with the outer exposure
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
        // The exposure detected, then the exposure window reported open.
        if (!sendCommand(pushFrame(0x50, {0x00, 0x00, 0x01, 0x00}))) return "error no command connection";
        pause(50);
        sendCommand(ack(0, 0x80, 0x05, {0x5A, 0x00}));
    }
    pause(150);
    queueShot(0x02);
    return "ok";
}

// ---- UDP: broadcasts and wake-on-LAN ------------------------------------------------------

void E4Sim::udpLoop() {
    uint8_t buf[2048];
    while (waitReadable(listeners_[2], running_)) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(listeners_[2], buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (n <= 0) continue;
        bool magic = n == 102 && std::all_of(buf, buf + 6, [](uint8_t b) { return b == 0xFF; });
        for (int i = 0; magic && i < 16; ++i) magic = std::equal(kMac, kMac + 6, buf + 6 + i * 6);
        if (magic) {
            ++wakeOnLan_;
            std::lock_guard<std::mutex> lock(mutex_);
            sleeping_ = false;
            continue;
        }
        if (n >= 12 && buf[0] == 0x55 && buf[1] == 0xAB && buf[4] == 0x55 &&
            static_cast<uint32_t>(buf[5] << 8 | buf[6]) + 9 == static_cast<uint32_t>(n))
            handleRequest(buf, static_cast<uint32_t>(n), 2, &from);
    }
}

// ---- Data channel: images out, header echoes in --------------------------------------------

void E4Sim::dataLoop() {
    while (waitReadable(listeners_[1], running_)) {
        const int fd = ::accept4(listeners_[1], nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        dataClient_ = fd;
        Bytes buffer;
        uint8_t chunk[4096];
        while (waitReadable(fd, running_)) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            buffer.insert(buffer.end(), chunk, chunk + n);
            size_t pos = 0;
            while (buffer.size() - pos >= 6) {
                const uint8_t *f = buffer.data() + pos;
                // File packets: a 512-byte step packet or a 32786-byte data packet.
                if ((f[0] == 0x67 || f[0] == 0x66) && f[1] == 0xAB) {
                    const size_t total = f[0] == 0x67 ? 512 : 32786;
                    if (buffer.size() - pos < total) break;
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        received_.push_back(Received{1, f[0], 0, static_cast<uint32_t>(total), Bytes(f, f + std::min<size_t>(total, 512))});
                    }
                    if (f[0] == 0x67) onFileStep(f);
                    else onFileData(f);
                    pos += total;
                    continue;
                }
                if (f[0] != 0xBA || f[1] != 0xAB) {
                    ++pos;
                    continue;
                }
                const uint32_t total = std::max<uint32_t>(34, static_cast<uint32_t>(f[4] | f[5] << 8));
                if (buffer.size() - pos < total) break;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    echoes_.emplace_back(f, f + total);
                    Received r{1, 0, 0, total, Bytes(f, f + total)};
                    received_.push_back(std::move(r));
                }
                cv_.notify_all();
                pos += total;
            }
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(pos));
        }
        closeClient(dataClient_, fd);
    }
}

bool E4Sim::sendData(const uint8_t *bytes, size_t n) {
    std::lock_guard<std::mutex> lock(dataWrite_);
    const int fd = dataClient_;
    return fd >= 0 && sendAll(fd, bytes, n);
}

void E4Sim::queueExposure(uint8_t code, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < count; ++i) {
        frameNo_ = static_cast<uint16_t>(frameNo_ + 1);
        jobs_.push_back({code, frameNo_, ++imageId_});
        keepImage(imageId_, frameNo_);
    }
    cv_.notify_all();
}

Bytes E4Sim::header(uint8_t type, const ImageJob &job) {
    Bytes h(40, 0);
    h[0] = 0xBA; h[1] = 0xAB;
    put16le(&h[4], 40);
    h[16] = type;
    h[19] = job.code;
    put16le(&h[20], job.frameNo);
    put16le(&h[26], 0xFFFF);
    std::memcpy(&h[28], &job.imageId, 4);
    return h;
}

// One data packet: head of 16 bytes, the pixels, 2 trailing bytes. Drive mode 1 sends the
// lines in the order 0, N-1, 1, N-2, ...; the odd ones right to left.
Bytes E4Sim::packet(const ImageJob &job, const Geometry &g, uint32_t p) {
    const uint32_t ppp = g.PixelsPerPacket();
    Bytes f(16 + g.bytesPerPacket + 2, 0);
    put16le(&f[0], 0xAB00u + job.code);
    put16le(&f[4], p);
    put16le(&f[8], job.frameNo);
    const uint32_t total = g.width * g.height;
    uint8_t *px = &f[16];
    if (g.driveMode == 1) {
        const uint32_t perLine = g.width / ppp;
        const uint32_t line = p / perLine, column = p % perLine;
        put16le(&f[6], line);
        const bool odd = line & 1;
        const uint32_t row = odd ? g.height - 1 - line / 2 : line / 2;
        for (uint32_t i = 0; i < ppp; ++i) {
            const uint32_t x = odd ? g.width - 1 - (column * ppp + i) : column * ppp + i;
            put16le(px + 2 * i, Pixel(options_.seed, job.frameNo, row * g.width + x));
        }
        return f;
    }
    for (uint32_t i = 0; i < ppp; ++i) {
        const uint32_t index = p * ppp + i;
        put16le(px + 2 * i, index < total ? Pixel(options_.seed, job.frameNo, index) : 0);
    }
    return f;
}

void E4Sim::imageLoop() {
    while (running_) {
        std::vector<ImageJob> batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const int interval = user_[55] | user_[56] << 8;
            cv_.wait_for(lock, std::chrono::milliseconds(sequenceRunning_ ? std::max(1, interval) : 200),
                         [this] { return !running_ || !jobs_.empty(); });
            if (!running_) return;
            if (jobs_.empty() && sequenceRunning_) {
                frameNo_ = static_cast<uint16_t>(frameNo_ + 1);
                jobs_.push_back({0x22, frameNo_, ++imageId_});
                if (sequenceLeft_ > 0 && --sequenceLeft_ == 0) sequenceRunning_ = false;
            }
            int inflight = 1;
            for (auto it = frameFaults_.begin(); it != frameFaults_.end(); ++it)
                if ((*it)[0] == "inflight" && it->size() > 1) {
                    inflight = std::max(1, number((*it)[1]));
                    if (static_cast<int>(jobs_.size()) < inflight) break;  // wait for all of them
                    frameFaults_.erase(it);
                    break;
                }
            if (static_cast<int>(jobs_.size()) < inflight) continue;
            for (int i = 0; i < inflight && !jobs_.empty(); ++i) {
                batch.push_back(jobs_.front());
                jobs_.pop_front();
            }
        }
        if (!batch.empty()) sendImages(batch);
    }
}

void E4Sim::sendImages(const std::vector<ImageJob> &jobs) {
    // Take this image's one-shot faults.
    std::vector<std::vector<std::string>> faults;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = frameFaults_.begin(); it != frameFaults_.end();) {
            static const std::set<std::string> kinds = {"lose", "dup", "reorder", "late", "stopdata",
                                                        "closedata", "closecmd", "garbage", "endpause"};
            if (kinds.count((*it)[0])) {
                faults.push_back(*it);
                it = frameFaults_.erase(it);
            } else {
                ++it;
            }
        }
    }
    auto arg = [&](const char *kind) {
        for (const auto &f : faults)
            if (f[0] == kind && f.size() > 1) return number(f[1]);
        return -1;
    };
    const int lose = arg("lose"), dup = arg("dup"), reorder = arg("reorder"), late = arg("late"),
              stop = arg("stopdata"), closeData = arg("closedata"), closeCmd = arg("closecmd"),
              garbage = arg("garbage"), endPause = arg("endpause");
    auto sendEnd = [&](const ImageJob &job) {
        if (endPause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(endPause));
        const Bytes end = header(2, job);
        sendData(end.data(), end.size());
    };
    std::map<uint16_t, std::set<uint32_t>> missing;
    auto geometryOf = [this](const ImageJob &job) {
        Geometry g = geometry_;
        if (job.code == 0x11) {
            const uint32_t f = geometry_.previewFactor;
            g.width /= f;
            g.height /= f;
            g.packets /= f;
            g.bytesPerPacket = (geometry_.bytesPerPacket / f) & ~1u;
        }
        return g;
    };
    for (const ImageJob &job : jobs) {
        const Geometry g = geometryOf(job);
        if (garbage > 0) {
            const Bytes junk(static_cast<size_t>(garbage), 0xEE);
            sendData(junk.data(), junk.size());
        }
        const Bytes begin = header(1, job);
        if (!sendData(begin.data(), begin.size())) return;
        for (uint32_t p = 0; p < g.packets; ++p) {
            if (static_cast<int>(p) == stop) return;  // silence mid-image
            if (static_cast<int>(p) == closeData) {
                shutdownClient(dataClient_);
                return;
            }
            if (static_cast<int>(p) == closeCmd) {
                shutdownClient(cmdClient_);
            }
            if (static_cast<int>(p) == lose || static_cast<int>(p) == late) {
                missing[job.frameNo].insert(p);
                continue;
            }
            if (static_cast<int>(p) == reorder && p + 1 < g.packets) {
                const Bytes next = packet(job, g, p + 1), cur = packet(job, g, p);
                sendData(next.data(), next.size());
                sendData(cur.data(), cur.size());
                ++p;
                continue;
            }
            const Bytes f = packet(job, g, p);
            sendData(f.data(), f.size());
            if (static_cast<int>(p) == dup) sendData(f.data(), f.size());
        }
        if (jobs.size() == 1) {
            sendEnd(job);
            if (late >= 0) {
                const Bytes f = packet(job, g, static_cast<uint32_t>(late));
                sendData(f.data(), f.size());
            }
        }
    }
    if (jobs.size() > 1)
        for (const ImageJob &job : jobs) sendEnd(job);
    // Read the end-header echoes; what one reports missing is sent again.
    for (const ImageJob &job : jobs) {
        const Geometry g = geometryOf(job);
        for (int round = 0; round < 40 && running_; ++round) {
            Bytes echo;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait_for(lock, std::chrono::milliseconds(1000), [&] {
                    for (auto it = echoes_.begin(); it != echoes_.end(); ++it)
                        if ((*it)[16] == 2 && ((*it)[20] | (*it)[21] << 8) == job.frameNo) {
                            echo = *it;
                            echoes_.erase(it);
                            return true;
                        }
                    return !running_;
                });
            }
            if (echo.empty()) break;  // no echo: the host is gone or silent
            if (echo[24] == 0) {
                ++imagesSent_;
                cv_.notify_all();
                if (job.finish) pushFinish(job.finish);
                break;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!retransfer_) break;  // the host asked again; nothing is resent
            }
            std::set<uint32_t> again = missing[job.frameNo];
            if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (again.empty()) {  // the host refused packets we sent: the whole frame again
                for (uint32_t p = 0; p < g.packets; ++p) again.insert(p);
                const Bytes begin = header(1, job);
                sendData(begin.data(), begin.size());
            }
            for (uint32_t p : again) {
                const Bytes f = packet(job, g, p);
                sendData(f.data(), f.size());
            }
            missing[job.frameNo].clear();
            const Bytes end = header(2, job);
            sendData(end.data(), end.size());
        }
    }
}

// ---- Files ----------------------------------------------------------------------------------

namespace {

uint32_t le32(const uint8_t *p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put32le(uint8_t *b, uint32_t v) {
    put16le(b, v & 0xFFFF);
    put16le(b + 2, v >> 16);
}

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
                                                    "endpause", "shortupload"};
        if (w.size() >= 2 && kinds.count(w[1])) {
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
            << " data=" << (dataClient_ >= 0) << " frame=" << frameNo_ << " templateflow=" << templateFlow_;
        return out.str();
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
    if ((verb == "preview" || verb == "retransfer" || verb == "windowlate") && w.size() == 2) {  // ... 0|1
        std::lock_guard<std::mutex> lock(mutex_);
        (verb == "preview" ? preview_ : verb == "retransfer" ? retransfer_ : windowLate_) = number(w[1]) != 0;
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
