#pragma once
// TCPClient: the links to all Kovo devices on the workstation's hotspot. It lives on a thread
// of its own: polls the hotspot library every second for the devices it found, keeps one
// CKovo link per address, collects the links' messages for the page and forwards the page's
// commands to the link of an address.
#include "CKovo.h"
#include "KovoInfo.h"
#include "TCPCliSendCommand.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVector>

class HotspotMode;
class QTimer;

class TCPClient : public QObject
{
    Q_OBJECT
public:
    explicit TCPClient(QObject *parent = nullptr);
    ~TCPClient() override;

    // Timings of the links made from now on.
    void setLinkIntervals(const KovoIntervals &intervals) { m_linkIntervals = intervals; }

    // These act on the manager's thread.
    bool sendCommandTo(QString ip, int type);
    bool ControlTo(QString ip, TCPCliSendCommand type, QString fileName);
    bool sendFramesTo(QString ip, int type, QVector<QVector<int>> integers, QVector<QByteArray> strings);
    void addDevices(QString ip, int port);
    void removeCkovo(QString ip);

    QVector<KovoInfo> GetStatus();
    QStringList GetIPs(QVector<KovoInfo> &infos);

public slots:
    void run();
    void slot_wifiState();
    void ReceiveGetStatus();
    void ReceiveDelete_RecvCkovo(QString ip, QString type);
    void ReceiveSyncInternetSpeed(QString type, QString ip, int value);

signals:
    void SendGetStatusFromTCPClient(QStringList ips, QVector<KovoInfo> infos, WIFIDataInfo wifi);
    void SendSyncInternetSpeed(QString type, QString ip, int value);

private:
    CKovo *linkOf(const QString &ip) const;

    QTimer *m_pollTimer = nullptr;
    HotspotMode *m_HotspotMode = nullptr;
    int m_state = 22;
    QString m_stateText = QStringLiteral("null");
    QStringList m_deviceIPs;
    QList<CKovo *> mMapThreads;
    QMap<QString, int> silentPolls;
    QMap<QString, int> failedConnects;
    QStringList knownIps;
    KovoIntervals m_linkIntervals;
};
