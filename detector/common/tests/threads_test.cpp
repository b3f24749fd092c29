/*
 * Tests the event, the periodic job, the delayed-call runner and the ring queue, the first three
 * with real threads and the steady clock. Timing checks use lower bounds close to the requested
 * delay and generous upper bounds, so a slow machine does not fail them. Where a worker must have
 * reached some point, the test polls with waitUntil rather than sleeping for a guessed time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "fpd/Log.h"
#include "fpd/SafeRingQueue.h"
#include "fpd/Threads.h"
#include "fpd/Utils.h"
#include "quillon/testing/TestSupport.h"

using namespace std::chrono;
using fpd::CSyncEvent;
using quillon::testing::waitUntil;

namespace {
// Rounds down to whole milliseconds, so a wait of slightly under 15 ms reads as 14.
long long msSince(steady_clock::time_point t0) {
    return duration_cast<milliseconds>(steady_clock::now() - t0).count();
}

// The object whose method the job calls. Both members are atomic because the worker changes the
// count while the test thread reads it.
struct Counter {
    std::atomic<int> calls{0};
    std::atomic<int> blockMs{0};
    void tick() {
        // Counted before the sleep, so a test that sees the count change knows the worker is now
        // inside the call.
        ++calls;
        if (int b = blockMs.load()) std::this_thread::sleep_for(milliseconds(b));
    }
};
}  // namespace

TEST(SyncEvent, TryWaitAndTimedWaitTakeOneCountEach) {
    CSyncEvent ev;
    EXPECT_FALSE(ev.TryWait());
    ev.Set();
    ev.Set();
    // Two Set calls have stored two counts: TryWait takes one, the zero-length TimedWait takes the
    // other, and none is left.
    EXPECT_TRUE(ev.TryWait());
    EXPECT_TRUE(ev.TimedWait(0));
    EXPECT_EQ(ev.Count(), 0);
    auto t0 = steady_clock::now();
    EXPECT_FALSE(ev.TimedWait(15));
    EXPECT_GE(msSince(t0), 14);
    ev.Set();
    // Reset discards the stored count, so the TryWait after it finds nothing.
    ev.Reset();
    EXPECT_FALSE(ev.TryWait());
}

TEST(SyncEvent, SetFromAnotherThreadEndsTheWaitEarly) {
    CSyncEvent ev;
    std::thread t([&] {
        std::this_thread::sleep_for(milliseconds(20));
        ev.Set();
    });
    auto t0 = steady_clock::now();
    EXPECT_TRUE(ev.TimedWait(5000));
    // The event is set after about 20 ms; ending well before the 5000 ms limit shows that Set woke
    // the waiter and the limit did not.
    EXPECT_LT(msSince(t0), 4000);
    t.join();
    EXPECT_EQ(ev.Count(), 0);
}

TEST(SimpleJob, RunsOnceAtStartThenPerIntervalAndStopEndsTheLongPause) {
    Counter c;
    fpd::CSimpleJobT<Counter> job(&c, &Counter::tick);
    EXPECT_EQ(job.Interval(), 50u);
    // With a minute between calls, a second call during the test could not come from the interval,
    // and Stop has to interrupt a long pause.
    job.SetInterval(60000);
    ASSERT_TRUE(job.Start());
    EXPECT_TRUE(job.Start());  // one worker only
    waitUntil([&] { return c.calls != 0; }, 10s);
    EXPECT_EQ(c.calls, 1);
    auto t0 = steady_clock::now();
    job.Stop();
    EXPECT_LT(msSince(t0), quillon::testing::scaledMs(1000));  // far below the 60 s interval
    EXPECT_EQ(c.calls, 1);
    EXPECT_FALSE(job.IsRunning());
}

TEST(SimpleJob, ShortIntervalRepeatsAndTheJobCanStartAgain) {
    Counter c;
    fpd::CSimpleJobT<Counter> job(&c, &Counter::tick);
    job.SetInterval(2);
    job.Start();
    waitUntil([&] { return c.calls >= 5; }, 10s);
    job.Stop();
    // Read after Stop has returned, so the worker can no longer change it; the 20 ms sleep below
    // spans ten intervals and must add nothing.
    const int seen = c.calls;
    EXPECT_GE(seen, 5);
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(c.calls, seen);
    job.Start();
    waitUntil([&] { return c.calls != seen; }, 10s);
    EXPECT_GT(c.calls, seen);
}

// A worker stuck in its job past the bound is reported and waited for, never killed: the
// job's own clean-up (here: its count) still runs.
TEST(SimpleJob, StopPastTheBoundLogsAnAlarmAndWaitsForTheWorker) {
    TempDir dir;
    const std::string path = dir.file("Detector.log");
    {
        // The log and the counter are declared before the job that holds pointers to them, so the
        // job is destroyed first.
        CLog log(fpd::StringToWString(path));
        Counter c;
        c.blockMs = 600;
        fpd::CSimpleJobT<Counter> job(&c, &Counter::tick);
        job.SetLog(&log);
        job.Start();
        waitUntil([&] { return c.calls != 0; }, 10s);
        auto t0 = steady_clock::now();
        job.Stop();
        // The call sleeps 600 ms and the alarm is due after 200 ms. Asking for only 300 ms leaves
        // room for the polling delay between the start of the call and the start of this
        // measurement.
        EXPECT_GE(msSince(t0), 300);
        EXPECT_EQ(c.calls, 1);
        job.Stop();  // a second stop finds nothing to wait for
    }
    EXPECT_NE(readFile(path).find("CSimpleThread::Stop, worker did not end within 200 ms, waiting for it"),
              std::string::npos);
}

// Calls run on the runner's thread in the order they fall due, none before its delay; Stop drops
// the ones not yet made, and a stopped runner takes no more.
TEST(DelayedCalls, RunInTheOrderTheyFallDueNoneBeforeItsDelayAndStopDropsTheRest) {
    fpd::CDelayedCalls later;
    std::mutex lock;
    std::vector<std::pair<int, long long>> made;  // (call, ms after the start)
    const auto t0 = steady_clock::now();
    // Makes a call that records its number and the time it ran. The number is captured by value,
    // since it is a parameter that is gone once this lambda returns.
    auto call = [&](int n) {
        return [&, n] {
            std::lock_guard<std::mutex> g(lock);
            made.emplace_back(n, msSince(t0));
        };
    };
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> otherThread{false};
    // Queued out of order on purpose: 120 ms goes in before 40 ms, yet call 1 must run before call
    // 2.
    ASSERT_TRUE(later.After(120, call(2)));
    ASSERT_TRUE(later.After(40, call(1)));
    ASSERT_TRUE(later.After(0, [&] { otherThread = std::this_thread::get_id() != caller; }));
    ASSERT_TRUE(later.After(600000, call(3)));
    // The immediate call adds nothing to the list, so two entries mean calls 1 and 2 have run and
    // only the ten-minute call is pending.
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard<std::mutex> g(lock);
            return made.size() == 2;
        },
        20s));
    EXPECT_TRUE(otherThread);
    {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(made[0].first, 1);
        EXPECT_GE(made[0].second, 40);
        EXPECT_EQ(made[1].first, 2);
        EXPECT_GE(made[1].second, 120);
    }
    EXPECT_EQ(later.Pending(), 1u);
    const auto stopping = steady_clock::now();
    later.Stop();
    EXPECT_LT(msSince(stopping), 60000);  // the long call is dropped, not waited for
    EXPECT_EQ(later.Pending(), 0u);
    EXPECT_FALSE(later.After(0, call(4)));
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(made.size(), 2u);
}

TEST(SafeRingQueue, TenSlotsInOrderRefusesTheEleventhAndClears) {
    fpd::CSafeRingQueue<fpd::CDataBlock, 10> ring;
    EXPECT_FALSE(ring.Pop());
    EXPECT_FALSE(ring.Front().has_value());
    // Each block must hold its own copy of the byte, because i changes right after the push and
    // the checks below expect the old values.
    for (uint8_t i = 0; i < 10; ++i) ASSERT_TRUE(ring.Push(fpd::CDataBlock(&i, 1)));
    const uint8_t extra = 99;
    EXPECT_FALSE(ring.Push(fpd::CDataBlock(&extra, 1)));
    for (uint8_t i = 0; i < 4; ++i) {
        auto f = ring.Front();
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->data[0], i);
        EXPECT_TRUE(ring.Pop());
    }
    // The write index wraps into the freed slots.
    for (uint8_t i = 10; i < 14; ++i) ASSERT_TRUE(ring.Push(fpd::CDataBlock(&i, 1)));
    // Ten entries, minus four popped, plus four pushed: the ring is full again, now holding 4 to
    // 13.
    EXPECT_EQ(ring.Count(), 10);
    for (uint8_t i = 4; i < 14; ++i) {
        EXPECT_EQ(ring.Front()->data[0], i);
        ring.Pop();
    }
    ring.Push(fpd::CDataBlock(&extra, 1));
    ring.Clear();
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_FALSE(ring.Front().has_value());
}

namespace {

// A full ring of 2 3 4 5 whose end wrapped round; isBlock(v) matches the block that starts with v.
void fillWrapped(fpd::CSafeRingQueue<fpd::CDataBlock, 4> &ring) {
    // Pushing 0 1 2 and popping two leaves only 2. Adding 3 4 5 then fills all four slots, the
    // last entries landing in slots freed by the pops.
    for (uint8_t i = 0; i < 3; ++i) ring.Push(fpd::CDataBlock(&i, 1));
    ring.Pop();
    ring.Pop();
    for (uint8_t i = 3; i < 6; ++i) ASSERT_TRUE(ring.Push(fpd::CDataBlock(&i, 1)));
}
// The value is captured by copy so that the predicate outlives this call; the null check keeps an
// empty block from being read.
auto isBlock(uint8_t v) {
    return [v](const fpd::CDataBlock &b) { return b.data && b.data[0] == v; };
}

}  // namespace

TEST(SafeRingQueue, PopThroughKeepsTheEntriesAfterTheMatch) {
    fpd::CSafeRingQueue<fpd::CDataBlock, 4> ring;
    // An ASSERT inside the helper only returns from the helper, so this wrapper is what stops the
    // test when the filling fails.
    ASSERT_NO_FATAL_FAILURE(fillWrapped(ring));  // 2 3 4 5
    EXPECT_FALSE(ring.PopThrough(isBlock(9)));
    EXPECT_EQ(ring.Count(), 4);
    // Removes the match and everything older, so 2, 3 and 4 go and 5 stays. The failed search for
    // 9 above had to leave all four entries in place.
    EXPECT_TRUE(ring.PopThrough(isBlock(4)));
    ASSERT_EQ(ring.Count(), 1);
    EXPECT_EQ(ring.Front()->data[0], 5);
    EXPECT_TRUE(ring.PopThrough(isBlock(5)));
    EXPECT_EQ(ring.Count(), 0);
    // Any readable byte will do as content; the check is that the emptied ring accepts entries
    // again.
    EXPECT_TRUE(ring.Push(fpd::CDataBlock(&ring, 1)));
}

TEST(SafeRingQueue, TakeFirstTakesTheMatchOutOfTheMiddleAndKeepsTheOrder) {
    fpd::CSafeRingQueue<fpd::CDataBlock, 4> ring;
    ASSERT_NO_FATAL_FAILURE(fillWrapped(ring));  // 2 3 4 5
    fpd::CDataBlock taken;
    EXPECT_FALSE(ring.TakeFirst(isBlock(9), taken));
    EXPECT_EQ(ring.Count(), 4);
    ASSERT_TRUE(ring.TakeFirst(isBlock(4), taken));
    EXPECT_EQ(taken.data[0], 4);
    std::vector<int> left;
    // At counts from the oldest entry, wherever that lies in the storage.
    for (int i = 0; i < ring.Count(); ++i) left.push_back(ring.At(i)->data[0]);
    EXPECT_EQ(left, (std::vector<int>{2, 3, 5}));
    // The freed slot is written next, after the newest entry.
    const uint8_t seven = 7;
    ASSERT_TRUE(ring.Push(fpd::CDataBlock(&seven, 1)));
    // Three entries were left and one was added, so the ring of four is full and refuses another.
    EXPECT_FALSE(ring.Push(fpd::CDataBlock(&seven, 1)));
    left.clear();
    while (ring.Count() > 0) {
        left.push_back(ring.Front()->data[0]);
        ring.Pop();
    }
    EXPECT_EQ(left, (std::vector<int>{2, 3, 5, 7}));
}
