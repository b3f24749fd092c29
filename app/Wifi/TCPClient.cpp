#include "TCPClient.h"

#include "Global/Global.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"

#include <hotspot/HotspotMode.h>
#include <QTimer>

namespace {
const QString kSource = QStringLiteral("tcpclient.cpp");
constexpr int kPollMs = 1000;
constexpr int kGiveUpConnects = 10;
constexpr int kSilentPolls = 19;

void logLine(const QString &text, const QVariant &value = QVariant()) { MyLogger::log_qDebug(kSource, text, value); }
}  // namespace

TCPClient::TCPClient(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<KovoInfo>("KovoInfo");
    qRegisterMetaType<QVector<KovoInfo>>("QVector<KovoInfo>");
    qRegisterMetaType<WIFIDataInfo>("WIFIDataInfo");
}

TCPClient::~TCPClient()
{
    logLine(QStringLiteral("TCPClient::stop()"));
    if (m_pollTimer) {
        m_pollTimer->stop();
        delete m_pollTimer;
    }
    qDeleteAll(mMapThreads);
    mMapThreads.clear();
    delete m_HotspotMode;
}

void TCPClient::run()
{
    logLine(QStringLiteral("TCPClient::run()"));
    SettingStore store;
    const QString edition = store.GetOEMSetting();
    bool writeBack = false;
    const QList<int> wifi = store.GetHVKWifiSetting(writeBack);
    if (writeBack)
        store.UpdateHVKWifiSetting(wifi);
    int threads = store.GetThreadNumSetting();
    if (threads < 0)
        threads = 120;
    const bool probe = store.GetWifiModelSetting() == QLatin1String("1");
    m_HotspotMode = new HotspotMode();
    m_HotspotMode->init(Global::dataRoot(), edition, wifi.value(1), threads, !probe);
    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &TCPClient::slot_wifiState);
    m_pollTimer->start(kPollMs);
}

void TCPClient::slot_wifiState()
{
    if (!m_HotspotMode)
        return;
    const WIFIData data = m_HotspotMode->getWifiState();
    m_state = data.state;
    m_stateText = data.ssid;
    m_deviceIPs = data.deviceIPs;
    for (const QString &ip : m_deviceIPs)
        if (!linkOf(ip))
            addDevices(ip, CKovo::kPort);
}

CKovo *TCPClient::linkOf(const QString &ip) const
{
    for (CKovo *link : mMapThreads)
        if (link->ip() == ip)
            return link;
    return nullptr;
}

void TCPClient::addDevices(QString ip, int port)
{
    logLine(QStringLiteral("addDevices << start"), ip);
    if (linkOf(ip)) {
        logLine(QStringLiteral("addDevices << end;ip == mMapThreads[i]->m_ip"), ip);
        return;
    }
    if (failedConnects.value(ip) >= kGiveUpConnects && !knownIps.contains(ip))
        return;
    auto *link = new CKovo(this);
    link->setIntervals(m_linkIntervals);
    connect(link, &CKovo::SendSyncInternetSpeed, this, &TCPClient::ReceiveSyncInternetSpeed);
    if (link->connectToDevice(ip, port)) {
        logLine(QStringLiteral("addDevices,conn = true"), ip);
        mMapThreads.append(link);
        failedConnects.remove(ip);
        if (!knownIps.contains(ip))
            knownIps.append(ip);
    } else {
        logLine(QStringLiteral("addDevices,conn = false,m_HotspotMode->removeIP(ip) start"), ip);
        if (m_HotspotMode)
            m_HotspotMode->removeIP(ip);
        silentPolls.remove(ip);
        failedConnects[ip] += 1;
        logLine(QStringLiteral("addDevices,conn = false,m_HotspotMode->removeIP(ip) end"), ip);
        delete link;
    }
    logLine(QStringLiteral("addDevices << end"), ip);
}

void TCPClient::removeCkovo(QString ip)
{
    for (int i = 0; i < mMapThreads.size(); ++i) {
        if (mMapThreads[i]->ip() == ip) {
            delete mMapThreads.takeAt(i);
            logLine(QStringLiteral("mMapThreads.erase(iter) = "), ip);
            return;
        }
    }
}

QVector<KovoInfo> TCPClient::GetStatus()
{
    QVector<KovoInfo> result;
    const QList<CKovo *> links = mMapThreads;
    for (CKovo *link : links) {
        const QString ip = link->ip();
        KovoInfo info;
        const bool got = link->popInfo(info);
        if (got && info.msgType == DEVICE_CONNECT_ERROR) {
            logLine(QStringLiteral("GetStatus,DEVICE_CONNECT_ERROR"), ip);
            if (m_HotspotMode)
                m_HotspotMode->removeIP(ip);
            silentPolls.remove(ip);
            removeCkovo(ip);
            logLine(QStringLiteral("m_HotspotMode->removeIP end"), ip);
            continue;
        }
        int &count = silentPolls[ip];  // 0 when absent
        if (got) {
            count = 0;
            result.append(info);
        } else if (link->recvEnabled()) {
            ++count;
        } else {
            count = 0;
        }
    }
    return result;
}

QStringList TCPClient::GetIPs(QVector<KovoInfo> &infos)
{
    infos = GetStatus();
    QStringList ips;
    for (auto it = silentPolls.cbegin(); it != silentPolls.cend(); ++it) {
        CKovo *link = linkOf(it.key());
        if (!link)
            continue;
        if (it.value() <= kSilentPolls || !link->recvEnabled() || link->isBusy())
            ips.append(it.key());
        else
            logLine(QStringLiteral("GetIPs,not add IP"), it.key() + QLatin1Char(' ') + QString::number(it.value()));
    }
    return ips;
}

void TCPClient::ReceiveGetStatus()
{
    QVector<KovoInfo> infos;
    const QStringList ips = GetIPs(infos);
    WIFIDataInfo wifi;
    wifi.state = m_state;
    wifi.text = m_stateText;
    emit SendGetStatusFromTCPClient(ips, infos, wifi);
}

void TCPClient::ReceiveDelete_RecvCkovo(QString ip, QString type)
{
    const QList<CKovo *> links = mMapThreads;
    for (CKovo *link : links) {
        if (link->ip() == ip && type == QLatin1String("delete")) {
            logLine(QStringLiteral("ReceiveDelete_RecvCkovo,type == delete"), ip);
            link->socket_disConned();
        }
        if (type == QLatin1String("recv"))
            link->setRecv(link->ip() == ip);
    }
}

void TCPClient::ReceiveSyncInternetSpeed(QString type, QString ip, int value)
{
    emit SendSyncInternetSpeed(type, ip, value);
}

bool TCPClient::sendCommandTo(QString ip, int type)
{
    CKovo *link = linkOf(ip);
    return link && link->sendCommand(type, 0);
}

bool TCPClient::ControlTo(QString ip, TCPCliSendCommand type, QString fileName)
{
    CKovo *link = linkOf(ip);
    return link && link->Control(type, fileName);
}

bool TCPClient::sendFramesTo(QString ip, int type, QVector<QVector<int>> integers, QVector<QByteArray> strings)
{
    CKovo *link = linkOf(ip);
    return link && link->sendFrames(type, integers, strings);
}
