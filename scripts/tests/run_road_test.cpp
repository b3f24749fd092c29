// scripts/run.sh as a user runs it, on a program folder of the test's (QUILLON_PROGRAM_DIR): the
// stand-ins of the build on free ports, and in place of Quillon a program that restarts itself the
// way the main program does. The stand-ins answer across the restart and are all gone once the
// last program has ended, also when one of them was killed first; a port that another program
// holds stops the script, with a message naming the port and its setting, before the program starts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <sys/file.h>
#include <map>
#include <set>

#include <quillon/testing/AdoptedProcesses.h>
#include <quillon/testing/TestSupport.h>

using namespace std::chrono_literals;
using quillon::testing::binDir;
using quillon::testing::sourceDir;
using quillon::testing::waitUntil;

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The process ids whose command line holds marker (a path or port only this test uses); zombies
// count as gone.
QList<qint64> processesWith(const QByteArray &marker)
{
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == QCoreApplication::applicationPid())
            continue;
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const int close = stat.lastIndexOf(')');
        if (close < 0 || stat.mid(close + 2, 1) == "Z")
            continue;
        QByteArray cmdline = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
        cmdline.replace('\0', ' ');
        if (cmdline.contains(marker))
            found << pid;
    }
    return found;
}

class RunRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        bin_ = dir_.filePath(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(bin_ + "/QuillonPlugin/plugins/Updater"));
        ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("home"))));
        ASSERT_TRUE(QFile::copy(QStringLiteral(RUN_ROAD_PROGRAM), bin_ + "/Quillon"));
        for (const char *name : {"DataServerStandin", "UpdateServerStandin", "AiServerStandin", "e4sim"})
            ASSERT_TRUE(QFile::link(binDir() + "/" + name, bin_ + "/" + name)) << name;
        ASSERT_TRUE(QDir().mkpath(bin_ + "/bat"));
        ASSERT_TRUE(QFile::copy(binDir() + "/bat/start-server.sh", bin_ + "/bat/start-server.sh"));
        QFile ini(bin_ + "/QuillonPlugin/plugins/Updater/Updater.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Server]\nAddress=http://127.0.0.1:1\n");
        ini.close();
        log_ = dir_.filePath(QStringLiteral("program.log"));
        // e4sim takes its port and the next one (its data channel): both free, and neither
        // given to another stand-in. The ports lie below the system's range of port-0 and
        // outgoing ports, so no other test running beside this one is given one of them
        // between the choice and the script's start.
        std::set<quint16> chosen{27888, 27889};
        auto quiet = [&](int width) {
            for (;;) {
                const auto p = quint16(20000 + QRandomGenerator::global()->bounded(12000));
                bool free = true;
                for (int k = 0; k < width && free; ++k) {
                    QTcpServer probe;
                    free = !chosen.count(quint16(p + k)) && probe.listen(QHostAddress::LocalHost, quint16(p + k));
                }
                if (!free)
                    continue;
                for (int k = 0; k < width; ++k)
                    chosen.insert(quint16(p + k));
                return p;
            }
        };
        const quint16 e4sim = quiet(2);
        const quint16 server = quiet(1);
        const quint16 ai = quiet(1);
        ports_ = {{"QUILLON_SERVER_PORT", server}, {"QUILLON_AI_PORT", ai}, {"QUILLON_E4SIM_PORT", e4sim}};
    }

    void TearDown() override
    {
        if (script_.state() != QProcess::NotRunning) {
            QFile(log_ + ".end").open(QIODevice::WriteOnly);
            script_.terminate();
            script_.waitForFinished(10000);
        }
        for (const qint64 pid : standIns())
            ::kill(pid_t(pid), SIGKILL);
        // The program's restarts and the server it restarted are no children of the script.
        adopted_.finish();
    }

    void start(bool printing, const QStringList &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : extra)
            env.insert(name, "1");
        env.insert("HOME", dir_.filePath(QStringLiteral("home")));
        env.insert("QUILLON_PROGRAM_DIR", bin_);
        env.insert("QUILLON_SERVER_DATA", dir_.filePath(QStringLiteral("data/dataserver")));
        env.insert("QUILLON_PRINT_DIR", dir_.filePath(QStringLiteral("printing")));
        env.insert("QUILLON_PRINTING", printing ? "private" : "system");
        env.insert("QUILLON_TARN_E4SIM", "60000");
        env.remove("QUILLON_UPDATE_ROOT");
        QStringList ports;
        for (const auto &[name, port] : ports_) {
            env.insert(QString::fromLatin1(name), QString::number(port));
            ports << QString::number(port);
        }
        env.insert("RUN_ROAD_LOG", log_);
        env.insert("RUN_ROAD_PORTS", ports.join(','));
        script_.setProcessEnvironment(env);
        script_.start(QStringLiteral("/bin/bash"), {sourceDir() + "/scripts/run.sh"});
        ASSERT_TRUE(script_.waitForStarted());
    }

    QStringList programLog() const { return QString::fromUtf8(readFile(log_)).split('\n', Qt::SkipEmptyParts); }

    // The stand-ins of this test: found by the folders and ports that only it gives them.
    std::map<QString, QList<qint64>> standInsByName() const
    {
        return {{"data server", processesWith(dir_.filePath(QStringLiteral("data/dataserver")).toUtf8())},
                {"update server", processesWith(dir_.filePath(QStringLiteral("data/updateserver")).toUtf8())},
                {"AI server", processesWith("--port " + QByteArray::number(ports_.at("QUILLON_AI_PORT")))},
                {"e4sim", processesWith("--port " + QByteArray::number(ports_.at("QUILLON_E4SIM_PORT")))},
                {"print scheduler", processesWith(dir_.filePath(QStringLiteral("printing")).toUtf8())}};
    }
    QList<qint64> standIns() const
    {
        QList<qint64> all;
        for (const auto &[name, pids] : standInsByName())
            all << pids;
        return all;
    }

    bool finished(std::chrono::milliseconds bound)
    {
        return waitUntil([this] { return script_.state() == QProcess::NotRunning; }, bound);
    }

    QTemporaryDir dir_;
    quillon::testing::AdoptedProcesses adopted_;
    QString bin_, log_;
    std::map<QByteArray, quint16> ports_;
    QProcess script_;
};

