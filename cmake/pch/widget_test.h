// Precompiled for the test programs with windows: GoogleTest and the headers of widgets.h.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "widgets.h"
