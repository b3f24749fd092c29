#include "quillon/platform/Utf8Cut.h"

namespace quillon::platform {

std::size_t utf8CutLength(const char *text, std::size_t length, std::size_t maxBytes)
{
    if (length <= maxBytes)
        return length;
    if (!text)
        return 0;
    // Cut before the character that the byte at the cut belongs to: at most three
    // continuation bytes back. Bytes that are no UTF-8 at all are cut at maxBytes.
    for (std::size_t back = 0; back <= 3 && back <= maxBytes; ++back)
        if ((static_cast<unsigned char>(text[maxBytes - back]) & 0xC0) != 0x80)
            return maxBytes - back;
    return maxBytes;
}

std::string utf8Cut(const std::string &text, std::size_t maxBytes)
{
    return text.substr(0, utf8CutLength(text.data(), text.size(), maxBytes));
}

}  // namespace quillon::platform
