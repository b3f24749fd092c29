// TobrinAccess against the simulated core.
#include <QProcess>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "TarnFixture.h"
#include "TarnSession.h"
#include "TobrinAccess.h"
#include "tobrinsim/Panel.h"

namespace {

using Clock = std::chrono::steady_clock;

// Handed to create as the core's callback, it passes the event, param1 and param2 on to whatever
// access object current() gives. That call is how a pending invokeAndWait learns that its command
// ended, so a callback that drops it leaves the waits to run into their time-outs. With no current
// object the event is dropped.
void ignoreEvents(int, int event, int, const char *, int param1, int param2, int, void *)
{
    if (TobrinAccess *access = TobrinAccess::current())
        access->onTaskEvent(event, param1, param2);
}

class TobrinAccessTest : public TarnFixture
{
protected:
    // A created detector on the PE model folder.
    void createDetector()
    {
        ASSERT_EQ(access.create(modelFolder("Vexor0001X").toStdString(), &ignoreEvents), 0);
        ASSERT_GT(access.handle(), 0);
    }

    // GoogleTest builds a new fixture for each test, so every test starts with an access object on
    // which nothing has been created.
    TobrinAccess access;
};

// The steady clock can't jump with the wall time. The cast cuts fractions off, so 399.9 ms reads
// as 399 and a lower bound of 400 needs the full time.
long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST_F(TobrinAccessTest, MissingLibraryOrEntryPointGives9)
{
    TobrinAccess absent("NoSuchTobrinCore");
    EXPECT_EQ(absent.load(), TobrinAccess::LibraryMissing);
    EXPECT_EQ(absent.create(modelFolder("Vexor0001X").toStdString(), &ignoreEvents), TobrinAccess::LibraryMissing);

    // The variant library exists but doesn't export GetErrInfo, so this load finds a file and
    // still has to fail as a whole.
    qputenv("QUILLON_MODULE_PATH", TOBRINSIM_VARIANT_DIR);
    TobrinAccess incomplete;
    EXPECT_EQ(incomplete.load(), TobrinAccess::LibraryMissing);
    EXPECT_FALSE(incomplete.loaded());
}

TEST_F(TobrinAccessTest, OperationsBeforeTheLoadGive6)
{
    EXPECT_EQ(access.setAttrInt(2506, 1), TobrinAccess::NotLoaded);
    EXPECT_EQ(access.invoke(2), TobrinAccess::NotLoaded);
    EXPECT_EQ(access.invokeAndWait(2, 100), TobrinAccess::NotLoaded);
    // A read has no separate error result, so before the load it gives a plain 0.
    EXPECT_EQ(access.getAttrInt(2019), 0);
}

TEST_F(TobrinAccessTest, CreateWithoutConfigAndErrorTexts)
{
    EXPECT_EQ(access.create(root().toStdString(), &ignoreEvents), 13);
    // A code without a text of its own falls back to its number.
    EXPECT_EQ(access.errorText(4711), "Error 4711");
    EXPECT_FALSE(access.errorText(13).empty());
    EXPECT_EQ(access.destroy(), 0);  // handle 0: nothing to destroy
}

TEST_F(TobrinAccessTest, InvokeDoneAtOnceReturnsWithoutWaiting)
{
    createDetector();
    const auto start = Clock::now();
    EXPECT_EQ(access.invokeAndWait(1002, 5000), 0);  // Cmd_ClearAcq answers 0, no end event
    // A wait for an end event that never comes would use up the 5000 ms, so the bound of 2000
    // tells the two apart.
    EXPECT_LT(msSince(start), 2000);
}

TEST_F(TobrinAccessTest, RefusedInvokeReturnsTheCoreCode)
{
    createDetector();
    // The refusal is the answer of the invoke itself, and invokeAndWait has to hand 57 on
    // unchanged.
    tobrinsim_fault_command(3002, TOBRINSIM_REFUSE, 57);
    EXPECT_EQ(access.invokeAndWait(3002, 5000), 57);
}

TEST_F(TobrinAccessTest, OnlyThePendingCommandsEventEndsTheWait)
{
    struct Case {
        int otherEvent, otherCode, ownEvent, ownCode, expected;
    };
    // Each row pushes an event for command 999 first and the one for 3002 after it. In the second
    // row event 4 for 999 would give 0 if it were taken for the pending command's; the right
    // answer is 42, the param2 of event 5 for 3002.
    const Case cases[] = {
        {5, 77, 4, 123, 0},  // event 4 gives 0 whatever param2 holds
        {4, 0, 5, 42, 42},
        {4, 0, 6, 0, TobrinAccess::TaskCanceled},  // the driver ended it for another task
        {6, 0, 4, 0, 0},
    };
    createDetector();
    // The core accepts 3002 but never ends it by itself, so only the pushed events can finish the
    // wait.
    tobrinsim_fault_command(3002, TOBRINSIM_NEVER_END, 0);
    for (const Case &c : cases) {
        // Timed from before the events' thread: its sleeps may begin before the thread's start returns.
        const auto start = Clock::now();
        std::thread core([&c] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            tobrinsim_push_event(c.otherEvent, 999, c.otherCode);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            tobrinsim_push_event(c.ownEvent, 3002, c.ownCode);
        });
        EXPECT_EQ(access.invokeAndWait(3002, 5000), c.expected);
        // The foreign event comes after 100 ms and the own one after 400, so a shorter wait was
        // ended by the wrong event.
        EXPECT_GE(msSince(start), 400);
        // The thread holds a reference to c and must finish before the loop moves on; destroying a
        // thread that is still joinable would end the program. The checks above are EXPECT, not
        // ASSERT, so that a failure still reaches the join.
        core.join();
    }
}

