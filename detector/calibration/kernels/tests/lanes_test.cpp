/*
 * Checks how the kernels are spread over threads. PlanLanes turns the configured lanes, the auto
 * flag, the processor count and the pixel count into a number of lanes, SliceOfLane cuts the
 * pixels into ranges, and a LanePool runs the work and returns when it is done. The parallel tests
 * take the one-lane result as the reference and demand the same pixels from other lane counts.
 * Some tests fix the processor count through a shared source, which is reset when they end.
 */
#include "morvane/Lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "morvane/Kernels.h"

using namespace morvane;

namespace {

// The destructor sets nullptr rather than the earlier source, so scopes must not be nested: the
// end of an inner one would also drop the outer one's function.
struct ProcessorCountScope {
    explicit ProcessorCountScope(ProcessorCountFn fn) { SetProcessorCountSource(fn); }
    ~ProcessorCountScope() { SetProcessorCountSource(nullptr); }
};

// Configured lanes are held to the processors and to kMaxLanes before they are compared with the
// pixel count. The order matters for 10^9 lanes on 15 processors: compared first, they would not
// be below 5000000 and would fall to 4. The auto flag adds the processors to the configured lanes,
// 4 + 16 = 20 in one row, and the sum is then held to 16.
TEST(PlanLanes, Rule) {
    struct { const char *name; int processors; bool autoFlag; int configured, count, expected; } cases[] = {
        {"1 lane inline", 8, false, 1, 5000000, 1},
        {"1 lane with auto adds the processors, held to them", 8, true, 1, 5000000, 8},
        {"0 lanes up to 2^20 inline", 8, false, 0, 1024 * 1024, 1},
        {"0 lanes beyond 2^20 on 4", 8, false, 0, 1024 * 1025, 4},
        {"negative gives 4", 8, false, -3, 100000, 4},
        {"lanes not below the count give 4", 8, false, 7, 5, 4},
        {"lanes equal to the count give 4", 8, false, 5, 5, 4},
        {"auto with 4 configured", 16, true, 4, 100000, 16},
        {"auto with 0 configured", 8, true, 0, 100, 8},
        {"configured as is", 8, false, 3, 10, 3},
        {"5000 configured are held at the most lanes", 100, false, 5000, 5000000, kMaxLanes},
        {"auto on the most lanes adds nothing", 100, true, kMaxLanes, 5000000, kMaxLanes},
        {"10^9 configured are held to the processors", 15, false, 1000000000, 5000000, 15},
        {"the default of 4 on two processors", 2, false, -1, 5000000, 2},
        {"auto on one processor", 1, true, 0, 5000000, 1},
    };
    for (const auto &c : cases) {
        // Static, so that the lambda can read it without a capture.
        static int processors;
        processors = c.processors;
        ProcessorCountScope fixed([] { return processors; });
        EXPECT_EQ(PlanLanes(c.autoFlag, c.configured, c.count), c.expected) << c.name;
    }
}

// Each lane gets count / lanes pixels, rounded down, and the last one also takes the remainder.
// With fewer pixels than lanes the earlier slices are empty. Each start must equal the previous
// end, so that no pixel is missed or handled twice.
TEST(SliceOfLane, Slices) {
    struct { int count, lanes; std::vector<int> sizes; } cases[] = {
        {5, 4, {1, 1, 1, 2}},
        {10, 3, {3, 3, 4}},
        {10, 4, {2, 2, 2, 4}},
        {3, 4, {0, 0, 0, 3}},
    };
    for (const auto &c : cases) {
        int next = 0;
        for (int i = 0; i < c.lanes; ++i) {
            const LaneSlice s = SliceOfLane(c.count, c.lanes, i);
            EXPECT_EQ(s.start, next) << c.count << "/" << c.lanes << " lane " << i;
            EXPECT_EQ(s.count, c.sizes[std::size_t(i)]) << c.count << "/" << c.lanes << " lane " << i;
            next += s.count;
        }
        EXPECT_EQ(next, c.count);
    }
}

// FirstFreeKey also takes the key it returns, which is why two calls in a row give 3 and then 5
// while 2 and 4 are held. Removing 2 makes it the lowest free key again.
TEST(LanePoolMap, FirstFreeKey) {
    LanePoolMap map;
    EXPECT_EQ(map.FirstFreeKey(), 1);
    map.Insert(2);
    map.Insert(4);
    EXPECT_EQ(map.FirstFreeKey(), 3);
    EXPECT_EQ(map.FirstFreeKey(), 5);
    map.Remove(2);
    EXPECT_FALSE(map.Contains(2));
    EXPECT_EQ(map.FirstFreeKey(), 2);
    map.Remove(99);  // unknown keys are ignored
    EXPECT_TRUE(map.Contains(5));
}

// A frame and its templates; each kind is run inline and on lanes and must match bit for bit.
struct Frame {
    int count;
    std::vector<uint16_t> raw, offset, gain, ghost, templates;
    std::vector<int16_t> second;
    // The fixed seed gives the same frame on each run. Templates never decrease from point to
    // point, and the third can equal the second, so segments with equal templates can occur. The
    // largest possible template, 26997, fits in 16 bits.
    explicit Frame(int n) : count(n), raw(n), offset(n), gain(n), ghost(n), templates(std::size_t(n) * 3), second(n) {
        std::mt19937 rng(7);
        for (int i = 0; i < n; ++i) {
            raw[i] = uint16_t(rng() % 65536);
            offset[i] = uint16_t(500 + rng() % 3000);
            gain[i] = uint16_t(800 + rng() % 20000);
            ghost[i] = uint16_t(rng() % 4000);
            second[i] = int16_t(int(rng() % 2001) - 1000);
            templates[i] = uint16_t(500 + rng() % 1000);
            templates[i + n] = uint16_t(templates[i] + 500 + rng() % 5000);
            templates[i + 2 * n] = uint16_t(templates[i + n] + rng() % 20000);
        }
    }
};

using KindRun = void (*)(const Frame &, std::vector<uint16_t> &out, bool autoFlag, int lanes, LanePool *pool);

const uint16_t kLevels[] = {3000, 9000, 30000};

// Kinds that correct in place first copy raw into o, so a repeated run does not correct an earlier
// result again. The others write straight into o and need the caller to have sized it to the
// frame.
const std::pair<const char *, KindRun> kKinds[] = {
    {"offset", [](const Frame &f, std::vector<uint16_t> &o, bool a, int l, LanePool *p) {
         SubtractOffsetParallel(a, l, o.data(), f.raw.data(), f.offset.data(), f.second.data(), 16, 100, f.count, p);
     }},
    {"gain", [](const Frame &f, std::vector<uint16_t> &o, bool a, int l, LanePool *p) {
         ApplyGainParallel(a, l, o.data(), f.raw.data(), f.gain.data(), 3000, 14, 100, f.count, p);
     }},
    {"multi-point gain", [](const Frame &f, std::vector<uint16_t> &o, bool a, int l, LanePool *p) {
         o = f.raw;
         ApplyMultiPointGainParallel(a, l, o.data(), 3, f.templates.data(), kLevels, 16, 100, f.count, f.count, 1, p);
     }},
    {"offset and gain", [](const Frame &f, std::vector<uint16_t> &o, bool a, int l, LanePool *p) {
         o = f.raw;
         ApplyOffsetGainParallel(a, l, o.data(), f.offset.data(), f.gain.data(), 3000, 16, 100, f.count, p);
     }},
    {"ghost", [](const Frame &f, std::vector<uint16_t> &o, bool a, int l, LanePool *p) {
         CompensateGhostParallel(a, l, o.data(), f.raw.data(), f.ghost.data(), f.count, 0.2364, 1800, 65535, p);
     }},
    {"clipping", [](const Frame &f, std::vector<uint16_t> &o, bool a, int l, LanePool *p) {
         o = f.raw;
         ClipToLevelParallel(a, l, o.data(), o.data(), 16, 40000, f.count, p);
     }},
};

TEST(LanesParallel, EveryKindMatchesInline) {
    ProcessorCountScope eight([] { return 8; });
    // 10007 leaves a remainder for 2, 3, 4 and 8 lanes, so the longer last slice is exercised too.
    const Frame frame(10007);
    LanePool pool;
    for (const auto &kind : kKinds) {
        std::vector<uint16_t> inlineOut(frame.count), laneOut(frame.count);
        LanePool unused;
        kind.second(frame, inlineOut, false, 1, &unused);
        EXPECT_EQ(unused.Threads(), 0) << kind.first << ": one lane stays on the caller";
        for (int lanes : {2, 3, 4, 8, -1}) {
            // Without this fill, a lane that did nothing could pass on the previous run's pixels.
            std::fill(laneOut.begin(), laneOut.end(), 0xAAAA);
            kind.second(frame, laneOut, false, lanes, &pool);
            EXPECT_EQ(laneOut, inlineOut) << kind.first << " on " << lanes << " lanes";
        }
        std::fill(laneOut.begin(), laneOut.end(), 0xAAAA);
        kind.second(frame, laneOut, true, 1, &pool);
        EXPECT_EQ(laneOut, inlineOut) << kind.first << " auto";
    }
    // Threads for the largest count asked for are kept; smaller counts run on them.
    EXPECT_EQ(pool.Threads(), 8);
}

// Every kind with lane keys far beyond the machine: the pool keeps to its processors.
TEST(LanesParallel, PoolKeepsToTheProcessors) {
    ProcessorCountScope four([] { return 4; });
    const Frame frame(10007);
    LanePool pool;
    for (const auto &kind : kKinds) {
        std::vector<uint16_t> inlineOut(frame.count), laneOut(frame.count);
        kind.second(frame, inlineOut, false, 1, nullptr);
        for (const bool autoFlag : {false, true}) {
            kind.second(frame, laneOut, autoFlag, 1000000000, &pool);
            EXPECT_EQ(laneOut, inlineOut) << kind.first;
        }
    }
    EXPECT_EQ(pool.Threads(), 4);
}

// When four lanes are planned, two are scheduled and the caller runs the other two. Running all
// four again would go unnoticed for kinds with a separate source, but in place it could correct
// the first two slices twice. The processor count is not fixed here, so a machine with fewer than
// four processors plans fewer lanes.
TEST(LanesParallel, ScheduleFailureRunsOnlyTheRestInline) {
    const Frame frame(4000);
    for (const auto &kind : kKinds) {
        LanePool pool;
        pool.LimitScheduledLanes(2);
        std::vector<uint16_t> inlineOut(frame.count), laneOut(frame.count);
        kind.second(frame, inlineOut, false, 1, nullptr);
        kind.second(frame, laneOut, false, 4, &pool);
        EXPECT_EQ(laneOut, inlineOut) << kind.first;
    }
}

TEST(LanePool, SchedulesTheLanesAndWaits) {
    LanePool pool;
    struct Seen {
        std::atomic<int> mask{0};
        std::thread::id caller;
        std::atomic<int> onCaller{0};
    } seen;
    seen.caller = std::this_thread::get_id();
    const LanePool::LaneFn record = [](void *c, int lane) {
        auto &s = *static_cast<Seen *>(c);
        s.mask |= 1 << lane;
        if (std::this_thread::get_id() == s.caller) ++s.onCaller;
    };
    // Run must not return before its lanes finish, because they write to seen on this stack frame.
    // Without a limit the caller takes no lane itself, unlike in Share.
    pool.Run(4, record, &seen);
    EXPECT_EQ(seen.mask.load(), 0xF);
    EXPECT_EQ(seen.onCaller.load(), 0);
    seen.mask = 0;
    pool.LimitScheduledLanes(2);
    pool.Run(4, record, &seen);
    EXPECT_EQ(seen.mask.load(), 0xF);
    EXPECT_EQ(seen.onCaller.load(), 2) << "lanes 2 and 3 ran on the caller, once each";
}

TEST(LanePool, SharedRunTakesEveryPieceOnce) {
    struct Piece {
        uint64_t first, count;
        bool operator<(const Piece &o) const { return first < o.first; }
    };
    struct Seen {
        std::mutex mutex;
        std::vector<Piece> pieces;
        std::thread::id caller;
        int onCaller = 0;
    };
    // head is the size of the first piece and grain that of the following ones, with the last cut
    // at count. For count 1000, grain 7 and head 5 the ends are 5, 12 and so on to 999 and 1000:
    // 144 pieces, the last holding one element. Where ends is empty, the formula in the loop still
    // checks each piece.
    struct Case {
        int lanes, limit;
        uint64_t count, grain, head;
        std::vector<uint64_t> ends;  // of the pieces in order
    } cases[] = {
        {4, -1, 10, 4, 3, {3, 7, 10}},
        {4, -1, 10, 4, 0, {4, 8, 10}},
        {4, -1, 10, 4, 9, {4, 8, 10}},  // a head beyond the grain is the grain
        {3, -1, 2, 4, 3, {2}},
        {8, -1, 1000, 7, 5, {}},
        {1, -1, 100, 16, 1, {}},
        {4, 0, 100, 16, 1, {}},  // no worker: the caller takes every piece
    };
    LanePool pool;
    for (const Case &c : cases) {
        Seen seen;
        seen.caller = std::this_thread::get_id();
        pool.LimitScheduledLanes(c.limit);
        pool.Share(c.lanes, c.count, c.grain, c.head, [](void *context, uint64_t first, uint64_t count) {
            auto &s = *static_cast<Seen *>(context);
            // Pieces can run on several threads at once; the lock covers both the vector and the
            // plain int counter.
            std::lock_guard<std::mutex> lock(s.mutex);
            s.pieces.push_back({first, count});
            if (std::this_thread::get_id() == s.caller) ++s.onCaller;
        }, &seen);
        // Pieces arrive in no fixed order, so they are sorted first. A gap or a repeat then shows
        // up as a first that differs from next.
        std::sort(seen.pieces.begin(), seen.pieces.end());
        const uint64_t head = c.head == 0 || c.head > c.grain ? c.grain : c.head;
        uint64_t next = 0;
        for (std::size_t k = 0; k < seen.pieces.size(); ++k) {
            const Piece &p = seen.pieces[k];
            EXPECT_EQ(p.first, next) << c.count << " piece " << k;
            EXPECT_EQ(p.count, std::min(c.count, k == 0 ? head : head + k * c.grain) - next) << c.count << " piece " << k;
            if (k < c.ends.size()) {
                EXPECT_EQ(p.first + p.count, c.ends[k]) << c.count << " piece " << k;
            }
            next = p.first + p.count;
        }
        EXPECT_EQ(next, c.count);
        if (!c.ends.empty()) {
            EXPECT_EQ(seen.pieces.size(), c.ends.size());
        }
        if (c.lanes == 1 || c.limit == 0) {
            EXPECT_EQ(seen.onCaller, int(seen.pieces.size())) << c.count;
        }
    }
    pool.LimitScheduledLanes(-1);
    EXPECT_EQ(pool.Threads(), 7) << "lanes - 1 workers beside the caller";
}

TEST(LanePool, SharedRunGivesTheRestToTheFreeThreads) {
    // The thread that takes piece 0 holds it until every other piece is done: with ranges fixed
    // per lane this never ends (the safety bound fails the test), shared pieces finish.
    struct Run {
        std::mutex mutex;
        std::condition_variable changed;
        uint64_t pieces = 0, done = 0;
        bool waited = false;
    } run;
    const uint64_t count = 64 * 10, grain = 10;
    run.pieces = count / grain;
    LanePool pool;
    // 640 / 10 gives 64 pieces, so the holder of piece 0 waits for done to reach 63. With four
    // fixed ranges the 15 other pieces of its own range would be stuck behind it, and done would
    // stop at 48.
    pool.Share(4, count, grain, 0, [](void *context, uint64_t first, uint64_t) {
        auto &r = *static_cast<Run *>(context);
        std::unique_lock<std::mutex> lock(r.mutex);
        if (first == 0)
            r.waited = r.changed.wait_for(lock, std::chrono::seconds(60), [&] { return r.done == r.pieces - 1; });
        ++r.done;
        // The waiting thread gives up the mutex while it waits, so the others can count their
        // pieces; each notify makes it test the count again.
        r.changed.notify_all();
    }, &run);
    EXPECT_TRUE(run.waited);
    EXPECT_EQ(run.done, run.pieces);
}

// Each owner has its own pool, but both take and return keys in the one global map at the same
// time. The requested lanes cycle through 2, 3, 4 for one owner and 4, 5, 6 for the other, so a
// pool also has to cope with a changing lane count.
TEST(LanesParallel, TwoOwnersAtOnce) {
    const Frame frame(20011);
    std::vector<uint16_t> expected(frame.count);
    kKinds[3].second(frame, expected, false, 1, nullptr);
    auto owner = [&](int lanes, bool &same) {
        LanePool pool;
        const int key = LanePoolMap::Global().FirstFreeKey();
        std::vector<uint16_t> out(frame.count);
        same = true;
        for (int round = 0; round < 50; ++round) {
            kKinds[3].second(frame, out, false, lanes + round % 3, &pool);
            same = same && out == expected;
        }
        LanePoolMap::Global().Remove(key);
    };
    bool sameA = false, sameB = false;
    // std::thread copies its arguments, so std::ref is needed for the flags to be set in this
    // frame. They are read after both joins, when no thread can still write them.
    std::thread a(owner, 2, std::ref(sameA)), b(owner, 4, std::ref(sameB));
    a.join();
    b.join();
    EXPECT_TRUE(sameA);
    EXPECT_TRUE(sameB);
}

}  // namespace
