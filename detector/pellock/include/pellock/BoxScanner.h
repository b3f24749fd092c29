#pragma once
// Finding control boxes: the discovery request is broadcast from each workstation address,
// answers arrive on UDP port 26666 and every box's 128-byte ROM record goes to the callback.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "fpd/Threads.h"
#include "pellock/BoxConnection.h"
#include "pellock/BoxProtocol.h"

namespace pellock {

using ScanResultCallback = void (*)(const uint8_t *record);

class IDetectorScanner {
public:
    virtual int SetResultCallback(ScanResultCallback callback) = 0;
    // 0; 32 when the listening socket cannot be opened or the request was not sent whole;
    // 2 when ipText is not an address.
    virtual int Scan(const char *ipText, int protocol) = 0;
    virtual ~IDetectorScanner() = default;
};

// Read-only view of one received frame.
class CBCResponse {
public:
    CBCResponse(const uint8_t *frame, int length) : frame_(frame), length_(length) {}
    uint16_t Magic() const { return static_cast<uint16_t>(at(0) | at(1) << 8); }
    uint8_t FrameType() const { return at(2); }
    uint16_t Length() const { return static_cast<uint16_t>(at(5) << 8 | at(6)); }
    int PayloadLength() const { return Length() - (FrameType() == 0xA5 ? 3 : 5); }
    uint8_t SeqNo() const { return at(7); }
    uint8_t Byte8() const { return at(8); }
    uint8_t Status() const { return at(9); }
    uint8_t Cmd() const { return FrameType() == 0xA5 ? at(9) : at(10); }
    uint8_t Byte11() const { return at(11); }
    // Copies count payload bytes from the read position; false (nothing copied) past the
    // payload, past the received bytes or for a foreign magic.
    bool ReadPayload(uint8_t *dest, unsigned count);

private:
    uint8_t at(int i) const { return i < length_ ? frame_[i] : 0; }
    const uint8_t *frame_;
    int length_;
    int readPos_ = 0;
};

constexpr int kE5AckSize = 24;
// Whether a datagram asks for the E5 acknowledgement; when it does, ack gets the 24 bytes.
bool BuildE5Ack(const uint8_t *datagram, int length, uint8_t (&ack)[kE5AckSize]);
// The record of an unwrapped discovery answer; false when it is no usable answer.
bool ParseScanAnswer(const uint8_t *frame, int length, uint8_t (&record)[kRomSize]);

class CScannerImpl : public IDetectorScanner {
public:
    static constexpr int kListenPort = 26666;
    static constexpr int kSlotSize = 1472;
    static constexpr unsigned kSlotCount = 256;

    CScannerImpl();
    ~CScannerImpl() override;
    int SetResultCallback(ScanResultCallback callback) override;
    int Scan(const char *ipText, int protocol) override;

private:
    struct Net;
    bool openListener();
    void stop();
    int sendFrom(const std::string &local);
    void dispatchPass();
    void received(const uint8_t *data, int length, const void *fromEndpoint);

    std::atomic<ScanResultCallback> callback_{nullptr};
    std::mutex ringLock_;
    std::unique_ptr<CUdpRecvBuffer<kSlotSize, kSlotCount>> ring_;
    std::unique_ptr<Net> net_;
    fpd::CSimpleJobT<CScannerImpl> job_;
    std::mutex scanLock_;
    uint8_t seqNo_ = 1;
    iCmdDataParser *parser_ = nullptr;
};

}  // namespace pellock
