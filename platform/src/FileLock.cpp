#include "quillon/platform/FileLock.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace quillon::platform {

FileLock::FileLock(std::string path) : path_(std::move(path)) {}

FileLock::~FileLock() { unlock(); }

bool FileLock::lock(int waitMs)
{
    if (fd_ >= 0)
        return true;
    error_ = 0;
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    // The holder's release is not announced: look again soon, less often the longer it holds.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = errno;
            break;
        }
        if (errno == EWOULDBLOCK) {
            const Clock::time_point now = Clock::now();
            if (waitMs >= 0 && now >= end)
                break;
            auto step = pause;
            if (waitMs >= 0)
                step = std::min(step, std::chrono::duration_cast<std::chrono::milliseconds>(end - now) +
                                          std::chrono::milliseconds(1));
            std::this_thread::sleep_for(step);
            pause = std::min(pause * 2, std::chrono::milliseconds(10));
        }
    }
    ::close(fd);
    return false;
}

void FileLock::unlock()
{
    if (fd_ < 0)
        return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace quillon::platform
