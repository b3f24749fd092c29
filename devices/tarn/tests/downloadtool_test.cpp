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
};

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
    EXPECT_EQ(readFile(out() + "/PE0001.zip"), QByteArray(200000, 'z'));
    ASSERT_FALSE(o.progress.isEmpty());
    EXPECT_EQ(o.progress.last(), "100.00");
}

TEST_F(DownloadToolTest, FailuresLeaveNoFile)
{
    for (const QString fault : {"not-found", "drop-half"}) {
        ObjectStoreServer faulty(www());
        ASSERT_TRUE(start(faulty, fault));
        writeFile(out() + "/PE0001.zip", "old");
        const Outcome o = download(faulty.address() + "/zip/PE0001.zip", out());
        EXPECT_EQ(o.seen, QStringList{"flag:0"}) << fault.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out() + "/PE0001.zip")) << fault.toStdString();
    }
}

// A file that cannot take the whole body (here: beyond the process's file size limit) is a failed
// download, never a finished one.
TEST_F(DownloadToolTest, FileThatCannotBeWrittenWholeIsAFailure)
{
    ASSERT_TRUE(start(store));
    QDir().mkpath(out());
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
    EXPECT_FALSE(QFileInfo::exists(out() + "/PE0001.zip"));
}

// Every download ends with one signal, false for the ways it cannot end well: a server that never
// answers or stops sending (ended by the time-out or the stall limit), an address that is not
// one, a target file that cannot be opened.
TEST_F(DownloadToolTest, DownloadsThatCannotEndWellSignalFalse)
{
    ObjectStoreServer silent(www());
    ASSERT_TRUE(start(silent, "silent"));
    writeFile(root() + "/occupied", "a file where the folder should be");
    const struct {
        const char *name;
        QString address, folder;
        int timeoutMs, stallMs;
    } cases[] = {
        {"silent server, time-out", silent.address() + "/zip/PE0001.zip", out(), 800, 60000},
        {"silent server, stall limit", silent.address() + "/zip/PE0001.zip", out(), 60000, 800},
        {"not an address", "http://[::1", out(), 0, 0},
        {"target cannot be opened", silent.address() + "/zip/PE0001.zip", root() + "/occupied", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        const Outcome o = download(c.address, c.folder, c.timeoutMs, c.stallMs);
        EXPECT_EQ(o.seen, QStringList{"flag:0"});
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
