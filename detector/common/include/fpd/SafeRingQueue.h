#pragma once
// A locked ring of N slots: pushing into a full ring is refused and keeps the older entries.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "fpd/SdkPort.h"

namespace fpd {

template <class T, int N> class CSafeRingQueue {
    static_assert(N > 0, "a ring holds at least one slot");

public:
    bool Push(const T &item) {
        CAutoLock g(lock_);
        if (count_ >= N) return false;
        slots_[write_] = item;
        write_ = (write_ + 1) % N;
        ++count_;
        return true;
    }
    // A copy of the oldest entry; none when the ring is empty.
    std::optional<T> Front() const {
        CAutoLock g(lock_);
        if (count_ == 0) return std::nullopt;
        return slots_[read_];
    }
    // A copy of the i-th entry counted from the oldest; none past the newest.
    std::optional<T> At(int i) const {
        CAutoLock g(lock_);
        if (i < 0 || i >= count_) return std::nullopt;
        return slots_[(read_ + i) % N];
    }
    bool Pop() {
        CAutoLock g(lock_);
        if (count_ == 0) return false;
        read_ = (read_ + 1) % N;
        --count_;
        return true;
    }
    // Copies out the oldest entry for which pred answers true; the lock is held for the whole
    // search, so no entry changes while it is looked at.
    template <class P> bool FindFirst(P pred, T &out) const {
        CAutoLock g(lock_);
        for (int i = 0; i < count_; ++i) {
            const T &item = slots_[(read_ + i) % N];
            if (pred(item)) {
                out = item;
                return true;
            }
        }
        return false;
    }
    // Takes out the oldest entry for which pred answers true and keeps the others in their order.
    template <class P> bool TakeFirst(P pred, T &out) {
        CAutoLock g(lock_);
        for (int i = 0; i < count_; ++i) {
            if (!pred(slots_[(read_ + i) % N])) continue;
            out = std::move(slots_[(read_ + i) % N]);
            for (int j = i; j + 1 < count_; ++j) slots_[(read_ + j) % N] = std::move(slots_[(read_ + j + 1) % N]);
            write_ = (write_ + N - 1) % N;
            --count_;
            return true;
        }
        return false;
    }
    // Forgets the entries up to and including the oldest one for which pred answers true and
    // keeps the newer ones; false, forgetting nothing, when none does.
    template <class P> bool PopThrough(P pred) {
        CAutoLock g(lock_);
        for (int i = 0; i < count_; ++i)
            if (pred(slots_[(read_ + i) % N])) {
                read_ = (read_ + i + 1) % N;
                count_ -= i + 1;
                return true;
            }
        return false;
    }
    // Forgets every entry; the slots keep their contents until overwritten.
    void Clear() {
        CAutoLock g(lock_);
        read_ = write_ = count_ = 0;
    }
    int Count() const {
        CAutoLock g(lock_);
        return count_;
    }
    static constexpr int Capacity() { return N; }

private:
    mutable CSectionLock lock_;
    std::array<T, N> slots_{};
    int read_ = 0;
    int write_ = 0;
    int count_ = 0;
};

}  // namespace fpd
