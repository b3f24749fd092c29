#pragma once
// Interface of the logging library Halvex (libHalvex.so): class CLog.
// One CLog writes one file. Levels: 0 debug, 1 info, 2 warn, 3 alarm (error), 4 always.
// A message below the priority last set is dropped; "always" messages are written at every
// priority. Logging never reports a failure to its caller. Text is UTF-16.
//
// The library writes finished messages (Write). The typed front ends debug() ... always()
// take a wide printf format and its arguments; the caller's side defines them (the detector
// SDK's fpd/Log.h), so that formatting stays with the caller.
#include <string>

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
    // Writes one finished message at a level.
    void Write(int level, const char16_t *text);

    template <class... A> void debug(const char16_t *fmt, const A &...a);
    template <class... A> void info(const char16_t *fmt, const A &...a);
    template <class... A> void warn(const char16_t *fmt, const A &...a);
    template <class... A> void alarm(const char16_t *fmt, const A &...a);
    template <class... A> void always(const char16_t *fmt, const A &...a);

private:
    struct Impl;
    Impl *d_;
};
