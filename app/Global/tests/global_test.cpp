/*
 * Pins both branches of dataPath, then clears the process-wide root so that later tests start
 * without one.
 */
#include "Global/Global.h"

#include <gtest/gtest.h>

TEST(Global, DataPathFollowsTheRoot)
{
    Global::setDataRoot(QString());
    EXPECT_EQ(Global::dataPath("/Config/HVKSetting.ini"), "Config/HVKSetting.ini");
    Global::setDataRoot("/opt/quillon");
    EXPECT_EQ(Global::dataPath("/Config/HVKSetting.ini"), "/opt/quillon/Config/HVKSetting.ini");
    Global::setDataRoot(QString());
}
