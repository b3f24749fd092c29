// The task stack: beginning tasks against the conflict rules, ending and popping them.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "fpd/panel/E4Task.h"

using namespace fpd;

namespace {

// One message the manager posts to its host, with fields in the order of TaskPost's arguments.
// Comparing whole vectors of these checks the number and order of messages as well as their
// values.
struct Post {
    int32_t msg, data, dataEx;
    bool operator==(const Post &o) const { return std::tie(msg, data, dataEx) == std::tie(o.msg, o.data, o.dataEx); }
};
// One event told to the host. The text argument of TaskEvent is not kept, so no test here depends
// on its wording.
struct Event {
    int32_t id, param, error;
    bool operator==(const Event &o) const { return std::tie(id, param, error) == std::tie(o.id, o.param, o.error); }
};

// Stands in for the detector: it answers the manager's questions from plain fields and records
// each post, event and replacement for the tests to compare.
class FakeHost : public ITaskHost {
public:
    // Tests that do not change this begin their tasks in state 2; a conflict that depends on the
    // state needs it set before the second BeginTask.
    int32_t state = 2;
    std::vector<Post> posts;
    std::vector<Event> events;
    std::map<int, int32_t> attrs;
    int abortsCleared = 0;
    CE4TaskManager *manager = nullptr;
    // -1 means no event has queried the manager yet. Zero would not do as the mark, because
    // GetCurrentTask returns 0 for an empty stack.
    int reentered = -1;
    // The replaced task and the one that replaced it, told after its end event.
    std::vector<std::pair<int32_t, int32_t>> replaced;
    size_t eventsAtReplace = 0;

    int32_t TaskFsmState() const override { return state; }
    void TaskPost(int32_t m, int32_t d, int32_t x) override { posts.push_back({m, d, x}); }
    void TaskEvent(int32_t id, const char16_t *, int32_t param, int32_t error) override {
        events.push_back({id, param, error});
        // A host callback that asks the detector again must not block.
        if (manager) reentered = manager->GetCurrentTask();
    }
    WString TaskCmdName(int32_t id) const override { return FormatWString(u"Cmd%d", id); }
    int32_t TaskAttr(int id) const override {
        // Uses find because operator[] would insert an entry and cannot be called in a const
        // method. An attribute never set reads as 0.
        auto it = attrs.find(id);
        return it == attrs.end() ? 0 : it->second;
    }
    void SetTaskAttr(int id, int32_t v) override { attrs[id] = v; }
    void ClearTransactionAbort() override { ++abortsCleared; }
    CLog *TaskLog() const override { return nullptr; }
    void TaskReplaced(int32_t cmdId, int32_t arriving) override {
        replaced.push_back({cmdId, arriving});
        eventsAtReplace = events.size();
    }
};

}  // namespace

