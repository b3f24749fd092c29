#include "quillon/platform/HelpViewer.h"

#include "quillon/platform/Processes.h"

#include <cstdlib>
#include <unistd.h>

namespace quillon::platform {

namespace {

bool endsWithNoCase(const std::string &text, const std::string &suffix)
{
    if (text.size() < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

std::string findInPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = list.find(':', start);
        std::string dir = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return std::string();
}

}  // namespace

std::vector<std::string> helpViewerCandidates(const std::string &document)
{
    std::vector<std::string> names;
    if (endsWithNoCase(document, ".chm"))
        names = {"xchm", "kchmviewer"};
    names.push_back("xdg-open");
    return names;
}

std::string findHelpViewer(const std::string &document)
{
    for (const auto &name : helpViewerCandidates(document)) {
        const std::string path = findInPath(name);
        if (!path.empty())
            return path;
    }
    return std::string();
}

int openHelpDocument(const std::string &document)
{
    const std::string viewer = findHelpViewer(document);
    if (viewer.empty())
        return -1;
    return startDetached(viewer, {document});
}

}  // namespace quillon::platform
