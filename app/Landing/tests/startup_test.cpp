#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QMutex>
#include <QStringList>
#include <chrono>
#include <functional>

#include "quillon/testing/TestSupport.h"

#include "Global/Global.h"
#include "Main/StartUp.h"
#include "Tools/MyLogger.h"
#include "quillon/testing/AdoptedProcesses.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <fcntl.h>
#include <sys/file.h>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

struct RootGuard {
    QTemporaryDir dir;
    RootGuard() { Global::setDataRoot(dir.path()); }
    ~RootGuard() { Global::setDataRoot(QString()); }
    void patdata(const QByteArray &content)
    {
        QFile f(dir.path() + "/patdata.txt");
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
};

// The user's data folder of the upgrader lock set to a folder of the test's while it lives.
struct UpgraderLockHome {
    QTemporaryDir data;
    QByteArray saved = qgetenv("XDG_DATA_HOME");
    UpgraderLockHome() { qputenv("XDG_DATA_HOME", QFile::encodeName(data.path())); }
    ~UpgraderLockHome() { saved.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", saved); }
    QString lock() const { return data.path() + "/quillon/upgrader.lock"; }
    // Whether the lock is free (or was never made) within a few seconds.
    bool freed() const
    {
        return quillon::testing::waitUntil(
            [&] {
                const int fd = ::open(QFile::encodeName(lock()).constData(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    return true;
                const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
                ::close(fd);
                return free;
            },
            std::chrono::seconds(10));
    }
};

}  // namespace

TEST(StartUp, HandOverMessageForEachKindOfCommandLine)
{
    RootGuard root;
    struct Case {
        QStringList args;
        QByteArray patdata;  // written when not null
        QString message;
    } cases[] = {
        {{"Quillon"}, {}, "raise_window_noop"},
        {{"Quillon", "link"}, "Doe.John", "1@Doe.John"},
        {{"Quillon", "LiNk"}, QByteArray::fromStdString("Müller.Anna.19800102"), QString::fromUtf8("1@Müller.Anna.19800102")},
        {{"Quillon", "link"}, "nodots", "raise_window_noop"},
        {{"Quillon", "link"}, {}, "raise_window_noop"},  // no hand-over file
        {{"Quillon", "link", "Doe.John.19800102"}, "File.Ignored", "1@Doe.John.19800102"},
        {{"Quillon", "P7.Doe.19800102.M"}, {}, "2@P7.Doe.19800102.M"},
        {{"Quillon", "P7"}, {}, "raise_window_noop"},
    };
    for (const Case &c : cases) {
        QFile::remove(root.dir.path() + "/patdata.txt");
        if (!c.patdata.isNull())
            root.patdata(c.patdata);
        EXPECT_EQ(StartUp::handOverMessage(c.args), c.message) << c.args.join(' ').toStdString();
    }
}

TEST(StartUp, FirstPatientQueryFieldsFromTheCommandLine)
{
    RootGuard root;
    struct Case {
        QStringList args;
        int mode;
        QString first, last, id, sex, birthday;
    } cases[] = {
        {{"Q", "link", "Doe.John"}, 1, "John", "Doe", "", "0", ""},
        {{"Q", "link", "Doe.John.00010101"}, 1, "John", "Doe", "", "0", ""},
        {{"Q", "link", "Doe.John.19800102"}, 1, "John", "Doe", "", "0", "1980-01-02"},
        {{"Q", "link", "Doe.John.1980"}, 1, "John", "Doe", "", "0", ""},
        {{"Q", "P1.Doe.1980-01-02.M"}, 2, "", "Doe", "P1", "0", "1980-01-02"},
        {{"Q", "P1.Doe.1980-01-02.F"}, 2, "", "Doe", "P1", "1", "1980-01-02"},
        {{"Q", "P1.Doe.John.1980-01-02.M"}, 2, "John", "Doe", "P1", "0", "1980-01-02"},
        {{"Q", "P1.Doe.John"}, 2, "John", "Doe", "P1", "0", ""},
        // A birthday that is no date: a plain start.
        {{"Q", "link", "Doe.John.abcdefgh"}, 0, "", "", "", "0", ""},
        {{"Q", "P1.Doe.abcd-ef-gh.M"}, 0, "", "", "", "0", ""},
        {{"Q"}, 0, "", "", "", "0", ""},
    };
    for (const Case &c : cases) {
        const StartUp::PatientQuery q = StartUp::patientQuery(c.args);
        const std::string label = c.args.join(' ').toStdString();
        EXPECT_EQ(q.mode, c.mode) << label;
        EXPECT_EQ(q.firstName, c.first) << label;
        EXPECT_EQ(q.lastName, c.last) << label;
        EXPECT_EQ(q.patientId, c.id) << label;
        EXPECT_EQ(q.sex, c.sex) << label;
        EXPECT_EQ(q.birthday, c.birthday) << label;
        EXPECT_TRUE(q.accessionNumber.isEmpty());
    }
}

TEST(StartUp, DataRootIsTheProgramFolderWhateverTheCurrentFolder)
{
    const QString saved = QDir::currentPath();
    QDir::setCurrent(QDir::tempPath());
    EXPECT_EQ(StartUp::getExePath("/opt/Kelvar Medic/Kelvar Medic"), "/opt/Kelvar Medic");
    EXPECT_EQ(StartUp::getExePath("/opt/quillon/Quillon"), "/opt/quillon");
    QDir::setCurrent(saved);
}

TEST(StartUp, OneTableOfEditionProgramNames)
{
    EXPECT_EQ(StartUp::editionProgramName("2"), "Moxen");
    EXPECT_EQ(StartUp::editionProgramName("3"), "Kelvar Medic");
    EXPECT_EQ(StartUp::editionProgramName("4"), "Plorex");
    for (const char *e : {"0", "1", "", "9"})
        EXPECT_EQ(StartUp::editionProgramName(e), "Quillon") << e;
}

// The upgrader script runs under a keeper that logs its end, however it ends, also when the
// program that started it ended first; one still running at its bound is ended with what it
// started, and nothing of it is left.
TEST(StartUp, TheUpgraderScriptsEndIsLoggedAlsoAfterTheProgramEnded)
{
    struct Row {
        const char *name;
        const char *body;  // after the script wrote its pid; "go" is a file the test makes
        bool programEndsFirst;
        int boundMs;
        QStringList lines;
    };
    const int bound = quillon::testing::scaledMs(1500);
    const UpgraderLockHome lockHome;
    const Row rows[] = {
        {"exits 3", "exit 3", false, 60000, {"upgrader script ended with 3"}},
        {"killed", "kill -KILL $$", false, 60000, {"upgrader script ended by signal 9"}},
        {"writes and exits 0", "echo said-this; echo and-that >&2; exit 0", false, 60000,
         {"said-this", "and-that", "upgrader script ended with 0"}},
        {"ends after the program", "while [ ! -e \"$here/go\" ]; do sleep 0.05; done; echo late; exit 4", true, 60000,
         {"late", "upgrader script ended with 4"}},
        {"hangs past its bound after the program ended", "echo hung; sleep 600 & echo $! > \"$here/child\"; wait", true,
         bound, {"still ran at its bound", "hung", "upgrader script ended by signal 15"}},
        {"ignores the end it is asked", "trap '' TERM; echo deaf; sleep 600 & echo $! > \"$here/child\"; wait", true,
         bound, {"still ran at its bound", "deaf", "upgrader script ended by signal 9"}},
        {"a child left its group and it hangs past its bound",
         "setsid sleep 600 & echo $! > \"$here/child\"; echo apart; sleep 600", true, bound,
         {"still ran at its bound", "apart", "upgrader script ended by signal 15"}},
        {"writes megabytes", "yes 'upgrade step' | head -c 8000000; exit 0", false, 60000,
         {"upgrade step", "upgrader script ended with 0"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        quillon::testing::AdoptedProcesses adopted;
        QTemporaryDir root;
        QDir(root.path()).mkpath("upgrader");
        const QString here = root.path() + "/upgrader";
        QFile script(here + "/start-cu.sh");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QByteArray("here=$(dirname \"$0\")\necho $$ > \"$here/pid\"\n") + row.body + "\n");
        script.close();
        const QString log = root.path() + "/log/run.log";
        QElapsedTimer took;
        took.start();
        if (row.programEndsFirst) {
            QProcess program;
            program.start(UPGRADER_PROBE, {root.path(), log, QString::number(row.boundMs)});
            ASSERT_TRUE(program.waitForFinished(quillon::testing::scaledMs(30000)));
            ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        } else {
            const QStringList before = logFilePaths();
            setLogFilePaths(QString(), log, log, log);
            Global::setDataRoot(root.path());
            const bool started = StartUp::startUpgrader(row.boundMs);
            Global::setDataRoot(QString());
            setLogFilePaths(before[0], before[1], before[2], before[3]);
            ASSERT_TRUE(started);
        }
        QFile go(here + "/go");
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        go.close();
        const auto text = [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
        };
        const bool logged = quillon::testing::waitUntil([&] { return text().contains(row.lines.last()); },
                                                        std::chrono::milliseconds(row.boundMs + quillon::testing::scaledMs(30000)));
        EXPECT_TRUE(logged) << text().toStdString();
        for (const QString &line : row.lines)
            EXPECT_TRUE(text().contains(line)) << line.toStdString() << "\n" << text().toStdString();
        if (row.boundMs == bound) {
            EXPECT_GE(took.elapsed(), bound);
        }
        // What the script wrote is kept in part only.
        EXPECT_LT(QFileInfo(log).size(), 256 * 1024);
        // Nothing of it is left: the script, what it started, its keeper, its lock.
        EXPECT_TRUE(adopted.finish());
        EXPECT_TRUE(lockHome.freed());
        for (const char *name : {"pid", "child"}) {
            QFile pidFile(here + "/" + name);
            if (!pidFile.open(QIODevice::ReadOnly))
                continue;
            const QByteArray pid = pidFile.readAll().trimmed();
            ASSERT_FALSE(pid.isEmpty());
            EXPECT_TRUE(quillon::testing::waitUntil([&] { return !QFile::exists("/proc/" + pid); },
                                                    std::chrono::seconds(10)))
                << name << " " << pid.constData() << " is left";
        }
    }
    // No script: nothing started.
    RootGuard none;
    EXPECT_FALSE(StartUp::startUpgrader());
}

namespace {

// A program folder whose upgrader script writes its pid and runs until the file "go" is made.
struct UpgraderRoot {
    QTemporaryDir dir;
    explicit UpgraderRoot(const QByteArray &tail = "exit 0")
    {
        QDir(dir.path()).mkpath("upgrader");
        QFile script(here() + "/start-cu.sh");
        script.open(QIODevice::WriteOnly);
        script.write("here=$(dirname \"$0\")\necho $$ > \"$here/pid\"\n"
                     "while [ ! -e \"$here/go\" ]; do sleep 0.05; done\n" + tail + "\n");
    }
    QString here() const { return dir.path() + "/upgrader"; }
    QString log() const { return dir.path() + "/run.log"; }
    QString text(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }
    QString logText() const { return text(log()); }
    QByteArray pid() const { return text(here() + "/pid").trimmed().toLatin1(); }
    void go() const { QFile(here() + "/go").open(QIODevice::WriteOnly); }
    // Runs a program that starts the upgrader as the main program does and ends; its status
    // (1: not started).
    int start(const QString &errorFile = QString()) const
    {
        QProcess program;
        if (!errorFile.isEmpty())
            program.setStandardErrorFile(errorFile);
        program.start(UPGRADER_PROBE, {dir.path(), log(), "60000"});
        EXPECT_TRUE(program.waitForFinished(quillon::testing::scaledMs(30000)));
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }
};

// Ended: no process or one that nobody reaped (the keeper leads a session of its own, which the
// test's reaper leaves alone).
bool gone(const QByteArray &pid)
{
    return quillon::testing::waitUntil(
        [&] {
            QFile stat("/proc/" + pid + "/stat");
            if (!stat.open(QIODevice::ReadOnly))
                return true;
            const QByteArray fields = stat.readAll();
            return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
        },
        std::chrono::seconds(10));
}

}  // namespace

// Two programs of the user start the upgrader while a script of it runs: the later one is told
// in its log and runs nothing; however the running one ends, the next start runs.
TEST(StartUp, OneUpgraderScriptOfTheUserRunsAtATime)
{
    const UpgraderLockHome lockHome;
    const QString lock = lockHome.lock();
    enum class End { Script, KeeperKilled };
    for (const End end : {End::Script, End::KeeperKilled}) {
        SCOPED_TRACE(end == End::Script ? "the script ends" : "its keeper is killed");
        quillon::testing::AdoptedProcesses adopted;
        UpgraderRoot first, second;
        ASSERT_EQ(first.start(), 0);
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return !first.pid().isEmpty(); }, std::chrono::seconds(20)))
            << first.logText().toStdString();
        const QByteArray keeper = first.text(lock).trimmed().toLatin1();
        ASSERT_FALSE(keeper.isEmpty());
        // Told at once, in the later program's own log; its script never runs.
        EXPECT_EQ(second.start(), 1);
        EXPECT_TRUE(second.logText().contains("upgrader script not started, another start of it still runs, keeper pid " +
                                              QString::fromLatin1(keeper)))
            << second.logText().toStdString();
        second.go();
        EXPECT_TRUE(second.pid().isEmpty());
        if (end == End::Script) {
            first.go();
            EXPECT_TRUE(quillon::testing::waitUntil([&] { return first.logText().contains("upgrader script ended with 0"); },
                                                    std::chrono::seconds(20)));
        } else {
            adopted.expectEnd(keeper.toInt(), SIGKILL);
            adopted.expectEnd(first.pid().toInt(), SIGKILL);
            ASSERT_EQ(::kill(keeper.toInt(), SIGKILL), 0);
        }
        EXPECT_TRUE(gone(keeper));
        EXPECT_TRUE(gone(first.pid())) << "the script outlived its keeper";
        // The lock is free: the next start runs its script.
        EXPECT_TRUE(lockHome.freed());
        EXPECT_EQ(second.start(), 0);
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return second.logText().contains("upgrader script ended with 0"); },
                                                std::chrono::seconds(20)))
            << second.logText().toStdString();
        EXPECT_TRUE(adopted.finish());
    }
    // A lock that cannot be made (its folder is a file) keeps no script from running.
    {
        quillon::testing::AdoptedProcesses adopted;
        ASSERT_TRUE(QDir(lockHome.data.path() + "/quillon").removeRecursively());
        ASSERT_TRUE(QFile(lockHome.data.path() + "/quillon").open(QIODevice::WriteOnly));
        UpgraderRoot root;
        root.go();
        EXPECT_EQ(root.start(), 0);
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return root.logText().contains("upgrader script ended with 0"); },
                                                std::chrono::seconds(20)))
            << root.logText().toStdString();
        EXPECT_TRUE(root.logText().contains("upgrader lock cannot be made, the script runs without it")) << root.logText().toStdString();
        EXPECT_TRUE(adopted.finish());
    }
}

