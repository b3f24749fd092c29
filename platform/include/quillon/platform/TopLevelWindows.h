#pragma once
// Top-level windows of the X display named by DISPLAY.
#include "quillon/platform/Export.h"
#include <string>

namespace quillon::platform {

// True when a top-level window of the display has exactly this title (its UTF-8 _NET_WM_NAME,
// else its WM_NAME). False without a display or without the X library.
QUILLON_PLATFORM_EXPORT bool topLevelWindowExists(const std::string &title);

// Writes the window's owner (WM_TRANSIENT_FOR) again, unchanged. A window manager forgets the
// owner of a box while the owner is withdrawn; told again once the owner is back, it keeps the box
// above it. False without a display, without the X library or when the window has no owner.
QUILLON_PLATFORM_EXPORT bool restateTransientOwner(unsigned long window);

// Makes owner the window's owner (WM_TRANSIENT_FOR) for the window manager, which keeps the window
// above it. False without a display or without the X library.
QUILLON_PLATFORM_EXPORT bool setTransientOwner(unsigned long window, unsigned long owner);

}  // namespace quillon::platform
