#pragma once
// The host network seam of the SDK libraries (plain C++, no Qt): the adapter that carries an
// IPv4 address, the neighbour (ARP) flush of an adapter, and where a datagram to a broadcast
// address goes. The SDK modules keep private copies of this code, so every setting comes from
// the environment, read at every call:
//   QUILLON_NET_SCOPE=loopback   only adapters whose IPv4 addresses all lie in 127.0.0.0/8
//                                exist, the flush does nothing, and a broadcast goes only to
//                                QUILLON_NET_BROADCAST (else nowhere)
//   QUILLON_NET_BROADCAST=127.0.0.1:<port>  the one endpoint broadcasts reach in that scope
//   QUILLON_FAKE_ADAPTERS=<file> the adapters of the JSON file the Qt adapter list reads as
//                                well; the SDK libraries also read the optional per-adapter
//                                fields "up" (bool, default true), "ssid" and "signal" (0-100)
// Nothing here changes an address of the host.
#include "quillon/platform/Export.h"
#include <cstdint>
#include <string>
#include <vector>

namespace quillon::platform {

struct HostAdapter {
    std::string name;
    std::string ipv4;  // one adapter entry per IPv4 address
    bool loopback = false;
    bool wireless = false;
    bool linkUp = false;
    std::string ssid;       // of the current wireless connection ("" when none)
    int signalQuality = 0;  // percent, 0 when not connected
};

// Adapters with their IPv4 addresses, scope applied; false when the list cannot be read.
QUILLON_PLATFORM_EXPORT bool hostAdapters(std::vector<HostAdapter> &out);
// The adapter carrying this IPv4 address; false when none does (or the list is unreadable).
QUILLON_PLATFORM_EXPORT bool adapterForIPv4(const std::string &ipv4, HostAdapter &out);
// Parses the fake adapter file's text (see above); false when it is not a readable listing.
QUILLON_PLATFORM_EXPORT bool parseHostAdapters(const std::string &json, std::vector<HostAdapter> &out);

// Flushes the neighbour table of an adapter ("ip neigh flush dev NAME", no shell). Under the
// loopback scope nothing is run and the result is true.
QUILLON_PLATFORM_EXPORT bool flushNeighbours(const std::string &adapterName);

// True for 255.255.255.255 and any address ending in .255 (host byte order).
constexpr bool isBroadcastIPv4(std::uint32_t address) { return (address & 0xFFu) == 0xFFu; }

// Where a datagram to address:port goes. Broadcasts under the loopback scope go to the
// QUILLON_NET_BROADCAST endpoint (which must itself lie in 127.0.0.0/8), else nowhere; any
// other target goes where it is addressed if the scope allows it. False: send nothing.
QUILLON_PLATFORM_EXPORT bool mapDatagramTarget(std::uint32_t address, std::uint16_t port,
                                               std::uint32_t &toAddress, std::uint16_t &toPort);

}  // namespace quillon::platform
