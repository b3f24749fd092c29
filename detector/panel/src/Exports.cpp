// PanelDriver.so: the driver's two exports over the E4 detector object.
#include "fpd/core/DriverExports.h"
#include "fpd/panel/DetectorE4.h"

FPD_DEFINE_DRIVER_EXPORTS(fpd::CDetectorE4)
