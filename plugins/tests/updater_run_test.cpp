// The built Updater program against the update server stand-in, with a temporary client
// folder, home and settings file.
#include "ZipFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <quillon/testing/TestProcess.h>
#include <quillon/testing/TestSupport.h>

#include "UpdateArchive.h"
#include "Updater.h"
#include "UpdatingDialog.h"

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Entries go in as raw JSON, so they may be wrong on purpose; empty entries give an empty list.
// list("1.0", "") becomes {"stable": "1.0", "list": []}.
QByteArray list(const QByteArray &stable, const QByteArray &entries)
{
    return "{\"stable\": \"" + stable + "\", \"list\": [" + entries + "]}";
}

// The ${SERVER} part is written to disk as it stands, because the list is stored before the server
// has started and printed its address.
const QByteArray NewEntry = R"({"ver": "2.0", "date": "2026-12-01", "url": "${SERVER}/files/client-2.0.zip"})";

// The updater's bound for one download in these tests.
constexpr qint64 MaxArchiveBytes = 4 * 1024 * 1024;

// What one updater run gave back. The exit code stays at -100 when the run was cut off, so no
// check for a real code passes by chance.
struct RunResult {
    int exitCode = -100;
    QString dialogs;   // the Updater's standard output
    QString requests;  // the server's standard output
    QString log;       // the Updater's standard error
};

