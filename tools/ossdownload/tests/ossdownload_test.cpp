// ossDownload against ObjectStoreStandin on loopback.
#include "ObjectStoreServer.h"
#include "ossDownload.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <mutex>
#include <quillon/testing/TestSupport.h>

namespace {

// Length of one ranged request; the ranges expected below are built from it, so it has to agree
// with the part size the download really uses.
constexpr qint64 Part = 819200;

// Filled by the signal handlers on the thread that emits, hence the mutex. The tests read it
// without the lock once the thread has been waited for.
struct Signals {
    std::mutex mutex;
    QList<int> ints;
    QStringList codes;
    qint64 incrementSum = 0;
    long lastTransferred = 0;
    long lastTotal = 0;
};

class OssDownloadTest : public ::testing::Test
{
protected:
    // Credentials, pause and limits are process-wide, so a value set by one test would carry into
    // the next; each test starts again from the valid key, a pause of 1 ms and limits of three and
    // thirty minutes.
    void SetUp() override
    {
        ossDownload::setCredentials(ObjectStoreServer::KeyId, ObjectStoreServer::Secret);
        ossDownload::setRetryPauseMs(1);
        ossDownload::setIdleLimitMs(180000);
        ossDownload::setDownloadLimitMs(1800000);
        QDir().mkpath(checkpoints());
    }
    QString target() const { return local.path() + "/package.zip"; }
    QString checkpoints() const { return local.path() + "/cp"; }

    // Has to be called before the download starts, or early signals are missed. The connections
    // are direct because the download object belongs to the test's thread, which runs no event
    // loop while it waits: queued calls would not be delivered before the checks.
    void watch(ossDownload &download)
    {
        QObject::connect(&download, &ossDownload::ossInformationInt, &download, [this](int type) {
            std::lock_guard<std::mutex> lock(got.mutex);
            got.ints << type;
        }, Qt::DirectConnection);
        QObject::connect(&download, &ossDownload::ossInformationQstring, &download, [this](const QString &code) {
            std::lock_guard<std::mutex> lock(got.mutex);
            got.codes << code;
        }, Qt::DirectConnection);
        QObject::connect(&download, &ossDownload::ossDownloadCallback, &download,
                         [this](unsigned increment, long transferred, long total) {
                             std::lock_guard<std::mutex> lock(got.mutex);
                             // Summed over all attempts, so it equals the object's size only if no
                             // byte is reported twice.
                             got.incrementSum += increment;
                             got.lastTransferred = transferred;
                             got.lastTotal = total;
                         }, Qt::DirectConnection);
    }
    void setInfo(ossDownload &download, const QString &endpoint, const QString &key)
    {
        download.setDownloadInfo(endpoint.toStdString(), "bucket", key.toStdString(), target().toStdString(),
                                 checkpoints().toStdString());
    }
    // The two-minute bound turns a download that hangs into a failed test.
    void runThread(ossDownload &download)
    {
        download.start();
        ASSERT_TRUE(download.wait(120000));
    }
    // The marker text keeps a file that cannot be opened apart from an empty one.
    QByteArray targetBytes() const
    {
        QFile file(target());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Sums the bytes asked for, not those delivered. Cutting the six characters "bytes=" leaves
    // "0-819199", which counts as 819200 because both ends are inclusive. Requests other than GET
    // and lines without a range add nothing.
    static qint64 rangeBytes(const QList<JournalLine> &lines)
    {
        qint64 sum = 0;
        for (const JournalLine &line : lines) {
            const QStringList ends = line.range.mid(6).split('-');
            if (line.method == "GET" && ends.size() == 2)
                sum += ends[1].toLongLong() - ends[0].toLongLong() + 1;
        }
        return sum;
    }

    QTemporaryDir local;
    ObjectStoreServer server;
    Signals got;
};

// The size is 4097234 bytes: five full parts and a sixth of 1234 bytes, whose range is
// bytes=4096000-4097233.
TEST_F(OssDownloadTest, ObjectOfSeveralPartsArrivesInRangesThreeInFlight)
{
    const qint64 size = 5 * Part + 1234;
    const QByteArray data = server.putObject("bucket", "zip/PF0001", size);
    ASSERT_TRUE(server.start({"slow=150"}));
    ossDownload download;
    watch(download);
    setInfo(download, server.address(), "zip/PF0001");
    runThread(download);

    EXPECT_EQ(got.ints, QList<int>{0});
    EXPECT_TRUE(got.codes.isEmpty());
    EXPECT_TRUE(targetBytes() == data);
    // After a success neither the partial file nor a checkpoint record may remain, or a later
    // download could take them for something to resume.
    EXPECT_FALSE(QFile::exists(target() + ".qsstmp"));
    EXPECT_TRUE(QDir(checkpoints()).isEmpty());
    EXPECT_EQ(got.incrementSum, size);
    EXPECT_EQ(got.lastTransferred, size);
    EXPECT_EQ(got.lastTotal, size);

    const QList<JournalLine> lines = server.journal();
    // One HEAD to learn the object's size, then six ranged GETs.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0].method, "HEAD");
    QStringList ranges;
    int mostOpen = 0;
    for (const JournalLine &line : lines.mid(1)) {
        EXPECT_EQ(line.path, "/bucket/zip/PF0001");
        EXPECT_EQ(line.outcome, "206");
        ranges << line.range;
        // The count leaves out the arriving request itself, so two others open means three in
        // flight.
        mostOpen = qMax(mostOpen, line.openOnArrival);
    }
    // Parts run side by side and may arrive in any order. Both lists are sorted as text, so it
    // does not matter that 1638400 then comes before 819200.
    ranges.sort();
    QStringList expected;
    for (qint64 first = 0; first < size; first += Part)
        expected << QString("bytes=%1-%2").arg(first).arg(qMin(first + Part, size) - 1);
    expected.sort();
    EXPECT_EQ(ranges, expected);
    EXPECT_EQ(mostOpen, 2);  // three requests at once, never four
}

TEST_F(OssDownloadTest, InterruptedDownloadResumesOrRestartsWhenTheObjectChanged)
{
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "object changed" : "same object");
        // The first round leaves a finished target, which would spoil the check that a cut
        // download leaves none.
        QFile::remove(target());
        const qint64 size = 10 * Part;
        QByteArray data = server.putObject("bucket", "zip/PF0002", size, 2);
        // The answers are cut at 4096000 bytes, half of the object, so some of it is on disk when
        // the attempt fails.
        ASSERT_TRUE(server.start({QString("cut=%1").arg(size / 2)}));
        ossDownload first;
        setInfo(first, server.address(), "zip/PF0002");
        // downloadOnce makes a single attempt; the thread would retry and hide the state in
        // between. 2 stands for a failure with the code "null".
        EXPECT_EQ(first.downloadOnce(), 2);
        EXPECT_FALSE(QFile::exists(target()));  // a half file never carries the final name
        EXPECT_TRUE(QFile::exists(target() + ".qsstmp"));

