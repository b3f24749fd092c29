// The driver exports over the test detector class.
#include "TestDetector.h"
#include "fpd/core/DriverExports.h"

std::atomic<int> TestDetector::initAttributesResult{0};
std::atomic<int> TestDetector::initFsmResult{0};

FPD_DEFINE_DRIVER_EXPORTS(TestDetector)