class RunRoadRestart : public RunRoad, public ::testing::WithParamInterface<const char *> {};

TEST_P(RunRoadRestart, StandInsAnswerAcrossTheRestartAndAllEndWithTheLastProgram)
{
    start(true);
    ASSERT_TRUE(waitUntil(
        [this] { return programLog().contains("checked") || script_.state() == QProcess::NotRunning; }, 120s));
    ASSERT_TRUE(programLog().contains("checked"))
        << programLog().join('\n').toStdString() << script_.readAllStandardError().toStdString();
    const QStringList lines = programLog();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("start ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("start ")) << lines[1].toStdString();
    EXPECT_NE(lines[0], lines[1]);
    // The second start looked after the first had ended: the stand-ins were still there.
    for (const auto &[name, port] : ports_)
        EXPECT_TRUE(lines.contains("answers " + QString::number(port))) << name.toStdString();
    const auto running = standInsByName();
    for (const auto &[name, pids] : running)
        EXPECT_FALSE(pids.isEmpty()) << name.toStdString() << " is not running";
    EXPECT_EQ(script_.state(), QProcess::Running);

    const QString killed = QString::fromLatin1(GetParam());
    if (!killed.isEmpty()) {
        ASSERT_FALSE(running.at(killed).isEmpty());
        for (const qint64 pid : running.at(killed))
            ::kill(pid_t(pid), SIGKILL);
        ASSERT_TRUE(waitUntil([&] { return standInsByName().at(killed).isEmpty(); }, 10s));
    }

    QFile(log_ + ".end").open(QIODevice::WriteOnly);
    ASSERT_TRUE(finished(60s));
    EXPECT_EQ(script_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(script_.exitCode(), 0) << script_.readAllStandardError().toStdString();
    for (const auto &[name, pids] : standInsByName())
        EXPECT_TRUE(pids.isEmpty()) << name.toStdString() << " still runs";
}

INSTANTIATE_TEST_SUITE_P(KilledFirst, RunRoadRestart, ::testing::Values("", "data server", "AI server"),
                         [](const auto &info) {
                             const std::string name = info.param;
                             return name.empty() ? std::string("None")
                                                 : name == "data server" ? std::string("DataServer")
                                                                         : std::string("AiServer");
                         });

// "Reboot" of the basic settings page after a language was chosen: the program starts again, in
// that language, and the stand-ins answer across the restart as for the DICOM settings.
TEST_F(RunRoad, RebootStartsTheProgramAgainInTheChosenLanguage)
{
    start(false, {"RUN_ROAD_REBOOT"});
    ASSERT_TRUE(waitUntil(
        [this] { return programLog().contains("checked") || script_.state() == QProcess::NotRunning; }, 120s))
        << programLog().join('\n').toStdString() << script_.readAllStandardError().toStdString();
    const QStringList lines = programLog();
    ASSERT_GE(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("start ") && lines[1].startsWith("start ") && lines[0] != lines[1])
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines[2], "language CH");
    for (const auto &[name, port] : ports_)
        EXPECT_TRUE(lines.contains("answers " + QString::number(port))) << name.toStdString();

    QFile(log_ + ".end").open(QIODevice::WriteOnly);
    ASSERT_TRUE(finished(60s));
    EXPECT_EQ(script_.exitCode(), 0) << script_.readAllStandardError().toStdString();
}

// The program's file replaced while it runs (a build of a second start, an upgrade): the program
// still runs, so the stand-ins stay; they go with it.
TEST_F(RunRoad, TheStandInsStayWhenTheProgramsFileIsReplacedWhileItRuns)
{
    start(true);
    ASSERT_TRUE(waitUntil(
        [this] { return programLog().contains("checked") || script_.state() == QProcess::NotRunning; }, 120s))
        << programLog().join('\n').toStdString() << script_.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::remove(bin_ + "/Quillon"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(RUN_ROAD_PROGRAM), bin_ + "/Quillon"));
    // The script looks for the program every half second: several looks go by.
    EXPECT_FALSE(finished(quillon::testing::scaled(3s)))
        << "the road ended under its program: " << script_.readAllStandardError().toStdString();
    for (const auto &[name, pids] : standInsByName())
        EXPECT_FALSE(pids.isEmpty()) << name.toStdString() << " is not running";

    QFile(log_ + ".end").open(QIODevice::WriteOnly);
    ASSERT_TRUE(finished(60s));
    EXPECT_EQ(script_.exitCode(), 0) << script_.readAllStandardError().toStdString();
    for (const auto &[name, pids] : standInsByName())
        EXPECT_TRUE(pids.isEmpty()) << name.toStdString() << " still runs";
}

