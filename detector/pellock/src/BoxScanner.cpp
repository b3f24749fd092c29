#include "pellock/BoxScanner.h"

#include <boost/asio.hpp>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "quillon/platform/HostNetwork.h"
#include "quillon/platform/NetScope.h"

namespace pellock {

namespace asio = boost::asio;
using asio::ip::udp;

bool CBCResponse::ReadPayload(uint8_t *dest, unsigned count) {
    if (Magic() != 0xAB55) return false;
    if (readPos_ + static_cast<int>(count) > PayloadLength()) return false;
    const int start = (FrameType() == 0xA5 ? 10 : 12) + readPos_;
    if (start + static_cast<int>(count) > length_) return false;
    std::memcpy(dest, frame_ + start, count);
    readPos_ += static_cast<int>(count);
    return true;
}

bool BuildE5Ack(const uint8_t *d, int length, uint8_t (&ack)[kE5AckSize]) {
    if (!d || length < 24) return false;
    if (!(d[0] == 0x70 && d[1] == 0x5F && d[2] == 0xAB && d[3] == 0x9D && d[4] == 1 && d[5] == 1)) return false;
    std::memset(ack, 0, sizeof ack);
    const uint8_t head[6] = {0x70, 0x5F, 0xAB, 0x9D, 0x02, 0x00};
    std::memcpy(ack, head, sizeof head);
    std::memcpy(ack + 20, d + 16, 4);
    return true;
}

bool ParseScanAnswer(const uint8_t *frame, int length, uint8_t (&record)[kRomSize]) {
    if (!frame || length < 12 || frame[0] != 0x55 || frame[1] != 0xAB || frame[4] != 0x55) return false;
    if (length < (frame[5] << 8 | frame[6]) + 9) return false;
    CBCResponse r(frame, length);
    if (r.Cmd() != kCmdDiscovery || r.PayloadLength() <= 0) return false;
    std::vector<uint8_t> payload(static_cast<size_t>(r.PayloadLength()));
    if (!r.ReadPayload(payload.data(), static_cast<unsigned>(payload.size()))) return false;
    if (r.FrameType() == 0xA5) {
        // Pushed: a leading 0x75 or 0x80, then the record; a shorter payload is dropped.
        if ((payload[0] != 0x75 && payload[0] != 0x80) || payload.size() < kRomSize + 1u) return false;
        std::memcpy(record, payload.data() + 1, kRomSize);
        return true;
    }
    if (r.Status() != 0x80 || payload.size() < static_cast<size_t>(kRomSize)) return false;
    std::memcpy(record, payload.data(), kRomSize);
    return true;
}

struct CScannerImpl::Net {
    asio::io_context context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    std::mutex lock;  // the two sockets, between Scan and the receive thread
    std::shared_ptr<udp::socket> listener;
    std::shared_ptr<udp::socket> sender;
    std::thread receiver;
};

namespace {

// Under the loopback scope the any-address listen is on 127.0.0.1.
std::string listenAddress() { return quillon::platform::loopbackOnly() ? "127.0.0.1" : "0.0.0.0"; }

}  // namespace

CScannerImpl::CScannerImpl() : ring_(new CUdpRecvBuffer<kSlotSize, kSlotCount>), job_(this, &CScannerImpl::dispatchPass) {
    job_.SetInterval(100);
    parser_ = GetCmdDataParser("E4CmdDataParser");
    openListener();
}

CScannerImpl::~CScannerImpl() { stop(); }

int CScannerImpl::SetResultCallback(ScanResultCallback callback) {
    callback_ = callback;
    return 0;
}

void CScannerImpl::stop() {
    if (net_) {
        net_->guard.reset();
        net_->context.stop();
    }
    job_.Stop();
    if (!net_) return;
    if (net_->receiver.joinable()) net_->receiver.join();
    std::lock_guard<std::mutex> g(net_->lock);
    boost::system::error_code ignored;
    for (auto *s : {&net_->listener, &net_->sender}) {
        if (*s) {
            (*s)->cancel(ignored);
            (*s)->close(ignored);
            s->reset();
        }
    }
}

namespace {

// One socket's receiving: its own buffer and sender address, kept by the pending receive. A
// sender socket replaced by the next Scan may still complete while the new one receives.
struct Reception {
    explicit Reception(std::shared_ptr<udp::socket> s) : socket(std::move(s)) {}
    std::shared_ptr<udp::socket> socket;
    uint8_t buffer[CScannerImpl::kSlotSize];
    udp::endpoint from;
};

// Starts one receive on the socket; each completion pushes the datagram and starts the next.
template <class Push>
void receiveOn(std::shared_ptr<Reception> r, std::mutex *lock, std::shared_ptr<udp::socket> *slot, Push push) {
    r->socket->async_receive_from(asio::buffer(r->buffer), r->from,
                                  [r, lock, slot, push](const boost::system::error_code &ec, std::size_t bytes) {
        if (ec) {
            std::lock_guard<std::mutex> g(*lock);
            boost::system::error_code ignored;
            r->socket->close(ignored);
            if (*slot == r->socket) slot->reset();
            return;
        }
        push(r->buffer, static_cast<int>(bytes), r->from);
        receiveOn(r, lock, slot, push);
    });
}

}  // namespace

// Receive thread: acknowledges an E5 datagram that asks for it, then keeps the datagram. With
// the ring full the datagram is lost and not acknowledged (this thread is the only producer).
void CScannerImpl::received(const uint8_t *data, int length, const void *fromEndpoint) {
    const udp::endpoint &from = *static_cast<const udp::endpoint *>(fromEndpoint);
    {
        std::lock_guard<std::mutex> g(ringLock_);
        if (ring_->Full()) return;
    }
    uint8_t ack[kE5AckSize];
    if (BuildE5Ack(data, length, ack)) {
        std::lock_guard<std::mutex> g(net_->lock);
        boost::system::error_code ignored;
        if (net_->listener) net_->listener->send_to(asio::buffer(ack), from, 0, ignored);
    }
    std::lock_guard<std::mutex> g(ringLock_);
    ring_->Push(data, static_cast<unsigned>(length), from.address().to_string().c_str(), from.port());
}

bool CScannerImpl::openListener() {
    net_.reset(new Net);
    Net &n = *net_;
    n.guard.emplace(n.context.get_executor());
    boost::system::error_code ec;
    auto socket = std::make_shared<udp::socket>(n.context);
    socket->open(udp::v4(), ec);
    if (!ec) socket->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) socket->bind(udp::endpoint(asio::ip::make_address_v4(listenAddress()), kListenPort), ec);
    if (!ec) socket->set_option(asio::socket_base::broadcast(true), ec);
    if (!ec) socket->set_option(asio::socket_base::receive_buffer_size(10240), ec);
    if (ec) {
        boost::system::error_code ignored;
        socket->close(ignored);
        return false;
    }
    n.listener = socket;
    auto push = [this](const uint8_t *data, int length, const udp::endpoint &from) { received(data, length, &from); };
    receiveOn(std::make_shared<Reception>(socket), &n.lock, &n.listener, push);
    job_.Start();
    n.receiver = std::thread([&n] {
        boost::system::error_code ignored;
        n.context.run(ignored);
    });
    return true;
}

