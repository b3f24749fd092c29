#pragma once
// The receive buffer of one channel: bytes are read straight into its free space, frames
// are found with the sink's CheckFrame and handed over as pointers into the buffer, and only
// a partial tail is moved to the front, once the space behind it runs short.
#include <cstdint>
#include <functional>
#include <vector>

#include "fpd/FpdConnection.h"

namespace fpdconn {

class FrameScanner {
public:
    explicit FrameScanner(uint32_t capacity = 256 * 1024) : buffer_(capacity) {}

    // Free space to read into, and how much arrived there.
    uint8_t *FreeSpace() { return buffer_.data() + used_; }
    uint32_t FreeBytes() const { return static_cast<uint32_t>(buffer_.size()) - used_; }
    // Delivers every complete frame through deliver; returns the frames delivered.
    using Deliver = std::function<void(const uint8_t *, uint32_t)>;
    uint32_t Commit(uint32_t count, fpd::IFpdConnDataSink &sink, const Deliver &deliver);
    void Clear() { start_ = used_ = 0; }
    uint32_t Pending() const { return used_ - start_; }

    // Counters: bytes received, bytes moved to the front, bytes dropped.
    uint64_t received = 0, moved = 0, dropped = 0;

private:
    std::vector<uint8_t> buffer_;
    uint32_t start_ = 0;  // first byte not yet handed over
    uint32_t used_ = 0;
};

}  // namespace fpdconn
