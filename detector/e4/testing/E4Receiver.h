#pragma once
// A receive path for tests and measurements: the connection library's sink that routes each
// frame by prefix as the panel driver does (image data to the composer pair, image headers to
// the header handling, command frames to a list), and a consumer that takes finished images.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "fpd/FpdConnection.h"
#include "fpd/e4/E4Frame.h"
#include "fpd/e4/ImageComposer.h"

namespace e4testing {

struct ReceiverGeometry {
    int32_t driveMode = 0;
    uint32_t width = 0, height = 0, packets = 0, dataBytesPerPacket = 0, previewFactor = 2;
};

class E4Receiver : public fpd::IFpdConnDataSink, public fpd::e4::IImageHeaderOwner {
public:
    explicit E4Receiver(const ReceiverGeometry &g) : geometry_(g), headers_(pair_, *this) {
        pair_.Init(g.driveMode, g.width, g.height, g.packets, g.dataBytesPerPacket / 2, 16, g.previewFactor);
    }
    void Attach(fpd::IFpdConnection *connection) { connection_ = connection; }

    // ---- sink ----
    bool CheckFrame(const uint8_t *data, uint32_t count, bool &complete, uint32_t &length) override {
        return fpd::e4::CheckFrame(data, count, geometry_.dataBytesPerPacket, geometry_.previewFactor, complete, length);
    }
    void OnData(const uint8_t *frame, uint32_t length) override {
        const uint16_t prefix = fpd::e4::PrefixOf(frame);
        if (prefix == fpd::e4::kPrefixImageHeader) {
            headers_.OnImageHeader(frame, length);
            return;
        }
        if (fpd::e4::IsImageDataPrefix(prefix)) {
            fpd::e4::FrameKey key;
            key.frameNo = static_cast<uint16_t>(frame[8] | frame[9] << 8);
            key.prefix = prefix;
            const uint16_t packet = static_cast<uint16_t>(frame[4] | frame[5] << 8);
            const uint16_t line = static_cast<uint16_t>(frame[6] | frame[7] << 8);
            const int rc = pair_.PushPacket(key, line, packet, frame + 16, length - 18);
            if (rc != 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                ++refused[rc];
            }
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        frames.emplace_back(frame, frame + length);
        cv_.notify_all();
    }
    void OnCommandChannelState(int connected) override {
        std::lock_guard<std::mutex> lock(mutex_);
        commandStates.push_back(connected);
        cv_.notify_all();
    }
    void OnImageChannelState(int state) override {
        std::lock_guard<std::mutex> lock(mutex_);
        imageStates.push_back(state);
        cv_.notify_all();
    }

    // ---- header owner ----
    void PostImageMessage(int msg, uint32_t, uint32_t frameNo) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (msg == fpd::e4::kMsgImageComplete) completed.push_back(static_cast<uint16_t>(frameNo));
        cv_.notify_all();
    }
    void FireAmassingTime(int32_t) override {}
    int32_t CurrentAcquisitionMode() override { return 0; }
    int WriteData(const uint8_t *bytes, uint32_t count) override {
        // Without a connection the echo is taken whole and goes nowhere (measurements).
        return connection_ ? connection_->WriteData(bytes, static_cast<int>(count)) : static_cast<int>(count);
    }
    void HeaderLog(int, const std::u16string &) override {}

    // Takes the oldest finished image: its key and (when out is given) a copy of its pixels.
    bool TakeImage(fpd::e4::FrameKey &key, std::vector<uint16_t> *out, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const uint16_t *px = nullptr;
            const uint8_t *flags = nullptr;
            uint32_t bytes = 0, count = 0;
            fpd::e4::ImageHeaderInfo info;
            if (pair_.PopImage(key, px, bytes, flags, count, info)) {
                if (std::all_of(flags, flags + count, [](uint8_t f) { return f != 0; })) {
                    if (out) out->assign(px, px + bytes / 2);
                    pair_.ReleaseFrame(key);
                    return true;
                }
                pair_.EndRead();  // not whole yet: it stays for its packets
            }
            if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) return false;
        }
    }
    template <class Pred> bool WaitFor(Pred pred, int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
    }
    fpd::e4::CImageComposerHelper &Pair() { return pair_; }

    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> frames;  // command frames, in order
    std::vector<int> commandStates, imageStates;
    std::vector<uint16_t> completed;
    std::map<int, int> refused;

private:
    ReceiverGeometry geometry_;
    fpd::e4::CImageComposerHelper pair_;
    fpd::e4::CImageHeaderHandler headers_;
    fpd::IFpdConnection *connection_ = nullptr;
    std::condition_variable cv_;
};

}  // namespace e4testing
