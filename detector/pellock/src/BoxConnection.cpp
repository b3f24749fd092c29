#include "pellock/BoxConnection.h"

#include <boost/asio.hpp>
#include <chrono>
#include <optional>

#include "fpd/Utils.h"
#include "pellock/AddressUtils.h"
#include "pellock/BoxProtocol.h"
#include "quillon/platform/HostNetwork.h"
#include "quillon/platform/NetScope.h"

namespace pellock {

namespace asio = boost::asio;
using asio::ip::udp;

struct CConnUdp::Net {
    asio::io_context context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    std::unique_ptr<udp::socket> socket;
    std::thread receiver;
    udp::endpoint sender;
    uint8_t buffer[kSlotSize];
};

namespace {

// Copies an address text of at most 15 characters; false when longer.
bool copyAddress(const char *text, char (&out)[16]) {
    const size_t n = strnlen(text, sizeof(fpd::AttrValue::text));
    if (n > 15) return false;
    std::memset(out, 0, sizeof out);
    std::memcpy(out, text, n);
    return true;
}

bool scopeAllows(const char *address, bool allowBroadcast) {
    if (!quillon::platform::loopbackOnly()) return true;
    uint32_t a = 0;
    if (!quillon::platform::parseIPv4(address, a)) return false;
    if (allowBroadcast && quillon::platform::isBroadcastIPv4(a)) return true;
    return quillon::platform::isLoopbackIPv4(a);
}

}  // namespace

CConnUdp::CConnUdp() : job_(this, &CConnUdp::dispatchPass), ring_(new CUdpRecvBuffer<kSlotSize, kSlotCount>) {
    job_.SetInterval(kDispatchPeriodMs);
}

CConnUdp::~CConnUdp() { Close(); }

int CConnUdp::Open(int count, const ConnParam *params, IBoxConnDataSink *sink) {
    if (net_) Close();
    sink_ = sink;
    bool addressesFit = true;
    for (int i = 0; params && i < count; ++i) {
        const fpd::AttrValue &v = params[i].value;
        switch (params[i].id) {
        case kParamHostIp: addressesFit &= copyAddress(v.text, hostIp_); break;
        case kParamHostPort: hostPort_ = v.intValue; break;
        case kParamBoxIp: addressesFit &= copyAddress(v.text, boxIp_); break;
        case kParamBoxPort: boxPort_ = v.intValue; break;
        default: break;
        }
    }
    boost::system::error_code ec;
    const auto host = asio::ip::make_address_v4(hostIp_, ec);
    if (!addressesFit || ec) return kErrInvalidParam;
    asio::ip::make_address_v4(boxIp_, ec);
    if (ec) return kErrInvalidParam;
    if (!IsSameSubnet(hostIp_, boxIp_, "255.255.255.0")) return kErrOtherSegment;
    if (!scopeAllows(hostIp_, false) || !scopeAllows(boxIp_, true)) return kErrConnection;

    net_.reset(new Net);
    Net &n = *net_;
    n.guard.emplace(n.context.get_executor());
    n.socket.reset(new udp::socket(n.context));
    n.socket->open(udp::v4(), ec);
    if (!ec) n.socket->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) n.socket->bind(udp::endpoint(host, static_cast<uint16_t>(hostPort_)), ec);
    if (!ec) n.socket->set_option(asio::socket_base::broadcast(true), ec);
    if (!ec) {
        // A smaller buffer than asked for is no failure: the kernel caps it.
        boost::system::error_code ignored;
        n.socket->set_option(asio::socket_base::receive_buffer_size(4194304), ignored);
    }
    if (ec) {
        Close();
        return kErrConnection;
    }
    lastReceiveMs_ = 0;
    startReceive();
    job_.Start();
    n.receiver = std::thread([&n] {
        boost::system::error_code ignored;
        n.context.run(ignored);
    });
    return kErrNone;
}