        // The new object has the same size, so the size cannot give the change away. Its
        // modification time is moved a minute ahead so that it differs even when both writes fall
        // close together.
        if (changed) {
            data = server.putObject("bucket", "zip/PF0002", size, 3);
            QFile object(server.root() + "/bucket/zip/PF0002");
            object.open(QIODevice::ReadWrite);
            object.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
        }
        // Only the requests of the second download may count in the sum below.
        server.clearJournal();
        ASSERT_TRUE(server.start());
        ossDownload second;
        setInfo(second, server.address(), "zip/PF0002");
        EXPECT_EQ(second.downloadOnce(), 0);
        EXPECT_TRUE(targetBytes() == data);
        const qint64 fetched = rangeBytes(server.journal());
        // A changed object must be fetched whole, since bytes of the old one would corrupt the
        // file. An unchanged one must cost less than its 8192000 bytes.
        if (changed)
            EXPECT_EQ(fetched, size);
        else
            EXPECT_LT(fetched, size);
    }
}

// A link that drops every answer after 400 000 bytes: each part goes on from the byte it reached,
// so no byte is asked for twice and a few attempts bring the whole object.
TEST_F(OssDownloadTest, CutPartsGoOnFromTheByteTheyReached)
{
    // 3145728 bytes make three full parts and one of 688128. With 400000 bytes an answer, a full
    // part takes three requests (400000, 400000, 19200) and the last takes two (400000, 288128):
    // eleven GETs, which with at most four HEADs gives the bound of 15.
    const qint64 size = 3 * 1024 * 1024;
    const QByteArray data = server.putObject("bucket", "zip/PF0006", size, 6);
    ASSERT_TRUE(server.start({"cut-every=400000"}));
    ossDownload download;
    watch(download);
    setInfo(download, server.address(), "zip/PF0006");
    runThread(download);

    EXPECT_EQ(got.ints, QList<int>{0});
    EXPECT_TRUE(targetBytes() == data);
    EXPECT_EQ(got.lastTransferred, size);
    const QList<JournalLine> lines = server.journal();
    qint64 delivered = 0;
    int heads = 0;
    for (const JournalLine &line : lines) {
        if (line.method == "HEAD") {
            ++heads;
            continue;
        }
        const QStringList ends = line.range.mid(6).split('-');
        // An answer brings its whole range or 400000 bytes, whichever is less. The sum meets the
        // size only if each new request starts exactly where the one before it stopped.
        delivered += qMin<qint64>(400000, ends[1].toLongLong() - ends[0].toLongLong() + 1);
    }
    EXPECT_EQ(delivered, size) << "a byte was fetched twice";
    EXPECT_LE(heads, 4);
    EXPECT_LE(lines.size(), 15);
}

