/*
 * Finds the IPv4 addresses of the active network adapters, expands each into the list of addresses
 * in its subnet and picks the local address that shares a subnet with the data server. getAdapters
 * first collects the accepted addresses and then fills in their ranges. getLocalIp searches those
 * ranges for the server address from the settings and falls back to simpler choices when none
 * holds it.
 */
#include "Setting/Interface.h"

#include <QDebug>
#include <QHostAddress>

#include <quillon/platform/qt/NetAdapters.h>

#include "Setting/SettingStore.h"

namespace {

using quillon::platform::AdapterAddress;
using quillon::platform::NetAdapter;

// Every condition must hold. The name checks are case-sensitive.
bool adapterAccepted(const NetAdapter &a)
{
    return a.up && a.running && a.canBroadcast && a.canMulticast && !a.loopback &&
           a.hardwareAddress != QLatin1String("00:50:56:C0:00:01") &&
           a.hardwareAddress != QLatin1String("00:50:56:C0:00:08") &&
           !a.humanReadableName.contains(QLatin1String("VMware")) &&
           !a.humanReadableName.contains(QLatin1String("VirtualBox"));
}

bool addressAccepted(const AdapterAddress &address)
{
    if (!address.ipv4)
        return false;
    // QHostAddress reports no IPv4 protocol for text it cannot parse, so malformed addresses drop
    // out here as well.
    const QHostAddress host(address.ip);
    return host.protocol() == QAbstractSocket::IPv4Protocol && host != QHostAddress(QHostAddress::AnyIPv4) &&
           host != QHostAddress(QHostAddress::LocalHost) && !address.ip.contains(QLatin1String("127.0."));
}

int maskBits(const QString &netmask)
{
    int bits = 0;
    for (const QString &part : netmask.split('.'))
        bits += __builtin_popcount(part.toUInt() & 0xFFu);
    return bits;
}

}  // namespace

Interface::Interface(QObject *parent) : QObject(parent) {}

void Interface::collectAdapters(QList<IpInfo> &list)
{
    for (const NetAdapter &a : quillon::platform::networkAdapters()) {
        if (!adapterAccepted(a))
            continue;
        for (const AdapterAddress &address : a.addresses) {
            if (!addressAccepted(address) || address.ip.isEmpty() || address.netmask.isEmpty())
                continue;
            IpInfo info;
            info.ip = address.ip;
            info.netmask = address.netmask;
            info.prefixLength = maskBits(address.netmask);
            list.append(info);
        }
    }
}

void Interface::fillIpRanges(QList<IpInfo> &list)
{
    for (IpInfo &info : list)
        info.ipRange = getIpRange(info.ip, info.prefixLength, info.netmask);
}

void Interface::getAdapters(QList<IpInfo> &list)
{
    collectAdapters(list);
    fillIpRanges(list);
}

quint32 Interface::ipToInt(const QString &ip)
{
    quint32 value = 0;
    for (const QString &part : ip.split('.'))
        value = value * 256 + part.toUInt();
    return value;
}

QString Interface::intToIp(quint32 value)
{
    return QString("%1.%2.%3.%4").arg(value >> 24).arg((value >> 16) & 0xFF).arg((value >> 8) & 0xFF).arg(value & 0xFF);
}

QStringList Interface::rangeBetween(quint32 first, quint32 last)
{
    QStringList list;
    if (last < first)
        return list;
    list.reserve(int(last - first + 1));
    for (quint64 v = first; v <= last; ++v)
        list.append(intToIp(quint32(v)));
    return list;
}

QStringList Interface::getIpRange(const QString &ip, int prefixLength, const QString &netmask)
{
    // Keeps the list short: a prefix of 16 already means 65536 strings, so wider networks get only
    // the 256 addresses around ip.
    if (prefixLength < 16)
        return getIpRange(ip);
    const quint32 mask = ipToInt(netmask);
    const quint32 network = ipToInt(ip) & mask;
    const quint32 broadcast = network + ~mask;
    qDebug() << "ip = " << ip << "ipBegin = " << intToIp(network) << ",ipEnd = " << intToIp(broadcast);
    return rangeBetween(network, broadcast);
}

QStringList Interface::getIpRange(const QString &ip)
{
    const QString stem = ip.left(ip.lastIndexOf('.'));
    QStringList list;
    list.reserve(256);
    for (int i = 0; i < 256; ++i)
        list.append(stem + "." + QString::number(i));
    qDebug() << "ip = " << ip << "ipBegin = " << list.first() << ",ipEnd = " << list.last();
    return list;
}

QStringList Interface::localIpv4List()
{
    QStringList list;
    for (const NetAdapter &a : quillon::platform::networkAdapters()) {
        if (!adapterAccepted(a))
            continue;
        for (const AdapterAddress &address : a.addresses) {
            if (addressAccepted(address))
                list.append(address.ip);
        }
    }
    return list;
}

QString Interface::getLocalIp()
{
    QList<IpInfo> adapters;
    getAdapters(adapters);
    if (adapters.isEmpty())
        return QStringLiteral("127.0.0.1");
    if (adapters.size() == 1)
        return adapters.first().ip;
    const QStringList server = SettingStore().GetIpAddress_Port();
    if (server.size() < 2)
        return QStringLiteral("127.0.0.1");
    const QString serverIp = server.at(0);
    if (serverIp.contains(QLatin1String("127.0.")))
        return serverIp;
    for (const IpInfo &info : adapters) {
        // The comparison is by text, so a server given by host name matches no range and falls
        // through to the choices below.
        if (info.ipRange.contains(serverIp))
            return info.ip;
    }
    for (const IpInfo &info : adapters) {
        if (info.ip.split('.').value(0).toUInt() > 100)
            return info.ip;
    }
    return adapters.first().ip;
}
