/*
 * Formats a 16-bit printf-style string from an array of tagged arguments instead of C varargs.
 * Each conversion is parsed into a narrow specification, the next argument is taken, and its kind
 * decides how it is printed, so a format that does not fit the argument still gives text or
 * nothing. Numbers go through snprintf and appendAscii, while strings are cut and padded directly
 * in 16-bit units. A limit of 0 for maxChars means no limit.
 */
#include "fpd/WideFormat.h"

#include <cstdio>

#include "fpd/Text.h"

namespace fpd {

namespace {

void appendAscii(std::u16string &out, const char *s) {
    for (; *s; ++s) out += static_cast<char16_t>(static_cast<unsigned char>(*s));
}

}  // namespace

std::u16string FormatWideArgs(const char16_t *fmt, const LogArg *args, std::size_t count, std::size_t maxChars) {
    std::u16string out;
    if (!fmt) return out;
    std::size_t next = 0;
    for (const char16_t *f = fmt; *f; ++f) {
        // Only stops further work; one conversion can still run past the limit, so the result is
        // cut again at the end.
        if (maxChars && out.size() >= maxChars) break;
        if (*f != u'%') {
            out += *f;
            continue;
        }
        // Remembers the '%' so that an incomplete or unknown conversion can be copied as written.
        const char16_t *start = f++;
        std::string spec = "%";
        while (*f == u'-' || *f == u'+' || *f == u' ' || *f == u'#' || *f == u'0') spec += static_cast<char>(*f++);
        int width = -1, prec = -1;
        if (*f == u'*') {
            ++f;
            // A '*' uses up an argument even if it is not an integer; the width is then 0.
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
        // Together with the cap on precision this keeps an integer field within the 4200-byte
        // buffer. Digit parsing stops growing the number near 100000, so it cannot overflow before
        // it gets here.
        if (width > 4096) width = 4096;
        if (prec > 4096) prec = 4096;
        while (*f == u'h' || *f == u'l' || *f == u'L' || *f == u'z' || *f == u'j' || *f == u't' || *f == u'q') ++f;
        // Accepts the Windows size prefix, as in "%I64d". Sizes are skipped because the argument
        // knows its own kind and number() adds "ll" itself.
        if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') f += 3;
        char16_t conv = *f;
        if (conv == 0) {
            out.append(start, f);
            // f stands on the terminator, and another loop step would move past it.
            break;
        }
        if (conv == u'%') {
            out += u'%';
            continue;
        }
        if (width >= 0) spec += std::to_string(width);
        if (prec >= 0) spec += "." + std::to_string(prec);
        // A conversion with no argument left prints nothing: "a%db" without arguments gives "ab".
        if (next >= count) continue;
        const LogArg &a = args[next++];
        char buf[4200];
        buf[0] = 0;
        // Prints by the argument's kind rather than the letter alone: a Double under %d goes out
        // as %f, so 2.5 becomes "2.500000". Integers are printed as 64 bits, so -1 under %x gives
        // sixteen f digits.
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
            appendAscii(out, buf);
            break;
        case u'c': case u'C':
            if (a.kind == LogArg::Int || a.kind == LogArg::UInt) {
                unsigned long long v = a.kind == LogArg::Int ? static_cast<unsigned long long>(a.i) : a.u;
                // Code 0 and values that do not fit one 16-bit unit add nothing.
                if (v && v < 0x10000) out += static_cast<char16_t>(v);
            }
            break;
        case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': {
            double v = a.kind == LogArg::Double ? a.d : a.kind == LogArg::Int ? static_cast<double>(a.i)
                     : a.kind == LogArg::UInt ? static_cast<double>(a.u) : 0.0;
            if (a.kind == LogArg::Wide || a.kind == LogArg::Narrow) goto text;
            std::snprintf(buf, sizeof buf, (spec + static_cast<char>(conv)).c_str(), v);
            appendAscii(out, buf);
            break;
        }
        case u'p':
            std::snprintf(buf, sizeof buf, "%p", a.kind == LogArg::Pointer ? a.p : nullptr);
            appendAscii(out, buf);
            break;
        case u's': case u'S':
        text: {
            std::u16string t;
            if (a.kind == LogArg::Wide) {
                if (a.w) t = a.w;
                else t = u"(null)";
            } else if (a.kind == LogArg::Narrow) {
                if (a.n) t = AnsiToWString(a.n);
                else t = u"(null)";
            } else {
                number(a.kind == LogArg::Double ? 'f' : 'd');
                appendAscii(t, buf);
            }
            // For text the precision is an upper limit on length; Utf16CutLength picks the place
            // of the cut.
            if (prec >= 0) t.resize(Utf16CutLength(t.data(), t.size(), static_cast<std::size_t>(prec)));
            bool left = spec.find('-') != std::string::npos;
            // Width only pads and never cuts: "abc" in width 6 gets 3 spaces, in front or, with
            // the '-' flag, behind.
            std::size_t pad = width > 0 && static_cast<std::size_t>(width) > t.size() ? width - t.size() : 0;
            if (!left) out.append(pad, u' ');
            out += t;
            if (left) out.append(pad, u' ');
            break;
        }
        default:
            // Unknown conversion: keep the text as written.
            out.append(start, f + 1);
            // Hands the argument back, so "%y %d" with the single argument 7 gives "%y 7".
            --next;
            break;
        }
    }
    if (maxChars) out.resize(Utf16CutLength(out.data(), out.size(), maxChars));
    return out;
}

}  // namespace fpd
