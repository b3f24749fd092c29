// The module's two exports; everything else is reached through ICalibration.
#include <new>

#include "morvane/DynamicCalibration.h"

#define MORVANE_EXPORT extern "C" __attribute__((visibility("default")))

MORVANE_EXPORT fpd::ICalibration *CreateFpdCalibrationObj() {
    return new (std::nothrow) morvane::CDynamicCalibration();
}

MORVANE_EXPORT void DestroyFpdCalibrationObj(fpd::ICalibration *object) {
    delete dynamic_cast<morvane::CDynamicCalibration *>(object);
}
