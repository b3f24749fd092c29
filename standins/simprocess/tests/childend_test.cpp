// How the test helpers end the programs a test starts: a clean end passes and any other fails the
// running test with the program's name; the Qt stand-ins end orderly on SIGTERM; and a stand-in
// ends with the test program that started it, also when that program ends abruptly as it does on
// a sanitizer report.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <dataserver/StandinProcess.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <quillon/testing/TestProcess.h>
#include <quillon/testing/TestSupport.h>
#include <simprocess/ChildEnd.h>
#include <simprocess/SimProcess.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

using quillon::testing::TestProcess;

namespace {

// A program that prints "ready" once its answer to SIGTERM is set, then waits (with no child of
// its own that could outlive it). Python runs a handler only between two of its steps, so a signal
// that comes after the last of them and before a sleep's system call would wait the sleep out;
// the wait is for the byte Python writes to its wakeup pipe on every signal instead.
struct Ending {
    const char *onTerm;  // the program's answer to SIGTERM
    int cleanExitCode;
    const char *failure;  // "" for a clean end
} const endings[] = {
    {"signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))", 0, ""},
    {"signal.signal(signal.SIGTERM, lambda *_: sys.exit(255))", 255, ""},
    {"signal.signal(signal.SIGTERM, lambda *_: sys.exit(99))", 0,
     "Probe ended with exit code 99 (expected 0; 99 is a sanitizer report)"},
    {"signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))", 255, "Probe ended with exit code 0 (expected 255)"},
    {"signal.signal(signal.SIGTERM, lambda *_: os.kill(os.getpid(), signal.SIGSEGV))", 0,
     "Probe was ended by signal 11"},
    {"pass", 0, "Probe was ended by signal 15"},
    {"signal.signal(signal.SIGTERM, signal.SIG_IGN)", 0, "Probe did not end within"},  // its stop bound, made short below
};

std::string probe(const Ending &e)
{
    // One that ends itself with SIGSEGV writes no core, which under a raised core limit and a
    // busy disk can take longer than the stop bound.
    return std::string("import os, resource, select, signal, sys, time\n"
                       "resource.setrlimit(resource.RLIMIT_CORE, (0, 0))\n") +
           e.onTerm +
           "\nwake, woken = os.pipe()\n"
           "os.set_blocking(woken, False)\n"
           "signal.set_wakeup_fd(woken)\n"
           "print('ready', flush=True)\n"
           "end = time.monotonic() + 30\n"
           "while time.monotonic() < end:\n"
           "    if select.select([wake], [], [], max(0, end - time.monotonic()))[0]:\n"
           "        os.read(wake, 64)\n";
}

}  // namespace

TEST(ChildEnd, EveryEndButTheCleanOneFailsTheTestNamingTheProgram)
{
    for (const Ending &e : endings) {
        SCOPED_TRACE(e.onTerm);
        // The program that ignores SIGTERM is given up after a stop bound of 0.2 s widened by the
        // test time factor, set once the program is ready: its start keeps the whole bound. It
        // never ends by itself, so the short bound decides nothing a loaded machine could change.
        const bool hangs = std::string(e.failure).find("did not end") != std::string::npos;
        const auto shortStop = [hangs] {
            return hangs ? std::make_unique<quillon::testing::ScopedVariable>(
                               "QUILLON_TEST_TIME_SCALE", QByteArray::number(0.02 * quillon::testing::timeScale()))
                         : nullptr;
        };
        {
            TestProcess program(QStringLiteral("Probe"), e.cleanExitCode);
            program.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromStdString(probe(e))});
            ASSERT_TRUE(program.waitForReadyRead(simprocess::startBoundMs()));
            const auto scale = shortStop();
            bool clean = true;
            if (*e.failure)
                EXPECT_NONFATAL_FAILURE(clean = program.stop(), e.failure);
            else
                clean = program.stop();
            EXPECT_EQ(clean, !*e.failure);
        }
        if (e.cleanExitCode == 0) {  // the simulators' clean end
            simprocess::SimProcess program;
            std::string first, error;
            ASSERT_TRUE(program.Spawn({"/usr/bin/python3", "-c", probe(e)}, first, error)) << error;
            ASSERT_EQ(first, "ready");
            const auto scale = shortStop();
            bool clean = true;
            if (*e.failure)
                EXPECT_NONFATAL_FAILURE(clean = program.Stop(), std::string(e.failure).replace(0, 5, "python3"));
            else
                clean = program.Stop();
            EXPECT_EQ(clean, !*e.failure);
        }
    }
}

