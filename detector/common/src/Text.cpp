#include "fpd/Text.h"

#include "quillon/platform/Utf8Cut.h"

#include <cstring>

namespace fpd {

std::u16string AnsiToWString(const char *text) {
    std::u16string out;
    if (!text) return out;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        unsigned c = *p;
        int extra;
        unsigned cp;
        if (c < 0x80) { extra = 0; cp = c; }
        else if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
        else return std::u16string();
        // A NUL ends the text and fails this test, so nothing is read past it.
        for (int k = 1; k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80) return std::u16string();
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return std::u16string();
        p += extra + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::u16string StringToWString(const std::string &text) { return AnsiToWString(text.c_str()); }

std::string WStringToString(const std::u16string &text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::string();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::string();
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::size_t Utf8CutLength(const char *text, std::size_t n, std::size_t max) {
    return quillon::platform::utf8CutLength(text, n, max);
}

std::size_t Utf8CompleteLength(const char *text, std::size_t n) {
    if (!text) return 0;
    for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(text[n - back]);
        if ((c & 0xC0) == 0x80) continue;
        const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return need > back ? n - back : n;
    }
    return n;
}

std::size_t Utf16CutLength(const char16_t *text, std::size_t n, std::size_t max) {
    if (n <= max) return n;
    if (!text || max == 0) return 0;
    const char16_t last = text[max - 1], next = text[max];
    return last >= 0xD800 && last <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF ? max - 1 : max;
}

void CopyTextField(char *field, std::size_t room, const char *text, std::size_t n) {
    if (!field || room == 0) return;
    const std::size_t len = text ? Utf8CutLength(text, n, room - 1) : 0;
    if (len) std::memcpy(field, text, len);
    std::memset(field + len, 0, room - len);
}

}  // namespace fpd
