#pragma once
// Unpacks a zip archive into a folder (both paths in the local 8-bit encoding). True when every
// entry was unpacked; an archive with an entry that would land outside the folder (absolute
// name, ".." component, link) writes nothing and gives false.
#include <string>

#define ZIPCASK_EXPORT __attribute__((visibility("default")))

ZIPCASK_EXPORT bool fileunzip(std::string zip, std::string dir);
