#pragma once
// The RQ detector adapter travels between pages as an opaque pointer.
#include <QMetaType>

class RQDSensor;
Q_DECLARE_OPAQUE_POINTER(RQDSensor *)
