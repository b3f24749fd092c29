#include "quillon/platform/LibraryLookup.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "quillon/platform/Paths.h"

namespace quillon::platform {

std::string runtimeLibraryFolder(const std::string &name, const std::vector<std::string> &fallbackFolders) {
    const std::string file = runtimeLibraryName(name);
    std::vector<std::string> folders;
    if (const char *env = std::getenv("QUILLON_MODULE_PATH")) {
        std::istringstream in(env);
        for (std::string f; std::getline(in, f, ':');)
            if (!f.empty()) folders.push_back(f);
    }
    folders.insert(folders.end(), fallbackFolders.begin(), fallbackFolders.end());
    for (std::string folder : folders) {
        if (folder.empty()) continue;
        folder = toSlashes(folder);
        if (folder.back() != '/') folder += '/';
        struct stat st {};
        if (::stat((folder + file).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return folder;
    }
    return std::string();
}

}  // namespace quillon::platform
