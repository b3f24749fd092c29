#pragma once
// The longest pause of the GUI thread's event loop while it runs: a 5 ms timer notes the longest
// time between two of its ticks (or since the last one).
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

class LoopGap
{
public:
    LoopGap()
    {
        QObject::connect(&tick_, &QTimer::timeout, [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        tick_.start(5);
    }
    // Counts the pause under way too, so that a wait ended just now is not missed for want of a tick.
    qint64 longestMs() const { return std::max(longest_, clock_.elapsed()); }

private:
    QTimer tick_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};