// A server that accepts and never answers ends the whole download at its idle limit (long before
// the requests' own stall limit, 60 s, and the eleven attempts), counted over the attempts it
// dropped before too; one whose bytes keep coming at a crawl never trips the idle limit: it ends
// at the time limit with its own code, what came kept for a later attempt, or, with nothing but the
// idle limit, delivers the whole object after longer than that limit. No limit ends the download
// before its bound, to the nanosecond of the clock the limit counts on.
TEST_F(OssDownloadTest, EachLimitEndsTheDownloadAtItsBoundNeverBefore)
{
    const struct {
        const char *name;
        QStringList faults;
        bool idleLimit;  // else the whole download's limit
        int size;
        QList<int> ints;
        QStringList codes;
    } rows[] = {
        {"silent server", {"silent"}, true, 5000, {-1}, {}},
        {"two requests dropped, then silence", {"fail=2", "silent"}, true, 5000, {-1}, {}},
        {"crawling server", {"trickle=1"}, false, 5000, {}, {"DownloadTimeLimit"}},
        {"crawling server, an idle limit only", {"trickle=10"}, true, 18, {0}, {}},  // 1.7 s
    };
    // Short enough to keep the test quick, yet the last row outlasts it: 18 bytes at ten a second
    // have 17 gaps of 100 ms, while no single gap comes near 1500 ms.
    constexpr int limitMs = 1500;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A server for each row keeps faults and journal entries of one row out of the next.
        ObjectStoreServer rowServer;
        const QByteArray object = rowServer.putObject("bucket", "zip/PF0007", row.size);
        ASSERT_TRUE(rowServer.start(row.faults));
        // The time-limit row leaves a partial file on purpose, and the next row uses the same key
        // and target with another size. Target, partial file and record are cleared so that each
        // row starts from nothing.
        QFile::remove(target());
        QFile::remove(target() + ".qsstmp");
        QDir(checkpoints()).removeRecursively();
        QDir().mkpath(checkpoints());
        got.ints.clear();
        got.codes.clear();
        got.incrementSum = 0;
        // Just one limit is tight and the other stays at minutes, so the result shows which of
        // them ended the download.
        ossDownload::setIdleLimitMs(row.idleLimit ? limitMs : 180000);
        ossDownload::setDownloadLimitMs(row.idleLimit ? 1800000 : limitMs);
        ossDownload download;
        watch(download);
        setInfo(download, rowServer.address(), "zip/PF0007");
        // Started before the thread, so the measured time includes the whole limit and may not
        // fall below it. Nanoseconds are compared because whole milliseconds would round the
        // measured time down.
        QElapsedTimer clock;
        clock.start();
        runThread(download);
        const qint64 tookNs = clock.nsecsElapsed();
        EXPECT_EQ(got.ints, row.ints);
        EXPECT_EQ(got.codes, row.codes);
        EXPECT_GE(tookNs, qint64(limitMs) * 1000000);
        EXPECT_LT(tookNs / 1000000, quillon::testing::scaledMs(10000));
        if (row.ints == QList<int>{0}) {
            EXPECT_EQ(targetBytes(), object);
        } else {
            EXPECT_FALSE(QFile::exists(target()));
        }
        // The crawl did bring bytes, and they must survive the time limit for a later download.
        if (!row.idleLimit) {
            EXPECT_GT(got.incrementSum, 0) << "bytes came meanwhile";
            EXPECT_TRUE(QFile::exists(target() + ".qsstmp"));
        }
    }
}

