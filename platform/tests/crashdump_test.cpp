#include "quillon/platform/CrashDump.h"
#include "quillon/platform/Processes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quillon::platform;

namespace {

// Runs a child that installs the handlers in folder and dies of SIGSEGV. With traced, the
// test process attaches as the child's tracer and passes every signal on.
int crashChild(const QString &folder, const std::vector<std::string> &companions, bool traced, bool *tracedOk = nullptr)
{
    const QByteArray dir = QFile::encodeName(folder);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(42);
        if (::chdir(dir.constData()) != 0)
            ::_exit(43);
        const rlimit none{0, 0};  // the kernel's core of a copy of the test program is not the test's
        ::setrlimit(RLIMIT_CORE, &none);
        installCrashDumpFilter(companions);
        if (traced)
            ::raise(SIGSTOP);  // let the tracer see us before the crash
        ::raise(SIGSEGV);  // a store through null would be caught by UBSan before the handler
        ::_exit(0);
    }
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) != pid)
            return -1;
        if (WIFSTOPPED(status)) {
            const int sig = WSTOPSIG(status);
            ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(long(sig == SIGSTOP ? 0 : sig)));
            continue;
        }
        break;
    }
    if (tracedOk)
        *tracedOk = !(WIFEXITED(status) && WEXITSTATUS(status) == 42);
    return status;
}

QStringList dumps(const QString &folder)
{
    return QDir(folder).entryList({"*.dmp"}, QDir::Files);
}

}  // namespace

TEST(CrashDump, FileNameFollowsLocalTime)
{
    EXPECT_EQ(crashDumpFileName(2026, 3, 7, 9, 5, 1), "DumpFile-20260307-090501.dmp");
    EXPECT_EQ(crashDumpFileName(1999, 12, 31, 23, 59, 59), "DumpFile-19991231-235959.dmp");
}

TEST(CrashDump, CrashWritesDumpWithBacktraceAndMapAndStopsCompanions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A companion: a copy of sleep named like the companion program.
    const QString companion = dir.path() + "/Renewer";
    ASSERT_TRUE(QFile::copy("/bin/sleep", companion));
    const int companionPid = startChild(companion.toStdString(), {"30"});
    ASSERT_GT(companionPid, 0);

    const int status = crashChild(dir.path(), {"Renewer"}, false);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    const QStringList files = dumps(dir.path());
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegExp("DumpFile-\\d{8}-\\d{6}\\.dmp").exactMatch(files.first())) << files.first().toStdString();
    QFile dump(dir.path() + "/" + files.first());
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QByteArray text = dump.readAll();
    EXPECT_TRUE(text.contains("signal: 11"));
    EXPECT_TRUE(text.contains("backtrace:\n"));
    EXPECT_TRUE(text.contains("memory map:\n"));
    EXPECT_TRUE(text.contains("[stack]")) << "the memory map is copied";

    int code = 0;
    EXPECT_EQ(waitChild(companionPid, 5000, &code), ChildState::Crashed) << "the companion was stopped";
}

TEST(CrashDump, NoDumpUnderADebugger)
{
    QTemporaryDir dir;
    bool traced = false;
    const int status = crashChild(dir.path(), {}, true, &traced);
    if (!traced)
        GTEST_SKIP() << "ptrace is not permitted here";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_TRUE(dumps(dir.path()).isEmpty());
    EXPECT_FALSE(debuggerAttached());
}
