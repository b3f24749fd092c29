// Helpers the simulator's parts share: socket reads and writes, numbers of control lines,
// frames the panel sends on its own.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace e4sim {

using Bytes = std::vector<uint8_t>;

// The panel's MAC address, sent with the deep-sleep answer and expected in the wake-up packet.
constexpr uint8_t kMac[6] = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01};

// Waits for a readable socket while the simulator runs; false when stopping.
inline bool waitReadable(int fd, const std::atomic<bool> &running) {
    while (running) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        if (r > 0) return true;
    }
    return false;
}

inline bool sendAll(int fd, const void *data, size_t n) {
    const auto *b = static_cast<const uint8_t *>(data);
    while (n > 0) {
        const ssize_t w = ::send(fd, b, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        b += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The next client of a listener, its writes sent without delay; -1 when the accept failed.
inline int acceptClient(int listener) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Appends what the client sends next to buffer; false when it closed or the simulator stops.
inline bool readMore(int fd, const std::atomic<bool> &running, std::vector<uint8_t> &buffer) {
    if (!waitReadable(fd, running)) return false;
    uint8_t chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.insert(buffer.end(), chunk, chunk + n);
    return true;
}

inline int number(const std::string &text, int base = 10) {
    try {
        return std::stoi(text, nullptr, base);
    } catch (...) {
        return -1;
    }
}

inline Bytes hexBytes(const std::string &text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// A frame the panel sends on its own: the code at byte 9, the payload from byte 10.
inline Bytes pushFrame(uint8_t code, const Bytes &payload) {
    Bytes f(12 + payload.size(), 0);
    f[0] = 0x55; f[1] = 0xAB; f[2] = 0xA5; f[4] = 0x55;
    f[5] = static_cast<uint8_t>((f.size() - 9) >> 8);
    f[6] = static_cast<uint8_t>(f.size() - 9);
    f[9] = code;
    std::copy(payload.begin(), payload.end(), f.begin() + 10);
    f[f.size() - 1] = 0xAA;
    return f;
}

inline void put16le(uint8_t *b, uint32_t v) {
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}

inline void put32le(uint8_t *b, uint32_t v) {
    put16le(b, v & 0xFFFF);
    put16le(b + 2, v >> 16);
}

}  // namespace e4sim
