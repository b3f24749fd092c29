#include "Setting/IpMacHelper.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>
#include <memory>

#include <quillon/platform/qt/NetAdapters.h>

#include "Mask/CustomizeQMessageBox.h"
#include "SQLService/Service.h"
#include "SQLService/WebsocketClient.h"
#include "Setting/Interface.h"
#include "Setting/SettingStore.h"
#include "Tools/JobQueue.h"
#include "Tools/MyLogger.h"

MacToIpThread::MacToIpThread(QString ip, quint16 port) : ip_(std::move(ip)), port_(port) {}

void MacToIpThread::run() { quillon::platform::tcpProbe(ip_, port_, 500); }

QString IpMacHelper::getMacByIp(const QString &ip)
{
    QStringList local = Interface().localIpv4List();
    local.append(QStringLiteral("127.0.0.1"));
    if (local.contains(ip))
        return localMac();
    return readArpTable().value(ip);
}

void IpMacHelper::lookUpStoredServerMac(QObject *context)
{
    SettingStore store;
    const QStringList address = store.GetIpAddress_Port();
    if (!store.GetMacAddressSetting().isEmpty() || address.isEmpty() || address.first().isEmpty())
        return;
    auto *lookup = new JobQueue(context);
    lookup->post([ip = address.first()] { return QVariant(IpMacHelper().getMacByIp(ip)); },
                 [lookup, address](const QVariant &found) {
                     const QString mac = found.toString();
                     SettingStore now;
                     if (!mac.isEmpty() && now.GetMacAddressSetting().isEmpty() && now.GetIpAddress_Port() == address)
                         now.UpdateMacAddressSetting(mac);
                     lookup->deleteLater();
                 });
}

QString IpMacHelper::localMac()
{
    for (const quillon::platform::NetAdapter &a : quillon::platform::networkAdapters()) {
        if (a.up && a.running && !a.loopback) {
            QString mac = a.hardwareAddress;
            return mac.replace(':', '-').trimmed();
        }
    }
    return QString();
}

QMap<QString, QString> IpMacHelper::readArpTable() { return quillon::platform::arpTable(); }

QString IpMacHelper::prefix24(const QString &ip)
{
    if (ip.isEmpty())
        return QString();
    return ip.left(ip.lastIndexOf('.'));
}

QStringList IpMacHelper::rangeFor(const QString &ip)
{
    QList<IpInfo> adapters;
    Interface().getAdapters(adapters);
    const QString prefix = prefix24(ip);
    for (const IpInfo &info : adapters) {
        if (info.ipRange.isEmpty())
            continue;
        if (prefix24(info.ipRange.first()) == prefix || prefix24(info.ipRange.last()) == prefix)
            return info.ipRange;
    }
    return QStringList();
}

QString IpMacHelper::getIpByMac(const QString &ip, const QString &port, const QString &mac)
{
    int limit = SettingStore().GetThreadNumSetting();
    if (limit <= 0)
        limit = 120;
    const quint16 probePort = quint16(port.toInt());

    // A bounded pool: at most limit probes at once; every probe has ended before the ARP reads.
    QList<MacToIpThread *> running;
    for (const QString &address : rangeFor(ip)) {
        if (running.size() >= limit) {
            MacToIpThread *oldest = running.takeFirst();
            oldest->wait();
            delete oldest;
        }
        auto *probe = new MacToIpThread(address, probePort);
        probe->start(QThread::InheritPriority);
        running.append(probe);
    }
    for (MacToIpThread *probe : running) {
        probe->wait();
        delete probe;
    }

    for (int attempt = 0; attempt < 3; ++attempt) {
        const QMap<QString, QString> table = readArpTable();
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            if (it.value() == mac)
                return it.key();
        }
    }
    return QString();
}

QString IpMacHelper::getIpByMacInBackground(const QString &ip, const QString &port, const QString &mac)
{
    QString found;
    QThread *worker = QThread::create([&found, ip, port, mac] { found = IpMacHelper().getIpByMac(ip, port, mac); });
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        QEventLoop loop;
        QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
        worker->start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    } else {
        worker->start();
    }
    worker->wait();
    delete worker;
    return found;
}

QString IpMacHelper::findMovedServer(const QString &oldIp, const QString &port, const QString &mac,
                                     const Confirm &confirm)
{
    static bool asking = false;
    static QString declined;
    if (asking)
        return QString();
    asking = true;
    const QString found = getIpByMacInBackground(oldIp, port, mac);
    asking = false;
    if (found.isEmpty() || found == oldIp)
        return found;
    if (found == declined)
        return QString();
    asking = true;
    const bool yes = confirm && confirm(oldIp, found);
    asking = false;
    MyLogger::log_qInfo("IpMacHelper", yes ? "moved server accepted " : "moved server declined ", found);
    if (!yes) {
        declined = found;
        return QString();
    }
    return found;
}

bool IpMacHelper::confirmByMessageBox(QWidget *parent, const QString &oldIp, const QString &newIp)
{
    bool yes = false;
    auto ask = [&]() {
        CustomizeQMessageBox box(parent, QCoreApplication::translate("IpMacHelper", "Tips"),
                                 QCoreApplication::translate("IpMacHelper",
                                                             "The data server (%1) was found at %2. Connect to it?")
                                     .arg(oldIp, newIp),
                                 1, QStringLiteral("IpMacHelper"), TCPCLI_QUERY);
        box.setDefaultButton(QMessageBox::Yes);
        QObject::connect(&box, &CustomizeQMessageBox::SendResult,
                         [&yes](QString result, QString, TCPCliSendCommand) { yes = result == QLatin1String("Yes"); });
        box.exec();
    };
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    if (QThread::currentThread() == app->thread())
        ask();
    else
        QMetaObject::invokeMethod(app, ask, Qt::BlockingQueuedConnection);
    return yes;
}

void IpMacHelper::installServiceHooks(QWidget *messageParent)
{
    QPointer<QWidget> parent(messageParent);
    Service::setMacLookup([parent](const QString &oldIp, const QString &port, const QString &mac) {
        return findMovedServer(oldIp, port, mac, [parent](const QString &from, const QString &to) {
            return confirmByMessageBox(parent.data(), from, to);
        });
    });
    Service::setMacSearch([](const QString &oldIp, const QString &port, const QString &mac) {
        return IpMacHelper().getIpByMac(oldIp, port, mac);
    });
    WebsocketClient::setLocalIpProvider([]() { return Interface().getLocalIp(); });
}
