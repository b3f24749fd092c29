#pragma once
// The receive buffer of one channel: bytes are read straight into its free space, frames
// are found with the sink's CheckFrame and handed over as pointers into the buffer, and only
// a partial tail is moved to the front, once the space behind it runs short.
#include <cstdint>
#include <vector>

#include "fpd/FpdConnection.h"

namespace fpdconn {

class FrameScanner {
public:
    explicit FrameScanner(uint32_t capacity = 256 * 1024) : buffer_(capacity) {}

    // Free space to read into, and how much arrived there.
    uint8_t *FreeSpace() { return buffer_.data() + used_; }
    uint32_t FreeBytes() const { return static_cast<uint32_t>(buffer_.size()) - used_; }
    // Delivers every complete frame through deliver(const uint8_t *, uint32_t); returns the
    // frames delivered. A template so that the per-frame hand-over is a direct call. Every byte
    // dropped is told to refuse(const uint8_t *at, uint32_t bytes there) first, which may look
    // for the head of a refused frame there.
    template <class Deliver, class Refuse>
    uint32_t Commit(uint32_t count, fpd::IFpdConnDataSink &sink, Deliver &&deliver, Refuse &&refuse);
    template <class Deliver> uint32_t Commit(uint32_t count, fpd::IFpdConnDataSink &sink, Deliver &&deliver) {
        return Commit(count, sink, deliver, [](const uint8_t *, uint32_t) {});
    }
    void Clear() { start_ = used_ = 0; }
    uint32_t Pending() const { return used_ - start_; }

    // Counters: bytes received, bytes moved to the front, bytes dropped.
    uint64_t received = 0, moved = 0, dropped = 0;

private:
    std::vector<uint8_t> buffer_;
    uint32_t start_ = 0;  // first byte not yet handed over
    uint32_t used_ = 0;

    void compact();
};

template <class Deliver, class Refuse>
uint32_t FrameScanner::Commit(uint32_t count, fpd::IFpdConnDataSink &sink, Deliver &&deliver, Refuse &&refuse) {
    used_ += count;
    received += count;
    uint32_t pos = start_, frames = 0;
    const uint32_t capacity = static_cast<uint32_t>(buffer_.size());
    uint8_t *const data = buffer_.data();
    while (pos < used_) {
        bool complete = false;
        uint32_t length = 0;
        const uint32_t left = used_ - pos;
        const bool ok = sink.CheckFrame(data + pos, left, complete, length);
        if (!ok || (complete && length == 0) || length > capacity) {
            refuse(data + pos, left);
            ++pos;  // cannot begin a frame: drop one byte and look again
            ++dropped;
            continue;
        }
        if (!complete || length > left) break;
        deliver(data + pos, length);
        pos += length;
        ++frames;
    }
    start_ = pos;
    compact();
    return frames;
}

}  // namespace fpdconn