// Each row begins one task, moves the host to the row's state and begins a second. In the first
// row 1004 runs in state 23 and 8 arrives: the begin returns 1, one entry is left, 8 is current
// and event 6 names 1004.
TEST(TaskManager, ConflictRulesDecideWhatHappensToTheRunningTask) {
    struct Case {
        int32_t running, state, arriving;
        bool automatic;
        // Expected result of the second BeginTask: 1 when the task is taken, 5 when it is refused,
        // 0 for the automatic connect that arrives during a connect.
        int begin;
        // Two entries mean both tasks are kept, and current tells which is on top: 1005 goes above
        // 1001, while 1004 goes beneath 2 and leaves 2 current.
        int count;           // entries after the begin
        int32_t current;     // current task after the begin
        std::vector<Event> events;
    };
    const Case cases[] = {
        {1004, 23, 8, false, 1, 1, 8, {{6, 1004, 0}}},             // reset replaces
        {2, 8, 3, false, 1, 1, 3, {{6, 2, 0}}},                    // disconnect replaces at once
        {1007, 32, 3029, false, 1, 1, 3029, {{6, 1007, 0}}},       // power off replaces
        {1001, 20, 1005, false, 1, 2, 1005, {}},                   // stop pushed on a clear
        {1004, 21, 1005, false, 1, 2, 1005, {}},                   // stop pushed on a start
        {2028, 117, 2029, false, 1, 2, 2029, {}},                  // stop upload in its state
        {2028, 2, 2029, false, 5, 1, 2028, {}},                    // ... and outside it
        {2, 11, 1004, false, 1, 2, 2, {}},                         // start queued beneath a connect
        {2, 11, 1004, true, 1, 2, 2, {{7, 1004, 0}}},              // the same, started by the driver
        {1013, 2, 1014, false, 1, 2, 1014, {}},                    // sync cancel
        {4, 63, 1004, false, 1, 1, 1004, {{5, 4, 0}}},             // start during sleep: sleep failed
        {4, 64, 1004, false, 5, 1, 4, {}},                         // not in state 63
        {2, 8, 2, true, 0, 1, 2, {}},                              // automatic connect during a connect
        {1004, 23, 2016, true, 1, 1, 2016, {{6, 1004, 0}, {7, 2016, 0}}},  // other automatic: replace
        {2002, 18, 2004, false, 5, 1, 2002, {}},                   // no rule: refused
    };
    for (const Case &c : cases) {
        FakeHost host;
        CE4TaskManager tm(&host);
        host.manager = &tm;
        ASSERT_EQ(tm.BeginTask(c.running, false), 1);
        // Set only after the first begin, so that the row's state bears on the arriving task
        // alone.
        host.state = c.state;
        host.events.clear();
        EXPECT_EQ(tm.BeginTask(c.arriving, c.automatic), c.begin) << c.running << "->" << c.arriving;
        EXPECT_EQ(tm.Count(), c.count) << c.running << "->" << c.arriving;
        EXPECT_EQ(tm.GetCurrentTask(), c.current) << c.running << "->" << c.arriving;
        EXPECT_EQ(host.events, c.events) << c.running << "->" << c.arriving;
        if (!c.events.empty()) {
            EXPECT_NE(host.reentered, -1);
        }
        // A running task ended by the begin is told as replaced, after the host heard its end.
        const bool ended = !c.events.empty() && c.events.front().id != 7 && c.events.front().param == c.running;
        using Replaced = std::vector<std::pair<int32_t, int32_t>>;
        // Event 7 names the arriving task, so a row whose first event is 7 expects no replacement.
        // Where 1004 is queued beneath 2, the list must stay empty.
        const Replaced wanted = ended ? Replaced{{c.running, c.arriving}} : Replaced{};
        EXPECT_EQ(host.replaced, wanted) << c.running << "->" << c.arriving;
        if (ended) {
            // The total includes event 7 of an automatic arrival: when 2016 replaces 1004, both
            // events must come before TaskReplaced, giving 2.
            EXPECT_EQ(host.eventsAtReplace, c.events.size());
        }
    }
}

// The refused begin has a side effect: 2020, never ended by its owner, is failed with message 3
// and error 2.
TEST(TaskManager, UnfinishedTaskInReadyIsFailedWhenAnotherArrives) {
    FakeHost host;
    CE4TaskManager tm(&host);
    tm.BeginTask(2020, false);
    EXPECT_EQ(tm.BeginTask(2002, false), 5);
    EXPECT_EQ(host.posts, (std::vector<Post>{{3, 2020, 2}}));
    EXPECT_EQ(tm.Entry(1).status, kTaskEnded);
    // Only once: the task has ended.
    EXPECT_EQ(tm.BeginTask(2002, false), 5);
    // The ended entry stays on the stack until it is popped, so it still refuses 2002 but is not
    // failed a second time.
    EXPECT_EQ(host.posts.size(), 1u);
    EXPECT_EQ(tm.BeginTask(2002, false), 5);
}

TEST(TaskManager, SucceededStopCancelsTheStartBeneath) {
    FakeHost host;
    CE4TaskManager tm(&host);
    tm.BeginTask(1004, false);
    host.state = 21;
    tm.BeginTask(1005, false);
    EXPECT_EQ(tm.EndTask(kTaskSucceeded, 0), 0);
    // Popping 1005 uncovers 1004, which is canceled with message 4 but stays as the one entry
    // left. Being ended by that, it goes with the next PopTask, which returns 0.
    EXPECT_EQ(tm.PopTask(), 1);
    EXPECT_EQ(host.posts, (std::vector<Post>{{2, 1005, 0}, {4, 1004, 0}}));
    EXPECT_EQ(tm.GetCurrentTask(), 1004);
    EXPECT_EQ(host.attrs[kAttrCurrentTask], 1004);
    EXPECT_EQ(tm.PopTask(), 0);
    EXPECT_EQ(tm.GetCurrentTask(), 0);
}

