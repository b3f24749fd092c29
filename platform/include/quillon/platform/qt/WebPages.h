#pragma once
// Opening a web page with the desktop's handler for web addresses. Under the loopback network
// scope a page outside 127.0.0.0/8 is not opened: one line naming it is written to the file
// QUILLON_WEB_JOURNAL names (or the log when it is not set).
#include "quillon/platform/Export.h"
#include <QUrl>

namespace quillon::platform {

// True when the page was handed to the desktop's handler.
QUILLON_PLATFORM_EXPORT bool openWebPage(const QUrl &page);

}  // namespace quillon::platform