// A user-ROM write whose panel goes: the driver tells the broken link at once (error event 3 with
// 30) and ends the task only after its own waits; the wait ends with the link, and the commands
// after it until the next connect. Another error event leaves it waiting.
TEST_F(TobrinAccessTest, LostLinkEndsTheWaitAtOnce)
{
    createDetector();
    tobrinsim_fault_command(2002, TOBRINSIM_NEVER_END, 0);
    const auto start = Clock::now();
    std::thread core([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Same event number, other code: 27 comes at 100 ms and must not end the wait, which the
        // lower bound of 400 checks.
        tobrinsim_push_event(3, 27, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tobrinsim_push_event(3, TobrinAccess::LinkLost, 0);
    });
    EXPECT_EQ(access.invokeAndWait(2002, 20000), TobrinAccess::LinkLost);
    EXPECT_GE(msSince(start), 400);
    EXPECT_LT(msSince(start), 10000);
    core.join();
    // Until a connect is asked, a command meets the lost link at once; a disconnect still goes.
    const std::string before = commandLog();
    EXPECT_EQ(access.invokeAndWait(2002, 20000), TobrinAccess::LinkLost);
    EXPECT_EQ(commandLog(), before);
    access.invokeAndWait(3, 5000);
    access.invokeAndWait(2, 5000);
    // The refusal gives an answer that differs from LinkLost: 57 can come only from a command that
    // reached the core again after the connect.
    tobrinsim_fault_command(2002, TOBRINSIM_REFUSE, 57);
    EXPECT_EQ(access.invokeAndWait(2002, 20000), 57);
    // The log grows by the disconnect, the connect and the last 2002. The 2002 that met the lost
    // link left no entry.
    EXPECT_EQ(commandLog().substr(before.size()), " 3 2 2002");
}

TEST_F(TobrinAccessTest, NoEndEventGives22AfterTheTimeOut)
{
    createDetector();
    tobrinsim_fault_command(3002, TOBRINSIM_NEVER_END, 0);
    const auto start = Clock::now();
    EXPECT_EQ(access.invokeAndWait(3002, 300), TobrinAccess::NoTaskResult);
    EXPECT_GE(msSince(start), 300);
}

TEST_F(TobrinAccessTest, LateEventStillEndsTheWait)
{
    createDetector();
    // The event is held back for 200 ms, well within the 5000 allowed, and its code 61 becomes the
    // result.
    tobrinsim_set_event_delay(200);
    tobrinsim_fault_command(3002, TOBRINSIM_FAIL_EVENT, 61);
    EXPECT_EQ(access.invokeAndWait(3002, 5000), 61);
}

TEST_F(TobrinAccessTest, FailedAttributeReadGivesZero)
{
    createDetector();
    tobrinsim_set_trigger(6, 300);
    // Reading 6 first shows that the 0 below comes from the failed read and not from an attribute
    // that was 0 anyway.
    EXPECT_EQ(access.getAttrInt(2019), 6);
    tobrinsim_fail_get_attr(5);
    EXPECT_EQ(access.getAttrInt(2019), 0);
    EXPECT_EQ(access.getAttrText(3), "");
}

// Atomic because the core may call back on another thread while the test sets and reads these.
std::atomic<bool> destroyed{false};
std::atomic<int> lateCallbacks{0};

void countLate(int, int, int, const char *, int, int, int, void *)
{
    if (destroyed)
        ++lateCallbacks;
}

TEST_F(TobrinAccessTest, NoCallbackAfterDestroyReturns)
{
    tobrinsim_plug("PE0001");
    ASSERT_EQ(access.create(modelFolder("Vexor0001X").toStdString(), &countLate), 0);
    // Twenty events are queued and the short sleep lets their delivery begin, so that destroy is
    // likely to fall in the middle of it.
    for (int i = 0; i < 20; ++i)
        tobrinsim_push_event(7, 1002, i);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    access.destroy();
    // Set only once destroy has returned: callbacks that run during destroy are allowed and not
    // counted. The sleep after it gives a straggler time to show up.
    destroyed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(lateCallbacks, 0);
}

TEST_F(TobrinAccessTest, TwoThreadsWaitingAtOnceEachGetTheirOwnResult)
{
    createDetector();
    tobrinsim_set_event_delay(5);
    // The two commands end differently, 3002 with 42 and 3015 with 0, so results that were swapped
    // or shared between the waits show. The initial -1 matches neither.
    tobrinsim_fault_command(3002, TOBRINSIM_FAIL_EVENT, 42);
    for (int round = 0; round < 20; ++round) {
        int first = -1, second = -1;
        std::thread a([&] { first = access.invokeAndWait(3002, 5000); });
        std::thread b([&] { second = access.invokeAndWait(3015, 5000); });
        // Both joins come before the reads, since the threads write first and second through
        // references.
        a.join();
        b.join();
        EXPECT_EQ(first, 42);
        EXPECT_EQ(second, 0);
    }
}

}  // namespace

