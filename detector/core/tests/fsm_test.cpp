#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "fpd/Utils.h"
#include "fpd/core/Fsm.h"
#include "quillon/testing/TestSupport.h"

using namespace fpd;
using namespace std::chrono;
using quillon::testing::waitUntil;

namespace {

// What the table functions did, in order.
struct Trace {
    std::mutex lock;
    std::vector<std::string> items;
    std::atomic<int> sleepMs{0};
    std::atomic<bool> sleeping{false};
    // Times the loop came to wait; a clock step taken while it waits and the wait it was taken in.
    std::atomic<int> waits{0};
    std::atomic<uint32_t> clockStep{0};
    std::atomic<int> steppedAt{-1};
    // The machine and the wake-ups a tick's action queues ahead of the message it posts.
    CFsm *fsm = nullptr;
    int wakesAhead = 0;
    void add(const std::string &s) {
        std::lock_guard<std::mutex> g(lock);
        items.push_back(s);
    }
    std::vector<std::string> get() {
        std::lock_guard<std::mutex> g(lock);
        return items;
    }
    void clear() {
        std::lock_guard<std::mutex> g(lock);
        items.clear();
    }
};

Trace &trace(FsmData *d) { return *static_cast<Trace *>(d->context); }
std::string idText(FsmData *d) {
    const int32_t id = d->Message().Msg()->id;
    return id == FSM_MSG_TICK ? "T" : std::to_string(id);
}
int actA(FsmData *d) { trace(d).add("A" + idText(d)); return 1; }
int actB(FsmData *d) { trace(d).add("B" + idText(d)); return 1; }
int refuse(FsmData *d) { trace(d).add("R" + idText(d)); return 0; }
int go(FsmData *d) { trace(d).add("G" + idText(d)); return 1; }
int sleepy(FsmData *d) {
    trace(d).sleeping = true;
    std::this_thread::sleep_for(milliseconds(trace(d).sleepMs.load()));
    trace(d).add("slept");
    return 1;
}
// A state's time-out as the drivers write it: every tick in the state posts its way out; wake-ups
// from other threads may be queued just before.
int timeoutLeaves(FsmData *d) {
    Trace &t = trace(d);
    t.add("A" + idText(d));
    for (; t.wakesAhead > 0; --t.wakesAhead) t.fsm->PostMsg(FSM_MSG_TICK);
    t.fsm->PostMsg(10);
    return 1;
}
// A time-out of 50 ms in a state that messages keep coming to; the messages themselves do nothing.
std::atomic<uint32_t> g_timeoutFrom{0};
std::atomic<int> g_messageMs{0};
int streamed(FsmData *) {
    if (const int ms = g_messageMs.load()) std::this_thread::sleep_for(milliseconds(ms));
    return 1;
}
int timeoutAfter50(FsmData *d) {
    if (GetTickCount32() - g_timeoutFrom < 50) return 1;
    trace(d).add("A" + idText(d));
    trace(d).fsm->PostMsg(10);
    return 1;
}
std::atomic<uint32_t> g_fakeTick{0};
int advance(FsmData *d) {
    g_fakeTick += uint32_t(d->Message().Data());
    return 1;
}
// Runs on the loop thread between two dispatches.
void beforeWait(void *context) {
    Trace &t = *static_cast<Trace *>(context);
    if (const uint32_t step = t.clockStep.load()) {
        g_fakeTick += step;
        t.steppedAt = t.waits + 1;
        t.clockStep = 0;
    }
    ++t.waits;
}
void inState(FsmData *d) { trace(d).add("in" + std::to_string(d->currentState.load())); }
void outState(FsmData *d) { trace(d).add("out" + std::to_string(d->currentState.load())); }
void inGlobal(FsmData *d) { trace(d).add("in4"); }
void outGlobal(FsmData *d) { trace(d).add("out4"); }
void unhandled(void *context, int state, int message) {
    static_cast<Trace *>(context)->add("U" + std::to_string(state) + ":" + std::to_string(message));
}

constexpr FsmTransEntry kEnd = {FSM_TABLE_END, 0, nullptr, 0};

// One machine on its own job thread.
struct Machine {
    Trace t;
    CFsm fsm;
    std::unique_ptr<CJob> job;
    WString name;
    explicit Machine(const char16_t *instance) : name(instance) {}
    ~Machine() { stop(); }
    bool init(const FsmTransEntry *rows, const FsmEneEntry *ene = nullptr, uint32_t start = 0,
              uint32_t poll = FSM_NO_TICKS, uint32_t warnMs = 5000, uint32_t states = 8, uint32_t payload = 16) {
        FsmTransTable trans{u"trans", rows};
        FsmEneTable eneTable{u"ene", ene};
        auto *data = new FsmData;
        if (fsm.Init(data, u"TEST_FSM", name.c_str(), ene ? &eneTable : nullptr, &trans, &t, start, poll, payload,
                     states, warnMs)) {
            fsm.SetUnhandledMsgCallback(&unhandled);
            fsm.SetWaitingCallback(&beforeWait);
            return true;
        }
        delete data;
        return false;
    }
    void start() {
        job.reset(new CJob(name.c_str(), &CFsm::Run, &fsm, 0, 0, 0));
        ASSERT_TRUE(job->Start());
    }
    void stop() {
        if (job) job->Stop();
    }
    // Waits until the loop has come to wait n more times than it had when called.
    bool waitForWaits(int n) {
        const int target = t.waits + n;
        return waitUntil([&] { return t.waits >= target; }, 10s);
    }
    // Moves the fake clock while the loop waits and returns once the dispatch after the step
    // has ended.
    bool stepClockWhileWaiting(uint32_t ticks) {
        t.clockStep = ticks;
        return waitUntil([&] { return t.clockStep == 0 && t.waits > t.steppedAt; }, 10s);
    }
    // Waits until the trace holds n items.
    std::vector<std::string> waitFor(size_t n, int ms = 10000) {
        waitUntil([&] { return t.get().size() >= n; }, milliseconds(ms));
        return t.get();
    }
    std::vector<WString> logs() {
        std::vector<WString> out;
        for (auto &e : CFsmManager::GetInstance().LogEntries())
            if (e.instance == name) out.push_back(e.text);
        return out;
    }
    bool logged(const WString &text) {
        for (auto &l : logs())
            if (l == text) return true;
        return false;
    }
};

}  // namespace

