#include "quillon/platform/qt/QtLocalPeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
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

namespace {

// A first instance in its own process (localpeer_holder) that answers after stallMs, or never.
struct Holder {
    Holder(const QString &id, const QString &folder, int stallMs)
    {
        process.start(LOCALPEER_HOLDER, {id, folder, QString::number(stallMs)});
        EXPECT_TRUE(process.waitForStarted());
        QByteArray out;
        while (!out.contains("held") && process.waitForReadyRead(10000))
            out += process.readAllStandardOutput();
        EXPECT_TRUE(out.contains("held"));
    }
    ~Holder()
    {
        process.kill();
        process.waitForFinished();
    }
    QProcess process;
};

}  // namespace

TEST(QtLocalPeer, LaterStartNeverRunsBesideAStalledInstanceAndTakesOverFromAnEndedOne)
{
    QTemporaryDir dir;
    auto holder = std::make_unique<Holder>("Landing_id", dir.path(), -1);
    QtLocalPeer second("Landing_id", nullptr, dir.path());
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(second.handOver("raise_window_noop", 1500), QtLocalPeer::HandOver::NoAnswer);
    EXPECT_GE(clock.elapsed(), 1500) << "it kept trying for the whole bound";
    EXPECT_TRUE(second.isClient()) << "the lock stays with the stalled instance";

    holder.reset();  // ended without releasing its lock file
    clock.restart();
    QtLocalPeer third("Landing_id", nullptr, dir.path());
    EXPECT_EQ(third.handOver("raise_window_noop", 20000), QtLocalPeer::HandOver::BecameInstance);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(third.isClient());
}

TEST(QtLocalPeer, HandOverWaitsForAnInstanceThatAnswersLateAndDeliversOnce)
{
    QTemporaryDir dir;
    Holder holder("Landing_id", dir.path(), 1500);
    QtLocalPeer second("Landing_id", nullptr, dir.path());
    EXPECT_EQ(second.handOver("2@P1.Doe.19800102.M", 20000), QtLocalPeer::HandOver::Delivered);
    QByteArray out;
    while (holder.process.waitForReadyRead(500))
        out += holder.process.readAllStandardOutput();
    EXPECT_EQ(out, "got 2@P1.Doe.19800102.M\n");
}

TEST(QtLocalPeer, InstanceEndingDuringTheHandOverLeavesTheLockToTheLaterStart)
{
    QTemporaryDir dir;
    Holder holder("Landing_id", dir.path(), -1);
    const qint64 pid = holder.process.processId();
    std::thread killer([pid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ::kill(pid_t(pid), SIGKILL);
    });
    QtLocalPeer second("Landing_id", nullptr, dir.path());
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(second.handOver("raise_window_noop", 20000), QtLocalPeer::HandOver::BecameInstance);
    EXPECT_LT(clock.elapsed(), 10000);
    killer.join();
}

// What a start killed at any step leaves in the lock file (nothing yet, the name of an ended
// process, a live process's pid reused): the next start takes the lock at once and names itself.
TEST(QtLocalPeer, ALockFileLeftByAKilledStartNeverKeepsTheNextStartOut)
{
    QProcess ended;
    ended.start("true", QStringList());
    ASSERT_TRUE(ended.waitForFinished());
    const struct {
        const char *left;
        QByteArray content;
    } rows[] = {
        {"empty: killed between making the file and naming itself", QByteArray()},
        {"named an ended process", QByteArray::number(ended.processId()) + "\nQuillon\nlocalhost\n"},
        {"named a live process of another program", QByteArray::number(qint64(::getppid())) + "\nQuillon\n" +
                                                         QSysInfo::machineHostName().toUtf8() + "\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.left);
        QTemporaryDir dir;
        QString lockPath;
        {
            QtLocalPeer probe("Landing_id", nullptr, dir.path());
            lockPath = probe.lockPath();
        }
        QFile left(lockPath);
        ASSERT_TRUE(left.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(left.write(row.content), row.content.size());
        left.close();
        QtLocalPeer next("Landing_id", nullptr, dir.path());
        EXPECT_EQ(next.handOver("raise_window_noop", 20000), QtLocalPeer::HandOver::BecameInstance);
        qint64 pid = 0;
        QString host, program;
        EXPECT_TRUE(QLockFile(lockPath).getLockInfo(&pid, &host, &program));
        EXPECT_EQ(pid, QCoreApplication::applicationPid());
        EXPECT_EQ(program, QCoreApplication::applicationName());
        QtLocalPeer later("Landing_id", nullptr, dir.path());
        EXPECT_TRUE(later.isClient()) << "the lock is held";
    }
}

// A lock that cannot be made is no running instance: the start ends at once with the lock file's
// path and the system's reason, never after the hand-over's wait as if another instance ran.
TEST(QtLocalPeer, ALockThatCannotBeMadeEndsTheStartAtOnceWithItsReason)
{
    const struct {
        const char *place;
        std::function<QString(const QString &dir, const QString &lockPath)> make;  // the folder to use
        const char *reason;
    } rows[] = {
        {"a dangling link",
         [](const QString &dir, const QString &lock) {
             return QFile::link(dir + "/nowhere", lock) ? dir : QString();
         },
         "Too many levels of symbolic links"},
        {"a link to another file",
         [](const QString &dir, const QString &lock) {
             QFile other(dir + "/other");
             return other.open(QIODevice::WriteOnly) && QFile::link(other.fileName(), lock) ? dir : QString();
         },
         "Too many levels of symbolic links"},
        {"a FIFO",
         [](const QString &dir, const QString &lock) {
             return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0 ? dir : QString();
         },
         "not a plain file"},
        {"a folder",
         [](const QString &dir, const QString &lock) { return QDir().mkdir(lock) ? dir : QString(); },
         "Is a directory"},
        {"a folder that cannot be made (a file in its path)",
         [](const QString &dir, const QString &) {
             QFile file(dir + "/file");
             return file.open(QIODevice::WriteOnly) ? file.fileName() + "/peer" : QString();
         },
         "Not a directory"},
        {"a read-only folder",
         [](const QString &dir, const QString &) {
             return QDir().mkdir(dir + "/ro") && ::chmod(QFile::encodeName(dir + "/ro").constData(), 0500) == 0
                        ? dir + "/ro"
                        : QString();
         },
         "Permission denied"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.place);
        if (::geteuid() == 0 && std::strcmp(row.reason, "Permission denied") == 0)
            continue;  // the superuser writes into any folder
        QTemporaryDir dir;
        const QString lockPath = QtLocalPeer("Landing_id", nullptr, dir.path()).lockPath();
        const QString folder = row.make(dir.path(), lockPath);
        ASSERT_FALSE(folder.isEmpty());
        QtLocalPeer start("Landing_id", nullptr, folder);
        EXPECT_EQ(start.handOver("raise_window_noop", 20000), QtLocalPeer::HandOver::LockFailed);
        EXPECT_EQ(start.lockFailure().toStdString(),
                  QStringLiteral("cannot lock %1: %2").arg(start.lockPath(), row.reason).toStdString());
        EXPECT_FALSE(start.isClient()) << "no instance runs behind it";
        EXPECT_FALSE(start.sendMessage("raise_window_noop", 100));
    }
}
