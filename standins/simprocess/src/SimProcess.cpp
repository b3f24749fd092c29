/*
 * Starts a program, waits for its first output line and then exchanges lines with it over TCP.
 * Spawn() sets pid_, on which Signal(), Kill() and End() act, and ConnectControl() sets control_,
 * which Control() needs. Stop() and EndAfterFailedStart() both go through End() and differ in
 * where an unclean end is told: to the running test or in the caller's error text. End() and
 * Kill() reset both members to -1, so the destructor may follow either of them.
 */
#include "simprocess/SimProcess.h"

#include "simprocess/ChildEnd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

namespace simprocess {

bool SimProcess::Spawn(const std::vector<std::string> &args, std::string &firstLine, std::string &error) {
    if (args.empty() || pid_ > 0) {
        error = "nothing to start";
        return false;
    }
    int out[2];
    // This pipe tells whether exec worked. A successful exec closes the write end, so the parent
    // reads 0 bytes; a failed one lets the child send its errno first.
    int failed[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = "no pipe";
        return false;
    }
    if (::pipe2(failed, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        error = "no pipe";
        return false;
    }
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // "/usr/bin/python3" becomes "python3". Without a slash, npos + 1 wraps to 0 and the whole
    // name is kept.
    name_ = args[0].substr(args[0].find_last_of('/') + 1);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        endWithParent(parent);
        // A group of its own: a test that pauses it (SIGSTOP) never makes it a stopped member of
        // an orphaned group, which the kernel would end with SIGHUP when a process of the test's
        // group ends (as under ctest).
        ::setpgid(0, 0);
        ::dup2(out[1], 1);
        ::execv(argv[0], argv.data());
        const int reason = errno;
        (void)!::write(failed[1], &reason, sizeof reason);
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(failed[1]);
    int reason = 0;
    // Blocks until the child has called exec or ended. The parent's own copy of the write end must
    // be closed by now, or the end of file would never come.
    const bool started = pid_ > 0 && ::read(failed[0], &reason, sizeof reason) == 0;
    ::close(failed[0]);
    if (!started) {
        ::close(out[0]);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        error = "cannot start " + args[0];
        return false;
    }
    firstLine.clear();
    const int boundMs = startBoundMs();
    // One deadline covers the whole line, so a program that prints it slowly gets no extra time
    // per character.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    bool whole = false, ended = false;
    while (!whole && !ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char c = 0;
        const ssize_t n = ::read(out[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 bytes is the end of the output; the characters read so far stay in firstLine
        // and are quoted in the error.
        if (n != 1) ended = true;
        else if (c == '\n') whole = true;
        else firstLine.push_back(c);
    }
    ::close(out[0]);
    if (whole) return true;
    std::ostringstream why;
    why << name_;
    if (ended) why << " closed its output before its first line";
    else why << " printed no first line within " << boundMs / 1000.0 << " s";
    if (!firstLine.empty()) why << " (\"" << firstLine << "\")";
    error = why.str();
    EndAfterFailedStart(error);
    return false;
}

bool SimProcess::ConnectControl(const std::string &address, uint16_t port, std::string &error) {
    control_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (control_ < 0 || inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1 ||
        ::connect(control_, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        error = "cannot reach the control port";
        return false;
    }
    return true;
}

std::string SimProcess::Control(const std::string &line) {
    const std::string out = line + "\n";
    // MSG_NOSIGNAL makes a closed connection a failed send; without it SIGPIPE could end the test
    // program.
    if (::send(control_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return "error send";
    for (;;) {
        // One recv() may bring part of a line or more than one. What follows the newline stays in
        // pending_ for the next call.
        const size_t eol = pending_.find('\n');
        if (eol != std::string::npos) {
            const std::string reply = pending_.substr(0, eol);
            pending_.erase(0, eol + 1);
            return reply;
        }
        pollfd p{control_, POLLIN, 0};
        // The 5 s apply to each wait for more data, not to the answer as a whole.
        if (::poll(&p, 1, 5000) <= 0) return "error no answer";
        char chunk[4096];
        const ssize_t n = ::recv(control_, chunk, sizeof chunk, 0);
        if (n <= 0) return "error closed";
        pending_.append(chunk, static_cast<size_t>(n));
    }
}

SimProcess::~SimProcess() { Stop(); }

bool SimProcess::Stop() { return reportEnd(End()); }

// For a shell that exited with 3 this adds " (sh ended with exit code 3 (expected 0))" to the
// reason already in error.
void SimProcess::EndAfterFailedStart(std::string &error) {
    const std::string end = End();
    if (!end.empty()) error += " (" + end + ")";
}

// The check on pid_ matters: kill() with -1 would signal every process the user may reach.
bool SimProcess::Signal(int signal) { return pid_ > 0 && ::kill(pid_, signal) == 0; }

void SimProcess::Kill() {
    if (control_ >= 0) ::close(control_);
    control_ = -1;
    // Waits only when the kill succeeded, so it cannot block on a program that is still running.
    if (pid_ > 0 && ::kill(pid_, SIGKILL) == 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string SimProcess::End() {
    if (control_ >= 0) ::close(control_);
    control_ = -1;
    if (pid_ > 0) ::kill(pid_, SIGCONT);  // a paused program takes its SIGTERM
    // With pid_ at -1 this gives an empty text, so ending twice, or without a start, counts as
    // clean.
    const std::string end = stopChild(pid_, name_);
    pid_ = -1;
    return end;
}

}  // namespace simprocess