TEST(Fsm, InitRefusals) {
    const FsmTransEntry rows[] = {{0, 10, &actA, 1}, kEnd};
    const FsmTransEntry toGlobal[] = {{0, 10, &actA, 4}, kEnd};
    const FsmTransEntry beyond[] = {{0, 10, &actA, 8}, kEnd};
    const FsmTransEntry stateBeyond[] = {{9, 10, &actA, 0}, kEnd};
    const struct {
        const char *what;
        const FsmTransEntry *rows;
        uint32_t start, payload;
    } cases[] = {
        {"start state is the global state", rows, 4, 16},
        {"start state beyond the count", rows, 8, 16},
        {"next state is the global state", toGlobal, 0, 16},
        {"next state beyond the count", beyond, 0, 16},
        {"row state beyond the count", stateBeyond, 0, 16},
        {"payload 7", rows, 0, 7},
        {"payload 505", rows, 0, 505},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Machine m(u"fsm-refusals");
        EXPECT_FALSE(m.init(c.rows, nullptr, c.start, FSM_NO_TICKS, 5000, 8, c.payload));
        EXPECT_FALSE(m.fsm.IsInitialized());
    }

    Machine m(u"fsm-refusals-2");
    EXPECT_FALSE(m.fsm.Init(nullptr, u"F", u"I", nullptr, nullptr, nullptr, 0, 10, 16, 8, 0));
    FsmData data;
    EXPECT_FALSE(m.fsm.Init(&data, u"F", u"I", nullptr, nullptr, nullptr, 0, 10, 16, 8, 0));
    ASSERT_TRUE(m.init(rows));
    m.fsm.PostMsg(10);
    EXPECT_FALSE(m.init(rows));
    EXPECT_TRUE(m.logged(u"Init FSM Failed. Already Initialized."));
    EXPECT_EQ(m.fsm.Data()->queue->Count(), 1);  // the running machine is untouched
    bool nullTable = false;
    for (auto &e : CFsmManager::GetInstance().LogEntries())
        nullTable |= e.text == u"Init FSM Failed. Transition Table can not be null.";
    EXPECT_TRUE(nullTable);
}

