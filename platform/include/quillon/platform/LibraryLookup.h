#pragma once
// Where a library loaded by name at run time is found.
#include "quillon/platform/Export.h"
#include <string>
#include <vector>

namespace quillon::platform {

// The folder (with a trailing '/') that holds runtimeLibraryName(name): the folders of
// QUILLON_MODULE_PATH (':'-separated) first, then the fallback folders in order. Empty when
// none holds the file.
QUILLON_PLATFORM_EXPORT std::string runtimeLibraryFolder(const std::string &name,
                                                     const std::vector<std::string> &fallbackFolders);

}  // namespace quillon::platform