// Fixture that keeps everything under one temporary folder: client 1.0 in AIrelease, the server's
// files in www, and a home, runtime and temporary folder that the updater is pointed to through
// its environment. The usual order in a test is to prepare files, call startServer, which sets
// serverAddress, and then run the updater, whose settings are written from the members at that
// moment.
class UpdaterRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(temp());
        QDir().mkpath(runtime());
        // Qt expects the runtime folder to be open to its owner alone and warns otherwise.
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(client() + "/plugin.json", R"({"name": "Brevant", "version": "1.0", "type": "Execute"})");
        // Not part of the served archive, so it shows whether an update keeps the files it does
        // not replace.
        writeFile(client() + "/old.txt", "old");
        writeZip(www() + "/files/client-2.0.zip",
                 {{"plugin.json", R"({"name": "Brevant", "version": "2.0", "type": "Execute"})"},
                  {"models/", ""},
                  {"models/net/weights.bin", "weights"}});
    }

    void TearDown() override
    {
        // Several tests leave this process running on purpose, to show that the updater did not
        // stop it.
        if (dummy.state() != QProcess::NotRunning) {
            dummy.kill();
            dummy.waitForFinished();
        }
        server.stop();
    }

    QString client() const { return dir.path() + "/AIrelease"; }
    // The system temporary folder of the updater's runs.
    QString temp() const { return dir.path() + "/tmp"; }
    QString runtime() const { return dir.path() + "/runtime"; }
    QString www() const { return dir.path() + "/www"; }
    QString configHome() const { return dir.path() + "/home/.config"; }
    QString noPromptFile() const { return configHome() + "/Tessaly/ZI_Davuvivid.conf"; }
    // An absent file or key gives an invalid QVariant, which lets a test tell "not written" from
    // false.
    QVariant noPrompt() const { return QSettings(noPromptFile(), QSettings::IniFormat).value("NoPrompt"); }

    void setNoPrompt(bool value)
    {
        // The destructor writes the file, so the value has been handed to the disk when this
        // returns.
        QSettings settings(noPromptFile(), QSettings::IniFormat);
        settings.setValue("NoPrompt", value);
    }

    // A running program named like the AI client, started from the client folder.
    void startDummyClient()
    {
        // A copy of sleep gives a process whose program file really lies in the client folder
        // under the client's name.
        ASSERT_TRUE(QFile::copy("/bin/sleep", client() + "/Brevant"));
        dummy.start(client() + "/Brevant", {"120"});
        ASSERT_TRUE(dummy.waitForStarted());
    }

    void startServer(const QByteArray &otaList, const QString &fault = QString())
    {
        writeFile(www() + "/aiplugin/ota-list.json", otaList);
        QStringList args{"--root", www()};
        if (!fault.isEmpty())
            args << "--fault" << fault;
        server.start(UPDATE_SERVER_PROGRAM, args);
        ASSERT_TRUE(server.waitForStarted());
        // The server's first line is "listening on " and its address; the 13 characters before the
        // address are cut off. Reading that line here also keeps it out of the requests collected
        // later.
        ASSERT_TRUE(server.waitForReadyRead(10000));
        const QString line = QString::fromUtf8(server.readLine()).trimmed();
        ASSERT_TRUE(line.startsWith("listening on ")) << line.toStdString();
        serverAddress = line.mid(13);
    }

    // The updater's environment: a temporary home, this test's server, answers without a person.
    QProcessEnvironment updaterEnvironment(const QString &answer = "update")
    {
        const QString ini = dir.path() + "/Updater.ini";
        {
            // The inner block ends the QSettings object, whose destructor writes the file before
            // the updater reads it.
            QSettings settings(ini, QSettings::IniFormat);
            settings.setValue("Server/Address", serverAddress.isEmpty() ? "http://127.0.0.1:9" : serverAddress);
            settings.setValue("Server/TimeoutMs", transferTimeoutMs);
            settings.setValue("Server/MaxArchiveBytes", MaxArchiveBytes);
            // The same file is rewritten for every run of a test, so a limit from an earlier run
            // has to be taken out again for the updater to use its default.
            if (downloadLimitMs > 0)
                settings.setValue("Server/DownloadLimitMs", downloadLimitMs);
            else
                settings.remove("Server/DownloadLimitMs");
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.path() + "/home");
        env.insert("XDG_CONFIG_HOME", configHome());
        env.insert("QUILLON_UPDATER_CONFIG", ini);
        env.insert("QUILLON_UPDATER_ANSWER", answer);
        // Lets the updater create its windows without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TMPDIR", temp());
        env.insert("XDG_RUNTIME_DIR", runtime());
        return env;
    }

    // With peakKiB the run is watched: the most memory the updater held (VmHWM) goes there, and
    // an updater that holds more than memoryLimitKiB is ended.
    RunResult runUpdater(const QStringList &args, const QString &answer = "update", qint64 *peakKiB = nullptr,
                         qint64 memoryLimitKiB = 0)
    {
        QProcess updater;
        updater.setProcessEnvironment(updaterEnvironment(answer));
        updater.setWorkingDirectory(QFileInfo(UPDATER_PROGRAM).path());
        updater.start(UPDATER_PROGRAM, args);
        RunResult result;
        bool ended = false;
        if (peakKiB) {
            *peakKiB = 0;
            // VmHWM is the kernel's own high-water mark, so a peak between two reads is not
            // missed. From "VmHWM:  51200 kB" the text after 6 characters is trimmed and split,
            // giving 51200.
            const QString status = QString("/proc/%1/status").arg(updater.processId());
            QElapsedTimer clock;
            clock.start();
            // waitForFinished serves as the 20 ms pause as well as the test for the end; the clock
            // bounds the whole watch at 60 seconds.
            while (!(ended = updater.waitForFinished(20)) && clock.elapsed() < 60000) {
                QFile file(status);
                if (file.open(QIODevice::ReadOnly)) {
                    for (const QByteArray &line : file.readAll().split('\n')) {
                        if (line.startsWith("VmHWM:"))
                            *peakKiB = qMax(*peakKiB, line.mid(6).trimmed().split(' ').first().toLongLong());
                    }
                }
                // Leaving the loop with ended still false leads to the kill and the failure below.
                if (*peakKiB > memoryLimitKiB)
                    break;
            }
        } else {
            ended = updater.waitForFinished(60000);
        }
        if (!ended) {
            updater.kill();
            updater.waitForFinished();
            ADD_FAILURE() << "the updater did not end";
            return result;
        }
        EXPECT_EQ(updater.exitStatus(), QProcess::NormalExit);
        // The system hands back 0 to 255; the cast to a signed byte turns 255 into -1, 254 into -2
        // and 253 into -3.
        result.exitCode = qint8(updater.exitCode());
        result.dialogs = QString::fromUtf8(updater.readAllStandardOutput());
        result.log = QString::fromUtf8(updater.readAllStandardError());
        // Gives the server's last lines up to 100 ms to arrive. Reading takes them out of the
        // buffer, so each result holds the requests since the previous run.
        if (server.state() != QProcess::NotRunning) {
            server.waitForReadyRead(100);
            result.requests = QString::fromUtf8(server.readAllStandardOutput());
        }
        return result;
    }

    RunResult run(const QString &answer = "update") { return runUpdater({client(), "en_US"}, answer); }

    // Compares the client with what SetUp wrote. The AIrelease* listing also catches a staging
    // folder left beside it.
    void expectClientUntouched()
    {
        EXPECT_EQ(readFile(client() + "/plugin.json"), R"({"name": "Brevant", "version": "1.0", "type": "Execute"})");
        EXPECT_EQ(readFile(client() + "/old.txt"), "old");
        EXPECT_FALSE(QFile::exists(client() + "/models"));
        EXPECT_EQ(QDir(dir.path()).entryList({"AIrelease*"}, QDir::Dirs), QStringList{"AIrelease"});
    }

    QTemporaryDir dir;
    quillon::testing::TestProcess server{QStringLiteral("UpdateServerStandin")};
    QProcess dummy;
    QString serverAddress;
    int transferTimeoutMs = 1000;  // the updater's bound on a request that moves nothing
    int downloadLimitMs = 0;       // the updater's whole-request bound; 0 keeps its default
};

}  // namespace

