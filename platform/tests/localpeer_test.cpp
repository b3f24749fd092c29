#include "quillon/platform/qt/QtLocalPeer.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>
#include <atomic>
#include <sys/stat.h>
#include <thread>

using quillon::platform::QtLocalPeer;

TEST(QtLocalPeer, SecondStartHandsItsMessageOver)
{
    QTemporaryDir dir;
    QtLocalPeer first("Landing_id", nullptr, dir.path());
    ASSERT_FALSE(first.isClient());
    QStringList received;
    QObject::connect(&first, &QtLocalPeer::messageReceived, [&](const QString &m) { received << m; });

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << "only the owner may connect";

    std::atomic<int> result{-1};
    std::thread second([&] {
        QtLocalPeer peer("Landing_id", nullptr, dir.path());
        result = peer.isClient() && peer.sendMessage(QString::fromUtf8("2@P1.Müller.19800101.M"), 4000) ? 1 : 0;
    });
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return result >= 0; }, std::chrono::seconds(10)));
    second.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(received, QStringList{QString::fromUtf8("2@P1.Müller.19800101.M")});

    // Another id is another channel.
    QtLocalPeer other("Other_id", nullptr, dir.path());
    EXPECT_FALSE(other.isClient());
}

TEST(QtLocalPeer, SilentInstanceLetsTheSendFailAfterItsTimeout)
{
    QTemporaryDir dir;
    QtLocalPeer first("Landing_id", nullptr, dir.path());
    ASSERT_FALSE(first.isClient());
    // No event loop runs here, so the first instance never answers.
    QtLocalPeer second("Landing_id", nullptr, dir.path());
    ASSERT_TRUE(second.isClient());
    EXPECT_FALSE(second.sendMessage("raise_window_noop", 300));
}

TEST(QtLocalPeer, LockOfAnEndedInstanceIsTakenOver)
{
    QTemporaryDir dir;
    {
        QtLocalPeer first("Landing_id", nullptr, dir.path());
        ASSERT_FALSE(first.isClient());
    }
    QtLocalPeer next("Landing_id", nullptr, dir.path());
    EXPECT_FALSE(next.isClient());
    EXPECT_FALSE(next.sendMessage("raise_window_noop", 100)) << "the first instance does not send";
}
