// The detector's state machines: start-up, task results and unhandled messages.
#include "PanelFixture.h"

using namespace fpd;

// Both helpers read from the one HostEvents record and count on take() handing over each event
// once. An event that one call has taken can't be found by a later one.
class FsmTest : public PanelFixture {
protected:
    // Keeps events 4 to 7 and drops the others taken with them, so a test that looks for 1003 has
    // to call take() itself.
    std::vector<HostEvent> taskEvents() {
        std::vector<HostEvent> out;
        for (auto &e : HostEvents::take())
            if (e.event >= 4 && e.event <= 7) out.push_back(e);
        return out;
    }
    // The task events up to the first one that ends a task.
    std::vector<HostEvent> taskEventsToTheEnd() {
        // Collects across polls, so a 7 that comes before the end stays in the result and breaks a
        // comparison with a single end event. If the wait runs out, the caller gets what has
        // arrived so far.
        std::vector<HostEvent> out;
        WaitUntil([&] {
            for (auto &e : taskEvents()) out.push_back(e);
            return std::any_of(out.begin(), out.end(), [](const HostEvent &e) { return e.event >= 4 && e.event <= 6; });
        });
        return out;
    }
};

TEST_F(FsmTest, BothMachinesStartInNotConnected) {
    ASSERT_TRUE(create());
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7 && det->FsmIIState() == 7; }));
    AttrValue v{};
    ASSERT_EQ(det->GetAttr(kAttrFsmState, &v), 0);
    EXPECT_EQ(v.intValue, 7);
    EXPECT_EQ(logCount("CDetectorE4::OnFsmInit "), 1);
    EXPECT_EQ(logCount("CDetectorE4::<---- FSMII enter status 7 ---->"), 1);
}

TEST_F(FsmTest, ImageMachineFollowsTheImageChannel) {
    ASSERT_TRUE(create());
    ASSERT_TRUE(WaitUntil([&] { return det->FsmIIState() == 7; }));
    struct Step {
        int32_t message, state;
    };
    // The last 11 leaves the machine in state 2, where the image step below has to start.
    for (const Step &s : {Step{11, 2}, Step{158, 7}, Step{11, 2}}) {
        det->PostFsmII(s.message);
        EXPECT_TRUE(WaitUntil([&] { return det->FsmIIState() == s.state; })) << s.message;
    }
    // An image begins (30) that never comes: with no image tick the wait has run out at once,
    // the channel is reset (event 1003 with 0) and the machine is back in Ready.
    HostEvents::take();
    det->PostFsmII(30);
    EXPECT_TRUE(WaitUntil([&] {
        for (auto &e : HostEvents::take())
            if (e == HostEvent{1003, 0, 0}) return true;
        return false;
    }));
    // Polled separately, as the event may be seen before the state has changed.
    EXPECT_TRUE(WaitUntil([&] { return det->FsmIIState() == 2; }));
    det->PostFsmII(158);
    EXPECT_TRUE(WaitUntil([&] { return det->FsmIIState() == 7; }));
}

TEST_F(FsmTest, TaskResultsBecomeHostEvents) {
    ASSERT_TRUE(create());
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7; }));
    struct Case {
        int32_t cmd, kind, error;
        HostEvent event;
    };
    // The kind picks the event number, followed by the command and the error: 2002 failing with
    // 1007 gives {5, 2002, 1007}.
    const Case cases[] = {
        {16, kTaskSucceeded, 0, {4, 16, 0}},
        {2002, kTaskFailed, 1007, {5, 2002, 1007}},
        {4, kTaskCanceled, 0, {6, 4, 0}},
    };
    for (const Case &c : cases) {
        // Drops leftovers of earlier work, which would otherwise land in this case's comparison.
        taskEvents();
        ASSERT_EQ(det->Tasks().BeginTask(c.cmd, false), 1);
        ASSERT_EQ(det->Tasks().EndTask(c.kind, c.error), 0);
        EXPECT_EQ(taskEventsToTheEnd(), (std::vector<HostEvent>{c.event})) << c.cmd;
        EXPECT_EQ(det->Tasks().Count(), 0) << c.cmd;
        AttrValue v{};
        ASSERT_EQ(det->GetAttr(kAttrCurrentTask, &v), 0);
        EXPECT_EQ(v.intValue, 0);
    }
}

TEST_F(FsmTest, UnhandledStopOrPrepareFailsTheTask) {
    ASSERT_TRUE(create());
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7; }));
    struct Case {
        int32_t message;
        bool fails;
    };
    for (const Case &c : {Case{43, true}, Case{166, true}, Case{44, false}}) {
        taskEvents();
        ASSERT_EQ(det->Tasks().BeginTask(1004, false), 1);
        det->OnUnhandledMessage(2, c.message);  // as the machine reports it
        if (c.fails) {
            // The first 5 is the event for a failed task, the last one the error it carries.
            EXPECT_EQ(taskEventsToTheEnd(), (std::vector<HostEvent>{{5, 1004, 5}})) << c.message;
            EXPECT_EQ(det->Tasks().Count(), 0) << c.message;
        } else {
            // That nothing happens can't be waited for, so a late failure gets 60 ms to show up
            // before the task is counted.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            EXPECT_EQ(det->Tasks().Count(), 1);
            // Ended by hand so that the next pass begins with no task.
            det->Tasks().EndTask(kTaskCanceled, 0);
            EXPECT_EQ(taskEventsToTheEnd(), (std::vector<HostEvent>{{6, 1004, 0}}));
        }
    }
}

TEST_F(FsmTest, PreviewFactorAndSizeByProduct) {
    struct Case {
        int product;
        uint32_t factor;
    };
    for (const Case &c : {Case{146, 2}, Case{42, 4}, Case{51, 8}}) {
        if (det) fpd::DestroyDetectorObjT<E4UnderTest>(det);
        det = nullptr;
        ASSERT_TRUE(create("Cfg_ProductNo=" + std::to_string(c.product) + "\n")) << c.product;
        EXPECT_EQ(det->PreviewFactor(), c.factor) << c.product;
        AttrValue w{}, full{}, prev{};
        det->GetAttr(kAttrWidth, &w);
        det->GetAttr(kAttrProdFullWidth, &full);
        det->GetAttr(kAttrPrevWidth, &prev);
        EXPECT_EQ(w.intValue, full.intValue);
        // Without this, widths of zero would pass the other checks, as 0 == 0 / 2.
        EXPECT_GT(full.intValue, 0);
        // Integer division rounds down: a full width of 1001 with factor 8 would give 125.
        EXPECT_EQ(prev.intValue, full.intValue / static_cast<int>(c.factor)) << c.product;
    }
}