// The whole way of a successful update: the client running from the folder is stopped, the archive
// is laid over the old files and NoPrompt goes back to false. A program of the same name elsewhere
// must survive, so a match by name alone is not enough to end one.
TEST_F(UpdaterRun, NewVersionReplacesClientStopsItAndClearsNoPrompt)
{
    setNoPrompt(true);
    startDummyClient();
    // A client of the same name running from another folder keeps running.
    QDir().mkpath(dir.path() + "/other");
    ASSERT_TRUE(QFile::copy("/bin/sleep", dir.path() + "/other/Brevant"));
    QProcess otherClient;
    otherClient.start(dir.path() + "/other/Brevant", {"120"});
    ASSERT_TRUE(otherClient.waitForStarted());
    startServer(list("2.0", NewEntry));
    const RunResult result = run();
    EXPECT_EQ(otherClient.state(), QProcess::Running);
    otherClient.kill();
    otherClient.waitForFinished();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.dialogs.contains("Brevant\ncurrent version: 1.0\nnew version: 2.0\nrelease date: 2026-12-01"))
        << result.dialogs.toStdString();
    EXPECT_TRUE(result.dialogs.contains("dialog: update success")) << result.dialogs.toStdString();
    EXPECT_TRUE(result.requests.contains("GET /files/client-2.0.zip"));

    EXPECT_EQ(readFile(client() + "/plugin.json"), R"({"name": "Brevant", "version": "2.0", "type": "Execute"})");
    EXPECT_EQ(readFile(client() + "/models/net/weights.bin"), "weights");
    EXPECT_EQ(readFile(client() + "/old.txt"), "old");
    EXPECT_EQ(QDir(dir.path()).entryList({"AIrelease*"}, QDir::Dirs), QStringList{"AIrelease"});

    EXPECT_TRUE(dummy.waitForFinished(5000));
    EXPECT_EQ(dummy.exitStatus(), QProcess::CrashExit);  // ended by a signal
    EXPECT_EQ(noPrompt(), QVariant(false));
}

