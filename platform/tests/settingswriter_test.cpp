// The settings writer's test hook: taking it away waits for a call of it still running on the
// writer's thread, so that a test may free what the hook uses as soon as it has taken it away.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <quillon/testing/HeldHookCall.h>
#include <quillon/testing/TestSupport.h>

#include "quillon/platform/qt/SettingsWriter.h"

namespace qp = quillon::platform;

TEST(SettingsWriter, TakingTheHookAwayWaitsForACallStillInIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("held.ini");
    quillon::testing::HeldHookCall held;
    const auto bound = std::chrono::milliseconds(quillon::testing::scaledMs(10000));
    qp::setSettingsWritingHook([&](const QString &) { held.call(); });
    qp::storeIniSettingsAside(nullptr, file, {{QStringLiteral("A/b"), QStringLiteral("1")}});
    ASSERT_TRUE(held.awaitEntered(bound)) << "the hook was not called";
    EXPECT_TRUE(held.leftBeforeTakenAway([] { qp::setSettingsWritingHook({}); }))
        << "the hook was taken away while a call of it still ran";
    ASSERT_TRUE(qp::waitSettingsWrites(quillon::testing::scaledMs(10000)));
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("A/b").toString(), "1");
}
