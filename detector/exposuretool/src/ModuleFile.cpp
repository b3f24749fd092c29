#include "exposuretool/ModuleFile.h"

#include <unistd.h>

#include "quillon/platform/LibraryLookup.h"
#include "quillon/platform/Paths.h"

namespace exposuretool {

std::string ModuleFile(const std::string &windowsName) {
    std::string programFolder;
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        const std::string exe(path, size_t(n));
        programFolder = exe.substr(0, exe.find_last_of('/') + 1);
    }
    const std::string file = quillon::platform::runtimeLibraryName(windowsName);
    const std::string folder = quillon::platform::runtimeLibraryFolder(file, {programFolder});
    return folder.empty() ? std::string() : folder + file;
}

}  // namespace exposuretool
