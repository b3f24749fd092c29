// Precompiled for the test programs: GoogleTest and the headers of qt.h.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qt.h"
