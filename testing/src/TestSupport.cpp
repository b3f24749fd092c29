/*
 * Gives test programs their shared helpers: loopback ports, scaled time bounds, polling waits,
 * scoped environment variables, and small disks to fill up. The disk helpers build on each other:
 * runInOwnMountNamespace() starts this same program again for one test, and only in that child
 * does mountSmallDisk() agree to mount. fillDisk() and leaveFreePages() then use up the space.
 * waitUntil() and settle() share one polling loop that keeps Qt's events moving, but only
 * waitUntil() stretches its bound by the time scale.
 */
#include "quillon/testing/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <cerrno>
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quillon::testing {

quint16 freeLoopbackPort()
{
    // Bound (address reusable) and never listening: the system hands the port to no one else, neither
    // to a bind of port 0 nor to an outgoing connection, while a server that binds it on purpose
    // with its address reusable may listen on it. Kept for the life of the test program.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    const int on = 1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The order matters: address reuse has to be set before the bind. The port in the address is
    // still 0, so bind picks a free one, and getsockname writes the chosen port back into the same
    // struct.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return 0;
    }
    return ntohs(address.sin_port);
}

// TestEnvironment sets this variable before main() unless the caller's environment already has it.
QString binDir()
{
    return QString::fromLocal8Bit(qgetenv("QUILLON_BIN_DIR"));
}

QString sourceDir()
{
    return QString::fromLocal8Bit(qgetenv("QUILLON_SOURCE_DIR"));
}

QString findSystemProgram(const QString &name)
{
    // The folders are tried in this order and PATH is not consulted; the result is empty when none
    // has an executable file of that name.
    for (const char *dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        const QFileInfo info(QString::fromLatin1(dir) + '/' + name);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return {};
}

double timeScale()
{
    // Read once per process, so a later change of the variable has no effect. An unset,
    // unreadable, zero or negative value counts as 1.0.
    static const double scale = [] {
        bool ok = false;
        const double value = qEnvironmentVariable("QUILLON_TEST_TIME_SCALE").toDouble(&ok);
        return ok && value > 0 ? value : 1.0;
    }();
    return scale;
}

// With a scale of 2.5, a bound of 5000 ms becomes 12500 ms.
std::chrono::milliseconds scaled(std::chrono::milliseconds bound)
{
    return std::chrono::milliseconds(qRound64(double(bound.count()) * timeScale()));
}

int scaledMs(int ms)
{
    return int(scaled(std::chrono::milliseconds(ms)).count());
}

namespace {

// Takes the timeout as it stands; scaling is the caller's business.
bool runUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout.count());
    while (!pred()) {
        // The condition is asked once more after the deadline, so one that came true during the
        // last sleep still counts.
        if (deadline.hasExpired())
            return pred();
        // Without an application object there are no events to run, and the loop just sleeps
        // between checks.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

}  // namespace

bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    return runUntil(pred, scaled(timeout));
}

// An unset variable and an empty one both read back as empty, so had_ records which it was and the
// destructor can restore exactly that.
ScopedVariable::ScopedVariable(const char *name, const QByteArray &value)
    : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

ScopedVariable::~ScopedVariable()
{
    if (had_)
        qputenv(name_.constData(), old_);
    else
        qunsetenv(name_.constData());
}

// Runs events for the whole time, since its condition never holds. The time is not scaled.
void settle(int ms)
{
    runUntil([] { return false; }, std::chrono::milliseconds(ms));
}

}  // namespace quillon::testing