TEST(Fsm, PollIntervalFloorAndNoTicks) {
    const FsmTransEntry rows[] = {{0, FSM_MSG_ANY, &actA, 0}, kEnd};
    for (uint32_t poll : {0u, 9u, 10u, 250u, FSM_NO_TICKS}) {
        Machine m(u"fsm-poll");
        ASSERT_TRUE(m.init(rows, nullptr, 0, poll));
        EXPECT_EQ(m.fsm.Data()->pollInterval, poll < 10 ? 10u : poll);
    }
    Machine quiet(u"fsm-no-ticks");
    ASSERT_TRUE(quiet.init(rows, nullptr, 0, FSM_NO_TICKS));
    quiet.start();
    std::this_thread::sleep_for(milliseconds(60));
    EXPECT_TRUE(quiet.t.get().empty());
    Machine ticking(u"fsm-ticks");
    ASSERT_TRUE(ticking.init(rows, nullptr, 0, 0));
    ticking.start();
    EXPECT_GE(ticking.waitFor(2).size(), 2u);
    EXPECT_EQ(ticking.t.get()[0], "AT");
}

// Rows of one state scattered through the table run in table order; actions (next state 0
// or the own state) run whatever they return, a refusing guard passes the message on.
TEST(Fsm, GroupedRowsRunInTableOrderBeforeTheTransition) {
    const FsmTransEntry rows[] = {
        {0, 10, &actA, 0}, {1, 10, &actB, 0}, {0, 10, &refuse, 1}, {2, 11, &actA, 0},
        {0, 10, &actB, 0}, {0, 10, &go, 2},   {0, 10, &actA, 3},   kEnd,
    };
    Machine m(u"fsm-grouping");
    ASSERT_TRUE(m.init(rows));
    const auto &r = m.fsm.Data()->transRows;
    std::vector<uint32_t> states;
    for (auto &row : r) states.push_back(row.state);
    EXPECT_EQ(states, (std::vector<uint32_t>{0, 0, 0, 0, 0, 1, 2, FSM_TABLE_END}));
    m.start();
    m.fsm.PostMsg(10);
    EXPECT_EQ(m.waitFor(4), (std::vector<std::string>{"A10", "R10", "B10", "G10"}));
    waitUntil([&] { return m.fsm.CurrentState() == 2; }, 10s);
    EXPECT_EQ(m.fsm.CurrentState(), 2);
    EXPECT_EQ(m.fsm.Data()->previousState, 0);
}

TEST(Fsm, AnyMatchesTicksAndTheWakeUpMessage) {
    const FsmTransEntry rows[] = {{0, FSM_MSG_ANY, &actA, 0}, kEnd};
    Machine m(u"fsm-any");
    ASSERT_TRUE(m.init(rows, nullptr, 0, 10));
    m.fsm.PostMsg(0);
    m.fsm.PostMsg(42);
    m.start();
    auto t = m.waitFor(3);
    ASSERT_GE(t.size(), 3u);
    // Pending messages come before any tick.
    EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 3), (std::vector<std::string>{"A0", "A42", "AT"}));
}

