#pragma once
// The object the module's create export makes: the calibration object with the dynamic
// (sequence) calibration on top.
#include "morvane/Calibration.h"

namespace morvane {

class CDynamicCalibration : public CCalibration {
public:
    CDynamicCalibration() = default;
    ~CDynamicCalibration() override = default;
};

}  // namespace morvane
