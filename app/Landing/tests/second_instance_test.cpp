// A later start of the built program hands its command line to the running instance.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <quillon/platform/qt/QtLocalPeer.h>
#include <quillon/testing/AdoptedProcesses.h>
#include <quillon/testing/TestSupport.h>

#include "Global/Global.h"
#include "Main/QtSingleApplication.h"
#include "Setting/SettingStore.h"
#include "Tools/tests/OnDisk.h"
#include "PersonAtDisplay.h"

using quillon::platform::QtLocalPeer;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// Every file under folder with its size, one a line, sorted.
std::string filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files << it.filePath() + " " + QString::number(it.fileInfo().size());
    }
    files.sort();
    return files.join('\n').toStdString();
}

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

    // The copy's language setting, on disk before it starts.
    void setLanguage(const char *language)
    {
        Global::setDataRoot(dir_.path());
        ASSERT_TRUE(SettingStore().UpdateLanguageSetting(language));
        Global::setDataRoot(QString());
        ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());
    }

    QString channel() const { return QtSingleApplication::channelId("Landing_id", dir_.path()); }

    // The programs of the rows that start without a running instance of their own: a copy of the
    // main program that has never run (no settings of its own) in fresh_, and the tools in tools_,
    // a folder of their own (the build's program folder is written by the other tests' programs
    // meanwhile, and what a start wrote is judged from its own folder).
    void makeCopies()
    {
        const QString bin = quillon::testing::binDir();
        ASSERT_TRUE(QFile::link(bin + "/languages", dir_.path() + "/languages"));
        ASSERT_TRUE(fresh_.isValid());
        ASSERT_TRUE(QFile::copy(bin + "/Quillon", fresh_.path() + "/Quillon"));
        ASSERT_TRUE(QFile::link(bin + "/languages", fresh_.path() + "/languages"));
        ASSERT_TRUE(tools_.isValid());
        for (const char *tool : {"TWAIN", "HotspotTray"})
            ASSERT_TRUE(QFile::copy(bin + "/" + tool, tools_.path() + "/" + tool));
    }

    QTemporaryDir dir_;
    QTemporaryDir fresh_;
    QTemporaryDir tools_;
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
    ASSERT_TRUE(holder.waitForReadyRead(quillon::testing::scaledMs(10000)));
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