// A wake-up queued ahead of a message runs after it: the time-out's action runs once, and the
// state it led to gets the tick.
TEST(Fsm, WakeUpsQueuedAheadOfAMessageRunAfterIt) {
    const FsmTransEntry rows[] = {{0, FSM_MSG_TICK, &timeoutLeaves, 0}, {0, 10, &go, 1}, {1, FSM_MSG_TICK, &actB, 0},
                                  kEnd};
    for (const int wakes : {1, 3}) {
        SCOPED_TRACE(wakes);
        Machine m(u"fsm-wake-ahead");
        ASSERT_TRUE(m.init(rows, nullptr, 0, 60000));
        m.t.fsm = &m.fsm;
        m.t.wakesAhead = wakes;
        m.start();
        m.fsm.PostMsg(FSM_MSG_TICK);
        EXPECT_EQ(m.waitFor(3), (std::vector<std::string>{"AT", "G10", "BT"}));
        EXPECT_EQ(m.fsm.CurrentState(), 1);
    }
}

// A state's time-out fires while a panel's packets and answers (messages and wake-ups) keep
// coming every millisecond, also when each message takes longer than that (the queue never empties).
TEST(Fsm, ATimeOutFiresWhileMessagesKeepComing) {
    const FsmTransEntry rows[] = {{0, 11, &streamed, 0}, {0, FSM_MSG_TICK, &timeoutAfter50, 0}, {0, 10, &go, 1},
                                  {1, FSM_MSG_ANY, &streamed, 0}, kEnd};
    const struct {
        const char *name;
        bool wakes;
        int messageMs;
    } cases[] = {{"messages", false, 0}, {"messages and wake-ups", true, 0}, {"a backlog with wake-ups", true, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool wakes = c.wakes;
        g_messageMs = c.messageMs;
        Machine m(u"fsm-stream");
        ASSERT_TRUE(m.init(rows, nullptr, 0, 20));
        m.t.fsm = &m.fsm;
        std::atomic<bool> streaming{true};
        std::thread stream([&] {
            while (streaming) {
                m.fsm.PostMsg(11);
                if (wakes) m.fsm.PostMsg(FSM_MSG_TICK);
                std::this_thread::sleep_for(milliseconds(1));
            }
        });
        g_timeoutFrom = GetTickCount32();
        m.start();
        const bool left = waitUntil([&] { return m.fsm.CurrentState() == 1; }, quillon::testing::scaled(5s));
        streaming = false;
        stream.join();
        g_messageMs = 0;
        EXPECT_TRUE(left);
        const auto t = m.t.get();
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 2), (std::vector<std::string>{"AT", "G10"}));
    }
}

// A global row that transitions: the current state's rows are not tried; exits of the
// global and the current state, then the entries of the global and the new state; entry
// messages come after what was queued before.
TEST(Fsm, GlobalTransitionPrecedenceAndExitEntryOrder) {
    const FsmTransEntry rows[] = {
        {4, 20, &go, 3}, {0, 20, &actA, 1}, {0, 21, &actB, 0}, {3, 30, &actA, 0}, kEnd,
    };
    const FsmEneEntry ene[] = {
        {0, &inState, FSM_MSG_NONE, &outState}, {3, &inState, 30, &outState}, {4, &inGlobal, FSM_MSG_NONE, &outGlobal},
        {3, &inGlobal, 99, &outGlobal},  // only a state's first row counts
        {FSM_TABLE_END, nullptr, 0, nullptr},
    };
    Machine m(u"fsm-global");
    ASSERT_TRUE(m.init(rows, ene));
    EXPECT_EQ(m.t.get(), (std::vector<std::string>{"in0"}));  // the start entry, on the caller's thread
    m.t.clear();
    m.fsm.PostMsg(20);
    m.fsm.PostMsg(21);  // queued before the entry message 30
    m.start();
    // 21 arrives in state 3, where nothing mentions it, before the entry message 30.
    EXPECT_EQ(m.waitFor(7), (std::vector<std::string>{"G20", "out4", "out0", "in4", "in3", "U3:21", "A30"}));
    EXPECT_EQ(m.fsm.CurrentState(), 3);
    EXPECT_TRUE(m.logged(u"No transition behavior for state 3 received message 21 "));
}

