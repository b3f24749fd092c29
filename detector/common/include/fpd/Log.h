#pragma once
// The SDK's log class, provided by the logging library Halvex (libHalvex.so).
// One CLog writes one file. Levels: 0 debug, 1 info, 2 warn, 3 alarm (error), 4 always.
// A message below the priority last set is dropped; "always" messages are written at
// every priority. Logging never reports a failure to its caller.
// Formats follow the SDK convention: "%s" takes a wide string (see WideFormat.h).
#include <cstddef>
#include <string>

#include "fpd/WideFormat.h"

#if defined(HALVEX_BUILD)
#define HALVEX_API __attribute__((visibility("default")))
#else
#define HALVEX_API
#endif

class HALVEX_API CLog {
public:
    enum Level { Debug = 0, Info = 1, Warn = 2, Error = 3, Always = 4 };

    explicit CLog(const std::u16string &path);
    virtual ~CLog();
    CLog(const CLog &) = delete;
    CLog &operator=(const CLog &) = delete;

    void SetPriority(int level);

    template <class... A> void debug(const char16_t *fmt, const A &...a) { emit(Debug, fmt, a...); }
    template <class... A> void info(const char16_t *fmt, const A &...a) { emit(Info, fmt, a...); }
    template <class... A> void warn(const char16_t *fmt, const A &...a) { emit(Warn, fmt, a...); }
    template <class... A> void alarm(const char16_t *fmt, const A &...a) { emit(Error, fmt, a...); }
    template <class... A> void always(const char16_t *fmt, const A &...a) { emit(Always, fmt, a...); }

    // Writes one message at a level; the typed front ends above call it.
    void Write(int level, const char16_t *fmt, const fpd::LogArg *args, std::size_t count);

private:
    template <class... A> void emit(int level, const char16_t *fmt, const A &...a) {
        const fpd::LogArg list[] = {fpd::LogArg(a)..., fpd::LogArg(0)};
        Write(level, fmt, list, sizeof...(A));
    }

    struct Impl;
    Impl *d_;
};
