#pragma once
// The longest pause of the GUI thread's event loop while it runs: a 5 ms timer notes the longest
// time between two of its ticks. Time the thread was ready to run but waited for a processor (a
// loaded machine) is not the loop's pause and is left out; time it ran or was blocked (a wait for
// a server) is counted. The picture codecs are loaded first, as the program does at its start.
#include "quillon/ImageCodecs.h"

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
            const qint64 queued = queuedNs();
            longest_ = std::max(longest_, clock_.restart() - (queued - queued_) / 1000000);
            queued_ = queued;
        });
        queued_ = queuedNs();
        clock_.start();
        tick_.start(5);
    }
    qint64 longestMs() const { return longest_; }

private:
    // The calling thread's time on a run queue so far, in ns (the second field of its schedstat);
    // 0 where the system does not keep it, so that the wall time alone is measured.
    static qint64 queuedNs()
    {
        std::ifstream in("/proc/thread-self/schedstat");
        long long running = 0, queued = 0;
        return in >> running >> queued ? qint64(queued) : 0;
    }

    QTimer tick_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
    qint64 queued_ = 0;
};