TEST(Fsm, UnhandledMessagesAndWhatStaysSilent) {
    const FsmTransEntry rows[] = {{4, 50, &refuse, 1}, {0, 60, &actA, 0}, kEnd};
    Machine m(u"fsm-unhandled");
    ASSERT_TRUE(m.init(rows, nullptr, 0, 10));
    m.start();
    m.fsm.PostMsg(50);  // only the global state mentions it and refuses: silent
    m.fsm.PostMsg(0);   // the wake-up message is never reported
    m.fsm.PostMsg(77);
    m.fsm.PostMsg(60);
    m.waitFor(3);
    ASSERT_TRUE(m.waitForWaits(3));  // ticks that no row takes stay silent too
    auto t = m.t.get();
    EXPECT_EQ(t, (std::vector<std::string>{"R50", "U0:77", "A60"}));
    auto logs = m.logs();
    int reports = 0;
    for (auto &l : logs) reports += l.find(u"No transition behavior") == 0;
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(m.logged(u"No transition behavior for state 0 received message 77 "));
}

TEST(Fsm, PostsBeforeInitAndAfterUninitAreLost) {
    const FsmTransEntry rows[] = {{0, FSM_MSG_ANY, &actA, 0}, kEnd};
    Machine m(u"fsm-lost");
    m.fsm.PostMsg(5);
    ASSERT_TRUE(m.init(rows));
    EXPECT_EQ(m.fsm.Data()->queue->Count(), 0);
    m.fsm.Uninit();
    EXPECT_FALSE(m.fsm.IsInitialized());
    m.fsm.PostMsg(6);
    ASSERT_TRUE(m.init(rows));  // a new structure after Uninit
    m.start();
    m.fsm.PostMsg(7);
    EXPECT_EQ(m.waitFor(1), (std::vector<std::string>{"A7"}));
}

TEST(Fsm, RunRefusesAMachineThatIsNotIdle) {
    const FsmTransEntry rows[] = {{0, 1000, &actA, 0}, kEnd};
    Machine m(u"fsm-run-twice");
    CFsm empty;
    EXPECT_EQ(CFsm::Run(&empty), 0u);
    ASSERT_TRUE(m.init(rows));
    m.start();
    waitUntil([&] { return m.fsm.Status() == 3; }, 10s);
    EXPECT_EQ(CFsm::Run(&m.fsm), 0u);
    EXPECT_TRUE(m.logged(u"FSM not idle and can not run"));
    bool notInit = false;
    for (auto &e : CFsmManager::GetInstance().LogEntries()) notInit |= e.text == u"FSM not initialized";
    EXPECT_TRUE(notInit);
}

// Stop while the loop waits: message 0 is dispatched, the loop ends idle again.
TEST(Fsm, StopWhileWaiting) {
    const FsmTransEntry rows[] = {{0, 0, &actA, 0}, kEnd};
    Machine m(u"fsm-stop");
    ASSERT_TRUE(m.init(rows));
    m.start();
    // The loop is past its stop check: the stop reaches it through message 0.
    ASSERT_TRUE(waitUntil([&] { return m.t.waits > 0; }, 10s));
    EXPECT_EQ(m.fsm.Status(), 3);
    EXPECT_FALSE(m.fsm.RequestStop());
    waitUntil([&] { return m.fsm.Status() == 2; }, 10s);
    EXPECT_EQ(m.fsm.Status(), 2);
    EXPECT_EQ(m.t.get(), (std::vector<std::string>{"A0"}));
    EXPECT_TRUE(m.logged(u"FSM Stop Loop"));
    auto t0 = steady_clock::now();
    m.stop();  // the flag is already set: joins at once, uninitialises
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), quillon::testing::scaledMs(1000));
    EXPECT_FALSE(m.fsm.IsInitialized());
    EXPECT_EQ(m.job->State(), kJobIdle);
}

