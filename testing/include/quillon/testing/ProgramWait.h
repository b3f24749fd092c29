#pragma once
// The program's own waits (its QUILLON_*_MS variables) as a test sets them.
#include "quillon/testing/TestSupport.h"

namespace quillon::testing {

// Shortens one of the program's waits to ms widened by timeScale() for the life of the object: a stall
// still outlasts it in seconds, while an ordinary answer on a loaded machine still comes within it.
class ShortenedWait {
public:
    ShortenedWait(const char *variable, int ms) : variable_(variable, QByteArray::number(scaledMs(ms))) {}

private:
    ScopedVariable variable_;
};

// The program's usual wait for the life of the object: the test's own look at a server (its set-up, its
// checks) does not read a slow answer as none under a wait the test shortened.
class UsualWait {
public:
    explicit UsualWait(const char *variable = "QUILLON_HTTP_REQUEST_WAIT_MS") : variable_(variable, QByteArray()) {}

private:
    ScopedVariable variable_;
};

// The earliest a Qt timer of the default (coarse) type started for ms fires, in whole milliseconds of
// a clock started before it: Qt moves such a timeout up to 5% earlier and drops its part of a millisecond.
constexpr int coarseTimerEarliestMs(int ms)
{
    return ms - ms / 20 - 1;
}

}  // namespace quillon::testing