// The per-user settings on a full disk (a small tmpfs in a private mount namespace): the update
// goes through, the value the updater makes is not stored and its log says why; the file stays.
TEST_F(UpdaterRun, ANoPromptTheDiskDoesNotTakeIsLoggedAndTheUpdateGoesThrough)
{
    using namespace quillon::testing;
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    const QString folder = QFileInfo(noPromptFile()).path();
    // Mounted before the settings are written, as the mount hides whatever the folder held before.
    const SmallDisk tmpfs(folder, 64 * 1024);
    ASSERT_TRUE(tmpfs.mounted());
    setNoPrompt(true);
    const QByteArray before = readFile(noPromptFile());
    ASSERT_FALSE(before.isEmpty());
    // Takes the rest of the 64 KiB, so the existing file can still be read while a new one cannot
    // be stored.
    ASSERT_TRUE(fillDisk(folder + "/filler"));
    startServer(list("2.0", NewEntry));
    const RunResult result = run();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.dialogs.contains("dialog: update success")) << result.dialogs.toStdString();
    EXPECT_EQ(readFile(client() + "/plugin.json"), R"({"name": "Brevant", "version": "2.0", "type": "Execute"})");
    EXPECT_TRUE(result.log.contains("NoPrompt not stored: No space left on device")) << result.log.toStdString();
    // The old bytes must survive whole: a store that emptied the file before writing would lose
    // the setting here.
    EXPECT_EQ(readFile(noPromptFile()), before);
    // No half-written temporary file may stay beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList({"ZI_Davuvivid.conf", "filler"}));
}