// A new largest execution or interval time above its setting is logged; an equal or smaller
// one is not.
TEST(Fsm, TimingWarningsOncePerRecord) {
    g_fakeTick = 1000;
    SetTickSource([] { return g_fakeTick.load(); });
    const FsmTransEntry rows[] = {{0, 10, &advance, 0}, {0, 11, &actA, 0}, kEnd};
    {
        Machine m(u"fsm-exec");
        ASSERT_TRUE(m.init(rows, nullptr, 0, FSM_NO_TICKS, 5000));
        m.start();
        for (int cost : {6000, 5500, 6000, 7000}) m.fsm.PostMsgEx(10, cost, 0);
        m.fsm.PostMsg(11);
        m.waitFor(1);
        std::vector<WString> warnings;
        for (auto &l : m.logs())
            if (l.find(u"the execution time") != WString::npos) warnings.push_back(l);
        EXPECT_EQ(warnings, (std::vector<WString>{u"FSM fsm-exec, the execution time is 6000, the setting is 5000",
                                                  u"FSM fsm-exec, the execution time is 7000, the setting is 5000"}));
        EXPECT_EQ(m.fsm.Data()->maxExecution, 7000u);
        EXPECT_EQ(m.fsm.Data()->maxExecutionMessage, 10);
    }
    {
        Machine m(u"fsm-interval");
        ASSERT_TRUE(m.init(rows, nullptr, 0, 15));
        m.start();
        ASSERT_TRUE(m.stepClockWhileWaiting(151));
        ASSERT_TRUE(m.stepClockWhileWaiting(150));  // not above the record
        std::vector<WString> warnings;
        for (auto &l : m.logs())
            if (l.find(u"the interval time") != WString::npos) warnings.push_back(l);
        EXPECT_EQ(warnings, (std::vector<WString>{u"FSM fsm-interval, the interval time is 151, the setting is 15"}));
    }
    SetTickSource(nullptr);
}

// A machine stuck in an action past the stop bound: the alarm is logged at the bound, Stop
// returns when the action ends, and the action's work is complete (nothing was killed).
// The shipped bound (5000 ms) is shortened to 500 ms and the action to 1500 ms.
TEST(Fsm, StopOfAMachineStuckInAnAction) {
    const FsmTransEntry rows[] = {{0, 10, &sleepy, 0}, kEnd};
    Machine m(u"fsm-stuck");
    m.t.sleepMs = 1500;
    ASSERT_TRUE(m.init(rows));
    m.start();
    m.job->SetStopBound(500);
    m.fsm.PostMsg(10);
    ASSERT_TRUE(waitUntil([&] { return m.t.sleeping.load(); }, 10s));
    auto t0 = steady_clock::now();
    std::atomic<long long> alarmAt{-1};
    std::thread watch([&] {
        while (alarmAt < 0 && steady_clock::now() - t0 < quillon::testing::scaled(8s)) {
            if (m.logged(u"CJob::Stop, job 'fsm-stuck' did not end within 500 ms, waiting for it"))
                alarmAt = duration_cast<milliseconds>(steady_clock::now() - t0).count();
            std::this_thread::sleep_for(milliseconds(5));
        }
    });
    m.stop();
    const long long took = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    watch.join();
    EXPECT_GE(took, 1000);
    EXPECT_GE(alarmAt.load(), 490);
    EXPECT_LT(alarmAt.load(), took);
    EXPECT_EQ(m.t.get(), (std::vector<std::string>{"slept"}));
    EXPECT_FALSE(m.fsm.IsInitialized());
}
