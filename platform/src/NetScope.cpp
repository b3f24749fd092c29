#include "quillon/platform/NetScope.h"

#include <cstdlib>
#include <cstring>

namespace quillon::platform {

bool loopbackOnly()
{
    const char *scope = std::getenv("QUILLON_NET_SCOPE");
    return scope && std::strcmp(scope, "loopback") == 0;
}

bool parseIPv4(const std::string &text, std::uint32_t &address)
{
    std::uint32_t result = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
        unsigned value = 0;
        std::size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + unsigned(text[i] - '0');
            if (++digits > 3 || value > 255)
                return false;
            ++i;
        }
        result = (result << 8) | value;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
    }
    if (i != text.size())
        return false;
    address = result;
    return true;
}

bool targetAllowed(std::uint32_t address)
{
    return !loopbackOnly() || isLoopbackIPv4(address);
}

bool targetAllowed(const std::string &address)
{
    std::uint32_t value = 0;
    if (parseIPv4(address, value))
        return targetAllowed(value);
    if (!loopbackOnly())
        return true;
    return address == "localhost" || address == "::1";
}

}  // namespace quillon::platform
