#pragma once
// Lanes: one kernel run cut into contiguous slices, each slice on a worker thread of the
// owner's pool. Small runs, a single lane or a missing pool run inline on the caller.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "morvane/Support.h"

namespace morvane {

// Lanes for a run of count pixels: configured (+ the processor count when autoFlag), at most
// kMaxLanes. 1 means inline. 0 runs up to 2^20 pixels inline, larger runs on 4; a negative
// count or one of at least count pixels gives 4. Never more than the processor count.
int PlanLanes(bool autoFlag, int configured, int count);

struct LaneSlice {
    int start = 0;
    int count = 0;
};
// Slice of lane i of lanes: count / lanes pixels each, the rest to the last lane.
LaneSlice SliceOfLane(int count, int lanes, int lane);

// A pool of worker threads that runs lane i of a call on worker i. It keeps threads for the
// largest lane count asked for and runs any smaller count on them. One call runs at a time;
// a second caller waits for the first.
class LanePool {
public:
    using LaneFn = void (*)(void *context, int lane);
    LanePool() = default;
    ~LanePool();
    LanePool(const LanePool &) = delete;
    LanePool &operator=(const LanePool &) = delete;

    // Runs fn(context, i) for every lane i < lanes and returns when all are done. Lanes the
    // pool could not hand to a worker run on the calling thread, after the others were queued.
    void Run(int lanes, LaneFn fn, void *context);

    // Runs fn(context, first, n) over the pieces of [0, count) on up to lanes threads: the caller
    // and lanes - 1 workers. Piece 0 ends at head (at grain when head is 0 or beyond it), the
    // others are grain long. Each thread takes the next piece left whenever it is free, so a lane
    // that starts late or runs slower takes fewer; the call returns when every piece is done,
    // without waiting for workers that come too late to find one.
    using RangeFn = void (*)(void *context, uint64_t first, uint64_t count);
    void Share(int lanes, uint64_t count, uint64_t grain, uint64_t head, RangeFn fn, void *context);

    // Worker threads started so far.
    int Threads() const;

    // Fault seam: hand at most n lanes of each call to workers (negative: no limit), as when
    // scheduling fails after n lanes.
    void LimitScheduledLanes(int n);

private:
    void Worker(int index);
    int EnsureWorkers(int lanes);
    void TakePieces();

    std::mutex runMutex_;  // one Run at a time
    mutable std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    LaneFn fn_ = nullptr;
    void *context_ = nullptr;
    int active_ = 0;   // workers 0 ... active_ - 1 take part in the current generation
    int pending_ = 0;  // lanes of the current generation not yet finished
    uint64_t generation_ = 0;
    bool stop_ = false;
    int scheduleLimit_ = -1;
    // The shared run (Share) of the current generation when shared_ is set.
    bool shared_ = false;
    RangeFn rangeFn_ = nullptr;
    uint64_t count_ = 0, grain_ = 1, head_ = 1, pieces_ = 0;
    bool open_ = false;                // workers may still join
    std::atomic<uint64_t> nextPiece_{0};
    std::atomic<int> sharing_{0};      // workers inside the shared run
};

// Keys handed to the owners of pools: FirstFreeKey takes the smallest free key of 1 or more
// and holds it until Remove. Safe to use from any thread.
class LanePoolMap {
public:
    static LanePoolMap &Global();
    int FirstFreeKey();
    void Insert(int key);
    void Remove(int key);
    bool Contains(int key) const;

private:
    mutable std::mutex mutex_;
    std::set<int> keys_;
};

// The parallel forms of the kernels: the auto flag and lane count first, then the kernel's
// own arguments for the whole run, last the owner's pool (null runs inline). When they
// return every pixel of the run is done, with the same result as the inline kernel.
void SubtractOffsetParallel(bool autoFlag, int lanes, uint16_t *dst, const uint16_t *src, const uint16_t *offset,
                            const int16_t *second, uint8_t bitDepth, uint16_t base, int count, LanePool *pool);
void ApplyGainParallel(bool autoFlag, int lanes, uint16_t *dst, const uint16_t *src, const uint16_t *gain,
                       uint16_t level, uint8_t bitDepth, uint16_t base, int count, LanePool *pool);
void ApplyMultiPointGainParallel(bool autoFlag, int lanes, uint16_t *image, uint16_t n, const uint16_t *templates,
                                 const uint16_t *levels, uint8_t bitDepth, uint16_t base, int count, int stride,
                                 uint8_t segmentMode, LanePool *pool);
void ApplyOffsetGainParallel(bool autoFlag, int lanes, uint16_t *image, const uint16_t *offset, const uint16_t *gain,
                             uint16_t level, uint8_t bitDepth, uint16_t base, int count, LanePool *pool);
void CompensateGhostParallel(bool autoFlag, int lanes, uint16_t *dst, const uint16_t *src, const uint16_t *ghost,
                             int count, double factor, uint16_t level, uint16_t maximum, LanePool *pool);
void ClipToLevelParallel(bool autoFlag, int lanes, uint16_t *dst, const uint16_t *src, uint8_t bitDepth,
                         uint16_t level, int count, LanePool *pool);

}  // namespace morvane
