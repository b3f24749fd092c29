#pragma once
// Whether the computer reaches the panel over a wireless adapter: the adapter that carries
// the host address, wired or wireless, its link, and the SSID and quality of a wireless link.
#include <string>

namespace fpd::e4 {

struct HostNetAdapterState {
    std::string ssid;  // at most 32 bytes
    int quality = 0;   // percent
    bool wireless = false;
    bool connected = false;
};

// 0 the adapter was found and examined; 1 no adapter carries the address; -1 the adapter list
// cannot be read; -99 another check holds the lock (in this or another process).
int CheckHostNetAdapter(const std::string &hostIp, HostNetAdapterState &out);
// The lock file the check takes without waiting.
std::string HostNetAdapterLockPath();

}  // namespace fpd::e4
