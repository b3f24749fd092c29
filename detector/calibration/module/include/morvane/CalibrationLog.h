#pragma once
// The calibration object's log: messages below the level set are dropped before they are
// formatted, so a frame whose lines are not written costs no formatting and no memory.
#include <string>

#include "fpd/Log.h"

namespace morvane {

class CalibrationLog : public CLog {
public:
    explicit CalibrationLog(const std::u16string &path) : CLog(path) {}

    void SetPriority(int level) {
        level_ = level;
        CLog::SetPriority(level);
    }
    bool Writes(int level) const { return level >= level_ || level == Always; }

    template <class... A> void debug(const char16_t *fmt, const A &...a) {
        if (Writes(Debug)) CLog::debug(fmt, a...);
    }
    template <class... A> void info(const char16_t *fmt, const A &...a) {
        if (Writes(Info)) CLog::info(fmt, a...);
    }
    template <class... A> void warn(const char16_t *fmt, const A &...a) {
        if (Writes(Warn)) CLog::warn(fmt, a...);
    }
    template <class... A> void alarm(const char16_t *fmt, const A &...a) {
        if (Writes(Error)) CLog::alarm(fmt, a...);
    }
    template <class... A> void always(const char16_t *fmt, const A &...a) { CLog::always(fmt, a...); }

private:
    int level_ = Debug;
};

}  // namespace morvane
