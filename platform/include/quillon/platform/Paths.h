#pragma once
// Names and paths of a Windows-born suite on Linux.
#include "quillon/platform/Export.h"
#include <string>

namespace quillon::platform {

// File name of a library loaded by name at run time: "Morvane.dll" -> "Morvane.so",
// "Morvane" -> "Morvane.so". Only the extension changes; no "lib" prefix is added.
QUILLON_PLATFORM_EXPORT std::string runtimeLibraryName(const std::string &name);

// Program file name: "Brevant.exe" -> "Brevant"; other names are unchanged.
QUILLON_PLATFORM_EXPORT std::string programName(const std::string &name);

// Turns '\' separators into '/'.
QUILLON_PLATFORM_EXPORT std::string toSlashes(std::string path);

// A stored Windows drive path ("D:\\IMAGE", "C:/data") mapped to a folder under the
// user's home: <home>/.quillon/drives/<letter>/<rest>. Other paths only get '/' separators.
QUILLON_PLATFORM_EXPORT std::string mapDrivePath(const std::string &stored);

// True for a name that stays one entry inside a folder: not empty, no '/' or '\\', no NUL,
// not "." and not starting with "..", no drive prefix ("C:").
QUILLON_PLATFORM_EXPORT bool isPlainFileName(const std::string &name);

// The entry of folder whose name equals name without regard to case (the first in name order
// when several do), else folder + "/" + name: files that Windows programs spell differently
// resolve to one file, and a new one takes the given spelling.
QUILLON_PLATFORM_EXPORT std::string fileIgnoringCase(const std::string &folder, const std::string &name);

// The user's home folder ($HOME, else the password database, else "/tmp").
QUILLON_PLATFORM_EXPORT std::string homeDir();

// Where device decoders leave a debug copy of each image they make: the folder that
// $QUILLON_DEBUG_IMAGE_DIR names by an absolute path when it exists, else empty (no copies).
QUILLON_PLATFORM_EXPORT std::string debugImageFolder();

}  // namespace quillon::platform