// After a quiet spell of failed attempts the next attempt's first byte is awaited only as long as
// the idle limit has left, while every later gap of its bytes is allowed the whole limit: a crawl
// after the quiet goes on to the end in that one attempt, silence after it ends at the limit.
TEST_F(OssDownloadTest, AfterAQuietSpellTheFirstByteHasWhatIsLeftAndEveryLaterGapTheWholeIdleLimit)
{
    // With a limit of 3000 ms the pause is 2000 and the gap 2500. After the quiet about 1000 ms
    // are left, too few for a gap of 2500, so the crawl can finish only if the whole limit counts
    // again once its first byte has come.
    const int limitMs = quillon::testing::scaledMs(3000);
    const int pauseMs = limitMs * 2 / 3;  // the quiet: one dropped request and this pause
    const int gapMs = limitMs * 5 / 6;    // longer than what the limit has left after the quiet
    // The crawl takes three requests: the dropped one, then a HEAD and a GET of the second
    // attempt. Silence takes two, as the second attempt gets no answer to its first request.
    const struct {
        const char *name;
        QStringList faults;
        QList<int> ints;
        int requests;
    } rows[] = {
        {"a crawl after the quiet", {"fail=1", "drip=" + QString::number(gapMs)}, {0}, 3},
        {"silence after the quiet", {"fail=1", "silent"}, {-1}, 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ObjectStoreServer rowServer;
        const QByteArray object = rowServer.putObject("bucket", "zip/PF0011", 2);
        ASSERT_TRUE(rowServer.start(row.faults));
        QFile::remove(target());
        QFile::remove(target() + ".qsstmp");
        QDir(checkpoints()).removeRecursively();
        QDir().mkpath(checkpoints());
        got.ints.clear();
        got.codes.clear();
        ossDownload::setIdleLimitMs(limitMs);
        ossDownload::setRetryPauseMs(pauseMs);
        ossDownload download;
        watch(download);
        setInfo(download, rowServer.address(), "zip/PF0011");
        QElapsedTimer clock;
        clock.start();
        runThread(download);
        EXPECT_EQ(got.ints, row.ints);
        EXPECT_TRUE(got.codes.isEmpty()) << got.codes.join(' ').toStdString();
        EXPECT_EQ(rowServer.journal().size(), row.requests);
        if (row.ints == QList<int>{0}) {
            EXPECT_EQ(targetBytes(), object);
        } else {
            EXPECT_FALSE(QFile::exists(target()));
            // The quiet before counts: silence is not given a whole limit of its own.
            EXPECT_GE(clock.elapsed(), limitMs);
            // At a limit of 3000 ms this bound is 4000. A download that gave the second attempt a
            // fresh limit would end near 5000 and fail here.
            EXPECT_LT(clock.elapsed(), limitMs + pauseMs / 2);
        }
    }
}

// A cancel during the pause between two attempts ends the thread at once, with no further attempt.
TEST_F(OssDownloadTest, CancelEndsThePauseBetweenAttempts)
{
    server.putObject("bucket", "zip/PF0009", 1000);
    ASSERT_TRUE(server.start({"fail=11"}));
    // The pause is capped at 30000 ms, still far above the second allowed below, so an end in time
    // shows that the cancel woke the thread and the pause did not simply run out.
    ossDownload::setRetryPauseMs(60000);
    ossDownload download;
    watch(download);
    setInfo(download, server.address(), "zip/PF0009");
    download.start();
    // The cancel waits for the first request to reach the server, so that an attempt has been made
    // and the count of one below means no second followed.
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !server.journal().isEmpty(); }, std::chrono::milliseconds(10000)));
    QElapsedTimer clock;
    clock.start();
    download.cancel();
    EXPECT_TRUE(download.wait(quillon::testing::scaledMs(1000)));
    EXPECT_LT(clock.elapsed(), quillon::testing::scaledMs(1000));
    EXPECT_EQ(got.ints, QList<int>{-3});
    EXPECT_TRUE(got.codes.isEmpty());
    EXPECT_EQ(server.journal().size(), 1);
    // Waits without a bound so that the thread has ended before the download object is destroyed,
    // even when the bounded wait above failed.
    download.wait();
}

