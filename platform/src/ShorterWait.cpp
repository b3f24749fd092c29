#include "quillon/platform/ShorterWait.h"

#include <cerrno>
#include <cstdlib>

namespace quillon::platform {

int shorterWaitMs(const char *variable, int shippedMs)
{
    const char *text = variable ? std::getenv(variable) : nullptr;
    if (!text || !*text)
        return shippedMs;
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value >= shippedMs)
        return shippedMs;
    return static_cast<int>(value);
}

}  // namespace quillon::platform
