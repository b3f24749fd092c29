#include "quillon/platform/HostNetwork.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "quillon/platform/NetScope.h"

extern char **environ;

namespace quillon::platform {
namespace {

bool inScope(const std::string &ip) {
    std::uint32_t v = 0;
    return parseIPv4(ip, v) && isLoopbackIPv4(v);
}

bool fileExists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

// Link quality of a wireless adapter from /proc/net/wireless, as percent of 70.
int wirelessQuality(const std::string &name) {
    std::ifstream in("/proc/net/wireless");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string iface, status;
        double link = 0;
        if (!(s >> iface >> status >> link)) continue;
        if (iface == name + ":") return static_cast<int>(link * 100 / 70);
    }
    return 0;
}

bool systemAdapters(std::vector<HostAdapter> &out) {
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        HostAdapter a;
        a.name = i->ifa_name;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr, text, sizeof text);
        a.ipv4 = text;
        a.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        a.linkUp = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING);
        const std::string sys = "/sys/class/net/" + a.name;
        a.wireless = fileExists(sys + "/wireless") || fileExists(sys + "/phy80211");
        if (a.wireless && a.linkUp) a.signalQuality = wirelessQuality(a.name);
        out.push_back(a);
    }
    ::freeifaddrs(list);
    return true;
}

bool unscopedAdapters(std::vector<HostAdapter> &out) {
    const char *fake = std::getenv("QUILLON_FAKE_ADAPTERS");
    if (fake && *fake) {
        std::ifstream in(fake);
        if (!in) return false;
        std::stringstream text;
        text << in.rdbuf();
        return parseHostAdapters(text.str(), out);
    }
    return systemAdapters(out);
}

}  // namespace

bool parseHostAdapters(const std::string &json, std::vector<HostAdapter> &out) {
    namespace pt = boost::property_tree;
    pt::ptree root;
    try {
        std::istringstream in(json);
        pt::read_json(in, root);
        if (root.get<bool>("error", false)) return false;
        const auto adapters = root.get_child_optional("adapters");
        if (!adapters) return true;
        for (const auto &item : *adapters) {
            const pt::ptree &o = item.second;
            HostAdapter a;
            a.name = o.get<std::string>("name", "");
            a.loopback = o.get<bool>("loopback", false);
            a.wireless = o.get<std::string>("kind", "") == "wireless";
            a.linkUp = o.get<bool>("up", true);
            a.ssid = o.get<std::string>("ssid", "");
            a.signalQuality = o.get<int>("signal", 0);
            const auto addresses = o.get_child_optional("addresses");
            if (!addresses) continue;
            for (const auto &ip : *addresses) {
                HostAdapter entry = a;
                entry.ipv4 = ip.second.get_value<std::string>();
                std::uint32_t v = 0;
                if (parseIPv4(entry.ipv4, v)) out.push_back(entry);
            }
        }
        return true;
    } catch (const pt::ptree_error &) {
        return false;
    }
}

bool hostAdapters(std::vector<HostAdapter> &out) {
    std::vector<HostAdapter> all;
    if (!unscopedAdapters(all)) return false;
    if (!loopbackOnly()) {
        out.insert(out.end(), all.begin(), all.end());
        return true;
    }
    // The rule of the Qt adapter list: an adapter with any address outside the loopback
    // range is hidden whole (loopback adapters keep their loopback addresses).
    for (const HostAdapter &a : all) {
        bool foreign = false;
        for (const HostAdapter &b : all)
            if (b.name == a.name && !inScope(b.ipv4) && b.ipv4 != "0.0.0.0") foreign = true;
        if (inScope(a.ipv4) && (a.loopback || !foreign)) out.push_back(a);
    }
    return true;
}

bool adapterForIPv4(const std::string &ipv4, HostAdapter &out) {
    std::vector<HostAdapter> list;
    if (!hostAdapters(list)) return false;
    for (const HostAdapter &a : list)
        if (a.ipv4 == ipv4) {
            out = a;
            return true;
        }
    return false;
}

bool flushNeighbours(const std::string &adapterName) {
    if (loopbackOnly()) return true;
    if (adapterName.empty() || adapterName[0] == '-') return false;
    std::string arg0 = "ip", arg1 = "neigh", arg2 = "flush", arg3 = "dev", arg4 = adapterName;
    char *argv[] = {&arg0[0], &arg1[0], &arg2[0], &arg3[0], &arg4[0], nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "ip", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool mapDatagramTarget(std::uint32_t address, std::uint16_t port, std::uint32_t &toAddress,
                       std::uint16_t &toPort) {
    if (!loopbackOnly() || !isBroadcastIPv4(address)) {
        if (!targetAllowed(address)) return false;
        toAddress = address;
        toPort = port;
        return true;
    }
    const char *endpoint = std::getenv("QUILLON_NET_BROADCAST");
    if (!endpoint) return false;
    const std::string text(endpoint);
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::uint32_t mapped = 0;
    if (!parseIPv4(text.substr(0, colon), mapped) || !isLoopbackIPv4(mapped)) return false;
    char *end = nullptr;
    const unsigned long p = std::strtoul(text.c_str() + colon + 1, &end, 10);
    if (end == text.c_str() + colon + 1 || *end != '\0' || p == 0 || p > 65535) return false;
    toAddress = mapped;
    toPort = static_cast<std::uint16_t>(p);
    return true;
}

}  // namespace quillon::platform