namespace {

// The defined dynamic symbols of a library, sorted.
QStringList exportsOf(const QString &library)
{
    // Each line of nm ends in the symbol's name, as in "0000000000001139 T Abort", so the last
    // field is taken. If nm can't start or takes over 20 seconds the list is empty, which fails
    // the comparisons below.
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", library});
    if (!nm.waitForFinished(20000))
        return {};
    QStringList names;
    for (const QString &line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        names << line.section(' ', -1);
    names.sort();
    return names;
}

TEST(SimulatedCore, ExportsExactlyTheSevenEntryPoints)
{
    EXPECT_EQ(exportsOf(TOBRINSIM_DIR "/Tobrin.so"),
              (QStringList{"Abort", "Create", "Destroy", "GetAttr", "GetErrInfo", "Invoke", "SetAttr"}));
    EXPECT_EQ(exportsOf(TOBRINSIM_VARIANT_DIR "/Tobrin.so"),
              (QStringList{"Abort", "Create", "Destroy", "GetAttr", "Invoke", "SetAttr"}));
}

}  // namespace

namespace {

class BareSession : public TarnSession
{
protected:
    void onCoreEvent(int, int, int, int, void *) override {}
};

}  // namespace

// A session that ends while its access object is being made again (after a create that failed
// released it) keeps its waits ended in the new one: each wait returns at once, nothing is sent.
using TarnSessionStop = TobrinAccessTest;

TEST_F(TarnSessionStop, AStopBetweenAReleaseAndTheNextAccessEndsItsWaits)
{
    // The driver event wait has no result to check here; for it the time bound in the loop is the
    // test.
    const struct {
        const char *name;
        std::function<void(TobrinAccess &)> wait;
    } waits[] = {
        {"a command", [](TobrinAccess &core) { EXPECT_EQ(core.invokeAndWait(3002, 5000), TobrinAccess::NoTaskResult); }},
        {"a driver event", [](TobrinAccess &core) { core.waitForDriverEvent(core.driverEvents(), 5000); }},
    };
    for (const auto &w : waits) {
        SCOPED_TRACE(w.name);
        BareSession session;
        const std::string folder = modelFolder("Vexor0001X").toStdString();
        ASSERT_EQ(session.access()->create(folder, &TarnSession::coreCallback), 0);
        session.releaseAccess();
        // The order matters: the stop falls between the release and the next access(), when no
        // access object is there to receive it, so the session has to remember it for the one it
        // makes next.
        session.stopWaiting();  // the window closes now
        TobrinAccess *core = session.access();
        ASSERT_EQ(core->create(folder, &TarnSession::coreCallback), 0);
        // If the command were sent after all, it would hang for the full 5000 ms and break the
        // bound of 1000.
        tobrinsim_fault_command(3002, TOBRINSIM_NEVER_END, 0);
        // The search starts at this length, so entries from earlier rounds don't count.
        const size_t logged = commandLog().size();
        const auto start = Clock::now();
        w.wait(*core);
        EXPECT_LT(msSince(start), 1000);
        EXPECT_EQ(commandLog().find("3002", logged), std::string::npos) << commandLog();
        tobrinsim_fault_command(3002, TOBRINSIM_NORMAL, 0);
        session.letGo();
    }
}
