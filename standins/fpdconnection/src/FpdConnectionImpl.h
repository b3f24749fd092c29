#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <halvex/CLog.h>

#include "FrameScanner.h"
#include "fpd/FpdConnection.h"

namespace fpdconn {

class CFpdConnection : public fpd::IFpdConnection {
public:
    static constexpr int kConnectBound = fpd::kConnectBoundMs;

    CFpdConnection() = default;
    ~CFpdConnection() override;

    int Connect(int count, const fpd::ConnAttrRecord *records, fpd::IFpdConnDataSink *sink) override;
    bool IsConnected() override;
    void Close() override;
    void Reset() override;
    int Write(const uint8_t *bytes, int count, bool flag) override;
    int BroadcastWrite(const uint8_t *bytes, int count) override;
    int WriteData(const uint8_t *bytes, int count) override;
    void SetLogLevel(int level) override;

    // Receive counters of a channel (0 commands, 1 data), for measurements.
    const FrameScanner &Scanner(int channel) const { return channel == 0 ? command_.scanner : data_.scanner; }

private:
    struct Channel {
        int fd = -1;
        std::atomic<bool> open{false};
        std::thread thread;
        FrameScanner scanner;
    };

    int connectTcp(uint32_t address, uint16_t port, uint64_t generation);
    void startChannel(Channel &c, bool command);
    void receive(Channel &c, bool command, uint64_t session);
    // After a loss, opens both channels again every reopenMs_ until Close; false when closed.
    bool reopen(uint64_t session);
    void channelLost();
    void endChannels(bool join);
    // The detector's log in the work folder the connection records name.
    void openLog(const std::string &workDir);
    // A refused frame: logged at most once a second, with the count of those left out since.
    void noteRefusal(bool command, const uint8_t *at, uint32_t available);
    void flushRefusals();
    void flushRefusalsLocked();
    static int sendOn(int fd, const uint8_t *bytes, int count);

    fpd::IFpdConnDataSink *sink_ = nullptr;
    Channel command_, data_;
    std::atomic<bool> udp_{false};  // read by writers on other threads while Connect sets it
    uint32_t broadcastAddress_ = 0;
    uint16_t broadcastPort_ = 0;
    std::atomic<uint64_t> generation_{0};  // Reset or Close: ends connection attempts
    std::atomic<uint64_t> session_{0};     // Close: ends the re-opening too
    uint32_t address_ = 0;
    uint16_t port_ = 0;
    int reopenMs_ = 0;
    std::atomic<bool> ending_{false};
    std::atomic<bool> lost_{false};
    std::atomic<int> logLevel_{1};
    std::mutex logMutex_;
    std::unique_ptr<CLog> log_;
    std::string logPath_;
    std::chrono::steady_clock::time_point lastRefusalLine_{};
    uint64_t refusalsLeftOut_ = 0;
    std::mutex deliverMutex_;
    std::mutex controlMutex_;
    // The channels' descriptors as other threads use them (a write, a shutdown): never held
    // while waiting, so a descriptor is not closed, or its number given again, under a send.
    std::mutex fdMutex_;
};

}  // namespace fpdconn
