// UpgradeFetch run as a process from a working directory that is not its program folder.
#include "ObjectStoreServer.h"
#include "quillon/testing/Xvfb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <quillon/testing/TestSupport.h>

namespace {

// Gives each test its own temporary folder, with the storage settings at its top and the program's
// working directory in "cwd" below it. A test fills the server, starts it, writes the upgrade
// settings and then runs the program.
class UpgradeFetchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeStorageSettings();
        QDir().mkpath(cwd());
    }
    // The download text is appended as it is behind the "[Download]" keys, so it must consist of
    // whole lines for that group. A second call replaces the file that SetUp() wrote. A failed
    // ASSERT in here leaves only this helper, not the test that called it.
    void writeStorageSettings(const QByteArray &download = QByteArray())
    {
        QFile storage(work.path() + "/ObjectStorage.ini");
        ASSERT_TRUE(storage.open(QIODevice::WriteOnly | QIODevice::Truncate));
        storage.write(QString("[Credentials]\nAccessKeyId=%1\nAccessKeySecret=%2\n[Download]\nRetryPauseMs=1\n")
                          .arg(ObjectStoreServer::KeyId, ObjectStoreServer::Secret)
                          .toUtf8()
                      + download);
    }
    QString cwd() const { return work.path() + "/cwd"; }
    // The server's address is read at the moment of the call; the tests start the server first.
    void writeSettings(const QString &objectName)
    {
        QDir().mkpath(cwd() + "/Config");
        QFile file(cwd() + "/Config/HVKUpgrade.ini");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString("[Upgrade]\nEndpoint=%1\nBucketName=firmware\nObjectName=%2\n")
                       .arg(server.address(), objectName)
                       .toUtf8());
    }
    // An empty platform removes QT_QPA_PLATFORM from the child's environment, which leaves the
    // choice to the program's own main().
    void prepare(QProcess &program, const QString &platform = "offscreen")
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QUILLON_OBJECTSTORE_CONFIG", work.path() + "/ObjectStorage.ini");
        if (platform.isEmpty())
            environment.remove("QT_QPA_PLATFORM");
        else
            environment.insert("QT_QPA_PLATFORM", platform);
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(cwd());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);  // its reports show in the test's log
    }
    // Gives the exit code, or -100 when the program did not start, crashed or was still running
    // after 60 seconds. A normal exit code on Unix lies between 0 and 255, so the two can't be
    // confused. A program still running is killed when the QProcess goes out of scope.
    int run()
    {
        QProcess program;
        prepare(program);
        program.start(UPGRADE_FETCH, QStringList());
        if (!program.waitForFinished(60000) || program.exitStatus() != QProcess::NormalExit)
            return -100;
        return program.exitCode();
    }
    // Paths come back relative to the folder, which must be given without a trailing slash: below
    // "UpgradeFetch", the package reads "package/kovo.bin". Hidden files count too, so a leftover
    // dot file fails a comparison. The iterator promises no order, hence the sort.
    QStringList filesBelow(const QString &folder) const
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next().mid(folder.size() + 1);
        files.sort();
        return files;
    }

    QTemporaryDir work;
    ObjectStoreServer server;
};

