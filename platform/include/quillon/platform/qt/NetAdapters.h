#pragma once
// The workstation's network adapters, its ARP table and TCP connection probes. Every address
// search goes through these functions; tests install fakes. With QUILLON_NET_SCOPE=loopback
// only loopback adapters and addresses are listed, only 127.0.0.0/8 entries of the ARP table
// are returned and every probe to a target outside 127.0.0.0/8 is refused.
//
// Adapters come from the installed source, else from the JSON file named by
// QUILLON_FAKE_ADAPTERS (re-read at every call, so it reaches other programs and shared
// libraries), else from the system. The scope applies to all three.
#include "quillon/platform/Export.h"
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>

namespace quillon::platform {

struct AdapterAddress {
    QString ip;       // dotted IPv4 text, or an IPv6 text
    QString netmask;  // dotted mask ("" when unknown)
    bool ipv4 = true;
};

enum class AdapterKind { Other = 0, Ethernet = 6, Wireless = 71 };

struct NetAdapter {
    QString name;
    QString humanReadableName;
    QString hardwareAddress;  // "AA:BB:CC:DD:EE:FF" as the system prints it
    QByteArray hardwareBytes;  // the same address as bytes (empty when there is none)
    AdapterKind kind = AdapterKind::Other;
    bool up = false;
    bool running = false;
    bool canBroadcast = false;
    bool canMulticast = false;
    bool loopback = false;
    QList<AdapterAddress> addresses;
};

struct AdapterListing {
    bool readable = false;  // false: the list cannot be read
    QList<NetAdapter> adapters;
};

// The adapters as the system reports them (no scope applied). The kind comes from sysfs: a
// "wireless" or "phy80211" entry means wireless, link type ARPHRD_ETHER means Ethernet.
QUILLON_PLATFORM_EXPORT QList<NetAdapter> systemAdapters();
// The adapters of the installed source, the fake file or the system, with the scope applied.
// Under the loopback scope an adapter is kept when it holds no IPv4 address outside
// 127.0.0.0/8 other than the unassigned 0.0.0.0 (loopback adapters always), and it keeps only
// those addresses; an adapter left with none is hidden.
QUILLON_PLATFORM_EXPORT AdapterListing adapterListing();
// The adapters of adapterListing() (empty when the list cannot be read).
QUILLON_PLATFORM_EXPORT QList<NetAdapter> networkAdapters();
// Parses the fake adapter file's JSON: {"error": bool, "adapters": [{"name", "kind":
// "wireless"|"ethernet"|"other", "loopback": bool, "mac": "00-1A-2B-..", "addresses": [..]}]}.
// "error": true, or text that is not such an object, reads as a list that cannot be read.
QUILLON_PLATFORM_EXPORT AdapterListing parseFakeAdapters(const QByteArray &json);
// Hardware address text with '-' or ':' between byte pairs -> bytes ("" for anything else).
QUILLON_PLATFORM_EXPORT QByteArray parseHardwareAddress(const QString &text);
using AdapterSource = std::function<QList<NetAdapter>()>;
// Installs a source of adapters; an empty function restores the system's list.
QUILLON_PLATFORM_EXPORT void setAdapterSource(AdapterSource source);

// ARP table: address text -> MAC text with "-" between the byte pairs, ordered by address text.
using ArpTable = QMap<QString, QString>;
// Parses the Linux table text of /proc/net/arp; incomplete entries are left out.
QUILLON_PLATFORM_EXPORT ArpTable parseProcNetArp(const QString &text);
// Parses the output of "arp -a" (Windows shape): the text is split at single blanks; an
// address piece is remembered until the next MAC piece, and each address keeps the first MAC
// that follows it.
QUILLON_PLATFORM_EXPORT ArpTable parseArpOutput(const QString &text);
// The system's table (/proc/net/arp, else the output of "arp -a") or the installed source's,
// with the scope applied.
QUILLON_PLATFORM_EXPORT ArpTable arpTable();
using ArpSource = std::function<ArpTable()>;
QUILLON_PLATFORM_EXPORT void setArpSource(ArpSource source);

// A TCP connection attempt to (address, port): true when connected within timeoutMs. Targets
// the scope refuses give false at once without any traffic. Runs in the calling thread.
QUILLON_PLATFORM_EXPORT bool tcpProbe(const QString &address, quint16 port, int timeoutMs);
using ProbeFunction = std::function<bool(const QString &, quint16, int)>;
// Installs a probe used instead of real connections; an empty function restores them.
// The scope check still applies before the installed probe is called.
QUILLON_PLATFORM_EXPORT void setTcpProbe(ProbeFunction probe);

}  // namespace quillon::platform
