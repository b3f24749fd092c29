#include "quillon/platform/FileLock.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillon::platform {

namespace {

std::string baseName(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string exeName(long pid)
{
    char buf[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return std::string();
    std::string name = baseName(std::string(buf, size_t(n)));
    const std::string deleted = " (deleted)";
    if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
        name.resize(name.size() - deleted.size());
    return name;
}

std::string hostName()
{
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return std::string();
    return buf;
}

// A program that locks by creating the file and writing its id in it (pid, program, host lines)
// holds no flock: the file naming a live process of that program on this host, other than this
// one, is its lock.
bool heldByNamedProgram(int fd)
{
    char buf[1024];
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return false;
    const std::string text(buf, size_t(n));
    std::string lines[3];
    size_t at = 0;
    for (std::string &line : lines) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return false;
        line = text.substr(at, end - at);
        at = end + 1;
    }
    char *rest = nullptr;
    const long pid = std::strtol(lines[0].c_str(), &rest, 10);
    if (pid <= 0 || !rest || *rest || pid == long(::getpid()))
        return false;
    if (!lines[2].empty() && lines[2] != hostName())
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    // An ended process not yet reaped has no program left to name.
    const std::string running = exeName(pid);
    return !running.empty() && running == baseName(lines[1]);
}

}  // namespace

FileLock::FileLock(std::string path) : path_(std::move(path)) {}

FileLock::~FileLock() { unlock(); }

bool FileLock::lock(int waitMs)
{
    if (fd_ >= 0)
        return true;
    error_ = 0;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    // The holder's release is not announced: look again soon, less often the longer it holds.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        // Never through a link, and never blocked on a pipe or device put in the file's place.
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
        if (fd < 0) {
            error_ = errno;
            return false;
        }
        struct stat own {};
        const bool stated = ::fstat(fd, &own) == 0;
        if (!stated || !S_ISREG(own.st_mode)) {
            error_ = stated ? EINVAL : errno;
            ::close(fd);
            return false;
        }
        bool busy = false;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // A program that removes the file at its end may have removed it meanwhile: the lock
            // counts only on the file still at the path.
            struct stat there {};
            if (::lstat(path_.c_str(), &there) != 0 || there.st_ino != own.st_ino || there.st_dev != own.st_dev) {
                ::close(fd);
                continue;
            }
            if (!heldByNamedProgram(fd)) {
                fd_ = fd;
                const std::string holder =
                    std::to_string(long(::getpid())) + '\n' + exeName(long(::getpid())) + '\n' + hostName() + '\n';
                if (::ftruncate(fd, 0) != 0 ||
                    ::pwrite(fd, holder.data(), holder.size(), 0) != ssize_t(holder.size())) {
                    // The lock holds without the lines; only a program reading them misses who.
                }
                return true;
            }
            busy = true;
        } else if (errno == EWOULDBLOCK || errno == EINTR) {
            busy = errno == EWOULDBLOCK;
        } else {
            error_ = errno;
            ::close(fd);
            return false;
        }
        ::close(fd);
        if (busy) {
            const Clock::time_point now = Clock::now();
            if (waitMs >= 0 && now >= end)
                return false;
            auto step = pause;
            if (waitMs >= 0)
                step = std::min(step, std::chrono::duration_cast<std::chrono::milliseconds>(end - now) +
                                          std::chrono::milliseconds(1));
            std::this_thread::sleep_for(step);
            pause = std::min(pause * 2, std::chrono::milliseconds(10));
        }
    }
}

void FileLock::unlock()
{
    if (fd_ < 0)
        return;
    // A holder's lines go with its lock, so no later look takes this live program for a holder.
    if (::ftruncate(fd_, 0) != 0) {
    }
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace quillon::platform