int CScannerImpl::sendFrom(const std::string &local) {
    Net &n = *net_;
    std::unique_lock<std::mutex> g(n.lock);
    if (!n.listener) return 0;
    boost::system::error_code ec;
    if (n.sender) {
        n.sender->cancel(ec);
        n.sender->close(ec);
        n.sender.reset();
    }
    if (local == "0.0.0.0" || !quillon::platform::targetAllowed(local)) return 0;
    uint32_t to = 0;
    uint16_t toPort = 0;
    const bool mapped = quillon::platform::mapDatagramTarget(0xFFFFFFFFu, 6666, to, toPort);

    uint8_t frame[sizeof kDiscoveryFrame];
    std::memcpy(frame, kDiscoveryFrame, sizeof frame);
    frame[7] = seqNo_;
    seqNo_ = NextSeqNo(seqNo_);
    uint8_t wrapped[sizeof kDiscoveryFrame + kE5PrefixSize];
    int wrappedLength = 0;
    parser_->Wrap(frame, sizeof frame, wrapped, &wrappedLength);

    auto socket = std::make_shared<udp::socket>(n.context);
    socket->open(udp::v4(), ec);
    if (!ec) socket->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) socket->bind(udp::endpoint(asio::ip::make_address_v4(local, ec), kListenPort), ec);
    if (!ec) socket->set_option(asio::socket_base::broadcast(true), ec);
    if (ec) {
        socket->close(ec);
        return -1;
    }
    std::size_t sent = 0;
    if (mapped) sent = socket->send_to(asio::buffer(wrapped, wrappedLength), udp::endpoint(asio::ip::address_v4(to), toPort), 0, ec);
    if (ec) sent = 0;
    n.sender = socket;
    auto push = [this](const uint8_t *data, int length, const udp::endpoint &from) { received(data, length, &from); };
    receiveOn(std::make_shared<Reception>(socket), &n.lock, &n.sender, push);
    return static_cast<int>(sent) == wrappedLength ? wrappedLength : 0;
}

int CScannerImpl::Scan(const char *ipText, int protocol) {
    std::lock_guard<std::mutex> g(scanLock_);
    if (!net_ || !net_->listener) {
        stop();
        if (!openListener()) return kErrConnection;
    }
    parser_ = GetCmdDataParser(("E" + std::to_string(protocol) + "CmdDataParser").c_str());
    if (ipText && std::strcmp(ipText, "0.0.0.0") != 0) {
        uint32_t address = 0;
        if (!quillon::platform::parseIPv4(ipText, address)) return 2;
        return sendFrom(ipText) > 0 ? 0 : kErrConnection;
    }
    std::vector<quillon::platform::HostAdapter> adapters;
    if (!quillon::platform::hostAdapters(adapters)) return 0;
    for (const auto &a : adapters)
        if (a.ipv4 != "0.0.0.0") sendFrom(a.ipv4);
    return 0;
}

void CScannerImpl::dispatchPass() {
    uint8_t datagram[kSlotSize];
    uint8_t frame[kUnwrapBufferSize];
    for (;;) {
        int length = 0;
        {
            std::lock_guard<std::mutex> g(ringLock_);
            const auto *slot = ring_->Front();
            if (!slot || slot->length == 0) break;
            length = slot->length;
            std::memcpy(datagram, slot->data, length);
            ring_->PopFront();
        }
        int frameLength = 0;
        UnwrapFrame(datagram, length, frame, &frameLength);
        uint8_t record[kRomSize];
        if (frameLength > 0 && ParseScanAnswer(frame, frameLength, record)) {
            if (ScanResultCallback cb = callback_.load()) cb(record);
        }
    }
}

}  // namespace pellock
