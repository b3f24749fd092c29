// The connection library: command and data channels to an E4 panel over TCP (or UDP for a
// broadcast remote address), one receive thread per channel.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <string>
#include <thread>

#include "FpdConnectionImpl.h"
#include "quillon/platform/HostNetwork.h"
#include "quillon/platform/NetScope.h"

namespace fpdconn {
namespace {

using Clock = std::chrono::steady_clock;

// strnlen stops at the end of the array, so a text that fills it without a terminator is still
// read within bounds.
std::string recordText(const fpd::ConnAttrRecord &r) {
    if (r.value.type == fpd::kValueText) return std::string(r.value.text, strnlen(r.value.text, sizeof r.value.text));
    return std::to_string(r.value.intValue);
}

// A text goes through atoi, which gives 0 when it holds no number; Connect then refuses such a
// port. A float is cut towards zero, so 3000.9 becomes 3000.
int recordInt(const fpd::ConnAttrRecord &r) {
    if (r.value.type == fpd::kValueText) return std::atoi(r.value.text);
    if (r.value.type == fpd::kValueFloat) return static_cast<int>(r.value.floatValue);
    return r.value.intValue;
}

// Id of the record whose text names the folder in which Connect opens Detector.log.
constexpr uint32_t kAttrWorkDir = 5001;

// Each byte becomes one UTF-16 unit with no decoding, which is right for ASCII only.
std::u16string widened(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Whether dropped bytes begin with the head of a frame (the frame was refused), rather than
// lying inside one or between frames.
inline bool frameHead(const uint8_t *at, uint32_t n) {
    if (n < 2) return false;
    // The prefix is read low byte first: the bytes 55 AB on the wire give 0xAB55.
    const unsigned prefix = at[0] | at[1] << 8;
    switch (prefix) {
    case 0xAB55: case 0xABBA: case 0xAB66: case 0xAB67: case 0xAB11: case 0xAB12: case 0xAB21: case 0xAB22:
    case 0xAB23: case 0xAB33: case 0xABAB: case 0xABCD:
        return true;
    case 0x0000:
        // Two zero bytes alone would match any run of zeros, so the fifth byte has to be 0x55 as
        // well.
        return n >= 5 && at[4] == 0x55;
    default:
        return false;
    }
}

// The length the head of a refused frame claims (0 when it claims none), at most 64 KiB: the
// bytes it covers are the frame's, not heads of their own.
inline uint32_t claimedLength(const uint8_t *at, uint32_t n) {
    // Reads two bytes unchecked: call it only after frameHead has accepted the same bytes, since
    // that requires n >= 2.
    const unsigned prefix = at[0] | at[1] << 8;
    // The length field of a command frame is high byte first and leaves out 9 bytes of the frame:
    // 05 B8 is 1464, so the frame claims 1473. The lengths below are low byte first and taken as
    // they stand.
    if ((prefix == 0xAB55 || prefix == 0x0000) && n >= 7) return (at[5] << 8 | at[6]) + 9u;
    if ((prefix == 0xABBA || prefix == 0xAB67) && n >= 6) return at[4] | at[5] << 8u;
    // The top byte is widened before the shift, because shifting it by 24 as an int could reach
    // the sign bit.
    if (prefix == 0xAB66 && n >= 8) return std::min<uint32_t>(at[4] | at[5] << 8 | at[6] << 16 | uint32_t(at[7]) << 24, 65536);
    return 0;
}

// What the first bytes of a refused frame say of it: its prefix, and for a command frame the
// length its header claims and its command byte, for an image header its length and image code.
std::string describeRefused(const uint8_t *at, uint32_t n) {
    char text[160];
    if (n < 2) return "1 byte";
    const unsigned prefix = at[0] | at[1] << 8;
    // Eleven bytes are needed because the command byte may be at index 10.
    if ((prefix == 0xAB55 || prefix == 0x0000) && n >= 11 && at[4] == 0x55) {
        const unsigned length = (at[5] << 8 | at[6]) + 9u;
        // The command byte sits at index 9 when the third byte is 0xA5, and at index 10 otherwise.
        const unsigned command = at[2] == 0xA5 ? at[9] : at[10];
        std::snprintf(text, sizeof text, "prefix 0x%04x, %u bytes, command 0x%02x", prefix, length, command);
    } else if (prefix == 0xABBA && n >= 20) {
        std::snprintf(text, sizeof text, "prefix 0x%04x, %u bytes, image code 0x%02x", prefix, at[4] | at[5] << 8u,
                      at[19]);
    } else if (prefix != 0xAB55 && prefix != 0xABBA && prefix != 0xAB66 && prefix != 0xAB67 && prefix != 0x0000 &&
               n >= 10) {
        // An image data packet is refused when the bytes after it begin no frame (it lost bytes).
        std::snprintf(text, sizeof text, "prefix 0x%04x, packet %u of frame %u, no frame after it", prefix,
                      at[4] | at[5] << 8u, at[8] | at[9] << 8u);
    } else {
        // Also reached by a known prefix with too few bytes behind it to say more, and by 0xAB66
        // and 0xAB67 at any size.
        std::snprintf(text, sizeof text, "prefix 0x%04x, no frame's head", prefix);
    }
    return text;
}

// Takes address and port in host byte order, as the INADDR_ constants are, and converts both to
// network order.
sockaddr_in endpoint(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

}  // namespace

// The receive threads use this object's members, and destroying a std::thread that is still
// joinable terminates the program, so they have to be ended and joined first.
CFpdConnection::~CFpdConnection() { Close(); }

// Returns a connected, blocking socket, or -1 with nothing left open. The connect itself is
// non-blocking, so that the wait can be bounded by kConnectBound and given up as soon as
// generation_ differs from the caller's value.
int CFpdConnection::connectTcp(uint32_t address, uint16_t port, uint64_t generation) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    const sockaddr_in a = endpoint(address, port);
    // EINPROGRESS is the normal answer of a non-blocking connect; the outcome is then awaited
    // below.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectBound);
    for (;;) {
        if (generation_ != generation) break;  // Reset or Close during the attempt
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLOUT, 0};
        // Waits in slices of at most 50 ms, so that a raised generation_ is noticed within about
        // that time and not at the deadline.
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        // A failed attempt makes the socket writable too; SO_ERROR tells it from a successful one.
        if (err != 0) break;
        // Back to blocking, since receive() waits in recv. Sends do not wait all the same, because
        // they pass MSG_DONTWAIT.
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        // Without TCP_NODELAY a small command frame could be held back until earlier data is
        // acknowledged.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }
    ::close(fd);
    return -1;
}

// Ends the previous connection first, so a call that fails also leaves the object disconnected.
// Receive threads start only once every socket is open, so a failed attempt reports no channel
// state to the sink.
int CFpdConnection::Connect(int count, const fpd::ConnAttrRecord *records, fpd::IFpdConnDataSink *sink) {
    Close();
    if (!sink || (count > 0 && !records)) return fpd::kConnFailed;
    std::string remote;
    int port = 0;
    for (int i = 0; i < count; ++i) {
        // Of several records with the same id the last one counts; unknown ids are skipped.
        switch (records[i].id) {
        case fpd::kConnRemoteIp: remote = recordText(records[i]); break;
        case fpd::kConnRemotePort: port = recordInt(records[i]); break;
        case fpd::kConnLogLevel: logLevel_ = recordInt(records[i]); break;
        case kAttrWorkDir: openLog(recordText(records[i])); break;
        default: break;
        }
    }
    {
        // Applied after the loop, so that the level reaches the log whichever of the two records
        // came first.
        std::lock_guard<std::mutex> lock(logMutex_);
        if (log_) log_->SetPriority(logLevel_);
    }
    uint32_t address = 0;
    if (!quillon::platform::parseIPv4(remote, address) || port <= 0 || port > 65535) return fpd::kConnFailed;
    // Read after Close, which raises the number itself: only a later Reset or Close ends the
    // attempts below.
    const uint64_t generation = generation_;
    // Set before a thread starts, because the threads use it without checking it.
    sink_ = sink;
    if (quillon::platform::isBroadcastIPv4(address)) {
        uint32_t to = 0;
        uint16_t toPort = 0;
        if (!quillon::platform::mapDatagramTarget(address, static_cast<uint16_t>(port), to, toPort))
            return fpd::kConnFailed;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fpd::kConnFailed;
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        const sockaddr_in local = endpoint(quillon::platform::loopbackOnly() ? INADDR_LOOPBACK : INADDR_ANY, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
            ::close(fd);
            return fpd::kConnFailed;
        }
        // Has to be set before the thread starts: receive and channelLost read it to decide about
        // re-opening and about reporting the image channel.
        udp_ = true;
        broadcastAddress_ = address;
        broadcastPort_ = static_cast<uint16_t>(port);
        {
            std::lock_guard<std::mutex> fds(fdMutex_);
            command_.fd = fd;
        }
        startChannel(command_, true);
        return fpd::kConnOk;
    }
    // The data channel uses the next port, so 65534 is the highest command port that leaves room
    // for it.
    if (!quillon::platform::targetAllowed(address) || port >= 65535) return fpd::kConnFailed;
    const int cmd = connectTcp(address, static_cast<uint16_t>(port), generation);
    if (cmd < 0) return fpd::kConnFailed;
    const int data = connectTcp(address, static_cast<uint16_t>(port + 1), generation);
    // Either both channels are open or neither: the command socket is not kept without its data
    // socket.
    if (data < 0) {
        ::close(cmd);
        return fpd::kConnFailed;
    }
    udp_ = false;
    // Kept for reopen, which connects again without the records.
    address_ = address;
    port_ = static_cast<uint16_t>(port);
    // Unset, negative or not a number all give 0, which turns re-opening off.
    const char *reopen = std::getenv("QUILLON_FPDCONN_REOPEN_MS");
    reopenMs_ = reopen ? std::max(0, std::atoi(reopen)) : 0;
    {
        std::lock_guard<std::mutex> fds(fdMutex_);
        command_.fd = cmd;
        data_.fd = data;
    }
    startChannel(command_, true);
    startChannel(data_, false);
    return fpd::kConnOk;
}

void CFpdConnection::startChannel(Channel &c, bool command) {
    // Flag and scanner are prepared before the thread exists, since it uses both from its first
    // read.
    c.open = true;
    c.scanner.Clear();
    lost_ = false;
    // Copied here and not inside the thread: a Close that comes before the thread first runs then
    // still differs from this value.
    const uint64_t session = session_;
    c.thread = std::thread([this, &c, command, session] { receive(c, command, session); });
}

// Body of a receive thread: reports the channel up, hands over frames until the connection ends,
// then reports the loss. The command channel's thread may go round again after reopen; the data
// channel's thread ends, and reopen starts a new one.
void CFpdConnection::receive(Channel &c, bool command, uint64_t session) {
    // Dropped bytes still covered by the last refused frame's claimed length.
    uint32_t covered = 0;
    const auto deliver = [this, &covered](const uint8_t *frame, uint32_t length) {
        // A good frame ends the refused one, whatever length that claimed, so the next dropped
        // byte is judged afresh.
        covered = 0;
        sink_->OnData(frame, length);
    };
    // Called for each dropped byte, but notes a refused frame once. For a head claiming 1473 bytes
    // the first byte is noted and sets covered to 1472, and the next 1472 dropped bytes only count
    // it down.
    const auto refuse = [this, command, &covered](const uint8_t *at, uint32_t n) {
        if (covered > 0) {
            --covered;
        } else if (frameHead(at, n)) {
            covered = claimedLength(at, n);
            if (covered > 0) --covered;
            noteRefusal(command, at, n);
        }
    };
    do {
        {
            // Both threads call the same sink; this lock lets one of them in at a time, so the
            // callbacks run while it is held.
            std::lock_guard<std::mutex> lock(deliverMutex_);
            if (command)
                sink_->OnCommandChannelState(1);
            else
                sink_->OnImageChannelState(fpd::kImageChannelUp);
        }
        for (;;) {
            // Waits without holding deliverMutex_, so a quiet channel does not hold up the other
            // one.
            const ssize_t n = ::recv(c.fd, c.scanner.FreeSpace(), c.scanner.FreeBytes(), 0);
            if (n < 0 && errno == EINTR) continue;
            // 0 is the peer's end of the stream. Bytes that still arrive after the channel was
            // marked closed are not handed over.
            if (n <= 0 || !c.open) break;
            std::lock_guard<std::mutex> lock(deliverMutex_);
            c.scanner.Commit(static_cast<uint32_t>(n), *sink_, deliver, refuse);
        }
        channelLost();
        // The command channel's thread re-opens both channels when asked to.
    } while (command && !udp_ && reopenMs_ > 0 && reopen(session));
}

// Runs on the command channel's own thread. Returns true with both channels replaced, so that
// receive carries on reading, or false once Close has raised session_.
bool CFpdConnection::reopen(uint64_t session) {
    while (session_ == session) {
        // Sleeps in steps of 10 ms, so that Close does not have to wait out a long interval.
        for (int slept = 0; slept < reopenMs_ && session_ == session; slept += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Read anew for each attempt: a Reset ends the current attempt, and the next one goes
        // ahead.
        const uint64_t generation = generation_;
        const int cmd = connectTcp(address_, port_, generation);
        if (cmd < 0) continue;
        const int data = connectTcp(address_, static_cast<uint16_t>(port_ + 1), generation);
        if (data < 0) {
            ::close(cmd);
            continue;
        }
        // Close holds the control lock while it waits for this thread: never block on it.
        std::unique_lock<std::mutex> lock(controlMutex_, std::defer_lock);
        while (!lock.try_lock() && session_ == session) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The new sockets are not yet stored in the channels, so endChannels cannot close them;
        // that has to happen here.
        if (session_ != session) {
            ::close(cmd);
            ::close(data);
            return false;
        }
        if (data_.thread.joinable()) data_.thread.join();  // it ended with the loss
        {
            // The old descriptors were only shut down so far. They are closed and replaced under
            // one lock, so a writer never meets a number that is already closed.
            std::lock_guard<std::mutex> fds(fdMutex_);
            for (Channel *c : {&command_, &data_})
                if (c->fd >= 0) ::close(c->fd);
            command_.fd = cmd;
            data_.fd = data;
        }
        // A Reset leaves this set; if it stayed set, the next loss would go unreported.
        ending_ = false;
        // The command channel gets no startChannel because its thread is this one. Starting the
        // data channel also clears lost_ for both.
        command_.open = true;
        command_.scanner.Clear();
        startChannel(data_, false);
        return true;
    }
    return false;
}

// Either channel lost: end both, and report both once unless the caller ended them.
void CFpdConnection::channelLost() {
    const bool intended = ending_;
    // The shutdown below wakes the other thread, which comes here too; the exchange lets the first
    // one through and turns the second away.
    if (lost_.exchange(true)) return;
    flushRefusals();
    {
        std::lock_guard<std::mutex> fds(fdMutex_);
        for (Channel *c : {&command_, &data_}) {
            // Shut down but not closed, since the other thread may still be in recv on its
            // descriptor. Closing is left to endChannels or reopen.
            c->open = false;
            if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
        }
    }
    if (intended) return;
    std::lock_guard<std::mutex> lock(deliverMutex_);
    sink_->OnCommandChannelState(0);
    if (!udp_) sink_->OnImageChannelState(fpd::kImageChannelDown);
}

// A receive thread tells a loss once it reads it; a channel the panel has already shut down is
// not connected from then on, also before that thread has run.
bool CFpdConnection::IsConnected() {
    // A broadcast connection has no data channel, so its command channel alone decides.
    if (!command_.open || !(udp_ || data_.open)) return false;
    if (udp_) return true;
    std::lock_guard<std::mutex> fds(fdMutex_);
    for (Channel *c : {&command_, &data_}) {
        // Asks for the peer's shutdown and not for readable data, so waiting bytes do not count.
        // The time-out of 0 keeps the lock short.
        pollfd p{c->fd, POLLRDHUP, 0};
        if (c->fd < 0 || (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))) return false;
    }
    return true;
}

// Shared by Close, which joins, and Reset, which does not. Without the join, threads and
// descriptors stay until the next Close, which Connect and the destructor both call.
void CFpdConnection::endChannels(bool join) {
    // From a sink callback the receive threads cannot be joined: end them only.
    const auto self = std::this_thread::get_id();
    if (command_.thread.get_id() == self || data_.thread.get_id() == self) join = false;
    ++generation_;
    // Set before the shutdown, so that the thread woken by it finds the end intended and reports
    // no loss.
    ending_ = true;
    {
        std::lock_guard<std::mutex> fds(fdMutex_);
        for (Channel *c : {&command_, &data_}) {
            c->open = false;
            // Wakes a thread that is blocked in recv.
            if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
        }
    }
    if (!join) return;
    // Both threads end before a descriptor is closed: each one's loss reads both channels.
    for (Channel *c : {&command_, &data_})
        if (c->thread.joinable()) c->thread.join();
    {
        std::lock_guard<std::mutex> fds(fdMutex_);
        for (Channel *c : {&command_, &data_}) {
            if (c->fd >= 0) ::close(c->fd);
            c->fd = -1;
        }
    }
    // Cleared after the join, when neither thread can read it any more.
    ending_ = false;
}

void CFpdConnection::Close() {
    ++session_;  // before the lock: a re-opening thread that waits for it gives up
    std::lock_guard<std::mutex> lock(controlMutex_);
    endChannels(true);
    // Refusals may have been counted after channelLost wrote its line; with the threads ended the
    // count is final.
    flushRefusals();
}

void CFpdConnection::openLog(const std::string &workDir) {
    if (workDir.empty()) return;
    std::string path = workDir;
    if (path.back() != '/' && path.back() != '\\') path += '/';
    path += "Detector.log";
    std::lock_guard<std::mutex> lock(logMutex_);
    // Connecting again with the same folder keeps the open log.
    if (log_ && path == logPath_) return;
    // The count belongs to the log being replaced. The Locked form is needed because logMutex_ is
    // held here and cannot be taken twice.
    flushRefusalsLocked();
    log_ = std::make_unique<CLog>(widened(path));
    logPath_ = path;
}

void CFpdConnection::noteRefusal(bool command, const uint8_t *at, uint32_t available) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(logMutex_);
    if (!log_) return;
    // A default time point means that no line was written since the last flush, so the first
    // refusal gets its line at once.
    if (lastRefusalLine_ != std::chrono::steady_clock::time_point{} && now - lastRefusalLine_ < std::chrono::seconds(1)) {
        ++refusalsLeftOut_;
        return;
    }
    std::string line = std::string("FpdConnection::Refused a frame on the ") + (command ? "command" : "data") +
                       " channel: " + describeRefused(at, available);
    if (refusalsLeftOut_ > 0) line += ", " + std::to_string(refusalsLeftOut_) + " more refused since the last line";
    log_->Write(CLog::Warn, widened(line).c_str());
    refusalsLeftOut_ = 0;
    lastRefusalLine_ = now;
}

void CFpdConnection::flushRefusals() {
    std::lock_guard<std::mutex> lock(logMutex_);
    flushRefusalsLocked();
}

void CFpdConnection::flushRefusalsLocked() {
    if (log_ && refusalsLeftOut_ > 0)
        log_->Write(CLog::Warn, widened("FpdConnection::" + std::to_string(refusalsLeftOut_) +
                                        " more frames refused since the last line").c_str());
    // Clearing the time as well lets the next refusal be written without waiting for the second to
    // pass.
    refusalsLeftOut_ = 0;
    lastRefusalLine_ = {};
}

// Leaves session_ alone, so where re-opening is on, the command channel's thread connects again
// after a Reset; only Close stops it.
void CFpdConnection::Reset() { endChannels(false); }

// Sends what the socket takes at once and returns that number, which may be less than count. A
// full buffer and an error both give 0. MSG_NOSIGNAL turns a lost peer into an error instead of
// SIGPIPE. Callers hold fdMutex_.
int CFpdConnection::sendOn(int fd, const uint8_t *bytes, int count) {
    if (fd < 0 || !bytes || count <= 0) return 0;
    const ssize_t n = ::send(fd, bytes, static_cast<size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n > 0 ? static_cast<int>(n) : 0;
}

int CFpdConnection::Write(const uint8_t *bytes, int count, bool) {
    if (udp_) return BroadcastWrite(bytes, count);
    std::lock_guard<std::mutex> fds(fdMutex_);
    return command_.open ? sendOn(command_.fd, bytes, count) : 0;
}

int CFpdConnection::WriteData(const uint8_t *bytes, int count) {
    std::lock_guard<std::mutex> fds(fdMutex_);
    return !udp_ && data_.open ? sendOn(data_.fd, bytes, count) : 0;
}

int CFpdConnection::BroadcastWrite(const uint8_t *bytes, int count) {
    if (!udp_ || !command_.open || !bytes || count <= 0) return 0;
    uint32_t to = 0;
    uint16_t port = 0;
    // The target is mapped again for each datagram rather than kept from Connect.
    if (!quillon::platform::mapDatagramTarget(broadcastAddress_, broadcastPort_, to, port)) return 0;
    const sockaddr_in a = endpoint(to, port);
    std::lock_guard<std::mutex> fds(fdMutex_);
    const ssize_t n = ::sendto(command_.fd, bytes, static_cast<size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr *>(&a), sizeof a);
    return n > 0 ? static_cast<int>(n) : 0;
}

void CFpdConnection::SetLogLevel(int level) {
    // Kept also when no log is open: Connect applies it to a log it opens later.
    logLevel_ = level;
    std::lock_guard<std::mutex> lock(logMutex_);
    if (log_) log_->SetPriority(level);
}

}  // namespace fpdconn