// EndTask has to come before PopTask; without it the entry stays and PopTask still returns 1.
TEST(TaskManager, RunningTaskIsNotPopped) {
    FakeHost host;
    CE4TaskManager tm(&host);
    tm.BeginTask(2, false);
    EXPECT_EQ(tm.PopTask(), 1);
    EXPECT_EQ(tm.GetCurrentTask(), 2);
}

// The kind of end picks the message: 2 succeeded, 3 failed, 4 canceled. The error travels only
// with a failure, so 2023 failing with 30 posts message 2 and error 0.
TEST(TaskManager, EndTaskPostsTheResult) {
    struct Case {
        int32_t cmd, kind, error;
        Post post;
    };
    const Case cases[] = {
        {2, kTaskSucceeded, 0, {2, 2, 0}},
        {2, kTaskFailed, 23, {3, 2, 23}},
        {4, kTaskCanceled, 0, {4, 4, 0}},
        {2023, kTaskFailed, 30, {2, 2023, 0}},  // a Wi-Fi write that lost the link has worked
        {2023, kTaskFailed, 22, {3, 2023, 22}},
    };
    for (const Case &c : cases) {
        FakeHost host;
        CE4TaskManager tm(&host);
        tm.BeginTask(c.cmd, false);
        EXPECT_EQ(tm.EndTask(c.kind, c.error), 0);
        EXPECT_EQ(host.posts, (std::vector<Post>{c.post})) << c.cmd;
        EXPECT_EQ(tm.EndTask(c.kind, c.error), 5);  // already ended
        EXPECT_EQ(host.posts.size(), 1u);
    }
}

// Attribute 5005 holds the open transaction and keeps it after the opener is ended and popped. A
// further PopTask on the empty stack cancels transactions 1 and 2, while 4 waits for EndTask with
// kTaskCanceled.
TEST(TaskManager, TransactionsOutliveTheirTaskAndAreCanceledOnAnEmptyStack) {
    struct Case {
        int32_t opener, transaction;
        bool closedByPop;
    };
    for (const Case &c : {Case{3002, 1, true}, Case{3007, 2, true}, Case{3036, 4, false}}) {
        FakeHost host;
        CE4TaskManager tm(&host);
        tm.BeginTask(c.opener, false);
        EXPECT_EQ(host.attrs[5005], c.transaction);
        tm.EndTask(kTaskSucceeded, 0);
        EXPECT_EQ(tm.PopTask(), 0);
        // Drops the opener's own success message, so that what remains comes from the empty stack.
        host.posts.clear();
        tm.PopTask();
        if (c.closedByPop) {
            EXPECT_EQ(host.posts, (std::vector<Post>{{4, c.opener, 0}}));
            EXPECT_EQ(host.attrs[5005], 0);
            continue;
        }
        EXPECT_TRUE(host.posts.empty());
        EXPECT_EQ(tm.EndTask(kTaskCanceled, 0), 0);
        EXPECT_EQ(host.posts, (std::vector<Post>{{4, c.opener, 0}}));
        EXPECT_EQ(host.attrs[5005], 0);
        EXPECT_EQ(host.abortsCleared, 1);
    }
    FakeHost host;
    CE4TaskManager tm(&host);
    // With no task and no transaction there is nothing to cancel, hence 5.
    EXPECT_EQ(tm.EndTask(kTaskCanceled, 0), 5);
}

// Advance moves on only when its step is the current one and the flag is true. A repeated step 1
// at step 2 returns 2 and does not move, which the following Advance(2, true) shows by reaching 3.
TEST(AckWaitState, StepsMoveOnlyForward) {
    CAckWaitState w;
    EXPECT_EQ(w.Advance(1, false), 0);
    EXPECT_EQ(w.step, 1);
    EXPECT_EQ(w.Advance(1, true), 1);
    EXPECT_EQ(w.step, 2);
    EXPECT_EQ(w.Advance(1, true), 2);
    EXPECT_EQ(w.result, 2);
    EXPECT_EQ(w.Advance(2, true), 1);
    EXPECT_EQ(w.step, 3);
    w.Reset();
    EXPECT_EQ(w.step, 1);
    EXPECT_EQ(w.timeoutMs, 0u);
}
