/*
 * Registers the staff record with Qt and decides who may delete.
 */
#include "Records/Doctor.h"

namespace {
const int doctorTypeId = qRegisterMetaType<Doctor>("Doctor");
}

bool Doctor::HasDeletePermission() const
{
    return userType == 1 || userType == -1;
}