// Every single-instance program whose lock cannot be made says why in a box (its text also in
// its language), says it once on its standard error, and ends without starting.
TEST_F(SecondInstance, EveryProgramWhoseLockCannotBeMadeSaysWhyInABoxAndEnds)
{
    ASSERT_NO_FATAL_FAILURE(makeCopies());
    const QTemporaryDir &fresh = fresh_, &tools = tools_;
    const struct {
        const char *name;
        QString program;
        QString id;
        const char *language;  // the main program's setting; the tools have English only
        QString box;           // %1 the lock file, %2 the reason
        QString plainFile;
    } programs[] = {
        {"Quillon", program_, channel(), "EN", "The program cannot start: its lock file %1 cannot be made (%2).",
         "not a plain file"},
        {"Quillon", program_, channel(), "CH", "程序无法启动：无法创建其锁文件 %1（%2）。", "不是普通文件"},
        {"Quillon", fresh.path() + "/Quillon", QtSingleApplication::channelId("Landing_id", fresh.path()), nullptr,
         "The program cannot start: its lock file %1 cannot be made (%2).", "not a plain file"},
        {"TWAIN", tools.path() + "/TWAIN", "ZavazoRUVAR", nullptr, "The program cannot start: cannot lock %1: %2",
         "not a plain file"},
        {"HotspotTray", tools.path() + "/HotspotTray", "HotspotTray:" + tools.path(), nullptr,
         "The program cannot start: cannot lock %1: %2", "not a plain file"},
    };
    enum Place { Fifo, DanglingLink, FolderIsAFile };
    const struct {
        const char *place;
        Place kind;
    } places[] = {{"a FIFO", Fifo}, {"a dangling link", DanglingLink}, {"its folder a file", FolderIsAFile}};
    for (const auto &program : programs) {
        if (program.language) {
            ASSERT_NO_FATAL_FAILURE(setLanguage(program.language));
        }
        for (const auto &place : places) {
            SCOPED_TRACE(std::string(program.name) + " " + (program.language ? program.language : "") + ", " +
                         place.place);
            QTemporaryDir runtime;
            ASSERT_TRUE(runtime.isValid());
            const QString folder = runtime.path() + QStringLiteral("/quillon-%1").arg(::getuid());
            const QString lockPath = QtLocalPeer(program.id, nullptr, folder).lockPath();
            QString reason;
            switch (place.kind) {
            case Fifo:
                ASSERT_EQ(::mkfifo(QFile::encodeName(lockPath).constData(), 0600), 0);
                reason = program.plainFile;
                break;
            case DanglingLink:
                ASSERT_TRUE(QFile::link(lockPath + ".nowhere", lockPath));
                reason = QString::fromLocal8Bit(std::strerror(ELOOP));
                break;
            case FolderIsAFile:
                ASSERT_TRUE(QDir(folder).removeRecursively());
                ASSERT_TRUE(QFile(folder).open(QIODevice::WriteOnly));
                reason = QString::fromLocal8Bit(std::strerror(ENOTDIR));
                break;
            }
            const QString home = QFileInfo(program.program).path();
            const std::string before = filesUnder(home);
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("LD_LIBRARY_PATH", quillon::testing::binDir());
            env.insert("QT_QPA_PLATFORM", "offscreen");
            env.insert("XDG_RUNTIME_DIR", runtime.path());
            env.insert("QUILLON_UPDATER_ANSWER", "cancel");  // the unattended box: its text on standard output
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(QDir::tempPath());
            p.start(program.program, QStringList());
            ASSERT_TRUE(p.waitForStarted());
            // Far below the hand-over's 60 s wait for a running instance.
            ASSERT_TRUE(p.waitForFinished(30000));
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 1);
            const QString shown = QString::fromUtf8(p.readAllStandardOutput());
            EXPECT_TRUE(shown.contains("dialog: " + program.box.arg(lockPath, reason) + "\n")) << shown.toStdString();
            const QString said = QString::fromLocal8Bit(p.readAllStandardError());
            EXPECT_EQ(said.count(lockPath + ":"), 1) << said.toStdString();
            // The system's words, in English on the error stream whatever the program's language.
            const QString told = place.kind == Fifo ? QStringLiteral("not a plain file") : reason;
            EXPECT_TRUE(said.contains(
                QStringLiteral("%1: cannot lock %2: %3; this start ends").arg(program.name, lockPath, told)))
                << said.toStdString();
            EXPECT_FALSE(said.contains("did not answer")) << said.toStdString();
            EXPECT_FALSE(QDir(home + "/LogFile").exists()) << "it did not start up";
            EXPECT_EQ(filesUnder(home), before) << "a start that ended wrote no settings, log or other file";
            EXPECT_FALSE(QFileInfo(lockPath).isFile()) << "no lock was made elsewhere";
        }
    }
}

