// Precompiled for test programs of folders that are not Qt code: GoogleTest and the standard headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "std.h"