class RunRoadTakenPort : public RunRoad, public ::testing::WithParamInterface<const char *> {};

TEST_P(RunRoadTakenPort, StopsWithItsMessageBeforeTheProgramStarts)
{
    const QByteArray setting = GetParam();
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, ports_.at(setting)));
    start(false);
    ASSERT_TRUE(finished(60s));
    EXPECT_NE(script_.exitCode(), 0);
    const QString message = QString::fromUtf8(script_.readAllStandardError());
    EXPECT_TRUE(message.contains("port " + QString::number(ports_.at(setting)) + " ")) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromLatin1(setting))) << message.toStdString();
    EXPECT_TRUE(programLog().isEmpty()) << programLog().join('\n').toStdString();
    for (const auto &[name, pids] : standInsByName())
        EXPECT_TRUE(pids.isEmpty()) << name.toStdString() << " still runs";
}

INSTANTIATE_TEST_SUITE_P(Settings, RunRoadTakenPort,
                         ::testing::Values("QUILLON_SERVER_PORT", "QUILLON_AI_PORT", "QUILLON_E4SIM_PORT"));

// The lost-server box's "Restart the server" starts a data server of the program's own: it serves
// the road's folder and port, and ends with the road like the stand-ins the script started.
// The restarted server ends with the road, also when it was stopped (SIGSTOP) as the road ends.
class RunRoadRestartedServer : public RunRoad, public ::testing::WithParamInterface<bool> {};

TEST_P(RunRoadRestartedServer, EndsWithTheRoad)
{
    const bool stopped = GetParam();
    start(false, {"RUN_ROAD_RESTART_SERVER"});
    auto servers = [this] { return standInsByName().at("data server"); };
    ASSERT_TRUE(waitUntil([&] { return programLog().size() == 1 && !servers().isEmpty(); }, 120s))
        << programLog().join('\n').toStdString() << script_.readAllStandardError().toStdString();
    const QList<qint64> first = servers();
    for (const qint64 pid : first)
        ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return servers().isEmpty(); }, 10s));
    QFile(log_ + ".restart").open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitUntil([&] { return programLog().contains("restarted") && !servers().isEmpty(); }, 30s))
        << programLog().join('\n').toStdString();
    const QString port = QString::number(ports_.at("QUILLON_SERVER_PORT"));
    EXPECT_FALSE(processesWith(("--port " + port).toUtf8()).isEmpty()) << "the restarted server takes the road's port";
    if (stopped)
        for (const qint64 pid : servers())
            ::kill(pid_t(pid), SIGSTOP);

    QFile(log_ + ".end").open(QIODevice::WriteOnly);
    ASSERT_TRUE(finished(60s));
    EXPECT_EQ(script_.exitCode(), 0) << script_.readAllStandardError().toStdString();
    for (const auto &[name, pids] : standInsByName())
        EXPECT_TRUE(pids.isEmpty()) << name.toStdString() << " still runs";
}

INSTANTIATE_TEST_SUITE_P(Server, RunRoadRestartedServer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Stopped" : "Running");
                         });