// Every single-instance program whose start finds a running instance that never takes its
// message says so in a box (the main program in the user's language) and ends once the box is
// answered: unattended (its text on standard output) and on a display, where a person answers it
// with Return.
TEST_F(SecondInstance, EveryStartWhoseRunningInstanceNeverAnswersSaysSoInABoxAndEnds)
{
    const QString bin = quillon::testing::binDir();
    sandboxtest::PersonAtDisplay person;
    ASSERT_NO_FATAL_FAILURE(makeCopies());
    const QTemporaryDir &fresh = fresh_, &tools = tools_;
    const QString toolText = "The program cannot start: the running instance does not answer";
    const struct {
        const char *name;
        QString program;
        QString id;
        const char *language;  // the main program's setting; the tools have English only
        QString title;
        QString box;
    } programs[] = {
        {"Quillon", program_, channel(), "EN", "Tips",
         "The program is already running but does not answer; this start ends."},
        {"Quillon", program_, channel(), "CH", "提示", "程序已在运行，但没有响应；本次启动结束。"},
        {"Quillon", fresh.path() + "/Quillon", QtSingleApplication::channelId("Landing_id", fresh.path()), nullptr,
         "Tips", "The program is already running but does not answer; this start ends."},
        {"TWAIN", tools.path() + "/TWAIN", "ZavazoRUVAR", nullptr, "TWAIN", toolText},
        {"HotspotTray", tools.path() + "/HotspotTray", "HotspotTray:" + tools.path(), nullptr, "HotspotTray", toolText},
    };
    for (const auto &program : programs) {
        if (program.language) {
            ASSERT_NO_FATAL_FAILURE(setLanguage(program.language));
        }
        for (const bool onDisplay : {false, true}) {
            SCOPED_TRACE(std::string(program.name) + " " + (program.language ? program.language : "") +
                         (onDisplay ? ", on a display" : ", unattended"));
            if (onDisplay && !person.missing().isEmpty()) {
                ADD_FAILURE() << person.missing().toStdString();
                continue;
            }
            // The running instance holds the lock in a runtime folder of the row's own and never answers.
            QTemporaryDir runtime;
            ASSERT_TRUE(runtime.isValid());
            const QString folder = runtime.path() + QStringLiteral("/quillon-%1").arg(::getuid());
            QProcess holder;
            holder.start(LOCALPEER_HOLDER, {program.id, folder, "-1"});
            ASSERT_TRUE(holder.waitForStarted());
            ASSERT_TRUE(holder.waitForReadyRead(quillon::testing::scaledMs(10000)));
            const QString home = QFileInfo(program.program).path();
            const std::string before = filesUnder(home);
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("LD_LIBRARY_PATH", bin);
            env.insert("QT_QPA_PLATFORM", "offscreen");
            env.insert("XDG_RUNTIME_DIR", runtime.path());
            env.insert("QUILLON_HANDOVER_WAIT_MS", QString::number(quillon::testing::scaledMs(1500)));
            env.remove("QUILLON_UPDATER_ANSWER");
            if (onDisplay)
                env = person.environment(env);
            else
                env.insert("QUILLON_UPDATER_ANSWER", "cancel");  // the unattended box: its text on standard output
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(QDir::tempPath());
            p.start(program.program, QStringList());
            ASSERT_TRUE(p.waitForStarted());
            if (onDisplay) {
                const quintptr box = person.waitWindow(p.processId(), ".");
                ASSERT_NE(box, 0u) << "no box shown";
                EXPECT_EQ(person.xdotool({"getwindowname", QString::number(box)}).trimmed(), program.title);
                EXPECT_EQ(p.state(), QProcess::Running) << "it waits for the person";
                ASSERT_TRUE(person.answer(p.processId(), box, "Return"));
            }
            ASSERT_TRUE(p.waitForFinished(quillon::testing::scaledMs(30000)));
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 1);
            if (!onDisplay) {
                const QString shown = QString::fromUtf8(p.readAllStandardOutput());
                EXPECT_TRUE(shown.contains("dialog: " + program.box + "\n")) << shown.toStdString();
            }
            const QString said = QString::fromLocal8Bit(p.readAllStandardError());
            EXPECT_EQ(said.count("this start ends"), 1) << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral("%1: the running instance ").arg(program.name))) << said.toStdString();
            EXPECT_FALSE(QDir(home + "/LogFile").exists()) << "it did not start up";
            EXPECT_EQ(filesUnder(home), before) << "a start that ended wrote no settings, log or other file";
            EXPECT_EQ(holder.state(), QProcess::Running);
            holder.kill();
            holder.waitForFinished();
        }
    }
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