// Two programs starting the upgrader at the same instant: one runs its script, the other is told
// and runs nothing, its start reported as not made.
TEST(StartUp, TwoProgramsStartingTheUpgraderAtOnceRunOneScript)
{
    const UpgraderLockHome lockHome;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        quillon::testing::AdoptedProcesses adopted;
        UpgraderRoot roots[2];
        QProcess programs[2];
        for (int i = 0; i < 2; ++i)
            programs[i].setProgram(UPGRADER_PROBE), programs[i].setArguments({roots[i].dir.path(), roots[i].log(), "60000"});
        programs[0].start();
        programs[1].start();
        qint64 pids[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(programs[i].waitForStarted());
            pids[i] = programs[i].processId();
        }
        int ran = -1, told = -1;
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(programs[i].waitForFinished(quillon::testing::scaledMs(30000)));
            (programs[i].exitCode() == 0 ? ran : told) = i;
        }
        ASSERT_NE(ran, -1);
        ASSERT_NE(told, -1) << "both programs said they started it";
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return !roots[ran].pid().isEmpty(); }, std::chrono::seconds(20)))
            << roots[ran].logText().toStdString();
        // The holder it names is the other start, its program or its keeper, or none when read
        // before either wrote its own: never an earlier one.
        const QRegularExpressionMatch named =
            QRegularExpression("upgrader script not started, another start of it still runs, keeper pid (\\d+|unknown)")
                .match(roots[told].logText());
        ASSERT_TRUE(named.hasMatch()) << roots[told].logText().toStdString();
        const QString keeper = roots[ran].text(lockHome.lock()).trimmed();
        EXPECT_TRUE(named.captured(1) == QString::number(pids[ran]) || named.captured(1) == keeper ||
                    named.captured(1) == "unknown")
            << named.captured(1).toStdString() << " named, the other program " << pids[ran]
            << ", its keeper " << keeper.toStdString() << ", the told one " << pids[told];
        roots[0].go();
        roots[1].go();
        EXPECT_TRUE(quillon::testing::waitUntil(
            [&] { return roots[ran].logText().contains("upgrader script ended with 0"); }, std::chrono::seconds(20)));
        EXPECT_TRUE(roots[told].pid().isEmpty());
        EXPECT_TRUE(lockHome.freed());
        EXPECT_TRUE(adopted.finish());
    }
}

