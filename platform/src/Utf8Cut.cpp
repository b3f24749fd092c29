#include "quillon/platform/Utf8Cut.h"

namespace quillon::platform {

std::size_t utf8CutLength(const char *text, std::size_t length, std::size_t maxBytes)
{
    if (length <= maxBytes)
        return length;
    std::size_t n = maxBytes;
    // The byte at the cut continues a character: move the cut to that character's start.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

std::string utf8Cut(const std::string &text, std::size_t maxBytes)
{
    return text.substr(0, utf8CutLength(text.data(), text.size(), maxBytes));
}

}  // namespace quillon::platform
