#include "quillon/platform/Drives.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace quillon::platform {

namespace {

DriveKind kindFromText(const std::string &text)
{
    if (text == "removable")
        return DriveKind::Removable;
    if (text == "fixed")
        return DriveKind::Fixed;
    if (text == "network")
        return DriveKind::Network;
    if (text == "optical")
        return DriveKind::Optical;
    return DriveKind::Other;
}

std::string readFirstLine(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// "\040" and the other octal escapes of the mount table.
std::string unescapeMount(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += char(std::strtol(digits.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

DriveKind kindOfDevice(const std::string &device, const std::string &type)
{
    static const char *networkTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "9p"};
    for (const char *network : networkTypes)
        if (type == network)
            return DriveKind::Network;
    if (device.rfind("/dev/", 0) != 0)
        return DriveKind::Other;
    char resolved[PATH_MAX];
    if (!::realpath(device.c_str(), resolved))
        return DriveKind::Other;
    const std::string name = std::string(resolved).substr(std::string(resolved).find_last_of('/') + 1);
    if (name.rfind("sr", 0) == 0)
        return DriveKind::Optical;
    std::string block = "/sys/class/block/" + name;
    struct stat info {};
    if (::stat((block + "/partition").c_str(), &info) == 0)
        block += "/..";
    return readFirstLine(block + "/removable") == "1" ? DriveKind::Removable : DriveKind::Fixed;
}

}  // namespace

std::vector<Drive> listDrives()
{
    std::vector<Drive> drives;
    if (const char *fake = std::getenv("QUILLON_FAKE_DRIVES"); fake && *fake) {
        std::ifstream in(fake);
        std::string line;
        while (std::getline(in, line)) {
            const auto space = line.find_last_of(' ');
            if (space != std::string::npos && space > 0)
                drives.push_back({line.substr(0, space), kindFromText(line.substr(space + 1))});
        }
    } else {
        std::ifstream in("/proc/self/mounts");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string device, mountPoint, type;
            if (fields >> device >> mountPoint >> type)
                drives.push_back({unescapeMount(mountPoint), kindOfDevice(device, type)});
        }
    }
    std::stable_sort(drives.begin(), drives.end(),
                     [](const Drive &a, const Drive &b) { return a.mountPoint < b.mountPoint; });
    return drives;
}

std::vector<std::string> removableDrives()
{
    std::vector<std::string> mounts;
    for (const Drive &drive : listDrives())
        if (drive.kind == DriveKind::Removable)
            mounts.push_back(drive.mountPoint);
    return mounts;
}

}  // namespace quillon::platform