// A stand-in that ends otherwise than cleanly when the road stops it (a sanitizer report ends a
// program with 99 as it exits) fails the road with its name, though the program ended well.
TEST_F(RunRoad, AStandInThatEndsWithAFaultFailsTheRoad)
{
    const QString fake = bin_ + "/AiServerStandin";
    ASSERT_TRUE(QFile::remove(fake));
    QFile script(fake);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ntrap 'echo \"ERROR: LeakSanitizer: detected memory leaks\"; exit 99' TERM\n"
                 "echo 'listening on http://127.0.0.1:1'\n"
                 "while :; do sleep 0.1; done\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    start(false);
    ASSERT_TRUE(waitUntil(
        [this] { return programLog().contains("checked") || script_.state() == QProcess::NotRunning; }, 120s));
    ASSERT_TRUE(programLog().contains("checked")) << script_.readAllStandardError().toStdString();
    QFile(log_ + ".end").open(QIODevice::WriteOnly);
    ASSERT_TRUE(finished(60s));
    EXPECT_EQ(script_.exitCode(), 99);
    const QString message = QString::fromUtf8(script_.readAllStandardError());
    EXPECT_TRUE(message.contains("the AI analysis server's stand-in ended with status 99")) << message.toStdString();
    EXPECT_TRUE(message.contains("  ERROR: LeakSanitizer: detected memory leaks")) << "its report is shown";
    for (const auto &[name, pids] : standInsByName())
        EXPECT_TRUE(pids.isEmpty()) << name.toStdString() << " still runs";
}

// A stand-in that does not end when the road stops it: one stopped (SIGSTOP) is let go on and ends
// cleanly; one that ignores SIGTERM is killed after the road's bound and fails the road with its
// name and output. Either way the road ends and no stand-in is left.
TEST_F(RunRoad, AStandInThatDoesNotEndWhenStoppedNeverHoldsTheRoad)
{
    const QString fake = bin_ + "/AiServerStandin";
    ASSERT_TRUE(QFile::remove(fake));
    QFile script(fake);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ntrap 'echo \"not ending\"' TERM\n"
                 "echo 'listening on http://127.0.0.1:1'\n"
                 "while :; do sleep 0.1; done\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    start(false);
    ASSERT_TRUE(waitUntil(
        [this] { return programLog().contains("checked") || script_.state() == QProcess::NotRunning; }, 120s));
    ASSERT_TRUE(programLog().contains("checked")) << script_.readAllStandardError().toStdString();
    const QList<qint64> data = standInsByName().at("data server");
    ASSERT_FALSE(data.isEmpty());
    for (const qint64 pid : data)
        ::kill(pid_t(pid), SIGSTOP);
    QFile(log_ + ".end").open(QIODevice::WriteOnly);
    ASSERT_TRUE(finished(std::chrono::milliseconds(quillon::testing::scaledMs(60000)))) << "the road waits for ever";
    const QString message = QString::fromUtf8(script_.readAllStandardError());
    EXPECT_NE(script_.exitCode(), 0);
    EXPECT_TRUE(message.contains("the AI analysis server's stand-in did not end")) << message.toStdString();
    EXPECT_TRUE(message.contains("  not ending")) << "its output is shown";
    EXPECT_FALSE(message.contains("the data-server stand-in")) << "the stopped one ended cleanly once let go";
    for (const auto &[name, pids] : standInsByName())
        EXPECT_TRUE(pids.isEmpty()) << name.toStdString() << " still runs";
}

// Two starts of the road at the same moment: the one that finds the other under way says so (its
// ports are not "taken by another program"), and starts nothing.
TEST_F(RunRoad, ASecondStartAtTheSameMomentSaysAnotherIsUnderWay)
{
    const QString data = dir_.filePath(QStringLiteral("data/dataserver"));
    ASSERT_TRUE(QDir().mkpath(data));
    QFile lock(data + "/.run-road.lock");
    ASSERT_TRUE(lock.open(QIODevice::Append));
    ASSERT_EQ(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0) << "the first start holds the road";
    start(false);
    ASSERT_TRUE(finished(60s));
    EXPECT_NE(script_.exitCode(), 0);
    const QString message = QString::fromUtf8(script_.readAllStandardError());
    EXPECT_TRUE(message.contains("another start of this road is under way")) << message.toStdString();
    EXPECT_FALSE(message.contains("taken by another program")) << message.toStdString();
    EXPECT_TRUE(programLog().isEmpty());
    for (const auto &[name, pids] : standInsByName())
        EXPECT_TRUE(pids.isEmpty()) << name.toStdString() << " runs";
}

}  // namespace