TEST_F(UpgradeFetchTest, PackageLandsInTheFolderBelowTheWorkingDirectory)
{
    // 2457677 bytes, not a multiple of 819200, so a short tail has to arrive as well.
    const QByteArray data = server.putObject("firmware", "kovo-2.1.bin", 3 * 819200 + 77);
    ASSERT_TRUE(server.start());
    writeSettings("kovo-2.1.bin");
    EXPECT_EQ(run(), 0);
    QFile package(cwd() + "/UpgradeFetch/package/kovo-2.1.bin");
    ASSERT_TRUE(package.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both megabyte-sized arrays on a
    // mismatch.
    EXPECT_TRUE(package.readAll() == data);
    EXPECT_EQ(filesBelow(cwd() + "/UpgradeFetch"), QStringList{"package/kovo-2.1.bin"});
}

// The object is replaced by another of the same size after two of its parts have come: the
// package is the new object whole, never parts of both, whether the server checks If-Match or
// only names the other ETag in its answers.
TEST_F(UpgradeFetchTest, AnObjectReplacedBetweenItsPartsGivesOneWholeVersion)
{
    const QStringList servers[] = {{"replace=2"}, {"replace=2", "ignore-if-match"}};
    for (const QStringList &faults : servers) {
        SCOPED_TRACE(faults.join(' ').toStdString());
        // Without this the second round could pass on the package the first one left.
        QDir(cwd() + "/UpgradeFetch").removeRecursively();
        // Puts the object back for each round, since the round before ended with another one in
        // its place.
        const QByteArray old = server.putObject("firmware", "kovo.bin", 5 * 819200 + 77, 4);
        ASSERT_TRUE(server.start(faults));
        writeSettings("kovo.bin");
        EXPECT_EQ(run(), 0);
        QFile stored(server.root() + "/firmware/kovo.bin");
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        const QByteArray replaced = stored.readAll();
        // Guards the comparison below: had no replacement taken place, a plain download would pass
        // it.
        ASSERT_NE(replaced, old) << "the object was replaced";
        QFile package(cwd() + "/UpgradeFetch/package/kovo.bin");
        ASSERT_TRUE(package.open(QIODevice::ReadOnly));
        EXPECT_TRUE(package.readAll() == replaced) << "the package is one whole version";
        EXPECT_EQ(filesBelow(cwd() + "/UpgradeFetch"), QStringList{"package/kovo.bin"});
    }
}

TEST_F(UpgradeFetchTest, WithoutSettingsOrWithAnEscapingNameNothingIsWritten)
{
    // The objects exist so that an empty folder comes from the refused name and not from a failed
    // lookup.
    server.putObject("firmware", "evil", 100);
    server.putObject("", "evil", 100);
    ASSERT_TRUE(server.start());
    // The empty name stands for a run with no settings file at all; the other two are written to
    // the file and refused by the plain-name check.
    for (const QString &objectName : {QString(), QString("../evil"), QString("/evil")}) {
        SCOPED_TRACE(objectName.toStdString());
        QDir(cwd()).removeRecursively();
        QDir().mkpath(cwd());
        if (!objectName.isEmpty())
            writeSettings(objectName);
        EXPECT_EQ(run(), 0);
        // Taken from the package folder, "../evil" would land in "UpgradeFetch/evil", which this
        // list would show. The next check looks one level above the working directory.
        EXPECT_EQ(filesBelow(cwd()), objectName.isEmpty() ? QStringList() : QStringList{"Config/HVKUpgrade.ini"});
        EXPECT_FALSE(QFile::exists(work.path() + "/evil"));
        EXPECT_TRUE(server.journal().isEmpty());
    }
}

// The package at a byte a second: the download ends at its time limit, the program with 0, and
// the package of that name from before stays as it was.
TEST_F(UpgradeFetchTest, ACrawlingDownloadEndsAtItsLimitAndKeepsTheOldPackage)
{
    // At a byte a second these 5000 bytes would need over 80 minutes, so neither the 1500 ms limit
    // nor the 60 seconds of run() can be met by finishing.
    server.putObject("firmware", "kovo.bin", 5000);
    ASSERT_TRUE(server.start({"trickle=1"}));
    writeSettings("kovo.bin");
    writeStorageSettings("DownloadLimitMs=1500\n");
    QDir().mkpath(cwd() + "/UpgradeFetch/package");
    QFile old(cwd() + "/UpgradeFetch/package/kovo.bin");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the old package");
    // Closing flushes the text to disk before the other process runs, and lets the same QFile be
    // reopened for reading below.
    old.close();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(run(), 0);
    // The lower bound shows that the download really ran up to its limit instead of failing at
    // once, which would keep the old package too.
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_LT(clock.elapsed(), quillon::testing::scaledMs(15000));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "the old package");
}

TEST_F(UpgradeFetchTest, NoWindowIsEverMapped)
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xvfb.isEmpty() || xdotool.isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool missing";
    // Without -noreset the server resets when a window search disconnects, and the program's own
    // connection made during that reset is dropped.
    quillon::testing::XvfbDisplay display;
    const QString name = display.name();
    ASSERT_FALSE(name.isEmpty()) << "Xvfb did not start";

    server.putObject("firmware", "kovo.bin", 4 * 819200);
    ASSERT_TRUE(server.start({"slow=300"}));  // keeps the program running for a while
    writeSettings("kovo.bin");
    QProcess program;
    // With QT_QPA_PLATFORM removed and DISPLAY set below, main() does not fall back to the
    // offscreen platform, under which no search could find a window.
    prepare(program, QString());
    QProcessEnvironment environment = program.processEnvironment();
    environment.insert("DISPLAY", name);
    program.setProcessEnvironment(environment);
    program.start(UPGRADE_FETCH, QStringList());
    ASSERT_TRUE(program.waitForStarted());
    int looks = 0;
    // The wait is also the pause between looks: it returns false after 50 ms while the program
    // still runs.
    while (!program.waitForFinished(50)) {
        QProcess search;
        search.setProcessEnvironment(environment);
        search.start(xdotool, {"search", "--onlyvisible", "--pid", QString::number(program.processId())});
        search.waitForFinished(5000);
        EXPECT_TRUE(search.readAllStandardOutput().trimmed().isEmpty()) << "a window of UpgradeFetch is mapped";
        ++looks;
    }
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_GT(looks, 3);  // the window list was read while the program ran
    EXPECT_TRUE(QFile::exists(cwd() + "/UpgradeFetch/package/kovo.bin"));
}

}  // namespace
