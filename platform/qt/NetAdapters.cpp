#include "quillon/platform/qt/NetAdapters.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpSocket>
#include <mutex>

#include "quillon/platform/NetScope.h"

namespace quillon::platform {

namespace {

std::mutex &sourceMutex()
{
    static std::mutex m;
    return m;
}
AdapterSource &adapterSource()
{
    static AdapterSource s;
    return s;
}
ArpSource &arpSource()
{
    static ArpSource s;
    return s;
}
ProbeFunction &probeFunction()
{
    static ProbeFunction p;
    return p;
}

bool inLoopbackRange(const QString &ip)
{
    std::uint32_t value = 0;
    return parseIPv4(ip.toStdString(), value) && isLoopbackIPv4(value);
}

// Under the loopback scope: the loopback adapters and adapters whose every assigned IPv4
// address lies in 127.0.0.0/8, each with only those addresses and 0.0.0.0.
QList<NetAdapter> applyScope(QList<NetAdapter> adapters)
{
    if (!loopbackOnly())
        return adapters;
    QList<NetAdapter> kept;
    for (NetAdapter a : adapters) {
        QList<AdapterAddress> own;
        bool foreign = false;
        for (const AdapterAddress &address : a.addresses) {
            if (address.ipv4 && (inLoopbackRange(address.ip) || address.ip == QLatin1String("0.0.0.0")))
                own.append(address);
            else if (address.ipv4)
                foreign = true;
        }
        if ((!a.loopback && foreign) || own.isEmpty())
            continue;
        a.addresses = own;
        kept.append(a);
    }
    return kept;
}

QString dashed(QString mac) { return mac.replace(':', '-').trimmed(); }

AdapterKind sysfsKind(const QString &name)
{
    const QString sys = QStringLiteral("/sys/class/net/") + name;
    if (QFile::exists(sys + QStringLiteral("/wireless")) || QFile::exists(sys + QStringLiteral("/phy80211")))
        return AdapterKind::Wireless;
    QFile type(sys + QStringLiteral("/type"));
    if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "1")  // ARPHRD_ETHER
        return AdapterKind::Ethernet;
    return AdapterKind::Other;
}

AdapterKind kindOf(const QString &text)
{
    if (text == QLatin1String("wireless"))
        return AdapterKind::Wireless;
    if (text == QLatin1String("ethernet"))
        return AdapterKind::Ethernet;
    return AdapterKind::Other;
}

AdapterListing unscopedListing()
{
    AdapterSource source;
    {
        std::lock_guard<std::mutex> lock(sourceMutex());
        source = adapterSource();
    }
    AdapterListing listing;
    if (source) {
        listing.readable = true;
        listing.adapters = source();
        return listing;
    }
    const QByteArray fake = qgetenv("QUILLON_FAKE_ADAPTERS");
    if (!fake.isEmpty()) {
        QFile file(QString::fromLocal8Bit(fake));
        return file.open(QIODevice::ReadOnly) ? parseFakeAdapters(file.readAll()) : listing;
    }
    listing.adapters = systemAdapters();
    listing.readable = !listing.adapters.isEmpty();
    return listing;
}

}  // namespace

QByteArray parseHardwareAddress(const QString &text)
{
    QByteArray bytes;
    const QStringList parts = text.trimmed().split(QRegularExpression(QStringLiteral("[-:]")));
    if (text.trimmed().isEmpty() || parts.size() > 8)
        return QByteArray();
    for (const QString &p : parts) {
        bool ok = false;
        const uint v = p.toUInt(&ok, 16);
        if (!ok || p.size() != 2 || v > 255)
            return QByteArray();
        bytes.append(char(v));
    }
    return bytes;
}

AdapterListing parseFakeAdapters(const QByteArray &json)
{
    AdapterListing listing;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return listing;
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("error")).toBool())
        return listing;
    listing.readable = true;
    for (const QJsonValue &v : root.value(QStringLiteral("adapters")).toArray()) {
        const QJsonObject o = v.toObject();
        NetAdapter a;
        a.name = a.humanReadableName = o.value(QStringLiteral("name")).toString();
        a.kind = kindOf(o.value(QStringLiteral("kind")).toString());
        a.loopback = o.value(QStringLiteral("loopback")).toBool();
        a.up = a.running = true;
        a.hardwareBytes = parseHardwareAddress(o.value(QStringLiteral("mac")).toString());
        a.hardwareAddress = QString::fromLatin1(a.hardwareBytes.toHex(':').toUpper());
        for (const QJsonValue &ip : o.value(QStringLiteral("addresses")).toArray()) {
            AdapterAddress address;
            address.ip = ip.toString();
            address.ipv4 = !address.ip.contains(':');
            a.addresses.append(address);
        }
        listing.adapters.append(a);
    }
    return listing;
}

