/*
 * Spreads the pixel kernels over a pool of lasting worker threads. A parallel kernel plans a lane
 * count, cuts the pixels into consecutive slices and runs the serial kernel on each, or on the
 * caller alone when one lane is planned or no pool is given. The pool has two kinds of run: fixed
 * lanes, each tied to a worker or the caller, and a shared range that the threads take piece by
 * piece. Both are announced by a new generation number under mutex_, while runMutex_ admits one
 * run at a time. A separate map keeps track of the integer keys in use.
 */
#include "morvane/Lanes.h"

#include <algorithm>
#include <atomic>

#include "morvane/Kernels.h"

namespace morvane {
namespace {

constexpr int kInlineLimit = 1 << 20;
constexpr int kDefaultLanes = 4;

// Runs slice(start, count) over the lanes of a run, inline when the plan says so.
template <class SliceFn> void RunLanes(bool autoFlag, int lanes, int count, LanePool *pool, const SliceFn &slice) {
    if (count <= 0) return;
    const int planned = PlanLanes(autoFlag, lanes, count);
    if (planned == 1 || !pool) {
        slice(0, count);
        return;
    }
    // The context lives on this stack frame, which is enough because Run returns only after every
    // lane has finished.
    struct Context {
        const SliceFn *slice;
        int count, lanes;
    } context{&slice, count, planned};
    pool->Run(
        planned,
        [](void *c, int lane) {
            const auto &ctx = *static_cast<Context *>(c);
            const LaneSlice s = SliceOfLane(ctx.count, ctx.lanes, lane);
            (*ctx.slice)(s.start, s.count);
        },
        &context);
}

}  // namespace

// With autoFlag the configured number is added to the processor count, so -1 on 8 processors plans
// 7 lanes. A result of 0 means one lane up to kInlineLimit pixels and kDefaultLanes above it.
// Negative numbers and numbers not below count also fall back to the default, and the result is at
// least 1.
int PlanLanes(bool autoFlag, int configured, int count) {
    const int processors = std::max(1, ProcessorCount());
    int lanes = std::min(configured, kMaxLanes);
    if (autoFlag) lanes = std::min(lanes + processors, kMaxLanes);
    if (lanes == 1) return 1;
    if (lanes == 0) {
        if (count <= kInlineLimit) return 1;
        lanes = kDefaultLanes;
    }
    if (lanes < 0 || lanes >= count) lanes = kDefaultLanes;
    // More lanes than processors only add threads: every stage keeps to the machine's cores.
    return std::min(lanes, processors);
}

// The last lane takes the remainder: 10 pixels over 4 lanes give slices of 2, 2, 2 and 4. With
// fewer pixels than lanes the earlier slices are empty, which the kernels accept as a count of 0.
LaneSlice SliceOfLane(int count, int lanes, int lane) {
    const int chunk = count / lanes;
    LaneSlice s;
    s.start = lane * chunk;
    s.count = lane == lanes - 1 ? count - chunk * (lanes - 1) : chunk;
    return s;
}

// ---- Pool ---------------------------------------------------------------------------------

LanePool::~LanePool() {
    {
        // The flag is set under the mutex so that a worker between testing its condition and going
        // to sleep cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto &t : threads_) t.join();
}

int LanePool::Threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(threads_.size());
}

// A negative n lifts the limit, and 0 leaves all work to the calling thread. A run already set up
// keeps its own number.
void LanePool::LimitScheduledLanes(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    scheduleLimit_ = n;
}

int LanePool::EnsureWorkers(int lanes) {
    // Called under runMutex_ only, so threads_ changes nowhere else meanwhile.
    while (int(threads_.size()) < lanes) {
        try {
            // The index is the worker's lane number for life. A thread started after earlier runs
            // may wake for the previous generation, but its index is not below that run's active_,
            // so it takes no part.
            std::thread t(&LanePool::Worker, this, int(threads_.size()));
            std::lock_guard<std::mutex> lock(mutex_);
            threads_.push_back(std::move(t));
        } catch (...) {
            break;  // the lanes without a worker run on the caller
        }
    }
    return std::min<int>(lanes, int(threads_.size()));
}

// Lanes below queued go to the workers with the same index and the caller runs the others. With 6
// lanes and a schedule limit of 2, workers take 0 and 1 and the caller 2 to 5. A lane function
// must not start another run on this pool, because runMutex_ is held until the end.
void LanePool::Run(int lanes, LaneFn fn, void *context) {
    if (lanes <= 0 || !fn) return;
    std::lock_guard<std::mutex> run(runMutex_);
    int queued = EnsureWorkers(lanes);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (scheduleLimit_ >= 0 && queued > scheduleLimit_) queued = scheduleLimit_;
        shared_ = false;
        fn_ = fn;
        context_ = context;
        active_ = queued;
        pending_ = queued;
        ++generation_;
    }
    if (queued > 0) wake_.notify_all();
    for (int lane = queued; lane < lanes; ++lane) fn(context, lane);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    fn_ = nullptr;
    context_ = nullptr;
}

