#include "hotspot/HotspotMode.h"

#include "HotspotCommon.h"
#include "MyCheckWirelessThread.h"
#include "MySearchDeviceThread.h"

#include <QThreadPool>
#include <QTimer>

namespace {
const char *const kTag = "HotspotMmode ";
constexpr int kCheckMs = 3000;
// A check ends after its hosted-network commands; a probe after its connect (5 s) and answer
// (3 s) time-outs.
constexpr int kCheckEndMs = 130000;
constexpr int kProbeEndMs = 10000;
bool networkUp(int state) { return state == HOTSPOT_UP || state == NETWORK_FOUND; }
}  // namespace

HotspotMode::HotspotMode() : m_qstrPath("null"), m_qstrlogoType(QStringLiteral("null"))
{
    m_checkTimer = new QTimer(this);
    connect(m_checkTimer, &QTimer::timeout, this, &HotspotMode::slot_CheckWirelessTimer);
}

HotspotMode::~HotspotMode()
{
    m_checkTimer->stop();
    if (!m_checkThread)
        return;
    // Returns at once: the check and the probes still running end on a pool thread, each wait
    // bounded (a restart pause ends at once, a probe by its connect and answer time-outs).
    MyCheckWirelessThread *check = m_checkThread;
    MySearchDeviceThread *search = m_searchThread;
    check->disconnect(this);
    search->disconnect(this);
    disconnect(search);
    check->cancel();
    search->stopProbes(0);
    check->moveToThread(nullptr);
    search->moveToThread(nullptr);
    QThreadPool::globalInstance()->start([check, search] {
        const bool ended = check->wait(kCheckEndMs) && search->wait(kCheckEndMs) && search->stopProbes(kProbeEndMs);
        if (!ended) {
            hotspot::log(kTag, QStringLiteral("the check or a probe did not end; its objects are left"));
            return;
        }
        delete search;
        delete check;
    });
}

void HotspotMode::init(QString dataPath, QString logoType, int connectType, int maxThreadCount, bool connectOnly)
{
    m_qstrPath = dataPath.toLocal8Bit();
    m_qstrlogoType = logoType;
    hotspot::log(kTag, QStringLiteral("Initialization successful"));
    hotspot::log(kTag, QStringLiteral("m_qstrPath ->"), dataPath);
    hotspot::log(kTag, QStringLiteral("m_qstrlogoType ->"), logoType);

    m_checkThread = new MyCheckWirelessThread(m_qstrPath, logoType, connectType);
    connect(m_checkThread, &MyCheckWirelessThread::sig_wifiData, this, &HotspotMode::slot_checkWifi);

    m_searchThread = new MySearchDeviceThread(maxThreadCount, connectOnly);
    connect(this, &HotspotMode::sig_removeIP, m_searchThread, &MySearchDeviceThread::slot_removeDeviceIP);
    connect(m_searchThread, &MySearchDeviceThread::sig_connectIp, this, &HotspotMode::slot_addIP);
    connect(m_searchThread, &MySearchDeviceThread::isDone, this, &HotspotMode::slot_mySearchDeviceThreadDone);

    m_checkTimer->start(kCheckMs);
}

WIFIData HotspotMode::getWifiState()
{
    QReadLocker lock(&m_lock);
    return m_wifiData;
}

void HotspotMode::removeIP(QString ip)
{
    QWriteLocker lock(&m_lock);
    if (m_wifiData.deviceIPs.removeOne(ip))
        hotspot::log(kTag, QStringLiteral("removeIP ->"), ip);
    emit sig_removeIP(ip);
}

QString HotspotMode::getNetworkSegment(QString ip) { return hotspot::networkSegment(ip); }

void HotspotMode::slot_CheckWirelessTimer()
{
    if (m_checkThread && !m_checkThread->isRunning())
        m_checkThread->start();
    // The pass after a finished one starts with the tick, never in a tight loop.
    if (m_passDue && m_searching) {
        QReadLocker lock(&m_lock);
        if (!networkUp(m_wifiData.state))
            return;
        lock.unlock();
        startPass();
    }
}

void HotspotMode::startPass()
{
    if (!m_searchThread || m_searchThread->isRunning())
        return;
    m_passDue = false;
    m_searchThread->start();
}

void HotspotMode::slot_mySearchDeviceThreadDone()
{
    QReadLocker lock(&m_lock);
    if (networkUp(m_wifiData.state))
        m_passDue = true;
}

void HotspotMode::slot_checkWifi(int state, QString ssid, QString ip)
{
    if (networkUp(state) && !m_searching) {
        if (m_searchThread && !m_searchThread->isRunning()) {
            m_searchThread->setSegment(getNetworkSegment(ip));
            m_searching = true;
            startPass();
            hotspot::log(kTag, QStringLiteral("NETWORK_SUCCESS "), ssid + QLatin1Char(' ') + ip);
        }
    } else if (!networkUp(state) && m_searching) {
        m_searching = false;
        m_passDue = false;
        hotspot::log(kTag, QStringLiteral("NETWORK_FAIL "));
    }
    QWriteLocker lock(&m_lock);
    m_wifiData.ssid = ssid;
    m_wifiData.state = state;
}

void HotspotMode::slot_addIP(QString ip)
{
    QWriteLocker lock(&m_lock);
    hotspot::log(kTag, QStringLiteral("addIP ->"), ip);
    m_wifiData.deviceIPs.append(ip);
}
