#include "FrameScanner.h"

#include <cstring>

namespace fpdconn {

uint32_t FrameScanner::Commit(uint32_t count, fpd::IFpdConnDataSink &sink, const Deliver &deliver) {
    used_ += count;
    received += count;
    uint32_t pos = start_, frames = 0;
    const uint32_t capacity = static_cast<uint32_t>(buffer_.size());
    while (pos < used_) {
        bool complete = false;
        uint32_t length = 0;
        const uint32_t left = used_ - pos;
        const bool ok = sink.CheckFrame(buffer_.data() + pos, left, complete, length);
        if (!ok || (complete && length == 0) || length > capacity) {
            ++pos;  // cannot begin a frame: drop one byte and look again
            ++dropped;
            continue;
        }
        if (!complete || length > left) break;
        deliver(buffer_.data() + pos, length);
        pos += length;
        ++frames;
    }
    start_ = pos;
    if (start_ == used_) {
        start_ = used_ = 0;
    } else if (capacity - used_ < capacity / 4) {
        // Little room left behind the partial frame: move it to the front.
        std::memmove(buffer_.data(), buffer_.data() + start_, used_ - start_);
        moved += used_ - start_;
        used_ -= start_;
        start_ = 0;
    }
    return frames;
}

}  // namespace fpdconn
