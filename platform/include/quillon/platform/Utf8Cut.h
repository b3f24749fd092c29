#pragma once
// Cutting UTF-8 text to a fixed number of bytes (a record field, a C buffer) at a character
// boundary, so that the cut text still decodes and never ends in half a character.
#include "quillon/platform/Export.h"
#include <cstddef>
#include <string>

namespace quillon::platform {

// Length of the longest prefix of text[0, length) of at most maxBytes bytes that ends at a
// character boundary.
QUILLON_PLATFORM_EXPORT std::size_t utf8CutLength(const char *text, std::size_t length, std::size_t maxBytes);

// text cut to at most maxBytes bytes at a character boundary.
QUILLON_PLATFORM_EXPORT std::string utf8Cut(const std::string &text, std::size_t maxBytes);

}  // namespace quillon::platform
