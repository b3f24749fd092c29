#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QMutex>
#include <QStringList>
#include <chrono>

#include "quillon/testing/TestSupport.h"

#include "Global/Global.h"
#include "Main/StartUp.h"
#include "Tools/MyLogger.h"
#include "quillon/testing/AdoptedProcesses.h"
#include <QElapsedTimer>
#include <QProcess>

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
        // Nothing of it is left: the script, what it started, its keeper.
        EXPECT_TRUE(adopted.finish());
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
