#pragma once
// A lock between programs (and between threads of one) on a file that stays in place: an
// exclusive flock on it. The kernel lets it go when the holder's descriptor closes, also when the
// holder is killed at any step, so no lock is ever left behind to be judged stale, and a live
// holder, however slow, is never taken over. The file is never removed (a removal would let two
// programs hold locks on two files of one name). While held it names the holder in lines a
// program that locks by making the file reads (pid, program, host); such a program's live lock is
// waited for as well, and a file it removed meanwhile is locked anew. A link, pipe or device in the
// file's place is never opened through nor waited on: the lock fails with the reason.
#include "quillon/platform/Export.h"
#include <string>

namespace quillon::platform {

class QUILLON_PLATFORM_EXPORT FileLock {
public:
    explicit FileLock(std::string path);
    ~FileLock();  // unlocks
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Takes the lock, waiting while another holds it for at most waitMs (0: only tries, negative:
    // as long as it takes). False when it stays held elsewhere or the file cannot be opened.
    bool lock(int waitMs);
    void unlock();
    bool held() const { return fd_ >= 0; }
    // The lock file's descriptor while held (for a holder that writes who it is into it).
    int descriptor() const { return fd_; }
    // errno of the last failure to open or lock (ELOOP: a link in the file's place, EINVAL: not a
    // plain file); 0 when the lock was only held elsewhere.
    int error() const { return error_; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace quillon::platform
