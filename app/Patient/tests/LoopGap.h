#pragma once
// The longest pause of the GUI thread's event loop while it runs: a 5 ms timer notes the longest
// time between two of its ticks.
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
    qint64 longestMs() const { return longest_; }

private:
    QTimer tick_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};
