#include "quillon/platform/Processes.h"
#include "quillon/platform/WholeFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillon::platform {

namespace {

bool isNumber(const char *text)
{
    if (!*text)
        return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
    }
    return true;
}

// State letter from /proc/<pid>/stat ('R', 'S', 'Z', ...), or 0 when the process is gone.
char processState(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return 0;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size())
        return 0;
    return line[close + 2];
}

bool ownedByUser(int pid)
{
    struct stat info {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0)
        return false;
    return info.st_uid == ::getuid();
}

// Full path of the process's executable, or "" when it cannot be read.
std::string executablePath(int pid)
{
    char buffer[4096];
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    std::string path(buffer, std::size_t(n));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

std::string baseName(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string commandName(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string comm;
    std::getline(in, comm);
    return comm;
}

std::string canonical(const std::string &path)
{
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// The fields of /proc/<pid>/stat after the name ("state ppid pgrp session ..."), empty when gone.
std::vector<long> statFields(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::vector<long> fields;
    if (!std::getline(in, line))
        return fields;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 4 >= line.size())
        return fields;
    // The state letter stands as field 0.
    fields.push_back(long(line[close + 2]));
    const char *p = line.c_str() + close + 3;
    for (int k = 0; k < 3; ++k) {
        char *end = nullptr;
        fields.push_back(std::strtol(p, &end, 10));
        if (end == p)
            return {};
        p = end;
    }
    return fields;
}

bool alive(int pid)
{
    const char state = processState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

std::vector<char *> makeArgv(const std::string &program, const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Runs in the forked child: only async-signal-safe calls. Never returns.
[[noreturn]] void execInChild(const char *program, char *const *argv, const char *workDir, int errorFd)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);
    sigaction(SIGCHLD, &dfl, nullptr);
    // Leave only the standard channels and the error pipe open.
    if (errorFd > 3)
        ::syscall(SYS_close_range, 3u, unsigned(errorFd - 1), 0u);
    ::syscall(SYS_close_range, unsigned(errorFd + 1), ~0u, 0u);
    if (workDir && *workDir && ::chdir(workDir) != 0) {
        const int error = errno;
        (void)!::write(errorFd, &error, sizeof error);
        ::_exit(127);
    }
    ::execv(program, argv);
    const int error = errno;
    (void)!::write(errorFd, &error, sizeof error);
    ::_exit(127);
}

// Reads the exec error of a child; true when the pipe closed without one (exec succeeded).
bool execSucceeded(int readFd)
{
    int error = 0;
    ssize_t n;
    do {
        n = ::read(readFd, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    return n == 0;
}

}  // namespace

std::vector<int> findUserProcesses(const std::string &exeName, const std::string &folder)
{
    std::vector<int> found;
    if (exeName.empty())
        return found;
    std::string prefix = folder.empty() ? std::string() : canonical(folder);
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return found;
    const int self = int(::getpid());
    while (dirent *entry = ::readdir(proc)) {
        if (!isNumber(entry->d_name))
            continue;
        const int pid = std::atoi(entry->d_name);
        if (pid == self || !ownedByUser(pid) || !alive(pid))
            continue;
        const std::string path = executablePath(pid);
        if (!prefix.empty()) {
            if (path.compare(0, prefix.size(), prefix) == 0 && baseName(path) == exeName)
                found.push_back(pid);
        } else if (path.empty() ? commandName(pid) == exeName : baseName(path) == exeName) {
            found.push_back(pid);
        }
    }
    ::closedir(proc);
    return found;
}

int stopUserProcesses(const std::string &exeName, const std::string &folder, int graceMs)
{
    const std::vector<int> pids = findUserProcesses(exeName, folder);
    int signalled = 0;
    for (int pid : pids) {
        if (::kill(pid, SIGTERM) == 0)
            ++signalled;
    }
    auto anyAlive = [&pids] {
        for (int pid : pids) {
            if (alive(pid))
                return true;
        }
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (anyAlive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int pid : pids) {
        if (alive(pid) && ownedByUser(pid))
            ::kill(pid, SIGKILL);
    }
    const auto killDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (anyAlive() && std::chrono::steady_clock::now() < killDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return signalled;
}

int startChild(const std::string &program, const std::vector<std::string> &args, const std::string &workDir)
{
    std::vector<char *> argv = makeArgv(program, args);
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return -1;
    }
    if (pid == 0)
        execInChild(program.c_str(), argv.data(), workDir.c_str(), errorPipe[1]);
    ::close(errorPipe[1]);
    const bool ok = execSucceeded(errorPipe[0]);
    ::close(errorPipe[0]);
    if (!ok) {
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return int(pid);
}

ChildState waitChild(int pid, int timeoutMs, int *exitCode)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_t(pid), &status, WNOHANG);
        if (done == pid_t(pid)) {
            if (WIFEXITED(status)) {
                if (exitCode)
                    *exitCode = WEXITSTATUS(status);
                return ChildState::Exited;
            }
            return ChildState::Crashed;
        }
        if (done < 0 && errno != EINTR)
            return ChildState::Unknown;
        if (std::chrono::steady_clock::now() >= deadline)
            return ChildState::Running;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void killChild(int pid)
{
    if (pid <= 0)
        return;
    // Still our child (not yet reaped): the id is ours alone until waitpid below.
    if (::waitpid(pid_t(pid), nullptr, WNOHANG) != 0)
        return;
    ::kill(pid_t(pid), SIGKILL);
    while (::waitpid(pid_t(pid), nullptr, 0) < 0 && errno == EINTR) {
    }
}

int startDetached(const std::string &program, const std::vector<std::string> &args, const std::string &workDir)
{
    std::vector<char *> argv = makeArgv(program, args);
    int pidPipe[2];
    int errorPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0)
        return -1;
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        ::close(pidPipe[0]);
        ::close(pidPipe[1]);
        return -1;
    }
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::close(pidPipe[1]);
            execInChild(program.c_str(), argv.data(), workDir.c_str(), errorPipe[1]);
        }
        const int id = int(grandchild);
        (void)!::write(pidPipe[1], &id, sizeof id);
        ::_exit(0);
    }
    ::close(pidPipe[1]);
    ::close(errorPipe[1]);
    int id = -1;
    if (middle > 0) {
        if (::read(pidPipe[0], &id, sizeof id) != ssize_t(sizeof id))
            id = -1;
        ::waitpid(middle, nullptr, 0);
    }
    const bool ok = id > 0 && execSucceeded(errorPipe[0]);
    ::close(pidPipe[0]);
    ::close(errorPipe[0]);
    return ok ? id : -1;
}

