#pragma once
// The help documents ship as HTML pages for the desktop's browser in place of Windows help files.
#include "quillon/platform/Export.h"
#include <string>

namespace quillon::platform {

// The file that holds a help document named in the Windows help format: a name ending in ".chm"
// (any case) ends in ".html" instead; any other name is returned unchanged.
QUILLON_PLATFORM_EXPORT std::string helpDocumentFile(const std::string &document);

}  // namespace quillon::platform