void CConnUdp::startReceive() {
    Net *n = net_.get();
    udp::socket *socket = n->socket.get();
    socket->async_receive_from(asio::buffer(n->buffer), n->sender,
                               [this, n, socket](const boost::system::error_code &ec, std::size_t bytes) {
        if (ec) {
            std::lock_guard<std::mutex> g(sendLock_);
            boost::system::error_code ignored;
            if (n->socket.get() == socket) {
                n->socket->close(ignored);
                n->socket.reset();
            }
            return;
        }
        const std::string from = n->sender.address().to_string();
        {
            std::lock_guard<std::mutex> g(ringLock_);
            ring_->Push(n->buffer, static_cast<unsigned>(bytes), from.c_str(), n->sender.port());
        }
        lastReceiveMs_ = fpd::GetTickCount32();
        startReceive();
    });
}

bool CConnUdp::IsOpen() {
    std::lock_guard<std::mutex> g(sendLock_);
    return net_ && net_->socket && net_->socket->is_open();
}

void CConnUdp::Close() {
    if (net_) {
        net_->guard.reset();
        net_->context.stop();
    }
    job_.Stop();
    if (!net_) return;
    if (net_->receiver.joinable()) net_->receiver.join();
    {
        std::lock_guard<std::mutex> g(sendLock_);
        if (net_->socket) {
            boost::system::error_code ignored;
            net_->socket->cancel(ignored);
            net_->socket->close(ignored);
            net_->socket.reset();
        }
    }
    net_.reset();
}

int CConnUdp::sendTo(const char *address, int port, const uint8_t *data, int length) {
    if (!data || length <= 0) return 0;
    std::lock_guard<std::mutex> g(sendLock_);
    if (!net_ || !net_->socket || !net_->socket->is_open()) return 0;
    uint32_t a = 0, to = 0;
    uint16_t toPort = 0;
    if (!quillon::platform::parseIPv4(address, a)) return 0;
    if (!quillon::platform::mapDatagramTarget(a, static_cast<uint16_t>(port), to, toPort)) return 0;
    boost::system::error_code ec;
    const std::size_t sent = net_->socket->send_to(
        asio::buffer(data, static_cast<std::size_t>(length)), udp::endpoint(asio::ip::address_v4(to), toPort), 0, ec);
    return ec ? 0 : static_cast<int>(sent);
}

int CConnUdp::Send(const uint8_t *data, int length) { return sendTo(boxIp_, boxPort_, data, length); }

int CConnUdp::Broadcast(const uint8_t *data, int length) { return sendTo("255.255.255.255", 6666, data, length); }

void CConnUdp::ClearReceiveBuffer() {
    std::lock_guard<std::mutex> g(ringLock_);
    ring_->Reset();
}

void CConnUdp::dispatchPass() {
    bool dispatched = false, emptySlot = false;
    uint8_t packet[kSlotSize];
    char source[17] = {};
    for (;;) {
        int packetLength = 0;
        bool usable = false;
        {
            std::lock_guard<std::mutex> g(ringLock_);
            const auto *slot = ring_->Front();
            if (!slot) break;
            if (slot->length == 0) {
                emptySlot = true;
                break;
            }
            bool complete = false;
            usable = CheckPacket(slot->data, slot->length, &complete, &packetLength) && complete;
            if (usable) {
                std::memcpy(packet, slot->data, packetLength);
                std::memcpy(source, slot->sourceIp, 16);
            }
            ring_->PopFront();
        }
        dispatched = true;
        if (usable && sink_) sink_->OnData(packet, packetLength, source);
    }
    if (dispatched && !emptySlot) return;
    if (fpd::GetTickElapsed(lastReceiveMs_) > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (fpd::GetTickElapsed(lastReceiveMs_) > kKeepAliveIdleMs) {
        static const uint8_t keepAlive[32] = {};
        lastReceiveMs_ = fpd::GetTickCount32();  // stamped before the box can answer
        Send(keepAlive, sizeof keepAlive);
    }
}

}  // namespace pellock
