#include "fpd/e4/HostNetAdapter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "quillon/platform/HostNetwork.h"

namespace fpd::e4 {

namespace {

constexpr size_t kMaxSsid = 32;

// Held while a check runs; another holder makes the check answer -99 at once.
class CheckLock {
public:
    CheckLock() {
        fd_ = ::open(HostNetAdapterLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~CheckLock() {
        if (fd_ < 0) return;
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

std::string HostNetAdapterLockPath() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime && *runtime ? runtime : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder + "quillon-" + std::to_string(::getuid()) + "-netadapter-check.lock";
}

int CheckHostNetAdapter(const std::string &hostIp, HostNetAdapterState &out) {
    CheckLock lock;
    if (!lock.held()) return -99;
    out = HostNetAdapterState();
    std::vector<quillon::platform::HostAdapter> adapters;
    if (!quillon::platform::hostAdapters(adapters)) return -1;
    for (const quillon::platform::HostAdapter &a : adapters) {
        if (a.ipv4 != hostIp) continue;
        out.wireless = a.wireless;
        if (!a.wireless) {
            out.connected = a.linkUp;
            return 0;
        }
        if (a.linkUp && !a.ssid.empty()) {
            out.connected = true;
            out.ssid = a.ssid.substr(0, kMaxSsid);
            out.quality = a.signalQuality;
        }
        return 0;
    }
    return 1;
}

}  // namespace fpd::e4
