#pragma once
// The workstation's own accepted network adapters, their address ranges and the address that
// names the workstation. The adapter list comes from the platform layer.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

struct IpInfo {
    QString ip;
    QString netmask;
    int prefixLength = 0;
    QStringList ipRange;  // filled by Interface::fillIpRanges
};

class Interface : public QObject
{
    Q_OBJECT
public:
    explicit Interface(QObject *parent = nullptr);

    // One IpInfo per accepted adapter address, without ranges.
    void collectAdapters(QList<IpInfo> &list);
    void fillIpRanges(QList<IpInfo> &list);
    void getAdapters(QList<IpInfo> &list);

    // Prefix 16 or more: every address from the network to the broadcast address; shorter:
    // the 256 addresses that share ip's first three parts.
    static QStringList getIpRange(const QString &ip, int prefixLength, const QString &netmask);
    static QStringList getIpRange(const QString &ip);
    static quint32 ipToInt(const QString &ip);
    static QString intToIp(quint32 value);
    static QStringList rangeBetween(quint32 first, quint32 last);

    QStringList localIpv4List();
    // The one local address that names this workstation towards the data server.
    QString getLocalIp();
};
