#pragma once
// The mounted drives and their kinds, in place of the Windows drive letters and drive types.
#include "quillon/platform/Export.h"
#include <string>
#include <vector>

namespace quillon::platform {

enum class DriveKind { Removable, Fixed, Network, Optical, Other };

struct Drive {
    std::string mountPoint;
    DriveKind kind = DriveKind::Other;
};

// Every mounted file system, sorted by mount point (the order that stands for the letter order).
// Kinds come from the block device (its "removable" flag, optical devices) and the file-system
// type (network file systems). With QUILLON_FAKE_DRIVES naming a file, its lines
// "<mount point> removable|fixed|network|optical" are the list instead.
QUILLON_PLATFORM_EXPORT std::vector<Drive> listDrives();

// Mount points of the removable drives, in that order.
QUILLON_PLATFORM_EXPORT std::vector<std::string> removableDrives();

}  // namespace quillon::platform
