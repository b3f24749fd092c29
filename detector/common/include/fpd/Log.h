#pragma once
// The SDK's log class CLog, provided by the logging library Halvex (libHalvex.so), with its
// typed front ends: formats follow the SDK convention, "%s" takes a wide string (see
// WideFormat.h); the message is formatted here and handed to the library whole.
#include <halvex/CLog.h>

#include "fpd/WideFormat.h"

namespace fpd::detail {
template <class... A> std::u16string formatLogMessage(const char16_t *fmt, const A &...a) {
    const LogArg list[] = {LogArg(a)..., LogArg(0)};
    return FormatWideArgs(fmt, list, sizeof...(A));
}
}  // namespace fpd::detail

template <class... A> void CLog::debug(const char16_t *fmt, const A &...a) {
    Write(Debug, fpd::detail::formatLogMessage(fmt, a...).c_str());
}
template <class... A> void CLog::info(const char16_t *fmt, const A &...a) {
    Write(Info, fpd::detail::formatLogMessage(fmt, a...).c_str());
}
template <class... A> void CLog::warn(const char16_t *fmt, const A &...a) {
    Write(Warn, fpd::detail::formatLogMessage(fmt, a...).c_str());
}
template <class... A> void CLog::alarm(const char16_t *fmt, const A &...a) {
    Write(Error, fpd::detail::formatLogMessage(fmt, a...).c_str());
}
template <class... A> void CLog::always(const char16_t *fmt, const A &...a) {
    Write(Always, fpd::detail::formatLogMessage(fmt, a...).c_str());
}
