// The simulated panel: its sockets, the command channel and the answers to its requests, UDP.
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
#include <fstream>
#include <random>
#include <sstream>

namespace e4sim {

namespace {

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

// The lowest port the system hands out for outgoing connections, or 0 when unknown.
int ephemeralLow() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0, high = 0;
    return range >> low >> high ? low : 0;
}

// Two consecutive listening ports, the command port first, at or above first and below end. Taken
// below the system's range for outgoing connections: inside it the system gives listeners ports of
// one parity and connections the other, so the port after a listener's is a connection's (or its
// TIME_WAIT's) while many connections come and go, and every attempt there can fail.
bool listenOnPair(uint32_t address, int first, int end, int listeners[2], uint16_t ports[2]) {
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(first, end - 2);
    for (int attempt = 0; attempt < 256; ++attempt) {
        const int port = pick(random);
        listeners[0] = listenOn(address, static_cast<uint16_t>(port), SOCK_STREAM, ports[0]);
        if (listeners[0] < 0) continue;
        listeners[1] = listenOn(address, static_cast<uint16_t>(port + 1), SOCK_STREAM, ports[1]);
        if (listeners[1] >= 0) return true;
        ::close(listeners[0]);
        listeners[0] = -1;
    }
    return false;
}

}  // namespace


namespace {
// How long a fault on the data channel waits for the host's data connection to be taken.
constexpr int kDataAcceptWaitMs = 5000;
struct ProductRow {
    int product;
    uint32_t w, h, bytes, packets;
    int drive;
};
const ProductRow kProducts[] = {
    {1, 3072, 3072, 1024, 18432, 1}, {6, 1024, 1024, 1024, 2048, 1}, {12, 1024, 1024, 512, 4096, 0},
    {42, 3584, 4352, 1024, 30464, 1}, {45, 3072, 3072, 1024, 18432, 0}, {46, 1500, 1128, 1024, 3304, 0},
    {60, 2448, 2048, 816, 12288, 0}, {61, 2448, 2048, 816, 12288, 0}, {111, 1000, 1500, 2000, 1500, 0},
    {131, 1500, 1128, 1024, 3304, 0}, {146, 1300, 1800, 2600, 1800, 0},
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

E4Sim::E4Sim(const Options &options)
    : options_(options), exposeEveryMs_(std::max(0, options.exposeEveryMs)),
      fieldDose_(options.fieldDose < 0 ? -1 : options.fieldDose) {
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
    put16le(r + 71, 1000);                     // delay from clear to sample, ms (its least)
    r[58] = static_cast<uint8_t>(options_.triggerMode);  // trigger mode, inner unless asked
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
    // Free ports are looked for from 10000 to 19999: the run road's tests choose theirs above.
    if (options_.port == 0 && ephemeralLow() >= 20000) listenOnPair(address, 10000, 20000, listeners_, ports_);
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
    threads_.emplace_back([this] { exposeLoop(); });
    return true;
}

void E4Sim::Stop() {
    running_ = false;
    { std::lock_guard<std::mutex> lock(mutex_); }  // no waiter misses the end between its check and its wait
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
    // No write is on its way on the descriptor when it is closed (its number may be reused).
    std::lock_guard<std::mutex> writing(&client == &dataClient_ ? dataWrite_ : cmdWrite_);
    std::lock_guard<std::mutex> lock(fdMutex_);
    int expected = fd;
    client.compare_exchange_strong(expected, -1);
    ::close(fd);
}

// ---- Command channel --------------------------------------------------------------------

void E4Sim::commandLoop() {
    while (waitReadable(listeners_[0], running_)) {
        const int fd = acceptClient(listeners_[0]);
        if (fd < 0) continue;
        cmdClient_ = fd;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++cmdAccepts_;
        }
        Bytes buffer;
        while (readMore(fd, running_, buffer)) {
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
            syncedAt_ = std::chrono::steady_clock::now();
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
            // The host's data connection may still wait in the backlog: it goes down once taken.
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait_for(lock, std::chrono::milliseconds(kDataAcceptWaitMs),
                         [&] { return dataAccepts_ >= cmdAccepts_ || !running_; });
            lock.unlock();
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

}  // namespace e4sim
