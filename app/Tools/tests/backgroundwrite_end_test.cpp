// The program's end and its settings writers: the end's waits together keep one bound.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <gtest/gtest.h>

#include <quillon/testing/TestSupport.h>

#include "Tools/BackgroundWrite.h"
#include "Tools/PictureWrite.h"

namespace {

// Run as QUILLON_END_WAITS="path" with QUILLON_END_BOUND_MS: hands one value over for path (and,
// with QUILLON_END_PICTURE, a picture to the picture writer, held for ever; with QUILLON_END_DOWN,
// waits until the value is down), then ends as the program does: its own wait at the end (within
// that bound), then the application going.
__attribute__((constructor)) void runAsEndingProgramWhenAsked()
{
    const char *asked = std::getenv("QUILLON_END_WAITS");
    if (!asked)
        return;
    int argc = 1;
    char name[] = "ending";
    char *argv[] = {name, nullptr};
    {
        QCoreApplication app(argc, argv);
        BackgroundWrite::settings(QString::fromLocal8Bit(asked), {{"Login/LastUser", "dr-ana"}});
        if (std::getenv("QUILLON_END_DOWN"))
            BackgroundWrite::waitFile(QString::fromLocal8Bit(asked));
        if (const char *picture = std::getenv("QUILLON_END_PICTURE")) {
            PictureWrite::setWritingHook([] {
                for (;;)
                    std::this_thread::sleep_for(std::chrono::hours(1));
            });
            PictureWrite::bytes(nullptr, QString::fromLocal8Bit(picture), "png", {});
        }
        std::printf("handed\n");
        std::fflush(stdout);
        BackgroundWrite::waitAtEnd(std::atoi(std::getenv("QUILLON_END_BOUND_MS")));
    }
    std::exit(0);
}

}  // namespace

// The program waits for its writers at its end, then its application goes: with a write held (the
// file's lock taken by another program, or a picture on a disk that does not answer) the end takes
// the program's bound once, not once more as the application goes nor once more for the picture
// writer, and says once what was not written; a write that is down is not told.
TEST(BackgroundWriteEnd, TheEndsWaitsTogetherKeepOneBoundAndSayWhatWasLeftOnce)
{
    const struct {
        const char *name;
        bool held;     // the settings file's lock taken by another program
        bool picture;  // a picture write held too
        bool down;     // the settings write down before the end begins
        int boundMs;   // of the program's own wait at its end
    } rows[] = {{"a write held past the bound", true, false, false, 1000},
                {"a write and a picture held past the bound", true, true, false, 1000},
                {"a picture held past the bound", false, true, true, 1000},
                {"every write down", false, false, false, quillon::testing::scaledMs(30000)}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.path() + "/Login.ini";
        QLockFile lock(path + ".lock");
        if (row.held) {
            ASSERT_TRUE(lock.tryLock(0));
        }
        QProcess ending;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLON_END_WAITS", path);
        env.insert("QUILLON_END_BOUND_MS", QString::number(row.boundMs));
        if (row.picture)
            env.insert("QUILLON_END_PICTURE", dir.path() + "/held.png");
        if (row.down)
            env.insert("QUILLON_END_DOWN", "1");
        ending.setProcessEnvironment(env);
        ending.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=-*"});
        ASSERT_TRUE(ending.waitForStarted());
        ASSERT_TRUE(ending.waitForReadyRead(quillon::testing::scaledMs(30000)));
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(ending.waitForFinished(row.boundMs + quillon::testing::scaledMs(60000)));
        // Held: far below the bound of the application's end (20 s) coming on top of its own.
        if (row.held || row.picture) {
            EXPECT_LT(clock.elapsed(), row.boundMs + quillon::testing::scaledMs(8000));
        }
        EXPECT_EQ(ending.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(ending.exitCode(), 0);
        const QString said = QString::fromLocal8Bit(ending.readAllStandardError());
        const QString left = "not stored: " + path + ": still being written after " +
                             QString::number(row.boundMs / 1000) + " s (Login/LastUser)";
        EXPECT_EQ(said.count(left), row.held ? 1 : 0) << said.toStdString();
        EXPECT_EQ(said.count("not stored: "), row.held ? 1 : 0) << said.toStdString();
        EXPECT_EQ(said.count("not written: files handed to the picture writer"), row.picture ? 1 : 0)
            << said.toStdString();
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("Login/LastUser").toString(),
                  row.held ? QString() : QString("dr-ana"));
    }
}

// A reader's settings class keeps a file by its size and modification time (to the millisecond): each
// new version of a file gets a later time than the one it replaces, so versions written within one
// clock tick are still told apart, whatever their sizes (the reader caching A, then B of another
// size, then C of A's size).
TEST(BackgroundWriteVersions, EachVersionIsReadAfterTheOneBeforeWhateverItsSize)
{
    struct Case {
        const char *name;
        QStringList values;
    };
    const Case cases[] = {
        {"longer, then back to the first size", {"aa", "bbbb", "cc"}},
        {"shorter, then back to the first size", {"aaaa", "bb", "cccc"}},
        {"one size throughout", {"aa", "bb", "cc"}},
    };
    const auto msOf = [](const QString &path) {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A memory file system where there is one: its writes are quick enough to share a tick.
        QTemporaryDir dir(QFileInfo("/dev/shm").isWritable() ? "/dev/shm/versions-XXXXXX" : QString());
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.path() + "/Probe.ini";
        // Several rounds, so that some of them fall within one tick of the file system's clock.
        for (int round = 0; round < 20; ++round) {
            qint64 before = -1;
            for (const QString &value : c.values) {
                BackgroundWrite::bytes(path, "[G]\nk=" + value.toUtf8() + "\n");
                BackgroundWrite::waitFile(path);
                const qint64 ms = msOf(path);
                EXPECT_GT(ms, before) << "round " << round << " value " << value.toStdString();
                before = ms;
                // Read by the first version and the last one only: the ones between follow quickly.
                if (value == c.values.first() || value == c.values.last()) {
                    ASSERT_EQ(QSettings(path, QSettings::IniFormat).value("G/k").toString(), value)
                        << "round " << round;
                }
            }
        }
    }
}
