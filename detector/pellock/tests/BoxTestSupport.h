#pragma once
// Loopback helpers of the control-box tests: a free UDP port, a plain UDP peer, a segment of the
// test's own, the open parameters of a connection and a sink that records packets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boxsim/BoxSimCore.h"
#include "pellock/BoxConnection.h"

namespace boxtest {

using Bytes = std::vector<uint8_t>;

inline sockaddr_in endpoint(const std::string &ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

class UdpPeer {
public:
    explicit UdpPeer(const std::string &ip, int port = 0) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = endpoint(ip, port);
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~UdpPeer() { close(fd_); }
    int Port() const { return port_; }
    void SendTo(const std::string &ip, int port, const Bytes &b) {
        sockaddr_in a = endpoint(ip, port);
        sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    // One datagram, or none within the wait.
    bool Receive(Bytes &out, int waitMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return false;
        uint8_t buffer[2048];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0) return false;
        out.assign(buffer, buffer + n);
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

inline int FreeUdpPort(const std::string &ip) { return UdpPeer(ip).Port(); }

// The manager's ports are fixed (26665 on the host, 6666 on the box), and other programs on this
// machine run the same tests at the same time (another checkout's suite). A test therefore takes
// the /24 127.<k>.<segment> with the first k whose box address nobody holds: `start(boxIp, error)`
// starts the box there and fails with the "Address already in use" reason when it is taken.
// Returns "127.<k>.<segment>." (host .1, box .2), or "" with the last reason in `error`.
template <class Start> std::string OwnSegment(int segment, Start start, std::string &error) {
    const std::string inUse = std::strerror(EADDRINUSE);
    for (int k = 0; k < 256; ++k) {
        const std::string prefix = "127." + std::to_string(k) + "." + std::to_string(segment) + ".";
        error.clear();
        if (start(prefix + "2", error)) return prefix;
        if (error.find(inUse) == std::string::npos) return "";
    }
    return "";
}

// Starts box on address 2 of a segment of the test's own (OwnSegment) and points the library's
// broadcast and echo at it; the segment's prefix ("127.k.segment."), or "" with error set.
inline std::string StartOwnBox(boxsim::BoxSimCore &box, boxsim::Options o, int segment, std::string &error) {
    const std::string prefix = OwnSegment(segment, [&](const std::string &ip, std::string &why) {
        o.bind = ip;
        return box.Start(o, &why);
    }, error);
    if (prefix.empty()) return prefix;
    setenv("QUILLON_NET_BROADCAST", (prefix + "2:" + std::to_string(o.port)).c_str(), 1);
    setenv("QUILLON_BOX_PING_PORT", std::to_string(box.EchoPort()).c_str(), 1);
    return prefix;
}

// Whether a UDP socket of its own could be bound on ip:port just now.
inline bool UdpAddressFree(const std::string &ip, int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = endpoint(ip, port);
    const bool free = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (fd >= 0) close(fd);
    return free;
}

struct OpenParams {
    pellock::ConnParam p[4] = {};
    OpenParams(const std::string &host, int hostPort, const std::string &box, int boxPort) {
        p[0].id = pellock::kParamHostIp, p[0].value.type = 2;
        std::strncpy(p[0].value.text, host.c_str(), sizeof p[0].value.text - 1);
        p[1].id = pellock::kParamHostPort, p[1].value.intValue = hostPort;
        p[2].id = pellock::kParamBoxIp, p[2].value.type = 2;
        std::strncpy(p[2].value.text, box.c_str(), sizeof p[2].value.text - 1);
        p[3].id = pellock::kParamBoxPort, p[3].value.intValue = boxPort;
    }
};

class RecordingSink : public pellock::IBoxConnDataSink {
public:
    void OnData(const uint8_t *packet, int packetLength, const char *) override {
        std::unique_lock<std::mutex> g(lock_);
        packets_.emplace_back(packet, packet + packetLength);
        cond_.notify_all();
        while (hold_) cond_.wait(g);
    }
    // Until released, the dispatch thread stays in the first OnData.
    void Hold() { std::lock_guard<std::mutex> g(lock_); hold_ = true; }
    void Release() { std::lock_guard<std::mutex> g(lock_); hold_ = false; cond_.notify_all(); }
    bool WaitFor(size_t count, int ms) {
        std::unique_lock<std::mutex> g(lock_);
        return cond_.wait_for(g, std::chrono::milliseconds(ms), [&] { return packets_.size() >= count; });
    }
    std::vector<Bytes> Packets() { std::lock_guard<std::mutex> g(lock_); return packets_; }

private:
    std::mutex lock_;
    std::condition_variable cond_;
    std::vector<Bytes> packets_;
    bool hold_ = false;
};

// A command acknowledgement of n bytes in all (n >= 14).
inline Bytes AckOfLength(size_t n, uint8_t command = 0x42) {
    Bytes f(n, 0);
    const size_t len = n - 9;
    const uint8_t head[12] = {0x55, 0xAB, 0, 0, 0x55, uint8_t(len >> 8), uint8_t(len), 1, 0, 0x80, command, 0};
    std::memcpy(f.data(), head, 12);
    f.back() = 0xAA;
    return f;
}

}  // namespace boxtest
