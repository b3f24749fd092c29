#pragma once
// Unpacks a correction package into a folder (both paths in the local 8-bit encoding). True when
// every entry was unpacked and every template of it fits the size its name gives; an archive with
// an entry that would land outside the folder (absolute name, ".." component, link) or beyond the
// package bounds writes nothing and gives false. A template that does not fit stays written:
// callers unpack into a staging copy.
#include <string>

#define ZIPCASK_EXPORT __attribute__((visibility("default")))

ZIPCASK_EXPORT bool fileunzip(std::string zip, std::string dir);
// The same; a failure's reason, the text to show in the running language, in why (UTF-8).
ZIPCASK_EXPORT bool fileunzip(std::string zip, std::string dir, std::string &why);