namespace quillon::testing {

namespace {
const char *const kOwnMounts = "QUILLON_TEST_OWN_MOUNTS";
}

// Private propagation keeps the child's mounts from reaching the rest of the machine. The variable
// tells the child that it may mount.
ChildRun runInOwnMountNamespace(const QString &testName)
{
    ChildRun result;
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kOwnMounts), QStringLiteral("1"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                          QStringLiteral("private"), QCoreApplication::applicationFilePath(),
                                          QStringLiteral("--gtest_filter=") + testName});
    if (!run.waitForStarted(scaledMs(10000))) {
        result.output = QStringLiteral("unshare failed: ") + run.errorString();
        return result;
    }
    run.waitForFinished(scaledMs(240000));
    result.output = QString::fromLocal8Bit(run.readAll());
    // When unshare itself reports an error, the test never began: ran is not set, which lets the
    // caller tell a refused namespace from a failed test.
    if (result.output.contains(QLatin1String("unshare failed")) || result.output.contains(QLatin1String("unshare: ")))
        return result;
    result.ran = true;
    // Exit code 0 is not enough, because a run whose filter matches nothing, or whose test skips
    // itself, can end with 0 too.
    result.passed = run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0 &&
                    result.output.contains(QLatin1String("[  PASSED  ] 1 test"));
    return result;
}

bool inOwnMountNamespace() { return qEnvironmentVariableIsSet(kOwnMounts); }

// The Suite.Name form is what the gtest filter takes, so the result can go straight to
// runInOwnMountNamespace(). Empty outside a running test.
QString currentTestName()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name())
                : QString();
}

// Keys are paths relative to the folder. Files named "filler" are left out at every depth, empty
// folders leave no entry, and a file that cannot be opened appears with the content "?".
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> all;
    const QDir root(folder);
    std::function<void(const QString &)> walk = [&](const QString &at) {
        for (const QFileInfo &fi :
             QDir(at).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (fi.isDir()) {
                walk(fi.filePath());
            } else if (fi.fileName() != QLatin1String("filler")) {
                QFile f(fi.filePath());
                all.insert(root.relativeFilePath(fi.filePath()), f.open(QIODevice::ReadOnly) ? f.readAll() : "?");
            }
        }
    };
    walk(folder);
    return all;
}

bool mountSmallDisk(const QString &folder, qint64 bytes)
{
    // Outside the child's namespace the mount would land on the real system, so it is refused.
    if (!inOwnMountNamespace() || !QDir().mkpath(folder))
        return false;
    const QByteArray options = "size=" + QByteArray::number(bytes);
    return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallDisk::SmallDisk(const QString &folder, qint64 bytes) : folder_(folder), mounted_(mountSmallDisk(folder, bytes)) {}

// A detaching unmount goes through even while a file on the disk is still open.
SmallDisk::~SmallDisk()
{
    if (mounted_)
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}

bool fillDisk(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'x');
    int written = 0;
    // Each ENOSPC halves the block, 4096, 2048 and so on down to 1; at 0 not even one byte fits.
    for (int size = block.size(); size > 0;) {
        const ssize_t n = ::write(fd, block.constData(), size_t(size));
        if (n < 0 && errno == ENOSPC)
            size /= 2;  // the last blocks fill the last bytes
        else if (n < 0)
            break;
        else
            written += int(n);
    }
    ::close(fd);
    return written > 0 || errno == ENOSPC;
}

qint64 freePages(const QString &folder)
{
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return -1;
    return qint64(fs.f_bavail);
}

// With 100 pages free and 3 asked for, 97 blocks are written. The final recount catches a file
// system that used pages for its own records; too few free pages at the start fail before the file
// is made.
bool leaveFreePages(const QString &filler, qint64 pages)
{
    const QString folder = QFileInfo(filler).absolutePath();
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return false;
    const qint64 extra = qint64(fs.f_bavail) - pages;
    if (extra < 0)
        return false;
    const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(int(fs.f_bsize), 'x');
    bool ok = true;
    for (qint64 i = 0; i < extra && ok; ++i)
        ok = ::write(fd, block.constData(), size_t(block.size())) == block.size();
    ok = ::close(fd) == 0 && ok;
    return ok && freePages(folder) == pages;
}

}  // namespace quillon::testing
