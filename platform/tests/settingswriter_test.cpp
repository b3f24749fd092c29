// The settings writer's test hook: taking it away waits for a call of it still running on the
// writer's thread, so that a test may free what the hook uses as soon as it has taken it away.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <quillon/testing/TestSupport.h>

#include "quillon/platform/qt/SettingsWriter.h"

namespace qp = quillon::platform;

TEST(SettingsWriter, TakingTheHookAwayWaitsForACallStillInIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("held.ini");
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, taking = false, go = false, left = false;
    const auto bound = std::chrono::milliseconds(quillon::testing::scaledMs(10000));
    qp::setSettingsWritingHook([&](const QString &) {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return go; });
        left = true;
    });
    qp::storeIniSettingsAside(nullptr, file, {{QStringLiteral("A/b"), QStringLiteral("1")}});
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, bound, [&] { return entered; })) << "the hook was not called";
    }
    // Let go only once the hook is being taken away.
    std::thread releaser([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return taking; });
        go = true;
        changed.notify_all();
    });
    {
        std::lock_guard<std::mutex> lock(mutex);
        taking = true;
        changed.notify_all();
    }
    qp::setSettingsWritingHook({});
    bool leftWhenTaken;
    {
        std::lock_guard<std::mutex> lock(mutex);
        leftWhenTaken = left;
    }
    releaser.join();
    EXPECT_TRUE(leftWhenTaken) << "the hook was taken away while a call of it still ran";
    ASSERT_TRUE(qp::waitSettingsWrites(quillon::testing::scaledMs(10000)));
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("A/b").toString(), "1");
}
