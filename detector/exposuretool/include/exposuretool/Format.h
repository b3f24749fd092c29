// printf-style formatting into a std::string, for log lines and the texts cells show.
#pragma once

#include <cstdio>
#include <string>

namespace exposuretool {

template <class... A> std::string Format(const char *fmt, A... a) {
    const int n = std::snprintf(nullptr, 0, fmt, a...);
    if (n <= 0) return {};
    std::string text(size_t(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), fmt, a...);
    text.resize(size_t(n));
    return text;
}

}  // namespace exposuretool
