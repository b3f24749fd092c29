#pragma once
// Waits the product ships as fixed durations (an answer wait, a request time-out). Tests and
// unattended runs may shorten one through its own environment variable, never lengthen it, so
// that a time-out under test runs the product's own code in a fraction of the shipped time.
#include "quillon/platform/Export.h"

namespace quillon::platform {

// shippedMs, or the whole number of milliseconds in the environment variable when that is
// smaller and not negative.
QUILLON_PLATFORM_EXPORT int shorterWaitMs(const char *variable, int shippedMs);

}  // namespace quillon::platform
