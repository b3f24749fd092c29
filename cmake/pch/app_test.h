// Precompiled for the tests of the main program: GoogleTest, the headers of widgets.h and QtTest
// (whose headers depend on the Qt modules a target links, all of the main program's here).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "widgets.h"
