#pragma once
// The control-box library's transport: one UDP socket bound to a workstation address, a
// receive thread that copies datagrams into a preallocated ring and a dispatch job that
// hands each complete packet to the sink.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "fpd/Records.h"
#include "fpd/Threads.h"

namespace pellock {

class IBoxConnDataSink {
public:
    virtual void OnData(const uint8_t *packet, int packetLength, const char *sourceIp) = 0;

protected:
    ~IBoxConnDataSink() = default;
};

struct ConnParam {
    int id;
    fpd::AttrValue value;
};
enum ConnParamId : int { kParamHostIp = 101, kParamHostPort = 102, kParamBoxIp = 103, kParamBoxPort = 104 };

class IBoxConnection {
public:
    virtual ~IBoxConnection() = default;
    // 0, 20 (an address does not parse), 46 (other /24), 32 (no socket).
    virtual int Open(int count, const ConnParam *params, IBoxConnDataSink *sink) = 0;
    virtual bool IsOpen() = 0;
    virtual void Close() = 0;
    virtual int Send(const uint8_t *data, int length) = 0;
    virtual int Broadcast(const uint8_t *data, int length) = 0;
    virtual void ClearReceiveBuffer() = 0;
};

// A fixed ring of Count slots for one producer and one consumer. The counters are published
// with release stores, so the consumer sees a slot's bytes before the count that covers it.
template <unsigned PacketSize, unsigned Count> class CUdpRecvBuffer {
public:
    struct Slot {
        uint8_t data[PacketSize];
        uint16_t length;
        char sourceIp[16];
        uint16_t sourcePort;
    };

    CUdpRecvBuffer() : slots_(new Slot[Count]) {}

    unsigned Push(const uint8_t *data, unsigned length, const char *sourceIp, int sourcePort) {
        if (!data || length == 0 || length > PacketSize) return 0;
        const uint32_t w = writeCount_.load(std::memory_order_relaxed);
        if (w - readCount_.load(std::memory_order_acquire) >= Count) return 0;
        Slot &s = slots_[writeIndex_];
        std::memcpy(s.data, data, length);
        s.length = static_cast<uint16_t>(length);
        std::memset(s.sourceIp, 0, sizeof s.sourceIp);
        if (sourceIp) std::memcpy(s.sourceIp, sourceIp, strnlen(sourceIp, sizeof s.sourceIp));
        s.sourcePort = static_cast<uint16_t>(sourcePort);
        writeIndex_ = (writeIndex_ + 1) % Count;
        writeCount_.store(w + 1, std::memory_order_release);
        return length;
    }
    bool Full() const {
        return writeCount_.load(std::memory_order_relaxed) - readCount_.load(std::memory_order_acquire) >= Count;
    }
    bool Empty() const {
        return writeCount_.load(std::memory_order_acquire) == readCount_.load(std::memory_order_relaxed);
    }
    // The oldest slot; null when empty.
    const Slot *Front() const { return Empty() ? nullptr : &slots_[readIndex_]; }
    void PopFront() {
        readIndex_ = (readIndex_ + 1) % Count;
        readCount_.store(readCount_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    // Only while neither Push nor PopFront runs.
    void Reset() {
        readIndex_ = writeIndex_ = 0;
        readCount_.store(0, std::memory_order_release);
        writeCount_.store(0, std::memory_order_release);
    }
    static constexpr unsigned Capacity() { return Count; }

private:
    std::unique_ptr<Slot[]> slots_;
    uint32_t readIndex_ = 0;
    uint32_t writeIndex_ = 0;
    std::atomic<uint32_t> readCount_{0};
    std::atomic<uint32_t> writeCount_{0};
};

class CConnUdp : public IBoxConnection {
public:
    static constexpr unsigned kSlotSize = 1024;
    static constexpr unsigned kSlotCount = 512;
    static constexpr uint32_t kDispatchPeriodMs = 5;
    static constexpr uint32_t kKeepAliveIdleMs = 60000;

    CConnUdp();
    ~CConnUdp() override;

    int Open(int count, const ConnParam *params, IBoxConnDataSink *sink) override;
    bool IsOpen() override;
    void Close() override;
    int Send(const uint8_t *data, int length) override;
    int Broadcast(const uint8_t *data, int length) override;
    void ClearReceiveBuffer() override;

private:
    struct Net;
    void dispatchPass();
    void startReceive();
    int sendTo(const char *address, int port, const uint8_t *data, int length);

    std::mutex sendLock_;
    fpd::CSimpleJobT<CConnUdp> job_;
    std::mutex ringLock_;  // keeps a reset apart from a push or a pop
    std::unique_ptr<CUdpRecvBuffer<kSlotSize, kSlotCount>> ring_;
    std::atomic<uint32_t> lastReceiveMs_{0};
    std::unique_ptr<Net> net_;
    char hostIp_[16] = {};
    int hostPort_ = 0;
    char boxIp_[16] = {};
    int boxPort_ = 6666;
    IBoxConnDataSink *sink_ = nullptr;
};

}  // namespace pellock
