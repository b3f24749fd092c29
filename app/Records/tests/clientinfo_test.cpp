/*
 * Checks that a ClientInfo built after changing the settings carries the new values in the right
 * order and form.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QHostInfo>
#include <QTemporaryDir>

#include "Global/Global.h"
#include "Records/ClientInfo.h"
#include "Setting/SettingStore.h"

TEST(ClientInfoTest, FilledFromTheSettings)
{
    QTemporaryDir dir;
    // Points the settings at a temporary directory, so values stored elsewhere do not affect the
    // expectations.
    Global::setDataRoot(dir.path());
    SettingStore().GetParameterSetting();  // creates the main file with its defaults
    SettingStore().UpdateParameterSetting({"65", "2.5", "0.10", "1.20"});
    SettingStore().GetDCACSetting();
    SettingStore().UpdateDCACSetting("AC");
    SettingStore().UpdateEnhanceSetting(2);
    const ClientInfo info;
    EXPECT_EQ(info.clientId, QHostInfo::localHostName());
    // Language and edition are not set by this test, so "EN" and "0" are the defaults.
    EXPECT_EQ(info.clientLang, "EN");
    EXPECT_EQ(info.ypjParams, QStringList({"65", "2.5", "0.10", "1.20", "AC"}));
    EXPECT_EQ(info.ypjParams.join(","), "65,2.5,0.10,1.20,AC");
    EXPECT_EQ(info.imageHandleType, "2");
    EXPECT_EQ(info.oem, "0");
    // Moves the data root off dir, whose destructor deletes the directory.
    Global::setDataRoot(QString());
}
