/*
 * Ends a child process and turns the way it ended into a text, where an empty text stands for a
 * clean end. stopChild() builds that text from the wait status, and reportEnd() makes it a test
 * failure or a line on standard error. Both time bounds are worked out from the environment at
 * each call, so a test can shorten them while it runs.
 */
#include "simprocess/ChildEnd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Defined by the environment every test program is built with; absent from other programs.
extern "C" void quillon_test_failure(const char *text) __attribute__((weak));

namespace simprocess {

void endWithParent(pid_t parent) noexcept
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have ended before prctl took effect, and then no signal would ever come. A
    // changed parent id shows this.
    if (::getppid() != parent)
        ::_exit(127);
}

namespace {

int scaled(int ms)
{
    const char *scale = std::getenv("QUILLON_TEST_TIME_SCALE");
    // Unset, non-numeric, zero and negative values count as 1. A value of 0.02 makes 200 ms of the
    // 10000 ms stop bound.
    const double factor = scale && std::atof(scale) > 0 ? std::atof(scale) : 1.0;
    return int(ms * factor);
}

}  // namespace

int stopBoundMs() { return scaled(10000); }

int startBoundMs() { return scaled(30000); }

std::string endText(const std::string &name, bool exited, int codeOrSignal, int cleanExitCode)
{
    if (exited && codeOrSignal == cleanExitCode)
        return std::string();
    // scripts/sanitize.sh ends every program with 99 on a sanitizer report.
    if (exited)
        return name + " ended with exit code " + std::to_string(codeOrSignal) + " (expected " +
               std::to_string(cleanExitCode) + (codeOrSignal == 99 ? "; 99 is a sanitizer report" : "") + ")";
    const char *what = ::strsignal(codeOrSignal);
    return name + " was ended by signal " + std::to_string(codeOrSignal) + (what ? std::string(" (") + what + ")" : "");
}

std::string hungText(const std::string &name)
{
    std::ostringstream text;
    text << name << " did not end within " << stopBoundMs() / 1000.0 << " s of SIGTERM";
    return text.str();
}

namespace {

// Whether the child ends within ms; it is left to be reaped. Without a pidfd the caller's
// blocking wait follows.
bool endsWithin(pid_t pid, int ms)
{
    // A pidfd turns readable when the process ends, which gives the wait a time limit that
    // waitpid() lacks.
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return true;
    pollfd p{fd, POLLIN, 0};
    int r;
    while ((r = ::poll(&p, 1, ms)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    // Only a timeout gives 0. A failed poll counts as ended too, and leaves the caller to its
    // blocking wait.
    return r != 0;
}

bool reap(pid_t pid, int &status)
{
    pid_t r;
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return r == pid;
}

}  // namespace

std::string stopChild(pid_t pid, const std::string &name, int cleanExitCode)
{
    // Zero and negative ids name process groups to kill() and waitpid(). Here they mean that
    // nothing was started or that it is stopped already.
    if (pid <= 0)
        return std::string();
    int status = 0;
    pid_t done;
    // A child that ended before the stop is reaped here and judged by its own status, without a
    // signal.
    while ((done = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done < 0)
        return name + " (pid " + std::to_string(pid) + ") was no child of the test to wait for";
    if (done == 0) {
        ::kill(pid, SIGTERM);
        if (!endsWithin(pid, stopBoundMs())) {
            ::kill(pid, SIGKILL);
            // Until this call reaps the child its id cannot be reused, so the SIGKILL above
            // reached the right process.
            reap(pid, status);
            return hungText(name);
        }
        if (!reap(pid, status))
            return name + " (pid " + std::to_string(pid) + ") could not be waited for";
    }
    return WIFEXITED(status) ? endText(name, true, WEXITSTATUS(status), cleanExitCode)
                             : endText(name, false, WTERMSIG(status), cleanExitCode);
}

bool reportEnd(const std::string &text)
{
    if (text.empty())
        return true;
    // The weak symbol has a null address in a program that does not define it.
    if (quillon_test_failure)
        quillon_test_failure(text.c_str());
    else
        std::fprintf(stderr, "%s\n", text.c_str());
    return false;
}

}  // namespace simprocess
