/*
 * Sends messages through Qt's logging functions and MyLogger, then reads the resulting files back
 * to check their routing, format, redaction and length. The fixture points the process-wide log
 * paths into a temporary folder and installs logMessageHandler, so a plain qWarning takes the same
 * way to disk as a MyLogger call. Paths are indexed by level: 0 for debug (empty), 1 for warnings,
 * 2 for critical messages, 3 for information. Other tests make the files unwritable and check that
 * logging neither blocks nor loses its lock. The redaction, bounding and switch functions are also
 * tested directly on texts, without files.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <quillon/testing/TestSupport.h>

#include "Tools/MyLogger.h"

namespace {
// A file that cannot be opened gives an empty list, so a log that was never created and one
// without lines look alike to the tests. Blank lines are skipped and do not count.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A fixed date and time make the name of the information log predictable: "2026-01-02
        // 03-04-05.log".
        paths = MyLogger::defaultLogPaths(dir.path(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
        setLogFilePaths(paths[0], paths[1], paths[2], paths[3]);
        qInstallMessageHandler(logMessageHandler);
    }
    // Qt's own handler comes back before the fixture's members are destroyed, so no later message
    // is sent to a log inside the deleted folder.
    void TearDown() override { qInstallMessageHandler(nullptr); }

    QTemporaryDir dir;
    QStringList paths;
};
}  // namespace

TEST_F(LoggerTest, FilePerLevelAndLineFormat)
{
    EXPECT_EQ(paths[0], QString());
    EXPECT_EQ(paths[1], dir.path() + "/LogFile/communication_HVK/commError.log");
    EXPECT_EQ(paths[2], dir.path() + "/LogFile/communication_Service/commError.log");
    EXPECT_EQ(paths[3], dir.path() + "/LogFile/2026-01-02 03-04-05.log");

    qWarning("careful");
    qCritical("broken");
    qInfo("hello");
    const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");
    const struct { int index; const char *tail; } cases[] = {
        {1, "Warning:  careful"}, {2, "Critical:  broken"}, {3, "Info:  hello"}};
    for (const auto &c : cases) {
        const QStringList lines = readLines(paths[c.index]);
        ASSERT_EQ(lines.size(), 1) << c.tail;
        EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
        // The stamp is 10 characters of date, a space, 8 of time and a space, 20 in all, so
        // mid(20) starts at the level name.
        EXPECT_EQ(lines[0].mid(20), QString(c.tail));
    }
}

TEST_F(LoggerTest, MyLoggerLineAndDebugNeverWritten)
{
    MyLogger::log_qInfo("Main", "raise_window_noop", QVariant());
    MyLogger::log_qCritical("service,", "/patient/page", 800);
    MyLogger::log_qDebug("Main", "hidden", QVariant());
    qDebug("also hidden");
    const QStringList info = readLines(paths[3]);
    ASSERT_EQ(info.size(), 1);
    // The texts are in quotes and the empty QVariant is spelled out because the parts are printed
    // in the debug stream's form, unlike the bare text of a plain qInfo.
    EXPECT_EQ(info[0].mid(20), R"(Info:  "Main" "raise_window_noop" QVariant(Invalid))");
    const QStringList critical = readLines(paths[2]);
    ASSERT_EQ(critical.size(), 1);
    EXPECT_EQ(critical[0].mid(20), R"(Critical:  "service," "/patient/page" QVariant(int, 800))");
    // Nothing in the folder but the two files written.
    QStringList files;
    // No warning was logged, so the folder of paths[1] must be absent too: a log's folder is made
    // when a line is written, not when the paths are set.
    for (const QFileInfo &fi : QDir(dir.path() + "/LogFile").entryInfoList(QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot))
        files << fi.fileName();
    files.sort();
    EXPECT_EQ(files, QStringList({"2026-01-02 03-04-05.log", "communication_Service"}));
}

TEST_F(LoggerTest, LevelFilterDropsLowerTypes)
{
    setLogLevel(QtCriticalMsg);
    qWarning("dropped");
    qCritical("kept");
    // The level is shared by the whole process. It goes back to 0 so that the tests after this one
    // still get their warnings.
    setLogLevel(0);
    EXPECT_TRUE(readLines(paths[1]).isEmpty());
    EXPECT_EQ(readLines(paths[2]).size(), 1);
}

TEST_F(LoggerTest, SecretsNeverReachALine)
{
    // Secrets arrive in three forms: inside a JSON text, inside a JSON object passed as the value,
    // and in a plain qWarning that does not go through MyLogger's own functions. The name "ann"
    // must survive, so dropping the whole message would not pass.
    MyLogger::log_qCritical("service,/doctor/add", R"({"name":"ann","password":"s3cret"})",
                            QJsonObject{{"password", "s3cret"}, {"code", 800}});
    qWarning(R"(body {"questionList":[{"question":"1","answer":"fluffy"}]})");
    const QString all = readLines(paths[2]).join('\n') + readLines(paths[1]).join('\n');
    EXPECT_FALSE(all.contains("s3cret")) << all.toStdString();
    EXPECT_FALSE(all.contains("fluffy")) << all.toStdString();
    EXPECT_TRUE(all.contains("ann"));
    EXPECT_TRUE(all.contains("***"));
}

TEST(LogRedaction, WholeStringValueGoesEscapesIncluded)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {R"({"password":"ab\"cdSECRET","name":"n"})", R"({"password":"***","name":"n"})"},
        {R"({"answer":"x\\","next":"keep"})", R"({"answer":"***","next":"keep"})"},
        {R"({"password":"\u0022SECRET"})", R"({"password":"***"})"},
        {R"({"password":"p1","answer":"a\"2","x":"y"})", R"({"password":"***","answer":"***","x":"y"})"},
        {R"("passWord" : "s p", "pwd":"")", R"("passWord" : "***", "pwd":"***")"},
        {R"({"pwd":"abc\"SECRET)", R"({"pwd":"***)"},
        // Quoted once more, as the debug stream prints a text.
        {R"("{\"password\":\"ab\\\"cdSECRET\",\"n\":1}")", R"("{\"password\":\"***\",\"n\":1}")"},
        {R"(\"answer\": \"x\\\\\", \"k\")", R"(\"answer\": \"***\", \"k\")"},
        {R"({"passenger":"bob","answers":2})", R"({"passenger":"bob","answers":2})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MyLogger::redactSecrets(QString(c.in)).toStdString(), c.out) << c.in;
}

TEST_F(LoggerTest, EscapedQuoteInASecretDoesNotLeakItsRest)
{
    MyLogger::log_qCritical("service,/doctor/login", R"({"name":"ann","password":"ab\"cdSECRET"})", QVariant());
    qWarning(R"(body {"answer":"x\"yzSECRET"})");
    const QString all = readLines(paths[2]).join('\n') + readLines(paths[1]).join('\n');
    EXPECT_FALSE(all.contains("SECRET")) << all.toStdString();
    EXPECT_TRUE(all.contains("ann"));
}

TEST_F(LoggerTest, ThreadsWriteWholeLines)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    // 120 equal characters are long enough to show interleaved writes, yet below
    // MyLogger::kPictureRun (256), from which on a run is replaced as picture data.
    const QString payload(120, QChar('x'));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                qInfo("%d %s", t, qPrintable(payload));
        });
    // The file is read after every thread has ended; earlier, the count of 4 * 200 = 800 lines
    // would not be settled.
    for (auto &th : threads)
        th.join();
    const QStringList lines = readLines(paths[3]);
    ASSERT_EQ(lines.size(), kThreads * kLines);
    // Anchored at both ends, so a line that holds parts of two messages, or a part of one, does
    // not match.
    const QRegularExpression whole("^\\S+ \\S+ Info:  \\d x{120}$");
    for (const QString &line : lines)
        ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
}

TEST_F(LoggerTest, UnwritableFolderDoesNotBlock)
{
    // A folder below a plain file cannot be made, not even by root.
    const QString plain = dir.path() + "/plain";
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    setLogFilePaths(QString(), plain + "/LogFile/w.log", plain + "/LogFile/c.log", plain + "/i.log");
    qWarning("lost");
    // The second message comes from another thread: if the failed write before it had kept the
    // lock, join() would never return.
    std::thread other([] { qInfo("lost too"); });
    other.join();
    // The lock is free again: a writable path still gets its line.
    setLogFilePaths(QString(), paths[1], paths[2], paths[3]);
    qInfo("after");
    ASSERT_EQ(readLines(paths[3]).size(), 1);
    EXPECT_TRUE(readLines(paths[3]).at(0).endsWith("Info:  after"));
    EXPECT_TRUE(QFileInfo(plain).isFile());
    EXPECT_EQ(QFileInfo(plain).size(), 0) << "nothing was written into or over the plain file";
}

// A line the disk does not take (a device that is always full) is told on the standard error with
// the reason, also when nobody reads the standard error any more (a closed pipe ends nothing) or
// its reader leaves it full (the line is dropped, nothing waits).
TEST_F(LoggerTest, ALineTheDiskDoesNotTakeIsToldOnTheStandardErrorWhateverItIs)
{
    const QString full = dir.path() + "/full";
    // Making a device node usually needs root. Without that right, a link to /dev/full gives the
    // same behaviour: it opens for writing, but each write fails with ENOSPC.
    if (::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        ASSERT_TRUE(QFile::link("/dev/full", full));
    }
    enum Reader { Reads, Gone, LeavesItFull };
    const struct {
        const char *name;
        Reader reader;
    } rows[] = {{"read", Reads}, {"nobody reads it", Gone}, {"its reader leaves it full", LeavesItFull}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // With the reading end closed, a write to the pipe fails with EPIPE and raises SIGPIPE,
        // which ends a process by default.
        if (row.reader == Gone)
            ::close(ends[0]);
        if (row.reader == LeavesItFull) {
            // Filled to the last byte, its writing end back to blocking as the standard error is.
            ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
            const std::vector<char> block(65536, 'x');
            // Large blocks fill the pipe quickly and single bytes take up what is left, so the
            // loop ends when not even one byte fits. The writing end is non-blocking meanwhile;
            // otherwise the test itself would hang here.
            while (::write(ends[1], block.data(), block.size()) > 0 || ::write(ends[1], block.data(), 1) > 0) {
            }
            ASSERT_EQ(errno, EAGAIN);
            ASSERT_EQ(::fcntl(ends[1], F_SETFL, 0), 0);
        }
        // The old standard error is kept for restoring. After dup2 the pipe's extra writing
        // descriptor is closed, which leaves the standard error as its one writing end.
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
        setLogFilePaths(QString(), full, full, full);
        std::atomic<bool> logged{false};
        // Logging runs in its own thread so that a blocked write shows as a timeout below instead
        // of stopping the test.
        std::thread logging([&logged] {
            qInfo("the-lost-line");
            logged = true;
        });
        const bool returned = quillon::testing::waitUntil([&] { return logged.load(); }, std::chrono::seconds(10));
        if (!returned && row.reader == LeavesItFull) {
            // Let the blocked write go, so that the thread ends.
            char drain[65536];
            while (!logged && ::read(ends[0], drain, sizeof drain) > 0) {
            }
        }
        logging.join();
        EXPECT_TRUE(returned) << "the log line waited for the standard error's reader";
        setLogFilePaths(paths[0], paths[1], paths[2], paths[3]);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        if (row.reader == Reads) {
            char said[4096] = {};
            // Restoring the standard error closed the pipe's last writing end, so this read ends
            // even if nothing was said. One byte less than the buffer is read, which keeps the
            // final zero.
            const ssize_t n = ::read(ends[0], said, sizeof said - 1);
            ASSERT_GT(n, 0);
            EXPECT_TRUE(QString::fromLocal8Bit(said).contains(
                "Info:  the-lost-line [not written to " + full + ": " + QString::fromLocal8Bit(std::strerror(ENOSPC)) + "]"))
                << said;
        }
        if (row.reader != Gone)
            ::close(ends[0]);
        // The program goes on, and a file that takes lines gets them.
        qInfo("after");
        // Each row adds its own "after" to the same file, so the last line is checked, not the
        // number of lines.
        EXPECT_TRUE(readLines(paths[3]).last().endsWith("Info:  after"));
    }
}

TEST(LogSwitchTest, OnlyExactTrue)
{
    const struct { const char *value; bool on; } cases[] = {
        {"true", true}, {"True", false}, {"1", false}, {" true", false}, {"", false}};
    for (const auto &c : cases)
        EXPECT_EQ(MyLogger::logSwitchOn(c.value), c.on) << c.value;
}

TEST(LogBounds, PictureDataAndLongTextsAreCut)
{
    // 5000 letters and two padding signs make the 5002 characters named in the marker.
    const QString picture = QString(5000, 'A') + "==";
    // Every tenth x becomes a space. The length stays 3000, but the longest run is 9, so the text
    // counts as words and is shortened in the middle: kEntryEnds characters stay at each end, with
    // the full length between them.
    const QString longWords = QString(3000, 'x').replace(QRegularExpression("(x{9})x"), "\\1 ");
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"short text", "short text"},
        {R"({"originalImage": ")" + picture + R"(", "source": "Sensor"})",
         R"({"originalImage": "<base64 data, 5002 characters>", "source": "Sensor"})"},
        // A run just below the bound is kept; words of a long text are no picture.
        {QString(MyLogger::kPictureRun - 1, 'Q'), QString(MyLogger::kPictureRun - 1, 'Q')},
        {"a " + QString(MyLogger::kPictureRun, '9') + " b", "a <base64 data, 256 characters> b"},
        {longWords, longWords.left(MyLogger::kEntryEnds) + " ...(3000 characters)... " +
                        longWords.right(MyLogger::kEntryEnds)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MyLogger::boundedText(c.in).toStdString(), c.out.toStdString());
}

// The failure of a request with a picture inside: one line, bounded, with no picture data, no secret
// and the request's length.
TEST_F(LoggerTest, EveryLineIsBoundedWhateverIsLogged)
{
    const QString picture = QString(40 * 1024 * 1024, 'B');
    // The note is broken into runs of 7, so it is not taken for picture data. It keeps the body
    // long even after the picture has shrunk to its marker, which makes the shortening in the
    // middle necessary too.
    const QString body = R"({"password": "s3cret", "zoomImage": ")" + picture + R"(", "note": ")" +
                         QString(100000, 'n').replace(QRegularExpression("(n{7})n"), "\\1 ") + R"("})";
    MyLogger::log_qCritical("service,/image/addImage", body, QJsonObject{{"code", 1002}, {"blob", picture}});
    MyLogger::log_qInfo("x", QString(), QVariant(QString(200000, 'y') + " end"));
    qWarning("%s", qPrintable(QString(300000, 'w') + " tail"));
    for (const QString &path : {paths[1], paths[2], paths[3]}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray all = f.readAll();
        int longest = 0;
        for (const QByteArray &line : all.split('\n'))
            longest = std::max(longest, int(line.size()));
        // The longest line is recorded in the test report for information; the limit itself is
        // checked in the loop below.
        RecordProperty(QFileInfo(path).fileName().toStdString() + "LongestLine", longest);
        for (const QByteArray &line : all.split('\n')) {
            EXPECT_LT(line.size(), 64 * 1024) << path.toStdString();
            EXPECT_FALSE(line.contains(QByteArray(MyLogger::kPictureRun, 'B')));
            EXPECT_FALSE(line.contains("s3cret"));
        }
    }
    const QString critical = readLines(paths[2]).join('\n');
    // The marker gives the size before replacement, here 40 * 1024 * 1024 = 41943040.
    EXPECT_TRUE(critical.contains(QString("<base64 data, %1 characters>").arg(picture.size())));
    EXPECT_TRUE(critical.contains("characters)..."));
    EXPECT_TRUE(readLines(paths[1]).join('\n').contains(" tail"));
}
