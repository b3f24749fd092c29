/*
 * Runs shorterWaitMs over a table of environment values: a number from 0 up to the shipped wait is
 * taken, anything else gives the shipped wait.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "quillon/platform/ShorterWait.h"

using quillon::platform::shorterWaitMs;

TEST(ShorterWait, TheVariableOnlyShortensTheShippedWait)
{
    struct Case {
        const char *value;  // nullptr: the variable is not set
        int expected;
    };
    // A leading blank passes but a trailing letter does not: " 300" gives 300, "3s" gives 20000.
    const Case cases[] = {
        {nullptr, 20000}, {"", 20000},     {"300", 300},     {"0", 0},         {"19999", 19999},
        {"20000", 20000}, {"90000", 20000}, {"-5", 20000},   {"3s", 20000},    {"abc", 20000},
        {" 300", 300},    {"99999999999999999999", 20000},
    };
    for (const Case &c : cases) {
        if (c.value)
            setenv("QUILLON_SHORTER_WAIT_TEST_MS", c.value, 1);
        else
            unsetenv("QUILLON_SHORTER_WAIT_TEST_MS");
        EXPECT_EQ(shorterWaitMs("QUILLON_SHORTER_WAIT_TEST_MS", 20000), c.expected) << (c.value ? c.value : "unset");
    }
    unsetenv("QUILLON_SHORTER_WAIT_TEST_MS");
    EXPECT_EQ(shorterWaitMs(nullptr, 700), 700);
}