TEST(ChildEnd, AProgramThatNeverSaysItIsReadyIsNoStartedSimulator)
{
    // A program that ends before its first line is told at its end, with the whole start bound;
    // only the one that never prints is given up early, after 0.3 s widened by the test time
    // factor (it never prints, so the short bound decides nothing a loaded machine could change).
    const double shortFactor = 0.01 * quillon::testing::timeScale();
    std::ostringstream shortBound;
    shortBound << "sh printed no first line within " << int(30000 * shortFactor) / 1000.0 << " s";
    const struct {
        const char *script;
        std::string error;
        bool reachesBound;
    } cases[] = {
        {"exit 0", "sh closed its output before its first line", false},
        {"printf half; exit 3", "sh closed its output before its first line (\"half\")", false},
        {"exec sleep 30", shortBound.str(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        std::optional<quillon::testing::ScopedVariable> scale;
        if (c.reachesBound)
            scale.emplace("QUILLON_TEST_TIME_SCALE", QByteArray::number(shortFactor));
        simprocess::SimProcess program;
        std::string first, error;
        EXPECT_FALSE(program.Spawn({"/bin/sh", "-c", c.script}, first, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST(ChildEnd, TheQtStandInsEndWithExitCode0OnSIGTERM)
{
    QTemporaryDir dir;
    const QString bin = quillon::testing::binDir();
    const struct {
        QString program;
        QStringList arguments;
    } standIns[] = {
        {bin + "/ObjectStoreStandin", {"--root", dir.path()}},
        {bin + "/UpdateServerStandin", {"--root", dir.path()}},
        {bin + "/AiServerStandin", {"--bind", "127.0.0.1", "--port", "0"}},
        {bin + "/KovoSim", {"--bind", "127.0.0.1", "--port", "0"}},
        {bin + "/SoftApSim", {"--dir", dir.path() + "/softap"}},
        {bin + "/standins/TwainSourceStandin", {"--port", "0"}},
    };
    for (const auto &s : standIns) {
        SCOPED_TRACE(s.program.toStdString());
        TestProcess standIn;
        standIn.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        standIn.start(s.program, s.arguments);
        QByteArray printed;
        EXPECT_TRUE(quillon::testing::waitUntil(
            [&] {
                standIn.waitForReadyRead(100);
                printed += standIn.readAllStandardOutput();
                return printed.startsWith("listening");
            },
            std::chrono::seconds(10)))
            << printed.toStdString();
        EXPECT_TRUE(standIn.stop());
        EXPECT_EQ(standIn.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(standIn.exitCode(), 0);
    }
}

TEST(ChildEnd, AStandInEndsWhenTheTestProgramThatStartedItEndsAbruptly)
{
    // Run again as a program of its own (the holder), this test starts the data-server stand-in
    // and ends the way a sanitizer report ends a program: at once with 99, no destructor run.
    if (qEnvironmentVariableIsSet("CHILDEND_HOLDER_DATA")) {
        dataserver::StandinProcess server(qEnvironmentVariable("CHILDEND_HOLDER_DATA"));
        if (server.start())
            std::printf("stand-in %lld\n", static_cast<long long>(server.pid()));
        std::fflush(stdout);
        ::_exit(99);
    }
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/data");
    QDir().mkpath(dir.path() + "/tmp");  // the holder's working folder, which it leaves behind
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CHILDEND_HOLDER_DATA", dir.path() + "/data");
    environment.insert("TMPDIR", dir.path() + "/tmp");
    TestProcess holder(QStringLiteral("the holding test program"), 99);
    holder.setProcessEnvironment(environment);
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=ChildEnd.AStandInEndsWhenTheTestProgramThatStartedItEndsAbruptly"});
    ASSERT_TRUE(holder.waitForFinished(quillon::testing::scaledMs(60000)));
    holder.stop();
    const QByteArray printed = holder.readAllStandardOutput();
    const int at = printed.indexOf("stand-in ");
    ASSERT_GE(at, 0) << printed.toStdString();
    const pid_t standIn = pid_t(printed.mid(at + 9).trimmed().toLongLong());
    ASSERT_GT(standIn, 0);

    const int fd = int(::syscall(SYS_pidfd_open, standIn, 0));
    if (fd < 0) {
        EXPECT_EQ(errno, ESRCH) << "the stand-in has ended already";
        return;
    }
    pollfd ended{fd, POLLIN, 0};
    const int r = ::poll(&ended, 1, quillon::testing::scaledMs(10000));
    ::close(fd);
    EXPECT_EQ(r, 1) << "DataServerStandin (pid " << standIn << ") outlived the test program that started it";
    if (r != 1)
        ::kill(standIn, SIGKILL);
}
