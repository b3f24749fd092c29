// DownloadTool against the object-storage stand-in.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStringList>
#include <csignal>
#include <sys/resource.h>

#include "DownloadTool.h"
#include "ObjectStoreServer.h"
#include "TarnFixture.h"
#include "quillon/testing/TestSupport.h"

namespace {

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

struct Outcome {
    QStringList seen;  // "finished", "flag:1", "flag:0" in order
    QStringList progress;
    bool ended = false;
    DownloadTool::State state = DownloadTool::State::Idle;
};

// The names in a folder, hidden ones too: a temporary file left beside the target shows.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

Outcome download(const QString &address, const QString &folder, int timeoutMs = 0, int stallMs = 0)
{
    Outcome outcome;
    DownloadTool tool(address, folder);
    tool.setTimeouts(timeoutMs, stallMs);
    QObject::connect(&tool, &DownloadTool::sigDownloadFinished, [&] { outcome.seen << "finished"; });
    QObject::connect(&tool, &DownloadTool::sigDownloadFlag, [&](bool flag) {
        outcome.seen << QString("flag:%1").arg(flag);
        outcome.ended = true;
    });
    QObject::connect(&tool, &DownloadTool::sigDownloadProgress, [&](QString p) { outcome.progress << p; });
    tool.beginDownload();
    waitUntil([&] { return outcome.ended; }, 15s);
    outcome.state = tool.state();
    return outcome;
}

class DownloadToolTest : public TarnFixture
{
protected:
    void SetUp() override
    {
        TarnFixture::SetUp();
        writeFile(www() + "/zip/PE0001.zip", QByteArray(200000, 'z'));
    }
    QString www() const { return root() + "/www"; }
    QString out() const { return root() + "/out"; }
    bool start(ObjectStoreServer &server, const QString &fault = QString())
    {
        return server.start(fault.isEmpty() ? QStringList() : QStringList{fault}, false);
    }
    ObjectStoreServer store{www()};
};

TEST_F(DownloadToolTest, FetchesTheFileAndReplacesAnOldOne)
{
    ASSERT_TRUE(start(store));
    writeFile(out() + "/PE0001.zip", "old");
    const Outcome o = download(store.address() + "/zip/PE0001.zip", out());
    EXPECT_EQ(o.seen, (QStringList{"finished", "flag:1"}));
    EXPECT_EQ(o.state, DownloadTool::State::Done);
    EXPECT_EQ(readFile(out() + "/PE0001.zip"), QByteArray(200000, 'z'));
    EXPECT_EQ(entriesOf(out()), QStringList{"PE0001.zip"});
    ASSERT_FALSE(o.progress.isEmpty());
    EXPECT_EQ(o.progress.last(), "100.00");
}

// A download that fails leaves the folder as it was: an older file of the target's name byte-equal,
// no file where there was none, and no temporary file beside it.
TEST_F(DownloadToolTest, FailuresKeepTheOldFile)
{
    for (const QString fault : {"not-found", "drop-half", "cut=150000"}) {
        for (const bool old : {true, false}) {
            SCOPED_TRACE(fault.toStdString() + (old ? ", an old file" : ", no old file"));
            QDir(out()).removeRecursively();
            ObjectStoreServer faulty(www());
            ASSERT_TRUE(start(faulty, fault));
            if (old)
                writeFile(out() + "/PE0001.zip", "the old package");
            QDir().mkpath(out());
            const Outcome o = download(faulty.address() + "/zip/PE0001.zip", out());
            EXPECT_EQ(o.seen, QStringList{"flag:0"});
            EXPECT_EQ(o.state, DownloadTool::State::Failed);
            EXPECT_EQ(entriesOf(out()), old ? QStringList{"PE0001.zip"} : QStringList());
            if (old) {
                EXPECT_EQ(readFile(out() + "/PE0001.zip"), "the old package");
            }
        }
    }
}

// A file that cannot take the whole body (here: beyond the process's file size limit) is a failed
// download, never a finished one.
TEST_F(DownloadToolTest, FileThatCannotBeWrittenWholeIsAFailure)
{
    ASSERT_TRUE(start(store));
    writeFile(out() + "/PE0001.zip", "the old package");
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 50000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Outcome o = download(store.address() + "/zip/PE0001.zip", out());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(o.seen, QStringList{"flag:0"});
    EXPECT_EQ(entriesOf(out()), QStringList{"PE0001.zip"});
    EXPECT_EQ(readFile(out() + "/PE0001.zip"), "the old package");
}

// Every download ends with one signal, false for the ways it cannot end well: a server that never
// answers, one that sends at a byte a second (ended by the bound on the whole download), one that
// stops sending (the stall limit), an address that is not one, a target file that cannot be opened.
TEST_F(DownloadToolTest, DownloadsThatCannotEndWellSignalFalse)
{
    ObjectStoreServer silent(www()), crawling(www());
    ASSERT_TRUE(start(silent, "silent"));
    ASSERT_TRUE(start(crawling, "trickle=1"));
    writeFile(root() + "/occupied", "a file where the folder should be");
    using State = DownloadTool::State;
    const struct {
        const char *name;
        QString address, folder;
        int timeoutMs, stallMs;
        State state;
    } cases[] = {
        {"silent server, time-out", silent.address() + "/zip/PE0001.zip", out(), 800, 60000, State::TimeLimit},
        {"silent server, stall limit", silent.address() + "/zip/PE0001.zip", out(), 60000, 800, State::Failed},
        {"a byte a second, time-out", crawling.address() + "/zip/PE0001.zip", out(), 1500, 60000, State::TimeLimit},
        {"not an address", "http://[::1", out(), 0, 0, State::Failed},
        {"target cannot be opened", silent.address() + "/zip/PE0001.zip", root() + "/occupied", 0, 0, State::Failed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        const Outcome o = download(c.address, c.folder, c.timeoutMs, c.stallMs);
        EXPECT_EQ(o.seen, QStringList{"flag:0"});
        EXPECT_EQ(o.state, c.state);
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_FALSE(QFileInfo::exists(out() + "/PE0001.zip"));
    }
}

TEST_F(DownloadToolTest, MissingFileNameAndFolder)
{
    ASSERT_TRUE(start(store));
    // No file name: "tmp"; the answer is an error, so it is removed again.
    Outcome o = download(store.address() + "/zip/", out());
    EXPECT_EQ(o.seen, QStringList{"flag:0"});
    EXPECT_TRUE(QDir(out()).entryList(QDir::Files).isEmpty());
    // No folder: the program's folder + "/tmp".
    const QString fallback = QCoreApplication::applicationDirPath() + "/tmp";
    QDir(fallback).removeRecursively();
    o = download(store.address() + "/zip/PE0001.zip", QString());
    EXPECT_EQ(o.seen, (QStringList{"finished", "flag:1"}));
    EXPECT_EQ(readFile(fallback + "/PE0001.zip").size(), 200000);
    QDir(fallback).removeRecursively();
}

TEST_F(DownloadToolTest, UnknownLengthGivesNegativePercentages)
{
    ASSERT_TRUE(start(store, "no-length"));
    const Outcome o = download(store.address() + "/zip/PE0001.zip", out());
    EXPECT_EQ(o.seen, (QStringList{"finished", "flag:1"}));
    ASSERT_FALSE(o.progress.isEmpty());
    EXPECT_TRUE(o.progress.first().startsWith('-')) << o.progress.first().toStdString();
    EXPECT_EQ(readFile(out() + "/PE0001.zip").size(), 200000);
}

TEST_F(DownloadToolTest, RedirectOnTheServerIsFollowed)
{
    ASSERT_TRUE(start(store, "redirect"));
    const Outcome o = download(store.address() + "/zip/PE0001.zip", out());
    EXPECT_EQ(o.seen, (QStringList{"finished", "flag:1"}));
    EXPECT_EQ(readFile(out() + "/PE0001.zip"), QByteArray(200000, 'z'));
    EXPECT_TRUE(store.requests().contains("GET /moved/zip/PE0001.zip"));
}

TEST_F(DownloadToolTest, RedirectOutsideLoopbackIsRefused)
{
    ASSERT_TRUE(start(store, "redirect-away"));
    const Outcome o = download(store.address() + "/zip/PE0001.zip", out());
    EXPECT_EQ(o.seen, QStringList{"flag:0"});
    EXPECT_FALSE(QFileInfo::exists(out() + "/PE0001.zip"));
}

// cancel() ends a download at once, before a byte came (a silent server) or in the middle of a body
// at a byte a second: its one signal, false, comes before cancel() returns, nothing after it, and
// the folder keeps its old file byte-equal, also while the download runs.
TEST_F(DownloadToolTest, CancelEndsAtOnceAndKeepsTheOldFile)
{
    ObjectStoreServer silent(www()), crawling(www());
    ASSERT_TRUE(start(silent, "silent"));
    ASSERT_TRUE(start(crawling, "trickle=1"));
    const struct {
        const char *name;
        ObjectStoreServer &server;
        bool waitForABody;
    } cases[] = {{"silent server", silent, false}, {"a byte a second", crawling, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(out()).removeRecursively();
        writeFile(out() + "/PE0001.zip", "the old package");
        DownloadTool tool(c.server.address() + "/zip/PE0001.zip", out());
        QStringList seen;
        qlonglong received = 0;
        QObject::connect(&tool, &DownloadTool::sigDownloadFinished, [&] { seen << "finished"; });
        QObject::connect(&tool, &DownloadTool::sigDownloadFlag, [&](bool flag) { seen << QString("flag:%1").arg(flag); });
        QObject::connect(&tool, &DownloadTool::sigProgress, [&](qlonglong read, qlonglong, double) { received = read; });
        tool.beginDownload();
        if (c.waitForABody)
            ASSERT_TRUE(waitUntil([&] { return received > 0; }, 10s)) << "no byte came";
        else
            ASSERT_TRUE(waitUntil([&] { return c.server.requests().contains("GET /zip/PE0001.zip"); }, 10s));
        EXPECT_EQ(readFile(out() + "/PE0001.zip"), "the old package");
        EXPECT_EQ(tool.state(), DownloadTool::State::Running);
        QElapsedTimer clock;
        clock.start();
        tool.cancel();
        EXPECT_LT(clock.elapsed(), quillon::testing::scaledMs(1000));
        EXPECT_EQ(seen, QStringList{"flag:0"});
        EXPECT_EQ(tool.state(), DownloadTool::State::Cancelled);
        tool.cancel();
        EXPECT_EQ(seen, QStringList{"flag:0"});
        EXPECT_EQ(entriesOf(out()), QStringList{"PE0001.zip"});
        EXPECT_EQ(readFile(out() + "/PE0001.zip"), "the old package");
    }
}

TEST(DownloadAddress, SchemeAndScope)
{
    const std::pair<const char *, bool> table[] = {
        {"http://127.0.0.1:8000/a.zip", true}, {"https://127.9.8.7/a.zip", true},
        {"http://192.0.2.1/a.zip", false},     {"https://example.invalid/a.zip", false},
        {"ftp://127.0.0.1/a.zip", false},      {"file:///etc/passwd", false}};
    for (const auto &row : table)
        EXPECT_EQ(downloadAddressAllowed(QUrl(row.first)), row.second) << row.first;
}

TEST_F(DownloadToolTest, AddressOutsideTheScopeSendsNothing)
{
    const Outcome o = download("http://192.0.2.1/zip/PE0001.zip", out());
    EXPECT_EQ(o.seen, QStringList{"flag:0"});
    EXPECT_TRUE(o.progress.isEmpty());
}

}  // namespace
