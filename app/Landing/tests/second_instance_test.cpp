// A later start of the built program hands its command line to the running instance.
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <quillon/platform/qt/QtLocalPeer.h>
#include <quillon/testing/TestSupport.h>

#include "Global/Global.h"
#include "Main/QtSingleApplication.h"
#include "Setting/SettingStore.h"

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
        store.UpdateIpAddress_Port("127.0.0.1", QString::number(quillon::testing::freeLoopbackPort()));
        store.GetLogSetting();
        store.UpdateLogSetting("true");
        Global::setDataRoot(QString());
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

TEST_F(SecondInstance, SilentInstanceMakesItContinueAsTheFirst)
{
    // An instance that holds the lock and accepts connections but never answers.
    const QtLocalPeer names(channel());
    QLockFile lock(names.lockPath());
    ASSERT_TRUE(lock.tryLock(0));
    QLocalServer::removeServer(names.socketPath());
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(names.socketPath()));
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
