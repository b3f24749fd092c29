#include "quillon/platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <vector>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon::platform {

namespace {
bool endsWithNoCase(const std::string &text, const std::string &tail)
{
    if (text.size() < tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i])
            return false;
    }
    return true;
}
}  // namespace

std::string runtimeLibraryName(const std::string &name)
{
    if (endsWithNoCase(name, ".dll"))
        return name.substr(0, name.size() - 4) + ".so";
    if (endsWithNoCase(name, ".so"))
        return name;
    return name + ".so";
}

std::string programName(const std::string &name)
{
    if (endsWithNoCase(name, ".exe"))
        return name.substr(0, name.size() - 4);
    return name;
}

std::string toSlashes(std::string path)
{
    for (char &c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

std::string homeDir()
{
    if (const char *home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

std::string debugImageFolder()
{
    const char *folder = std::getenv("QUILLON_DEBUG_IMAGE_DIR");
    struct stat st {};
    if (folder == nullptr || folder[0] != '/' || ::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return folder;
}

std::string mapDrivePath(const std::string &stored)
{
    const std::string path = toSlashes(stored);
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        std::string rest = path.substr(2);
        while (!rest.empty() && rest.front() == '/')
            rest.erase(rest.begin());
        std::string mapped = homeDir() + "/.quillon/drives/" +
                             char(std::tolower(static_cast<unsigned char>(path[0])));
        if (!rest.empty())
            mapped += '/' + rest;
        return mapped;
    }
    return path;
}

bool isPlainFileName(const std::string &name)
{
    if (name.empty() || name == "." || name.rfind("..", 0) == 0 || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return false;
    return !(name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':');
}

std::string fileIgnoringCase(const std::string &folder, const std::string &name)
{
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    };
    std::vector<std::string> matches;
    if (DIR *dir = ::opendir(folder.c_str())) {
        while (const dirent *entry = ::readdir(dir)) {
            if (lower(entry->d_name) == lower(name))
                matches.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    std::sort(matches.begin(), matches.end());
    return folder + "/" + (matches.empty() ? name : matches.front());
}

}  // namespace quillon::platform
