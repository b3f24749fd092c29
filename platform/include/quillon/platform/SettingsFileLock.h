#pragma once
// The lock between the readers of a settings file and the programs that put a new version of it in
// place by a rename. The settings class reads a file's content and only then its size and time, and
// keeps its parse for the whole process under them: a rename between the two would leave the older
// content under the newer file's tag. Readers hold it shared while they load a file, a program that
// renames one in holds it alone. It is a flock on the folder that holds the file (the folder of the
// file a link leads to), opened anew by each holder, so threads of one process exclude each other as
// programs do; nothing is made beside the file, readers need no right to write there, and the kernel
// lets go when a holder ends, killed or not. Where the folder cannot be opened (missing), the lock
// is not held and the caller goes on: there is no file to read or replace there.
#include "quillon/platform/Export.h"
#include <string>

namespace quillon::platform {

class QUILLON_PLATFORM_EXPORT SettingsFileLock {
public:
    enum Mode { Shared, Exclusive };
    SettingsFileLock(const std::string &file, Mode mode);
    ~SettingsFileLock();  // unlocks
    SettingsFileLock(const SettingsFileLock &) = delete;
    SettingsFileLock &operator=(const SettingsFileLock &) = delete;

    // Takes the lock, waiting at most waitMs while another holds it (0: only tries, negative: as
    // long as it takes). False only when it stayed held elsewhere; true also when the folder could
    // not be opened (held() false then).
    bool lock(int waitMs);
    void unlock();
    bool held() const { return fd_ >= 0; }

    // The folder whose lock guards a settings file.
    static std::string folderOf(const std::string &file);

private:
    std::string path_;
    Mode mode_;
    int fd_ = -1;
};

}  // namespace quillon::platform