TEST_F(UpdaterRun, EndingTheUpdaterAtAnyPointLeavesTheClientWhole)
{
    // Enough files that copying and unpacking take a while.
    std::vector<ZipItem> items{{"plugin.json", R"({"name": "Brevant", "version": "2.0", "type": "Execute"})"}};
    QByteArray block(16 * 1024, 0);
    // 300 blocks of 16 KiB are 4,915,200 bytes, more than MaxArchiveBytes of 4,194,304. The
    // download still fits because the pattern repeats every 8192 bytes and libzip deflates it.
    for (int i = 0; i < 300; ++i) {
        for (int j = 0; j < block.size(); ++j)
            block[j] = char((i * 7919 + j * 31 + (j >> 5)) & 0xff);
        items.push_back({QString("models/f%1.bin").arg(i), block});
    }
    writeZip(www() + "/files/client-2.0.zip", items);
    startServer(list("2.0", NewEntry));

    // "old" or "new" when the client folder holds exactly one whole version.
    auto clientState = [&]() -> QString {
        // A mix of the two versions matches neither branch and is reported as broken with what was
        // found. New means version 2.0, all 300 models, the last one's content and the old file
        // kept.
        const QByteArray version = readFile(client() + "/plugin.json");
        const QStringList models = QDir(client() + "/models").entryList(QDir::Files);
        if (version.contains("\"1.0\"") && models.isEmpty() && readFile(client() + "/old.txt") == "old")
            return "old";
        if (version.contains("\"2.0\"") && models.size() == 300 && readFile(client() + "/old.txt") == "old"
            && readFile(client() + "/models/f299.bin") == items.back().content)
            return "new";
        return "broken: " + QString::fromUtf8(version) + QString(" %1 models").arg(models.size());
    };

    const QProcessEnvironment env = updaterEnvironment();
    bool sawNew = false;
    // The delays count from the download box, so the kills can fall at different points of the
    // work. How far a run gets depends on the machine, and either whole state is accepted.
    for (int delayMs : {0, 3, 10, 25, 50, 100, 200, 400}) {
        SCOPED_TRACE(delayMs);
        if (clientState() == "new")
            break;  // already swapped: later points no longer apply
        QProcess updater;
        updater.setProcessEnvironment(env);
        updater.setWorkingDirectory(QFileInfo(UPDATER_PROGRAM).path());
        updater.start(UPDATER_PROGRAM, {client(), "en_US"});
        ASSERT_TRUE(updater.waitForStarted());
        QByteArray out;
        // Collects output until the box is announced or 10 seconds pass without any.
        while (!out.contains("dialog: downloading...") && updater.waitForReadyRead(10000))
            out += updater.readAllStandardOutput();
        ASSERT_TRUE(out.contains("dialog: downloading...")) << out.toStdString();
        QThread::msleep(delayMs);
        updater.kill();  // SIGKILL: nothing of the updater runs after it
        updater.waitForFinished();
        const QString state = clientState();
        EXPECT_TRUE(state == "old" || state == "new") << state.toStdString();
        sawNew = sawNew || state == "new";
    }
    // A later run finishes the job and leaves nothing behind: not beside the client (what a run
    // ended at any point leaves in the staging folder goes at the next start) and nothing in the
    // system temporary folder at any time.
    const RunResult result = run();
    EXPECT_EQ(result.exitCode, 0);
    // Once a killed run had already swapped, the client is at 2.0 and the last run has nothing
    // newer to offer, so no success box appears.
    if (!sawNew) {
        EXPECT_TRUE(result.dialogs.contains("dialog: update success")) << result.dialogs.toStdString();
    }
    EXPECT_EQ(clientState(), "new");
    // These filters also catch plain files and broken links, not just folders.
    EXPECT_EQ(QDir(dir.path()).entryList({"AIrelease*"}, QDir::AllEntries | QDir::System), QStringList{"AIrelease"});
    EXPECT_EQ(QDir(temp()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(UpdaterRun, EndedRightAfterItsSwapTheClientIsWholeAndNew)
{
    startServer(list("2.0", NewEntry));
    QProcess updater;
    QProcessEnvironment env = updaterEnvironment();
    // The preloaded library ends the process at the rename that makes the swap, so no later step
    // can help. The checks below pass only if all copying was done before that rename.
    env.insert("LD_PRELOAD", KILL_AFTER_RENAME);
    env.insert("KILL_AFTER_RENAME_IN", client());  // the client folder: its swap
    updater.setProcessEnvironment(env);
    updater.setWorkingDirectory(QFileInfo(UPDATER_PROGRAM).path());
    updater.start(UPDATER_PROGRAM, {client(), "en_US"});
    ASSERT_TRUE(updater.waitForFinished(30000));
    EXPECT_EQ(updater.exitStatus(), QProcess::CrashExit) << "ended at its first rename in the client's folder";
    EXPECT_EQ(readFile(client() + "/plugin.json"), R"({"name": "Brevant", "version": "2.0", "type": "Execute"})");
    EXPECT_EQ(readFile(client() + "/models/net/weights.bin"), "weights");
    EXPECT_EQ(readFile(client() + "/old.txt"), "old");
}

// Only a later version than the installed 1.0 is offered; a version that is no version number
// is a problem of the list, told in its one box.
TEST_F(UpdaterRun, OnlyALaterVersionIsOffered)
{
    startDummyClient();
    startServer(list("1.0", ""));
    // Expected boxes per list. 1.0 equals the installed version and 0.1 is below it: both end
    // quietly after the check. A stable version that is empty or a number gives code -2, and an
    // entry whose ver is the number 2.0 instead of text gives -5.
    const struct {
        QByteArray list;
        const char *dialogs;
    } cases[] = {
        {list("1.0", R"({"ver": "1.0", "date": "d", "url": "${SERVER}/files/client-2.0.zip"})"),
         "dialog: checking update...\n"},
        {list("0.1", R"({"ver": "0.1", "date": "d", "url": "${SERVER}/files/client-2.0.zip"})"),
         "dialog: checking update...\n"},
        {list("", R"({"ver": "", "date": "d", "url": "${SERVER}/files/client-2.0.zip"})"),
         "dialog: checking update...\ndialog: update failed: can not get the updating data (code: -2)\n"},
        {R"({"stable": 2, "list": [{"ver": 2, "date": "d", "url": "${SERVER}/files/client-2.0.zip"}]})",
         "dialog: checking update...\ndialog: update failed: can not get the updating data (code: -2)\n"},
        {list("2.0", R"({"ver": 2.0, "date": "d", "url": "${SERVER}/files/client-2.0.zip"})"),
         "dialog: checking update...\ndialog: update failed: can not get the updating data (code: -5)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list.toStdString());
        writeFile(www() + "/aiplugin/ota-list.json", c.list);  // read afresh for every request
        const RunResult result = run();
        EXPECT_EQ(result.exitCode, 0);
        // Compares the whole output, so an extra box fails the test as well.
        EXPECT_EQ(result.dialogs, c.dialogs);
        EXPECT_FALSE(result.requests.contains("/files/"));
        expectClientUntouched();
    }
    EXPECT_EQ(dummy.state(), QProcess::Running);
}

// A download that goes past the bound ends there, however long the server goes on, with little
// of it ever in memory; an archive of another version than the one offered is not installed.
TEST_F(UpdaterRun, DownloadsThatCannotBeInstalledLeaveTheClient)
{
    startDummyClient();
    // The first case must stop at MaxArchiveBytes, as the server does not end the transfer. In the
    // second the list offers 2.1 while the served archive holds 2.0, so the mismatch is found only
    // after the download.
    const struct {
        const char *fault;
        QByteArray list;
        QString text;
    } cases[] = {
        {"endless", list("2.0", NewEntry), QString("dialog: update failed: the update zip is larger than %1 bytes").arg(MaxArchiveBytes)},
        {"", list("2.1", R"({"ver": "2.1", "date": "d", "url": "${SERVER}/files/client-2.0.zip"})"),
         "dialog: update failed: The update zip file holds version 2.0, not the offered 2.1. "
         "you can download the update zip manually: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        startServer(c.list, c.fault);
        qint64 peakKiB = 0;
        // Two bounds: above 512 MiB the run is ended at once, while the check below asks for a
        // peak under 256 MiB.
        const RunResult result = runUpdater({client(), "en_US"}, "update", &peakKiB, 512 * 1024);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.dialogs.contains(c.text)) << result.dialogs.toStdString();
        EXPECT_FALSE(result.dialogs.contains("update success"));
        // The program's own size and its bounded read buffer, far from the bytes the server sent.
        EXPECT_LT(peakKiB, 256 * 1024) << "KiB held";
        expectClientUntouched();
        EXPECT_EQ(dummy.state(), QProcess::Running);
        EXPECT_EQ(QDir(temp()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        // The one server object is started again with another fault in the next round.
        server.stop();
    }
}

TEST_F(UpdaterRun, EachFailureShowsItsTextAndLeavesTheClient)
{
    // fault makes the server misbehave, list is what it serves. The list codes run from text that
    // is no JSON (-1) through an absent stable (-2) and an absent list (-3) to a stable version
    // with no entry (-6). A limitMs of 0 keeps the updater's own default.
    struct Case {
        const char *fault;
        QByteArray list;
        const char *text;
        int limitMs = 0;
        int transferTimeoutMs = 1000;
    } cases[] = {
        {"http-error", list("2.0", NewEntry), "dialog: update failed: network error -> InternalServerError"},
        {"silent", list("2.0", NewEntry), "dialog: update failed: network error -> OperationCanceledError"},
        {"broken-json", list("2.0", NewEntry), "dialog: update failed: can not get the updating data (code: -1)"},
        {"", R"({"list": []})", "dialog: update failed: can not get the updating data (code: -2)"},
        {"", R"({"stable": "2.0"})", "dialog: update failed: can not get the updating data (code: -3)"},
        {"", list("3.0", NewEntry), "dialog: update failed: can not get the updating data (code: -6)"},
        {"", list("2.0", R"({"ver": "2.0", "date": "d", "url": "${SERVER}/files/absent.zip"})"),
         "dialog: update failed: network error -> ContentNotFoundError"},
        {"", list("2.0", R"({"ver": "2.0", "date": "d", "url": "file:///etc/passwd"})"),
         "dialog: update failed: network error -> ProtocolUnknownError"},
        // An archive at a byte a second: each byte starts the transfer time-out again, the bound on
        // the whole request ends it.
        {"trickle=1", list("2.0", NewEntry), "dialog: update failed: the download did not finish within 1.5 seconds",
         1500, 30000},
    };
    startDummyClient();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Set before run, which writes them to the updater's settings. In the trickle row the 30
        // second transfer bound is far above the 1.5 second limit, so the limit is what ends the
        // download.
        downloadLimitMs = c.limitMs;
        transferTimeoutMs = c.transferTimeoutMs;
        startServer(c.list, c.fault);
        const RunResult result = run();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.dialogs.contains(c.text)) << result.dialogs.toStdString();
        EXPECT_FALSE(result.dialogs.contains("update success"));
        expectClientUntouched();
        EXPECT_EQ(dummy.state(), QProcess::Running);
        EXPECT_FALSE(noPrompt().isValid());
        server.stop();
    }
}

TEST_F(UpdaterRun, TruncatedArchiveIsNotInstalled)
{
    startDummyClient();
    startServer(list("2.0", NewEntry), "truncated");
    const RunResult result = run();
    EXPECT_EQ(result.exitCode, 0);
    // The connection closes early, so the download itself fails and the cut-off file is not taken
    // for an archive.
    EXPECT_TRUE(result.dialogs.contains("dialog: update failed: network error -> RemoteHostClosedError"))
        << result.dialogs.toStdString();
    expectClientUntouched();
    EXPECT_EQ(dummy.state(), QProcess::Running);
}

TEST_F(UpdaterRun, ArchiveWithEscapingEntriesIsRefused)
{
    for (const char *name : {"../x", "/tmp/quillon-updater-abs-entry"}) {
        SCOPED_TRACE(name);
        // plugin.json has the offered version, so only the second entry's path can be the reason
        // for the refusal.
        writeZip(www() + "/files/client-2.0.zip", {{"plugin.json", "{\"version\": \"2.0\"}"}, {name, "evil"}});
        startServer(list("2.0", NewEntry));
        const RunResult result = run();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.dialogs.contains(QString("dialog: update failed: Refused an unsafe path in the update zip "
                                                    "file: %1you can download the update zip manually: ")
                                                .arg(name)))
            << result.dialogs.toStdString();
        expectClientUntouched();
        // Where "../x" would land from the client folder or from a staging folder beside it.
        EXPECT_FALSE(QFile::exists(dir.path() + "/x"));
        EXPECT_FALSE(QFile::exists("/tmp/quillon-updater-abs-entry"));
        EXPECT_EQ(noPrompt(), QVariant(false));  // set after a failed unpacking too
        server.stop();
    }
}

// Forty bad entries before the stable one: one box naming the first problem, then the question.
TEST_F(UpdaterRun, ListProblemsAreToldInOneBoxThenRefusingKeepsNoPrompt)
{
    setNoPrompt(true);
    QByteArray bad;
    // Four bad entries in each of ten rounds. The text ends with a comma, so NewEntry can follow
    // directly and the list stays valid JSON.
    for (int i = 0; i < 10; ++i)
        bad += R"(7, {"date": "d"}, {"ver": ""}, {"ver": 3}, )";
    startServer(list("2.0", bad + NewEntry));
    const RunResult result = run("cancel");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.dialogs.count("dialog: update failed: "), 1) << result.dialogs.toStdString();
    // Code -4 belongs to the first bad entry, the bare number 7. Its box must come before the
    // question about 2.0.
    const int first = result.dialogs.indexOf("dialog: update failed: can not get the updating data (code: -4)");
    const int question = result.dialogs.indexOf("new version: 2.0");
    EXPECT_TRUE(first >= 0 && question > first) << result.dialogs.toStdString();
    EXPECT_FALSE(result.requests.contains("/files/"));
    expectClientUntouched();
    EXPECT_EQ(noPrompt(), QVariant(true));
}

TEST_F(UpdaterRun, ClientDescriptionProblemsEndBeforeAnyRequest)
{
    startServer(list("2.0", NewEntry));
    // With the second argument left out the updater ends with -1 and shows no box.
    RunResult result = runUpdater({client()});
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.dialogs, "");

    QFile::remove(client() + "/plugin.json");
    result = run();
    EXPECT_EQ(result.exitCode, -2);
    EXPECT_EQ(result.dialogs, "dialog: Ai Diagnosis client plugin.json is missing\n");

    // Valid JSON, but an array instead of an object.
    writeFile(client() + "/plugin.json", "[1, 2]");
    result = run();
    EXPECT_EQ(result.exitCode, -3);
    EXPECT_EQ(result.dialogs, "dialog: Ai Diagnosis client plugin.json is broken\n");
    EXPECT_EQ(result.requests, "");
}

// The archive at a byte a second: the busy box shows the progress, and its button, Escape and
// closing it each end the download within a second, with the client as it was and nothing staged.
TEST_F(UpdaterRun, CancellingACrawlingDownloadEndsItAndLeavesTheClient)
{
    startServer(list("2.0", NewEntry), "trickle=1");
    // The Updater object runs inside the test process here, so the answer goes into this process's
    // environment.
    quillon::testing::ScopedVariable unattended("QUILLON_UPDATER_ANSWER", "update");
    UpdaterSettings settings;
    settings.address = serverAddress;
    enum class Way { Button, Escape, Close };
    for (const Way way : {Way::Button, Way::Escape, Way::Close}) {
        SCOPED_TRACE(int(way));
        Updater updater(client(), "1.0", settings);
        QElapsedTimer sinceCancel;
        QString progress;
        QTimer look;
        // downloadUpdate does not return until the download is over, so the cancel has to come
        // from a timer that fires meanwhile. Each tick passes over boxes without progress or a
        // visible button.
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *busy = qobject_cast<UpdatingDialog *>(widget);
                if (!busy || !busy->isVisible() || !busy->text().startsWith("downloading... ") || !busy->button()->isVisible())
                    continue;
                // Stopped first, so that a later tick cannot cancel a second time.
                look.stop();
                progress = busy->text();
                sinceCancel.start();
                if (way == Way::Button)
                    busy->button()->click();
                else if (way == Way::Escape)
                    QTest::keyClick(busy, Qt::Key_Escape);
                else
                    busy->close();
            }
        });
        look.start(20);
        QTimer giveUp;  // never left hanging on a download that cannot be cancelled
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [&] {
            // Hiding the boxes and asking the event loop to exit is meant to let downloadUpdate
            // return, so that the test reports a failure.
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *busy = qobject_cast<UpdatingDialog *>(widget))
                    busy->hide();
            ADD_FAILURE() << "no cancel within the test's bound";
            QCoreApplication::exit(1);
        });
        giveUp.start(quillon::testing::scaledMs(20000));
        // The dialogs announce themselves on standard output, here the test's own.
        testing::internal::CaptureStdout();
        updater.downloadUpdate(serverAddress + "/files/client-2.0.zip", "2.0");
        const QString dialogs = QString::fromStdString(testing::internal::GetCapturedStdout());
        // The clock starts only at the cancel, so an invalid clock means that no fitting box was
        // found.
        ASSERT_TRUE(sinceCancel.isValid()) << "the busy box showed no progress and no button";
        EXPECT_LT(sinceCancel.elapsed(), quillon::testing::scaledMs(1000));
        // Progress is a percentage, or kilobytes such as "downloading... 3 KB".
        EXPECT_TRUE(progress.contains(QRegularExpression("^downloading\\.\\.\\. \\d+(%| KB)$"))) << progress.toStdString();
        EXPECT_EQ(dialogs, "dialog: downloading...\n") << "no result box after a cancel";
        expectClientUntouched();
        EXPECT_FALSE(QFileInfo::exists(updateStagingFolder(client())));
    }
}
