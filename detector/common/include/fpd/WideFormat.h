#pragma once
// printf-style formatting of wide (UTF-16) text with type-safe arguments.
// Formats keep the SDK's Windows convention: "%s" takes a wide string. A narrow string,
// a std::string or a std::u16string are accepted for "%s" as well. An argument whose kind
// does not fit its conversion is printed as what it is; a missing argument prints nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <type_traits>

namespace fpd {

struct LogArg {
    enum Kind { Int, UInt, Double, Wide, Narrow, Pointer } kind;
    union {
        long long i;
        unsigned long long u;
        double d;
        const char16_t *w;
        const char *n;
        const void *p;
    };

    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    LogArg(T v) : kind(Int), i(v) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T>, int> = 0>
    LogArg(T v) : kind(UInt), u(v) {}
    template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    LogArg(T v) : kind(Int), i(static_cast<long long>(v)) {}
    LogArg(float v) : kind(Double), d(v) {}
    LogArg(double v) : kind(Double), d(v) {}
    LogArg(const char16_t *v) : kind(Wide), w(v) {}
    LogArg(char16_t *v) : kind(Wide), w(v) {}
    LogArg(const std::u16string &v) : kind(Wide), w(v.c_str()) {}
    LogArg(const char *v) : kind(Narrow), n(v) {}
    LogArg(char *v) : kind(Narrow), n(v) {}
    LogArg(const std::string &v) : kind(Narrow), n(v.c_str()) {}
    LogArg(const void *v) : kind(Pointer), p(v) {}
};

namespace detail {

inline void appendUtf8AsUtf16(std::u16string &out, const char *s) {
    // Narrow arguments are UTF-8; bytes that do not decode are taken one by one.
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    while (*p) {
        unsigned c = *p;
        int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
        if (c >= 0xF5) extra = 0;
        unsigned cp = extra == 3 ? c & 0x07u : extra == 2 ? c & 0x0Fu : extra == 1 ? c & 0x1Fu : c;
        int k = 1;
        for (; k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80) break;
            cp = (cp << 6) | (p[k] & 0x3Fu);
        }
        if (k <= extra || (c >= 0x80 && extra == 0)) {
            out += static_cast<char16_t>(0xFFFD);
            ++p;
            continue;
        }
        p += extra + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
}

inline void appendAscii(std::u16string &out, const char *s) {
    for (; *s; ++s) out += static_cast<char16_t>(static_cast<unsigned char>(*s));
}

}  // namespace detail

// Formats fmt with args; the result is cut to maxChars characters (0: no limit).
// Conversions: d i u x X o c s f F e E g G p and %%, with flags, width, precision and
// the length modifiers h hh l ll z j t L I64 (ignored: the argument knows its kind).
inline std::u16string FormatWideArgs(const char16_t *fmt, const LogArg *args, std::size_t count,
                                     std::size_t maxChars = 0) {
    std::u16string out;
    if (!fmt) return out;
    std::size_t next = 0;
    for (const char16_t *f = fmt; *f; ++f) {
        if (maxChars && out.size() >= maxChars) break;
        if (*f != u'%') {
            out += *f;
            continue;
        }
        const char16_t *start = f++;
        std::string spec = "%";
        while (*f == u'-' || *f == u'+' || *f == u' ' || *f == u'#' || *f == u'0') spec += static_cast<char>(*f++);
        int width = -1, prec = -1;
        if (*f == u'*') {
            ++f;
            width = next < count && args[next].kind == LogArg::Int ? static_cast<int>(args[next].i)
                    : next < count && args[next].kind == LogArg::UInt ? static_cast<int>(args[next].u) : 0;
            ++next;
        } else {
            while (*f >= u'0' && *f <= u'9' && width < 100000) width = (width < 0 ? 0 : width * 10) + (*f++ - u'0');
            while (*f >= u'0' && *f <= u'9') ++f;
        }
        if (*f == u'.') {
            ++f;
            prec = 0;
            if (*f == u'*') {
                ++f;
                prec = next < count && args[next].kind == LogArg::Int ? static_cast<int>(args[next].i) : 0;
                ++next;
            } else {
                while (*f >= u'0' && *f <= u'9' && prec < 100000) prec = prec * 10 + (*f++ - u'0');
                while (*f >= u'0' && *f <= u'9') ++f;
            }
        }
        if (width > 4096) width = 4096;
        if (prec > 4096) prec = 4096;
        while (*f == u'h' || *f == u'l' || *f == u'L' || *f == u'z' || *f == u'j' || *f == u't' || *f == u'q') ++f;
        if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') f += 3;
        char16_t conv = *f;
        if (conv == 0) {
            out.append(start, f);
            break;
        }
        if (conv == u'%') {
            out += u'%';
            continue;
        }
        if (width >= 0) spec += std::to_string(width);
        if (prec >= 0) spec += "." + std::to_string(prec);
        if (next >= count) continue;
        const LogArg &a = args[next++];
        char buf[4200];
        buf[0] = 0;
        auto number = [&](char c) {
            switch (a.kind) {
            case LogArg::Int:
                if (c == 'd' || c == 'i' || c == 'c')
                    std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), a.i);
                else
                    std::snprintf(buf, sizeof buf, (spec + "ll" + c).c_str(), static_cast<unsigned long long>(a.i));
                break;
            case LogArg::UInt:
                if (c == 'd' || c == 'i')
                    std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), static_cast<long long>(a.u));
                else
                    std::snprintf(buf, sizeof buf, (spec + "ll" + (c == 'c' ? 'u' : c)).c_str(), a.u);
                break;
            case LogArg::Double:
                std::snprintf(buf, sizeof buf, (spec + "f").c_str(), a.d);
                break;
            case LogArg::Pointer:
                std::snprintf(buf, sizeof buf, "%p", a.p);
                break;
            default:
                break;
            }
        };
        switch (conv) {
        case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
            if (a.kind == LogArg::Wide || a.kind == LogArg::Narrow) goto text;
            number(static_cast<char>(conv));
            detail::appendAscii(out, buf);
            break;
        case u'c': case u'C':
            if (a.kind == LogArg::Int || a.kind == LogArg::UInt) {
                unsigned long long v = a.kind == LogArg::Int ? static_cast<unsigned long long>(a.i) : a.u;
                if (v && v < 0x10000) out += static_cast<char16_t>(v);
            }
            break;
        case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': {
            double v = a.kind == LogArg::Double ? a.d : a.kind == LogArg::Int ? static_cast<double>(a.i)
                     : a.kind == LogArg::UInt ? static_cast<double>(a.u) : 0.0;
            if (a.kind == LogArg::Wide || a.kind == LogArg::Narrow) goto text;
            std::snprintf(buf, sizeof buf, (spec + static_cast<char>(conv)).c_str(), v);
            detail::appendAscii(out, buf);
            break;
        }
        case u'p':
            std::snprintf(buf, sizeof buf, "%p", a.kind == LogArg::Pointer ? a.p : nullptr);
            detail::appendAscii(out, buf);
            break;
        case u's': case u'S':
        text: {
            std::u16string t;
            if (a.kind == LogArg::Wide) {
                if (a.w) t = a.w;
                else t = u"(null)";
            } else if (a.kind == LogArg::Narrow) {
                if (a.n) detail::appendUtf8AsUtf16(t, a.n);
                else t = u"(null)";
            } else {
                number(a.kind == LogArg::Double ? 'f' : 'd');
                detail::appendAscii(t, buf);
            }
            if (prec >= 0 && static_cast<std::size_t>(prec) < t.size()) t.resize(prec);
            bool left = spec.find('-') != std::string::npos;
            std::size_t pad = width > 0 && static_cast<std::size_t>(width) > t.size() ? width - t.size() : 0;
            if (!left) out.append(pad, u' ');
            out += t;
            if (left) out.append(pad, u' ');
            break;
        }
        default:
            // Unknown conversion: keep the text as written.
            out.append(start, f + 1);
            --next;
            break;
        }
    }
    if (maxChars && out.size() > maxChars) out.resize(maxChars);
    return out;
}

}  // namespace fpd
