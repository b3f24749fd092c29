/*
 * Holds messages in a ring of equal slots that grows when full, for many posting threads and one
 * receiving loop. Push copies a message in and sets ready_ once; Receive waits on ready_ once for
 * each message it takes. lock_ guards the ring itself.
 */
#include "fpd/core/MsgQueue.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace fpd {

FsmMsgBuffer::FsmMsgBuffer(uint32_t slotSize)
    : size_(slotSize), bytes_(std::max<size_t>(slotSize, sizeof(FsmMsg)), 0) {
    Msg()->length = slotSize;
}

FsmMsgQueue::FsmMsgQueue(const char16_t *, uint32_t slotSize) : slotSize_(slotSize) {
    if (slotSize < 8 || slotSize > 512) return;  // no storage: every push is refused
    storage_.assign(size_t(kInitialSlots) * slotSize, 0);
    capacity_ = kInitialSlots;
}

int FsmMsgQueue::Capacity() const {
    std::lock_guard<std::mutex> g(lock_);
    return capacity_;
}

int FsmMsgQueue::Count() const {
    std::lock_guard<std::mutex> g(lock_);
    return count_;
}

// Returns the message's id once it is stored and 0 when it is refused for its length or for lack
// of room.
int32_t FsmMsgQueue::Push(const FsmMsgBuffer &buffer) {
    const FsmMsg *msg = buffer.Msg();
    const uint32_t length = msg->length;
    if (length < 8 || length > 512 || length > slotSize_ || length > buffer.Size()) return 0;
    std::lock_guard<std::mutex> g(lock_);
    if (capacity_ == 0) return 0;
    if (count_ == capacity_) {
        if (capacity_ > kGrowLimit) return 0;
        // The larger ring is allocated first, so running out of memory leaves the queued messages
        // as they were.
        std::vector<uint8_t> grown;
        try {
            grown.assign(size_t(capacity_ + kGrowth) * slotSize_, 0);
        } catch (const std::bad_alloc &) {
            return 0;
        }
        // Copying unrolls the ring: with 4 full slots and read_ at 3, slots 3, 0, 1, 2 become 0,
        // 1, 2, 3 and writing goes on at 4.
        for (int i = 0; i < count_; ++i) {
            const int from = (read_ + i) % capacity_;
            std::memcpy(&grown[size_t(i) * slotSize_], &storage_[size_t(from) * slotSize_], slotSize_);
        }
        storage_.swap(grown);
        capacity_ += kGrowth;
        read_ = 0;
        write_ = count_;
    }
    std::memcpy(&storage_[size_t(write_) * slotSize_], buffer.Bytes(), length);
    write_ = (write_ + 1) % capacity_;
    ++count_;
    ready_.Set();
    return msg->id;
}

// The caller must hold lock_ and have taken one count from ready_, which stands for the message
// removed here.
void FsmMsgQueue::takeOldest(FsmMsgBuffer &buffer) {
    const uint8_t *slot = &storage_[size_t(read_) * slotSize_];
    uint32_t length = 0;
    std::memcpy(&length, slot, sizeof length);
    std::memcpy(buffer.Bytes(), slot, std::min<uint32_t>(length, std::max<uint32_t>(buffer.Size(), 8)));
    read_ = (read_ + 1) % capacity_;
    --count_;
}

int32_t FsmMsgQueue::Receive(FsmMsgBuffer &buffer, uint32_t timeoutMs) {
    buffer.Msg()->length = slotSize_;
    // Set in advance, so a timeout returns a tick, just as a posted tick would.
    buffer.Msg()->id = FSM_MSG_TICK;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (ready_.TryWait()) {
            takeOldest(buffer);
            return buffer.Msg()->id;
        }
    }
    // The wait happens without the lock, or no Push could get in to end it.
    if (timeoutMs != 0 && ready_.TimedWait(timeoutMs)) {
        std::lock_guard<std::mutex> g(lock_);
        takeOldest(buffer);
    }
    return buffer.Msg()->id;
}

}  // namespace fpd