// Whatever stands in the lock's place, the kernel's lock of a plain file decides: a folder, a
// pipe or a link is neither followed nor written through, the script runs and the log says why;
// a pid left in the file, now another live process's, stops nothing.
TEST(StartUp, TheUpgraderLockIsOnlyEverAPlainFileOfItsOwn)
{
    const UpgraderLockHome lockHome;
    const QString lock = lockHome.lock();
    QTemporaryDir elsewhere;
    const QString other = elsewhere.path() + "/other.txt";
    struct Row {
        const char *name;
        std::function<void()> make;
        const char *why;  // empty: locked as usual
    };
    const Row rows[] = {
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(lock)); }, "a folder stands in its place"},
        {"a link to another file",
         [&] {
             QFile file(other);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("keep me\n");
             file.close();
             ASSERT_TRUE(QFile::link(other, lock));
         },
         "a link stands in its place"},
        {"a link to nowhere", [&] { ASSERT_TRUE(QFile::link(other, lock)); }, "a link stands in its place"},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0); },
         "something that is not a plain file stands in its place"},
        {"a stale pid that is now a live process",
         [&] {
             QFile file(lock);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray::number(qint64(::getpid())) + "\n");
         },
         ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        quillon::testing::AdoptedProcesses adopted;
        QFile::remove(other);
        ASSERT_TRUE(QDir(QFileInfo(lock).absolutePath()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(lock).absolutePath()));
        row.make();
        UpgraderRoot root, later;
        EXPECT_EQ(root.start(), 0);
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return !root.pid().isEmpty(); }, std::chrono::seconds(20)))
            << root.logText().toStdString();
        if (*row.why) {
            EXPECT_TRUE(root.logText().contains("upgrader lock cannot be made, the script runs without it") &&
                        root.logText().contains(row.why))
                << root.logText().toStdString();
        } else {
            // The running keeper holds it and is named; a later start is refused.
            EXPECT_EQ(later.start(), 1) << later.logText().toStdString();
            const QByteArray keeper = root.text(lock).trimmed().toLatin1();
            EXPECT_NE(keeper, QByteArray::number(qint64(::getpid())));
            EXPECT_TRUE(later.logText().contains("keeper pid " + QString::fromLatin1(keeper))) << later.logText().toStdString();
        }
        root.go();
        later.go();
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return root.logText().contains("upgrader script ended with 0"); },
                                                std::chrono::seconds(20)))
            << root.logText().toStdString();
        // Nothing was written through a link.
        QFile file(other);
        if (QByteArray(row.name) == "a link to another file") {
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("keep me\n"));
        } else {
            EXPECT_FALSE(file.exists());
        }
        EXPECT_TRUE(adopted.finish());
    }
    // Held by another process whose pid is no program of this one's: refused, and that process
    // is not named as the holder.
    {
        quillon::testing::AdoptedProcesses adopted;
        QFile::remove(lock);
        const int held = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        const QByteArray self = QByteArray::number(qint64(::getpid())) + "\n";
        ASSERT_EQ(::write(held, self.constData(), size_t(self.size())), self.size());
        UpgraderRoot refused;
        refused.go();
        EXPECT_EQ(refused.start(), 1);
        EXPECT_TRUE(refused.logText().contains("another start of it still runs, keeper pid unknown"))
            << refused.logText().toStdString();
        EXPECT_TRUE(refused.pid().isEmpty());
        ::close(held);
        EXPECT_TRUE(adopted.finish());
    }
}

