// The loop's pause measure itself: a turn that sleeps is a wait, a turn that only works is not.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <time.h>

#include "LoopGap.h"

namespace {

void runLoop(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(LoopGapTest, ASleepIsAWaitAndWorkIsOnlyATurn)
{
    struct Case {
        const char *name;
        bool sleeps;
    };
    for (const Case c : {Case{"sleeps", true}, Case{"works", false}}) {
        SCOPED_TRACE(c.name);
        LoopGap gap;
        runLoop(30);
        bool done = false;
        QTimer::singleShot(0, [&] {
            if (c.sleeps) {
                QThread::msleep(300);
            } else {
                // 300 ms on a processor, however long a loaded machine makes it wait between
                volatile unsigned sink = 0;
                const auto ranMs = [] {
                    timespec t{};
                    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
                    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
                };
                const qint64 from = ranMs();
                while (ranMs() - from < 300)
                    sink = sink + 1;
            }
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        runLoop(30);  // the ticks after the turn
        EXPECT_GE(gap.longestMs(), 290);
        if (c.sleeps)
            EXPECT_GE(gap.longestWaitMs(), 290);
        else
            EXPECT_LT(gap.longestWaitMs(), 100);
    }
}

}  // namespace
