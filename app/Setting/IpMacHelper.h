#pragma once
// Remembering the data server machine's MAC address and finding the address that carries it
// after the server moved. The ARP table, the adapters and the probes come from the platform layer.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>

class QObject;
class QWidget;

// One short TCP connection attempt (500 ms) that makes the system resolve the address.
class MacToIpThread : public QThread
{
    Q_OBJECT
public:
    MacToIpThread(QString ip, quint16 port);

protected:
    void run() override;

private:
    QString ip_;
    quint16 port_;
};

class IpMacHelper
{
public:
    // The MAC of a local address (this machine's) or of an ARP entry; "" when unknown.
    QString getMacByIp(const QString &ip);
    // When no MAC is stored: the stored server address's MAC looked up on a thread of its own
    // (the window goes on) and stored, unless by then the address changed or a MAC was stored.
    // The look-up's queue lives as long as context.
    static void lookUpStoredServerMac(QObject *context);
    // Probes the subnet of ip (at most the ThreadNum setting at once), then reads the ARP table
    // up to three times; the first address whose MAC equals mac exactly, or "".
    QString getIpByMac(const QString &ip, const QString &port, const QString &mac);
    // getIpByMac on a worker thread of its own. A caller on the GUI thread keeps its event loop
    // turning (the window stays responsive) until the answer is in; a worker caller just waits.
    static QString getIpByMacInBackground(const QString &ip, const QString &port, const QString &mac);
    QMap<QString, QString> readArpTable();
    QString localMac();
    QStringList rangeFor(const QString &ip);
    static QString prefix24(const QString &ip);

    // Asks the user whether the server found again at newIp is to be used.
    using Confirm = std::function<bool(const QString &oldIp, const QString &newIp)>;
    // The lookup the data-server client uses for a lost server: an address found by the MAC
    // is handed over only when the user confirms it (one lookup or question at a time: a call
    // made meanwhile, from the turning event loop, finds nothing; an address the user declined
    // is not offered again). Also names the workstation's own address for the change-notice
    // web socket.
    static void installServiceHooks(QWidget *messageParent);
    // The lookup behind installServiceHooks; confirm replaces the message box (tests).
    static QString findMovedServer(const QString &oldIp, const QString &port, const QString &mac,
                                   const Confirm &confirm);
    // The message box question.
    static bool confirmByMessageBox(QWidget *parent, const QString &oldIp, const QString &newIp);
};
