#pragma once
// The longest pause of the GUI thread's event loop while it runs: a 5 ms timer notes the longest
// time between two of its ticks. Time the thread was ready to run but waited for a processor (a
// loaded machine) is not the loop's pause and is left out; time it ran or was blocked (a wait for
// a server) is counted. Apart from it, the longest time of one pause the thread slept (a server,
// a lock, a disk) rather than ran: what a loaded machine does not stretch. The picture codecs are
// loaded first, as the program does at its start.
#include "quillon/ImageCodecs.h"
#include "quillon/testing/TestSupport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <fstream>

class LoopGap
{
public:
    LoopGap()
    {
        quillon::loadImageCodecs();
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            qint64 ran = 0;
            const qint64 queued = queuedNs(&ran);
            const qint64 pause = clock_.restart() - (queued - queued_) / 1000000;
            longest_ = std::max(longest_, pause);
            if (ran > 0)
                longestWait_ = std::max(longestWait_, pause - (ran - ran_) / 1000000);
            else
                longestWait_ = longest_;  // no schedstat: the whole pause
            queued_ = queued;
            ran_ = ran;
        });
        queued_ = queuedNs(&ran_);
        clock_.start();
        tick_.start(5);
    }
    qint64 longestMs() const { return longest_; }
    qint64 longestWaitMs() const { return longestWait_; }
    // A turn of the loop that only works (no wait) still ends soon: on a loaded machine a turn's
    // work takes several times its quiet length.
    static qint64 turnBoundMs() { return quillon::testing::scaledMs(2000); }

private:
    // The calling thread's time on a run queue so far, in ns (the second field of its schedstat),
    // and its time on a processor (the first); 0 where the system does not keep them, so that the
    // wall time alone is measured.
    static qint64 queuedNs(qint64 *ran)
    {
        std::ifstream in("/proc/thread-self/schedstat");
        long long running = 0, queued = 0;
        if (!(in >> running >> queued))
            running = queued = 0;
        *ran = running;
        return queued;
    }

    QTimer tick_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
    qint64 longestWait_ = 0;
    qint64 queued_ = 0;
    qint64 ran_ = 0;
};