// Splits count items into a first piece of head items and further ones of grain. The caller works
// too, so one worker fewer than lanes is asked for, and the run does not depend on any worker
// waking in time.
void LanePool::Share(int lanes, uint64_t count, uint64_t grain, uint64_t head, RangeFn fn, void *context) {
    if (count == 0 || !fn) return;
    if (grain == 0) grain = 1;
    if (head == 0 || head > grain) head = grain;
    std::lock_guard<std::mutex> run(runMutex_);
    int queued = lanes > 1 ? EnsureWorkers(lanes - 1) : 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (scheduleLimit_ >= 0 && queued > scheduleLimit_) queued = scheduleLimit_;
        shared_ = true;
        rangeFn_ = fn;
        context_ = context;
        count_ = count;
        grain_ = grain;
        head_ = head;
        // Rounds up so that a short last piece is counted: count 1000, head 100 and grain 300 give
        // 1 + 1199 / 300 = 4 pieces, ending at 100, 400, 700 and 1000.
        pieces_ = count <= head ? 1 : 1 + (count - head + grain - 1) / grain;
        nextPiece_.store(0, std::memory_order_relaxed);
        open_ = true;
        active_ = queued;
        ++generation_;
    }
    if (queued > 0) wake_.notify_all();
    TakePieces();
    // The pieces still running on workers are short: wait for them a little before sleeping.
    for (int spin = 0; spin < 1024 && sharing_.load(std::memory_order_acquire) != 0; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Closing the run under the mutex turns late workers away, so once sharing_ reaches 0 nobody
    // reads the run's fields and they can be cleared.
    open_ = false;
    done_.wait(lock, [this] { return sharing_.load(std::memory_order_relaxed) == 0; });
    rangeFn_ = nullptr;
    context_ = nullptr;
}

void LanePool::TakePieces() {
    // The fields of the run stay fixed until the last thread has left it.
    for (;;) {
        // The atomic increment gives each piece to exactly one thread. Relaxed order suffices
        // because the run's fields were published through the mutex.
        const uint64_t k = nextPiece_.fetch_add(1, std::memory_order_relaxed);
        if (k >= pieces_) return;
        const uint64_t first = k == 0 ? 0 : head_ + (k - 1) * grain_;
        const uint64_t end = std::min(count_, head_ + k * grain_);
        rangeFn_(context_, first, end - first);
    }
}

void LanePool::Worker(int index) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        // Noted before the index test, so a worker left out of this run goes back to sleep instead
        // of finding the same generation again.
        seen = generation_;
        if (index >= active_) continue;
        if (shared_) {
            if (!open_) continue;  // the run is over
            // Counted while the mutex is still held, so the caller cannot close the run between
            // the test of open_ and this step.
            sharing_.fetch_add(1, std::memory_order_relaxed);
            lock.unlock();
            TakePieces();
            lock.lock();
            // The caller sleeps only after clearing open_, so an earlier drop to 0 needs no
            // notification.
            if (sharing_.fetch_sub(1, std::memory_order_release) == 1 && !open_) done_.notify_all();
            continue;
        }
        const LaneFn fn = fn_;
        void *const context = context_;
        lock.unlock();
        fn(context, index);
        lock.lock();
        if (--pending_ == 0) done_.notify_all();
    }
}

// ---- Keys ---------------------------------------------------------------------------------

