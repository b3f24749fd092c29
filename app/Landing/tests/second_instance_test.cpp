// A later start of the built program hands its command line to the running instance.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <quillon/platform/qt/QtLocalPeer.h>
#include <quillon/testing/AdoptedProcesses.h>
#include <quillon/testing/TestSupport.h>

#include "Global/Global.h"
#include "Main/QtSingleApplication.h"
#include "Setting/SettingStore.h"
#include "Tools/tests/OnDisk.h"

using quillon::platform::QtLocalPeer;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

class SecondInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        program_ = dir_.path() + "/Quillon";
        ASSERT_TRUE(QFile::copy(quillon::testing::binDir() + "/Quillon", program_));
        // The copy's settings point at a port where no data server listens.
        Global::setDataRoot(dir_.path());
        SettingStore store;
        store.GetIpAddress_Port();
        ASSERT_TRUE(store.UpdateIpAddress_Port("127.0.0.1", QString::number(quillon::testing::freeLoopbackPort())));
        store.GetLogSetting();
        ASSERT_TRUE(store.UpdateLogSetting("true"));
        Global::setDataRoot(QString());
        ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());  // the copy started next reads them
    }

    // Runs the copy with args; the test process plays the running instance.
    QProcess *start(const QStringList &args)
    {
        auto *p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_LIBRARY_PATH", quillon::testing::binDir());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(QDir::tempPath());
        p->start(program_, args);
        return p;
    }

    QString channel() const { return QtSingleApplication::channelId("Landing_id", dir_.path()); }

    QTemporaryDir dir_;
    QString program_;
};

}  // namespace

TEST_F(SecondInstance, HandsItsCommandLineOverAndExitsZero)
{
    QtLocalPeer first(channel());
    ASSERT_FALSE(first.isClient());
    QStringList received;
    QObject::connect(&first, &QtLocalPeer::messageReceived, [&](const QString &m) { received << m; });
    QFile patdata(dir_.path() + "/patdata.txt");
    ASSERT_TRUE(patdata.open(QIODevice::WriteOnly));
    patdata.write("Doe.John");
    patdata.close();

    const QList<QPair<QStringList, QString>> cases{{{"P9.Doe.19800102.M"}, "2@P9.Doe.19800102.M"},
                                                   {{"link"}, "1@Doe.John"},
                                                   {{}, "raise_window_noop"}};
    for (const auto &c : cases) {
        std::unique_ptr<QProcess> p(start(c.first));
        ASSERT_TRUE(waitUntil([&] { return p->state() == QProcess::NotRunning; }, 20s)) << c.second.toStdString();
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        ASSERT_FALSE(received.isEmpty());
        EXPECT_EQ(received.takeFirst(), c.second);
    }
    EXPECT_FALSE(QDir(dir_.path() + "/LogFile").exists()) << "a handing-over start writes no log";
}

TEST_F(SecondInstance, WaitsForABusyInstanceInsteadOfRunningBesideIt)
{
    // The running instance is busy (as during its start-up) and answers only after a while.
    QtLocalPeer first(channel());
    ASSERT_FALSE(first.isClient());
    QStringList received;
    QObject::connect(&first, &QtLocalPeer::messageReceived, [&](const QString &m) { received << m; });
    std::unique_ptr<QProcess> p(start({"P9.Doe.19800102.M"}));
    ASSERT_TRUE(p->waitForStarted());
    QThread::sleep(6);  // longer than a single attempt's 4 s
    EXPECT_EQ(p->state(), QProcess::Running) << "it still waits for its answer";
    EXPECT_FALSE(QDir(dir_.path() + "/LogFile").exists()) << "it did not start up beside the instance";

    ASSERT_TRUE(waitUntil([&] { return p->state() == QProcess::NotRunning; }, 20s));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_EQ(received, QStringList{"2@P9.Doe.19800102.M"});
    EXPECT_FALSE(QDir(dir_.path() + "/LogFile").exists());
}

TEST_F(SecondInstance, StartWhoseLockHolderIsGoneBecomesTheInstance)
{
    // A lock file left by an instance that ended without removing it.
    QProcess holder;
    holder.start(LOCALPEER_HOLDER, {channel(), QtLocalPeer::defaultFolder(), "-1"});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    holder.kill();
    holder.waitForFinished();
    ASSERT_TRUE(QFile::exists(QtLocalPeer(channel()).lockPath()));

    std::unique_ptr<QProcess> p(start({}));
    // It goes on to its own start-up: the log files it opens record its first server request.
    auto logged = [&] {
        for (const QString &name : QDir(dir_.path() + "/LogFile").entryList({"*.log"}, QDir::Files)) {
            QFile f(dir_.path() + "/LogFile/" + name);
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("/connect"))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitUntil(logged, 30s));
    EXPECT_EQ(p->state(), QProcess::Running);
    p->kill();
    p->waitForFinished(5000);
}

// A lock that cannot be made (a pipe or a dangling link in its place) ends the start at once
// with the lock file and the reason; it never waits as for a running instance nor starts up.
TEST_F(SecondInstance, StartWhoseLockCannotBeMadeEndsAtOnceSayingWhy)
{
    const QString lockPath = QtLocalPeer(channel()).lockPath();
    const struct {
        const char *place;
        bool (*make)(const QString &);
        const char *reason;
    } rows[] = {
        {"a FIFO", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         "not a plain file"},
        {"a dangling link", [](const QString &p) { return QFile::link(p + ".nowhere", p); },
         "Too many levels of symbolic links"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.place);
        QFile::remove(lockPath);
        ASSERT_TRUE(row.make(lockPath));
        std::unique_ptr<QProcess> p(start({"P9.Doe.19800102.M"}));
        // Far below the hand-over's 60 s wait for a running instance.
        ASSERT_TRUE(waitUntil([&] { return p->state() == QProcess::NotRunning; }, 30s));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 1);
        const QString said = QString::fromLocal8Bit(p->readAllStandardError());
        EXPECT_TRUE(said.contains(QStringLiteral("cannot lock %1: %2; this start ends").arg(lockPath, row.reason)))
            << said.toStdString();
        EXPECT_FALSE(said.contains("did not answer")) << said.toStdString();
        EXPECT_FALSE(QDir(dir_.path() + "/LogFile").exists()) << "it did not start up";
    }
    QFile::remove(lockPath);
}

// The restart of the settings pages: the ending program hands the lock back and starts its own
// program file again with its arguments, so the new start becomes the instance.
TEST(Restart, StartsTheProgramAgainWithItsArgumentsOnceTheLockIsFree)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    quillon::testing::AdoptedProcesses restarted;
    const QString log = dir.filePath("starts.log");
    auto starts = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    };
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    first.setProcessEnvironment(env);
    first.start(RELAUNCH_PROBE, {log, "--patient", "Doe John"});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return starts().size() >= 2; }, 20s));
    EXPECT_EQ(starts().join(" / ").toStdString(), "instance --patient|Doe John / instance --patient|Doe John");
    // The second start ends by itself: its lock comes free.
    const QString channel = QtSingleApplication::channelId("relaunch_probe", QFileInfo(RELAUNCH_PROBE).absolutePath());
    EXPECT_TRUE(waitUntil([&] { return !QtLocalPeer(channel).isClient(); }, 20s));
    EXPECT_TRUE(restarted.finish()) << "the second start did not end cleanly";
}
