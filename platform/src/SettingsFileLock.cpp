#include "quillon/platform/SettingsFileLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillon::platform {

namespace {

// path with its links resolved; a file not there yet is looked for in its resolved folder.
std::string resolved(const std::string &path)
{
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf))
        return buf;
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (::realpath(folder.c_str(), buf))
        return std::string(buf) + (std::string(buf) == "/" ? "" : "/") + name;
    return path;
}

}  // namespace

std::string SettingsFileLock::folderOf(const std::string &file)
{
    const std::string target = resolved(file);
    const auto slash = target.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : target.substr(0, slash);
}

SettingsFileLock::SettingsFileLock(const std::string &file, Mode mode) : path_(folderOf(file)), mode_(mode) {}

SettingsFileLock::~SettingsFileLock() { unlock(); }

bool SettingsFileLock::lock(int waitMs)
{
    if (fd_ >= 0)
        return true;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const int operation = mode_ == Exclusive ? LOCK_EX : LOCK_SH;
    if (waitMs < 0) {
        while (::flock(fd, operation) != 0) {
            if (errno != EINTR) {
                ::close(fd);
                return true;
            }
        }
        fd_ = fd;
        return true;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(waitMs);
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) {
            fd_ = fd;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return true;
        }
        const Clock::time_point now = Clock::now();
        if (now >= end) {
            ::close(fd);
            return false;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, end - now));
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(5));
    }
}

void SettingsFileLock::unlock()
{
    if (fd_ < 0)
        return;
    ::close(fd_);  // lets go of the flock
    fd_ = -1;
}

}  // namespace quillon::platform
