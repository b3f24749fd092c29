#pragma once
// The message record of the state machines and the queue that carries it into a machine.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "fpd/Threads.h"

namespace fpd {

constexpr int32_t FSM_MSG_TICK = 0x7FFFFFFF;

// Header of a message: the valid length counting the header, the id and two data words
// (Data valid from length 12, DataEx from 16); payload bytes follow.
struct FsmMsg {
    uint32_t length;
    int32_t id;
    int32_t data;
    int32_t dataEx;
};
static_assert(sizeof(FsmMsg) == 16, "FsmMsg header is 16 bytes");

// One record of slot-size bytes; a new buffer's length is the slot size.
class FsmMsgBuffer {
public:
    explicit FsmMsgBuffer(uint32_t slotSize);
    uint32_t Size() const { return size_; }
    FsmMsg *Msg() { return reinterpret_cast<FsmMsg *>(bytes_.data()); }
    const FsmMsg *Msg() const { return reinterpret_cast<const FsmMsg *>(bytes_.data()); }
    uint8_t *Bytes() { return bytes_.data(); }
    const uint8_t *Bytes() const { return bytes_.data(); }
    // Data and DataEx under the length rule: 0 when the length does not cover them.
    int32_t Data() const { return Msg()->length >= 12 ? Msg()->data : 0; }
    int32_t DataEx() const { return Msg()->length >= 16 ? Msg()->dataEx : 0; }

private:
    uint32_t size_;
    std::vector<uint8_t> bytes_;  // at least the header, zero-filled
};

// First-in first-out queue of fixed-size slots: 8 slots at first, growing by 32 when full
// up to 520. Push refuses (0) a record of a length outside 8..512 or longer than the slot,
// and a record that finds 520 slots full. One receiver per queue.
class FsmMsgQueue {
public:
    static constexpr int kInitialSlots = 8;
    static constexpr int kGrowth = 32;
    static constexpr int kGrowLimit = 512;

    FsmMsgQueue(const char16_t *name, uint32_t slotSize);
    FsmMsgQueue(const FsmMsgQueue &) = delete;
    FsmMsgQueue &operator=(const FsmMsgQueue &) = delete;

    // The record's id, or 0 when it was refused.
    int32_t Push(const FsmMsgBuffer &buffer);
    // The oldest record's id, or FSM_MSG_TICK when none came within timeoutMs (0: no wait).
    int32_t Receive(FsmMsgBuffer &buffer, uint32_t timeoutMs);
    int Capacity() const;
    int Count() const;

private:
    void takeOldest(FsmMsgBuffer &buffer);

    uint32_t slotSize_;
    int capacity_ = 0;
    int count_ = 0;
    std::vector<uint8_t> storage_;
    int read_ = 0;
    int write_ = 0;
    mutable std::mutex lock_;
    CSyncEvent ready_;
};

}  // namespace fpd
