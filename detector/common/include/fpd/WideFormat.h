#pragma once
// printf-style formatting of wide (UTF-16) text with type-safe arguments.
// Formats keep the SDK's Windows convention: "%s" takes a wide string. A narrow string,
// a std::string or a std::u16string are accepted for "%s" as well. An argument whose kind
// does not fit its conversion is printed as what it is; a missing argument prints nothing.
#include <cstddef>
#include <cstdint>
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

// Formats fmt with args; the result is cut to maxChars characters (0: no limit).
// Conversions: d i u x X o c s f F e E g G p and %%, with flags, width, precision and
// the length modifiers h hh l ll z j t L I64 (ignored: the argument knows its kind).
// Narrow text arguments are UTF-8 and convert by the rule of Text.h. Cuts never split a
// surrogate pair.
std::u16string FormatWideArgs(const char16_t *fmt, const LogArg *args, std::size_t count, std::size_t maxChars = 0);

}  // namespace fpd
