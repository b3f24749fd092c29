#include "quillon/platform/FileLock.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>
#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using quillon::platform::FileLock;

namespace {

std::string local(const QString &path) { return QFile::encodeName(path).toStdString(); }

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

}  // namespace

// What stands in the lock file's place is never written through nor waited on: the lock fails at
// once with the reason, and a file a link points at stays as it was.
TEST(FileLock, ALinkPipeOrFolderInTheLockFilesPlaceFailsAtOnceWithItsReason)
{
    QTemporaryDir dir;
    const QString other = dir.filePath("someone-elses");
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("theirs\n");
    }
    const struct {
        const char *place;
        std::function<bool(const QString &)> make;
        int error;
    } rows[] = {
        {"a link to another's file", [&](const QString &p) { return QFile::link(other, p); }, ELOOP},
        {"a dangling link", [&](const QString &p) { return QFile::link(dir.filePath("nowhere"), p); }, ELOOP},
        {"a pipe", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, EINVAL},
        {"a folder", [](const QString &p) { return QDir().mkdir(p); }, EISDIR},
        {"a missing folder", [](const QString &) { return true; }, ENOENT},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.place);
        const QString path = row.error == ENOENT ? dir.filePath("gone/book.lock")
                                                  : dir.filePath(QStringLiteral("book%1.lock").arg(n++));
        ASSERT_TRUE(row.make(path));
        FileLock lock(local(path));
        EXPECT_FALSE(lock.lock(-1));
        EXPECT_FALSE(lock.held());
        EXPECT_EQ(lock.error(), row.error);
        EXPECT_EQ(contents(other), QByteArray("theirs\n"));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere")));
    }
}

// During an update an older program locks the same file by making it and naming itself in it:
// each waits for the other's live lock, and a file the older one removed at its end is locked anew.
TEST(FileLock, AProgramThatLocksByMakingTheFileAndTheFlockHolderKeepEachOtherOut)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("pacsSent.json.lock");
    int toChild[2], fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile old(path);
        char c = old.tryLock(0) ? 'h' : 'f';
        if (::write(fromChild[1], &c, 1) != 1 || ::read(toChild[0], &c, 1) != 1)
            ::_exit(3);
        old.unlock();  // removes the file
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(fromChild[0], &c, 1), 1);
    ASSERT_EQ(c, 'h');
    {
        FileLock lock(local(path));
        EXPECT_FALSE(lock.lock(0)) << "the older program holds it";
        EXPECT_EQ(lock.error(), 0);
        EXPECT_FALSE(lock.lock(quillon::testing::scaledMs(100)));
    }
    FileLock waiting(local(path));
    c = 'r';
    ASSERT_EQ(::write(toChild[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(waiting.lock(quillon::testing::scaledMs(5000)));
    struct stat there {}, held {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &there), 0);
    ASSERT_EQ(::fstat(waiting.descriptor(), &held), 0);
    EXPECT_EQ(there.st_ino, held.st_ino) << "the lock is on the file at the path";
    qint64 pid = 0;
    QString host, program;
    QLockFile reader(path);
    EXPECT_TRUE(reader.getLockInfo(&pid, &host, &program));
    EXPECT_EQ(pid, qint64(::getpid()));
    // The older program's own look finds a live holder and stays out.
    EXPECT_FALSE(reader.tryLock(0));
    waiting.unlock();
    EXPECT_TRUE(QFile::exists(path)) << "the file stays";
    FileLock after(local(path));
    EXPECT_TRUE(after.lock(0));
    ::close(toChild[0]);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::close(fromChild[1]);
}