QList<NetAdapter> systemAdapters()
{
    QList<NetAdapter> list;
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        NetAdapter a;
        a.name = i.name();
        a.humanReadableName = i.humanReadableName();
        a.hardwareAddress = i.hardwareAddress();
        a.hardwareBytes = parseHardwareAddress(a.hardwareAddress);
        a.kind = sysfsKind(i.name());
        const auto flags = i.flags();
        a.up = flags.testFlag(QNetworkInterface::IsUp);
        a.running = flags.testFlag(QNetworkInterface::IsRunning);
        a.canBroadcast = flags.testFlag(QNetworkInterface::CanBroadcast);
        a.canMulticast = flags.testFlag(QNetworkInterface::CanMulticast);
        a.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            AdapterAddress address;
            address.ipv4 = e.ip().protocol() == QAbstractSocket::IPv4Protocol;
            address.ip = e.ip().toString();
            address.netmask = e.netmask().toString();
            a.addresses.append(address);
        }
        list.append(a);
    }
    return list;
}

AdapterListing adapterListing()
{
    AdapterListing listing = unscopedListing();
    listing.adapters = applyScope(listing.adapters);
    return listing;
}

QList<NetAdapter> networkAdapters() { return adapterListing().adapters; }

void setAdapterSource(AdapterSource source)
{
    std::lock_guard<std::mutex> lock(sourceMutex());
    adapterSource() = std::move(source);
}

ArpTable parseProcNetArp(const QString &text)
{
    ArpTable table;
    const QStringList lines = text.split('\n');
    for (int i = 1; i < lines.size(); ++i) {  // the first line holds the column titles
        const QStringList f = lines.at(i).simplified().split(' ', Qt::SkipEmptyParts);
        if (f.size() < 4)
            continue;
        bool ok = false;
        const int flags = f.at(2).toInt(&ok, 16);
        if (!ok || (flags & 0x2) == 0)  // not complete
            continue;
        const QString mac = dashed(f.at(3));
        if (mac == QLatin1String("00-00-00-00-00-00"))
            continue;
        if (!table.contains(f.at(0)))
            table.insert(f.at(0), mac);
    }
    return table;
}

ArpTable parseArpOutput(const QString &text)
{
    static const QRegularExpression macPattern("[A-Fa-f0-9]{2}(-[A-Fa-f0-9]{2}){5}");
    ArpTable table;
    QString remembered;
    for (QString piece : text.split(' ')) {
        if (!piece.contains('.')) {
            piece.replace(':', '-');
            if (piece.contains('-') && macPattern.match(piece).hasMatch() && !remembered.isEmpty()) {
                table.insert(remembered, piece);
                remembered.clear();
            }
        } else if (piece.split('.').size() == 4 && !table.contains(piece)) {
            remembered = piece;
        }
    }
    return table;
}

ArpTable arpTable()
{
    ArpSource source;
    {
        std::lock_guard<std::mutex> lock(sourceMutex());
        source = arpSource();
    }
    ArpTable table;
    if (source) {
        table = source();
    } else {
        QFile proc(QStringLiteral("/proc/net/arp"));
        if (proc.open(QIODevice::ReadOnly)) {
            table = parseProcNetArp(QString::fromLocal8Bit(proc.readAll()));
        } else {
            QProcess arp;
            arp.start(QStringLiteral("arp"), {QStringLiteral("-a")});
            arp.waitForReadyRead(1000);
            arp.waitForFinished(1000);
            table = parseArpOutput(QString::fromLocal8Bit(arp.readAllStandardOutput()));
            if (arp.state() != QProcess::NotRunning) {
                arp.kill();
                arp.waitForFinished(1000);
            }
        }
    }
    if (loopbackOnly()) {
        for (auto it = table.begin(); it != table.end();) {
            if (inLoopbackRange(it.key()))
                ++it;
            else
                it = table.erase(it);
        }
    }
    return table;
}

void setArpSource(ArpSource source)
{
    std::lock_guard<std::mutex> lock(sourceMutex());
    arpSource() = std::move(source);
}

bool tcpProbe(const QString &address, quint16 port, int timeoutMs)
{
    if (!targetAllowed(address.toStdString()))
        return false;
    ProbeFunction probe;
    {
        std::lock_guard<std::mutex> lock(sourceMutex());
        probe = probeFunction();
    }
    if (probe)
        return probe(address, port, timeoutMs);
    QTcpSocket socket;
    socket.reset();
    socket.connectToHost(address, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    const bool connected = socket.waitForConnected(timeoutMs);
    socket.abort();
    return connected;
}

void setTcpProbe(ProbeFunction probe)
{
    std::lock_guard<std::mutex> lock(sourceMutex());
    probeFunction() = std::move(probe);
}

}  // namespace quillon::platform
