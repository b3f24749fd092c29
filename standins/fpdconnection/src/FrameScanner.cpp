#include "FrameScanner.h"

#include <cstring>

namespace fpdconn {

void FrameScanner::compact() {
    const uint32_t capacity = static_cast<uint32_t>(buffer_.size());
    if (start_ == used_) {
        start_ = used_ = 0;
    } else if (capacity - used_ < capacity / 4) {
        // Little room left behind the partial frame: move it to the front.
        std::memmove(buffer_.data(), buffer_.data() + start_, used_ - start_);
        moved += used_ - start_;
        used_ -= start_;
        start_ = 0;
    }
}

}  // namespace fpdconn