// A log the disk does not take: each of the keeper's lines goes to the standard error with the
// reason, none half written into the file.
TEST(StartUp, TheUpgradersLinesAFullDiskDoesNotTakeAreToldWithTheReason)
{
    const UpgraderLockHome lockHome;
    quillon::testing::AdoptedProcesses adopted;
    UpgraderRoot root("echo upgrade-step-said; exit 5");
    // The log is a device that is always full (a node of the test's own for root).
    const QString full = root.log();
    if (::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        ASSERT_TRUE(QFile::link("/dev/full", full));
    }
    const QString errors = root.dir.path() + "/stderr.txt";
    root.go();
    EXPECT_EQ(root.start(errors), 0);
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return root.text(errors).contains("upgrader script ended with 5"); },
                                            std::chrono::seconds(20)))
        << root.text(errors).toStdString();
    const QString told = root.text(errors);
    for (const QString &line : {QString("upgrader script started, pid"), QString("upgrade-step-said"),
                                QString("upgrader script ended with 5")}) {
        const int at = told.indexOf(line);
        ASSERT_GE(at, 0) << line.toStdString() << "\n" << told.toStdString();
        const QString rest = told.mid(at, told.indexOf('\n', at) - at);
        EXPECT_TRUE(rest.contains("not written to " + full + ": " + reason)) << rest.toStdString();
    }
    EXPECT_TRUE(adopted.finish());
}