LanePoolMap &LanePoolMap::Global() {
    static LanePoolMap map;
    return map;
}

// Returns the smallest free key from 1 upwards, relying on ascending iteration: with 1, 2 and 4
// taken it returns 3. Search and insertion share one lock, so two callers cannot get the same key.
int LanePoolMap::FirstFreeKey() {
    std::lock_guard<std::mutex> lock(mutex_);
    int key = 1;
    for (int k : keys_) {
        if (k < key) continue;
        if (k != key) break;
        ++key;
    }
    keys_.insert(key);
    return key;
}

void LanePoolMap::Insert(int key) {
    std::lock_guard<std::mutex> lock(mutex_);
    keys_.insert(key);
}

void LanePoolMap::Remove(int key) {
    std::lock_guard<std::mutex> lock(mutex_);
    keys_.erase(key);
}

bool LanePoolMap::Contains(int key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keys_.count(key) != 0;
}

// ---- Parallel kernels ---------------------------------------------------------------------

void SubtractOffsetParallel(bool autoFlag, int lanes, uint16_t *dst, const uint16_t *src, const uint16_t *offset,
                            const int16_t *second, uint8_t bitDepth, uint16_t base, int count, LanePool *pool) {
    if (!dst || !src || !offset) return;
    RunLanes(autoFlag, lanes, count, pool, [&](int s, int n) {
        SubtractOffsetClamped(dst + s, src + s, offset + s, second ? second + s : nullptr, bitDepth, base, n);
    });
}

void ApplyGainParallel(bool autoFlag, int lanes, uint16_t *dst, const uint16_t *src, const uint16_t *gain,
                       uint16_t level, uint8_t bitDepth, uint16_t base, int count, LanePool *pool) {
    if (!dst || !src || !gain) return;
    RunLanes(autoFlag, lanes, count, pool,
             [&](int s, int n) { ApplyGainLinear(dst + s, src + s, gain + s, level, bitDepth, base, n); });
}

void ApplyMultiPointGainParallel(bool autoFlag, int lanes, uint16_t *image, uint16_t n, const uint16_t *templates,
                                 const uint16_t *levels, uint8_t bitDepth, uint16_t base, int count, int stride,
                                 uint8_t segmentMode, LanePool *pool) {
    if (!image || !templates || !levels || n == 0 || stride <= 0) return;
    if (n == 1) {
        ApplyGainParallel(autoFlag, lanes, image, image, templates, levels[0], bitDepth, base, count, pool);
        return;
    }
    // Shifting the templates by the slice start while keeping the full stride leaves each pixel
    // aligned with its value in every template.
    RunLanes(autoFlag, lanes, count, pool, [&](int s, int c) {
        ApplyMultiPointGain(image + s, n, templates + s, levels, bitDepth, base, c, stride, segmentMode);
    });
}

void ApplyOffsetGainParallel(bool autoFlag, int lanes, uint16_t *image, const uint16_t *offset, const uint16_t *gain,
                             uint16_t level, uint8_t bitDepth, uint16_t base, int count, LanePool *pool) {
    if (!image || !offset || !gain) return;
    RunLanes(autoFlag, lanes, count, pool,
             [&](int s, int n) { ApplyOffsetGainLinear(image + s, offset + s, gain + s, level, bitDepth, base, n); });
}

void CompensateGhostParallel(bool autoFlag, int lanes, uint16_t *dst, const uint16_t *src, const uint16_t *ghost,
                             int count, double factor, uint16_t level, uint16_t maximum, LanePool *pool) {
    if (!dst || !src || !ghost) return;
    RunLanes(autoFlag, lanes, count, pool,
             [&](int s, int n) { CompensateGhostLinear(dst + s, src + s, ghost + s, n, factor, level, maximum); });
}

void ClipToLevelParallel(bool autoFlag, int lanes, uint16_t *dst, const uint16_t *src, uint8_t bitDepth,
                         uint16_t level, int count, LanePool *pool) {
    if (!dst || !src) return;
    RunLanes(autoFlag, lanes, count, pool,
             [&](int s, int n) { ClipToLevel(dst + s, src + s, bitDepth, level, n); });
}

}  // namespace morvane
