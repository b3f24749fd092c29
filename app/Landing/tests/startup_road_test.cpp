// The built program started as a user starts it, with its real plug-in tree and no AI client
// installed: the updater's box stays unanswered until the executor ends it.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <dataserver/StandinProcess.h>
#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sys/types.h>

#include "Global/Global.h"
#include "Setting/SettingStore.h"
#include "Tools/tests/OnDisk.h"

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// Ids of the live processes named name whose parent is parent.
QList<qint64> childrenNamed(qint64 parent, const QString &name)
{
    QList<qint64> found;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        std::ifstream in(("/proc/" + entry + "/stat").toStdString());
        std::string line;
        if (!std::getline(in, line))
            continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= line.size())
            continue;
        const QString comm = QString::fromStdString(line.substr(open + 1, close - open - 1));
        char state = line[close + 2];
        const qint64 ppid = std::atoll(line.c_str() + close + 4);
        if (comm == name && ppid == parent && state != 'Z')
            found << pid;
    }
    return found;
}

bool alive(qint64 pid) { return ::kill(pid_t(pid), 0) == 0; }

class StartupRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid() && data_.isValid());
        const QString bin = quillon::testing::binDir();
        ASSERT_TRUE(QFile::copy(bin + "/Quillon", root_.path() + "/Quillon"));
        ASSERT_TRUE(QFile::link(bin + "/QuillonPlugin", root_.path() + "/QuillonPlugin"));
        ASSERT_FALSE(QFile::exists(root_.path() + "/AIrelease"));
        server_ = std::make_unique<dataserver::StandinProcess>(data_.path());
        ASSERT_TRUE(server_->start());
        Global::setDataRoot(root_.path());
        SettingStore store;
        store.GetIpAddress_Port();
        ASSERT_TRUE(store.UpdateIpAddress_Port("127.0.0.1", server_->portText()));
        store.GetLogSetting();
        ASSERT_TRUE(store.UpdateLogSetting("true"));
        Global::setDataRoot(QString());
        ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());  // the program started next reads them
    }

    void TearDown() override
    {
        for (auto &p : programs_) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    QProcess *start(int executorWaitMs = 1500)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_LIBRARY_PATH", quillon::testing::binDir());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", root_.path() + "/home");
        env.insert("XDG_CONFIG_HOME", root_.path() + "/home/.config");
        env.remove("QUILLON_UPDATER_ANSWER");  // nobody answers the updater's box
        // The executor's wait, shortened for the test: the 30 s of a real start would make
        // every case here take half a minute.
        env.insert("QUILLON_EXECUTOR_WAIT_MS", QString::number(executorWaitMs));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(QDir::tempPath());
        p->start(root_.path() + "/Quillon", QStringList());
        programs_.push_back(std::move(p));
        return programs_.back().get();
    }

    // Lines of every log file of the data root that contain text.
    int loggedLines(const QString &text) const
    {
        int count = 0;
        const QString folder = root_.path() + "/LogFile";
        for (const QString &name : QDir(folder).entryList({"*.log"}, QDir::Files)) {
            QFile f(folder + "/" + name);
            if (f.open(QIODevice::ReadOnly))
                count += f.readAll().count(text.toUtf8());
        }
        return count;
    }
    bool loginShown() const { return loggedLines("InitLanding << end") > 0; }

    QTemporaryDir root_;
    QTemporaryDir data_;
    std::unique_ptr<dataserver::StandinProcess> server_;
    std::vector<std::unique_ptr<QProcess>> programs_;
};

}  // namespace

TEST_F(StartupRoad, LoginAppearsSoonAndNoUpdaterOutlivesTheProgram)
{
    QElapsedTimer clock;
    clock.start();
    QProcess *quillon = start();
    ASSERT_TRUE(quillon->waitForStarted());
    QList<qint64> updaters;
    ASSERT_TRUE(waitUntil([&] { return !(updaters = childrenNamed(quillon->processId(), "Updater")).isEmpty(); }, 5s))
        << "the updater runs as the executor's child";
    // The executor gives up on the updater after the test's 1.5 s, not the shipped 30 s: the
    // bound sits far from both so that a busy machine does not decide the outcome.
    ASSERT_TRUE(waitUntil([&] { return loginShown(); }, 20s));
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_FALSE(alive(updaters.first())) << "the executor ended its unanswered updater";

    quillon->terminate();
    ASSERT_TRUE(quillon->waitForFinished(10000));
    for (qint64 pid : updaters)
        EXPECT_FALSE(alive(pid));
}

TEST_F(StartupRoad, SecondStartDuringAStalledStartMakesNoSecondInstance)
{
    // A stall longer than a single hand-over attempt (4 s).
    QProcess *first = start(6000);
    ASSERT_TRUE(first->waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return !childrenNamed(first->processId(), "Updater").isEmpty(); }, 5s));
    // The first instance now stands still in its start-up.
    QProcess *second = start();
    ASSERT_TRUE(second->waitForStarted());
    bool secondRanAnUpdater = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            secondRanAnUpdater = secondRanAnUpdater || !childrenNamed(second->processId(), "Updater").isEmpty();
            return second->state() == QProcess::NotRunning;
        },
        30s));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << "it handed its start over to the first instance";
    EXPECT_FALSE(secondRanAnUpdater);
    ASSERT_TRUE(waitUntil([&] { return loginShown(); }, 30s));
    QTest::qWait(500);
    EXPECT_EQ(loggedLines("InitLanding << end"), 1) << "one login dialog, one instance";
    EXPECT_EQ(first->state(), QProcess::Running);
}