TEST_F(OssDownloadTest, ElevenTransportFailuresGiveElevenAttemptsWithGrowingPauses)
{
    server.putObject("bucket", "zip/PF0003", 1000);
    // One dropped request for the first attempt and one for each of the ten retries. An attempt
    // ends with its first dropped request, so the journal counts attempts.
    ASSERT_TRUE(server.start({"fail=11"}));
    ossDownload download;
    watch(download);
    setInfo(download, server.address(), "zip/PF0003");
    QElapsedTimer clock;
    clock.start();
    runThread(download);

    EXPECT_EQ(got.ints, QList<int>{-1});
    EXPECT_TRUE(got.codes.isEmpty());
    EXPECT_EQ(server.journal().size(), 11);
    EXPECT_FALSE(QFile::exists(target()));
    qint64 pauses = 0;
    for (int retry = 1; retry <= 10; ++retry)
        pauses += ossDownload::retryPauseMs(1, retry);
    // The ten pauses add up to 1023 ms. Only a lower bound is checked, because the requests
    // themselves take time too.
    EXPECT_GE(clock.elapsed(), pauses);  // 1 + 2 + ... + 512 ms
}

TEST(OssDownloadPauses, DoubleUpToThirtySeconds)
{
    // From 1000 ms the fifth pause is 16000; the sixth would be 32000 and is held at 30000. A
    // first pause of 0 stays 0, and one above the cap is cut already at the first retry.
    const struct {
        int first, retry, pause;
    } cases[] = {{1000, 1, 1000}, {1000, 2, 2000}, {1000, 5, 16000}, {1000, 6, 30000}, {1000, 10, 30000},
                 {0, 7, 0}, {40000, 1, 30000}};
    for (const auto &c : cases)
        EXPECT_EQ(ossDownload::retryPauseMs(c.first, c.retry), c.pause) << c.first << " " << c.retry;
}

// A code from the server would come back the same on a retry, so just "null" failures are
// repeated. The first request already brings the refusal, hence one journal line and no
// ossInformationInt.
TEST_F(OssDownloadTest, ServerCodesEndTheDownloadAfterOneAttempt)
{
    const struct {
        const char *key;
        const char *keyId;
        const char *secret;
        const char *code;
    } cases[] = {
        {"zip/missing", ObjectStoreServer::KeyId, ObjectStoreServer::Secret, "NoSuchKey"},
        {"zip/PF0004", ObjectStoreServer::KeyId, "wrongsecret0123456789abcdefghi", "SignatureDoesNotMatch"},
        {"zip/PF0004", "QSSOTHERKEY000000000001", ObjectStoreServer::Secret, "InvalidAccessKeyId"},
    };
    server.putObject("bucket", "zip/PF0004", 1000);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(server.start());
        server.clearJournal();
        got.codes.clear();
        got.ints.clear();
        // Set for each row because the key pair is process-wide; SetUp puts the valid pair back
        // for the next test.
        ossDownload::setCredentials(c.keyId, c.secret);
        ossDownload download;
        watch(download);
        setInfo(download, server.address(), c.key);
        runThread(download);
        EXPECT_EQ(got.codes, QStringList{c.code});
        EXPECT_TRUE(got.ints.isEmpty());
        EXPECT_EQ(server.journal().size(), 1);
        EXPECT_FALSE(QFile::exists(target()));
    }
}

// The download information is left out on purpose. The server runs so that its empty journal can
// prove that no request was sent.
TEST_F(OssDownloadTest, StartedWithoutInformationReportsMinusTwoAndSendsNothing)
{
    ASSERT_TRUE(server.start());
    ossDownload download;
    watch(download);
    runThread(download);
    EXPECT_EQ(got.ints, QList<int>{-2});
    EXPECT_TRUE(got.codes.isEmpty());
    EXPECT_TRUE(server.journal().isEmpty());
}

TEST_F(OssDownloadTest, EndpointOutsideLoopbackIsRefusedWithoutRetry)
{
    // The refusal depends on this environment setting. Without it the download would try to
    // connect, so the test stops here instead of failing later with a misleading code.
    ASSERT_EQ(qgetenv("QUILLON_NET_SCOPE"), "loopback");
    ossDownload download;
    watch(download);
    setInfo(download, "http://192.0.2.1:9", "zip/PF0005");
    QElapsedTimer clock;
    clock.start();
    runThread(download);
    EXPECT_EQ(got.codes, QStringList{"NetworkScopeRefused"});
    EXPECT_TRUE(got.ints.isEmpty());
    EXPECT_LT(clock.elapsed(), 4000);  // refused before any connection attempt (time-out 5 s)
}

}  // namespace
