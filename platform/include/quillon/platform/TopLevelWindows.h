#pragma once
// Top-level windows of the X display named by DISPLAY.
#include "quillon/platform/Export.h"
#include <string>

namespace quillon::platform {

// True when a top-level window of the display has exactly this title (its UTF-8 _NET_WM_NAME,
// else its WM_NAME). False without a display or without the X library.
QUILLON_PLATFORM_EXPORT bool topLevelWindowExists(const std::string &title);

}  // namespace quillon::platform
