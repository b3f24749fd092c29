#include "HotspotCommon.h"

#include <QDebug>
#include <QSettings>
#include <QStringList>
#include <QtEndian>

namespace hotspot {

QString makeSSID(const QByteArray &hardwareAddress, const QString &logoType, bool threeDots)
{
    const QByteArray bytes = hardwareAddress.left(8);
    QString digits = QString::fromLatin1(bytes.toHex().toUpper());
    digits.chop(1);
    if (threeDots)
        digits = QStringLiteral("...");
    const QString prefix = logoType == QLatin1String("2") ? QStringLiteral("MoxenScanner@") : QStringLiteral("Kovo@");
    return prefix + digits;
}

bool isDeviceReply(const QByteArray &reply)
{
    if (reply.size() < 4)
        return false;
    const qint32 type = qFromLittleEndian<qint32>(reply.constData());
    if (type != 13 && (type < 16 || type > 28))
        return false;
    return reply.size() < 8 || qFromLittleEndian<qint32>(reply.constData() + 4) >= 0;
}

QStringList ipv4Addresses(const quillon::platform::NetAdapter &adapter)
{
    QStringList ips;
    for (const quillon::platform::AdapterAddress &address : adapter.addresses)
        if (address.ipv4)
            ips.append(address.ip);
    if (ips.isEmpty())
        ips.append(QStringLiteral("0.0.0.0"));
    return ips;
}

QString networkSegment(const QString &ip)
{
    const QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() < 3)
        return ip;
    return parts.mid(0, 3).join(QLatin1Char('.'));
}

QString wifiFile(const QString &dataPath, const QString &name)
{
    const QString rel = QStringLiteral("Wifi/wifi/win10/") + name;
    return dataPath.isEmpty() ? rel : dataPath + QLatin1Char('/') + rel;
}

QString passphrase(const QString &dataPath)
{
    QSettings s(wifiFile(dataPath, QStringLiteral("setting.ini")), QSettings::IniFormat);
    return s.value(QStringLiteral("WIFI/passphrase"), defaultPassphrase()).toString();
}

void log(const char *tag, const QString &message, const QString &value)
{
    qInfo().noquote() << tag << message << value;
}

}  // namespace hotspot
