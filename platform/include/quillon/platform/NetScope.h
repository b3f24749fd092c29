#pragma once
// The network scope switch. With QUILLON_NET_SCOPE=loopback set, only loopback adapters
// exist and every probe target outside 127.0.0.0/8 is refused.
#include "quillon/platform/Export.h"
#include <cstdint>
#include <string>

namespace quillon::platform {

// True when QUILLON_NET_SCOPE is "loopback" (read at every call).
QUILLON_PLATFORM_EXPORT bool loopbackOnly();

// True for an IPv4 address (host byte order) inside 127.0.0.0/8.
constexpr bool isLoopbackIPv4(std::uint32_t address) { return (address >> 24) == 127u; }

// Parses dotted IPv4 text ("192.168.1.2"); false when it is not exactly four numbers 0..255.
QUILLON_PLATFORM_EXPORT bool parseIPv4(const std::string &text, std::uint32_t &address);

// Whether a probe or connection may go to this IPv4 address under the current scope.
QUILLON_PLATFORM_EXPORT bool targetAllowed(std::uint32_t address);
// Same for dotted text; text that is not an IPv4 address is refused under the loopback scope.
QUILLON_PLATFORM_EXPORT bool targetAllowed(const std::string &address);

}  // namespace quillon::platform
