/*
 * Tests the message queue, the log of the state-machine manager and the thread jobs directly,
 * without a detector. Queue tests push small numbered messages and read them back, checking return
 * values, order and waiting times. The log and the job manager are shared by the whole process, so
 * log tests filter by their own instance name and the job limit test ends by checking that its
 * jobs are no longer counted.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <quillon/testing/TestSupport.h>

#include "fpd/core/Fsm.h"
#include "fpd/core/Job.h"
#include "fpd/core/MsgQueue.h"

using namespace fpd;
using namespace std::chrono;

namespace {
long long msSince(steady_clock::time_point t0) { return duration_cast<milliseconds>(steady_clock::now() - t0).count(); }

// The buffer always has 24 bytes while the announced length is set separately, so a test can claim
// a length such as 513 without owning that much memory.
FsmMsgBuffer message(int32_t id, uint32_t length = 16, int32_t data = 0) {
    FsmMsgBuffer b(24);
    b.Msg()->length = length;
    b.Msg()->id = id;
    b.Msg()->data = data;
    return b;
}

// Keeps the manager's order, so front() and back() of the result are the oldest and newest lines
// of that instance.
std::vector<FsmLogEntry> logOf(const WString &instance) {
    std::vector<FsmLogEntry> out;
    for (auto &e : CFsmManager::GetInstance().LogEntries())
        if (e.instance == instance) out.push_back(e);
    return out;
}

std::atomic<int> g_runs{0};
// Returns at once, yet the tests expect a started job to stay running and counted until it is
// stopped or destroyed.
uint32_t countRun(void *) {
    ++g_runs;
    return 0;
}
}  // namespace

TEST(FsmMsgQueue, RefusesLengthsOutsideTheSlotRules) {
    FsmMsgQueue q(u"q", 24);
    // Push returns the message id when it stores and 0 when it refuses. With a 24-byte slot, 8 and
    // 24 are the accepted ends; 7 and 25 fall just outside.
    const struct {
        uint32_t length;
        int32_t result;
    } cases[] = {{7, 0}, {513, 0}, {25, 0}, {8, 5}, {12, 5}, {24, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(q.Push(message(5, c.length)), c.result);
    }
    EXPECT_EQ(q.Count(), 3);
    FsmMsgQueue none(u"none", 7);  // no storage
    EXPECT_EQ(none.Capacity(), 0);
    EXPECT_EQ(none.Push(message(5, 8)), 0);
}

TEST(FsmMsgQueue, GrowsBy32UpTo520AndKeepsTheOrder) {
    FsmMsgQueue q(u"q", 24);
    EXPECT_EQ(q.Capacity(), 8);
    // Wrap the ring once so that growing must unroll it.
    for (int i = 0; i < 5; ++i) q.Push(message(1000 + i));
    FsmMsgBuffer out(24);
    // Five in and five out leave the eight-slot ring empty but starting at its sixth slot, so the
    // next messages run past the end and back to the front.
    for (int i = 0; i < 5; ++i) q.Receive(out, 0);
    std::vector<int> capacities;
    for (int i = 1; i <= 520; ++i) {
        // The body holds the negated id, so the reading loop can tell whether a message kept its
        // own data when the ring was moved.
        ASSERT_EQ(q.Push(message(i, 16, -i)), i);
        if (capacities.empty() || capacities.back() != q.Capacity()) capacities.push_back(q.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{8, 40, 72, 104, 136, 168, 200, 232, 264, 296, 328, 360, 392, 424, 456,
                                            488, 520}));
    // A full queue refuses the new message and keeps the old ones; the loop below still finds 1 to
    // 520.
    EXPECT_EQ(q.Push(message(521)), 0);
    for (int i = 1; i <= 520; ++i) {
        ASSERT_EQ(q.Receive(out, 0), i);
        EXPECT_EQ(out.Data(), -i);
    }
    EXPECT_EQ(q.Receive(out, 0), FSM_MSG_TICK);
}

TEST(FsmMsgQueue, ReceiveTimeOutsAndAWaitingReceiver) {
    FsmMsgQueue q(u"q", 24);
    FsmMsgBuffer out(24);
    auto t0 = steady_clock::now();
    EXPECT_EQ(q.Receive(out, 0), FSM_MSG_TICK);
    EXPECT_EQ(out.Msg()->length, 24u);
    // A zero wait returns at once; taken for no time-out, it would never return.
    EXPECT_LT(msSince(t0), quillon::testing::scaledMs(1000));
    t0 = steady_clock::now();
    EXPECT_EQ(q.Receive(out, 15), FSM_MSG_TICK);
    EXPECT_GE(msSince(t0), 14);

    std::thread poster([&] {
        std::this_thread::sleep_for(milliseconds(30));
        q.Push(message(77, 8, 123));
    });
    t0 = steady_clock::now();
    // The message comes after about 30 ms. Returning well before the 10-second limit shows that
    // the push woke the receiver, not the time-out.
    EXPECT_EQ(q.Receive(out, 10000), 77);
    EXPECT_LT(msSince(t0), 5000);
    EXPECT_EQ(out.Msg()->length, 8u);
    EXPECT_EQ(out.Data(), 0);  // not covered by the length
    // A std::thread destroyed while joinable ends the program, and the lambda uses q by reference,
    // so it must finish before q goes.
    poster.join();
}

TEST(FsmManager, LogKeepsTheLast1000LinesAndCutsLongTexts) {
    const WString name = u"log-keep";
    for (int i = 1; i <= 1001; ++i) CFsmManager::GetInstance().PushLog(name, 0, 3, u"line %d", i);
    auto log = logOf(name);
    ASSERT_EQ(log.size(), 1000u);
    EXPECT_EQ(log.front().text, u"line 2");
    EXPECT_EQ(log.back().text, u"line 1001");
    EXPECT_EQ(log.back().state, 3);
    EXPECT_EQ(log.back().time.size(), 23u);

    CFsmManager::GetInstance().PushLog(u"log-cut", 0, 0, u"%s", WString(300, u'x'));
    EXPECT_EQ(logOf(u"log-cut").at(0).text, WString(259, u'x'));
}

TEST(Job, StartRefusals) {
    CJob none(u"none", nullptr, nullptr, 0, 0, 0);
    EXPECT_FALSE(none.Start());
    EXPECT_EQ(none.State(), kJobIdle);
    CJob badMode(u"mode", &countRun, nullptr, 0, 0, 1);
    EXPECT_FALSE(badMode.Start());
    EXPECT_EQ(badMode.State(), kJobIdle);

    CJob twice(u"twice", &countRun, nullptr, 0, 0, 0);
    EXPECT_TRUE(twice.Start());
    // A second start is refused and leaves the running job as it was.
    EXPECT_FALSE(twice.Start());
    EXPECT_EQ(twice.State(), kJobRunning);
    twice.Stop();
    EXPECT_EQ(twice.State(), kJobIdle);
    EXPECT_TRUE(twice.Start());  // a stopped job starts again
}

TEST(Job, FiveHighestPriorityJobsRefuseASixth) {
    ASSERT_NE(CJobManager::GetInstance(), nullptr);
    std::vector<std::unique_ptr<CJob>> high;
    for (int i = 0; i < 4; ++i) {
        high.emplace_back(new CJob(u"high", &countRun, nullptr, CJobManager::kHighestPriority, 0, 0));
        ASSERT_TRUE(high.back()->Start());
    }
    CJob normal(u"normal", &countRun, nullptr, 0, 0, 0);
    EXPECT_TRUE(normal.Start());  // four counted: it starts
    // Stopped so that the later refusal comes from the job limit; a job still running would be
    // refused anyway.
    normal.Stop();
    high.emplace_back(new CJob(u"high", &countRun, nullptr, CJobManager::kHighestPriority, 0, 0));
    ASSERT_TRUE(high.back()->Start());
    EXPECT_EQ(CJobManager::GetInstance()->ThreadJobCount(), 5);
    EXPECT_FALSE(normal.Start());
    CJob sixth(u"sixth", &countRun, nullptr, CJobManager::kHighestPriority, 0, 0);
    EXPECT_FALSE(sixth.Start());
    // Stopping one of the five is enough to make room, although the job object still exists.
    high.back()->Stop();
    EXPECT_TRUE(normal.Start());
    normal.Stop();
    // Four of these jobs were never stopped, so the count of 0 below shows that destroying a job
    // also releases its place.
    high.clear();
    EXPECT_EQ(CJobManager::GetInstance()->ThreadJobCount(), 0);
}