bool becomeChildReaper()
{
    static const bool reaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    return reaper;
}

std::vector<int> childProcesses()
{
    std::vector<int> children;
    // Each thread's children: /proc/self/task/<tid>/children.
    bool listed = false;
    if (DIR *tasks = ::opendir("/proc/self/task")) {
        while (const dirent *entry = ::readdir(tasks)) {
            if (!isNumber(entry->d_name))
                continue;
            std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/children");
            if (!in)
                continue;
            listed = true;
            for (int pid; in >> pid;)
                children.push_back(pid);
        }
        ::closedir(tasks);
    }
    if (listed)
        return children;
    // A kernel without those files: every process whose parent is the caller.
    const long self = long(::getpid());
    if (DIR *proc = ::opendir("/proc")) {
        while (const dirent *entry = ::readdir(proc)) {
            if (!isNumber(entry->d_name))
                continue;
            const int pid = std::atoi(entry->d_name);
            const std::vector<long> fields = statFields(pid);
            if (fields.size() > 1 && fields[1] == self)
                children.push_back(pid);
        }
        ::closedir(proc);
    }
    return children;
}

bool adoptedFromDetachedStart(int pid)
{
    const std::vector<long> fields = statFields(pid);
    if (fields.size() < 4 || fields[1] != long(::getpid()))
        return false;
    const long session = fields[3];
    return session != long(pid) && session != long(::getsid(0));
}

bool revealFile(const std::string &path)
{
    if (const char *journal = std::getenv("QUILLON_REVEAL_JOURNAL"); journal && *journal) {
        return appendWhole(journal, path + "\n");
    }
    // A file URI with everything but unreserved characters and '/' escaped, so no ',' splits
    // the bus argument.
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return startDetached("/usr/bin/dbus-send",
                         {"--session", "--type=method_call", "--dest=org.freedesktop.FileManager1",
                          "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                          "array:string:" + uri, "string:"}) > 0;
}

}  // namespace quillon::platform
