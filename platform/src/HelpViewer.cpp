#include "quillon/platform/HelpViewer.h"

#include <cctype>

namespace quillon::platform {

std::string helpDocumentFile(const std::string &document)
{
    static const std::string chm = ".chm";
    if (document.size() < chm.size())
        return document;
    const std::size_t at = document.size() - chm.size();
    for (std::size_t i = 0; i < chm.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(document[at + i])) != chm[i])
            return document;
    }
    return document.substr(0, at) + ".html";
}

}  // namespace quillon::platform
