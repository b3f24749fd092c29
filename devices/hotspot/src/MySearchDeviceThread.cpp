#include "MySearchDeviceThread.h"

#include "HotspotCommon.h"

#include <QtEndian>

#include <quillon/platform/qt/HotspotPlatform.h>
#include <quillon/platform/qt/NetAdapters.h>

#include <cstdio>

namespace {
const char *const kTag = "HotspotMmode MySearchDeviceThread ";
constexpr int kConnectMs = 5000;
constexpr int kIoMs = 3000;
}

QByteArray probeFrame()
{
    QByteArray frame(12, '\0');
    qToLittleEndian<quint32>(13, frame.data());
    qToLittleEndian<quint32>(4, frame.data() + 4);
    qToLittleEndian<quint32>(1016, frame.data() + 8);
    return frame;
}

MySearchIPThread::MySearchIPThread(QString ip, quint16 port) : m_ip(std::move(ip)), m_port(port) {}

void MySearchIPThread::run() { emit sig_connectIp(m_ip, probeIP(m_ip, m_port)); }

bool MySearchIPThread::probeIP(const QString &ip, quint16 port)
{
    const quillon::platform::ExchangeResult r =
        quillon::platform::tcpExchange(ip, port, probeFrame(), kConnectMs, kIoMs);
    if (!r.connected)
        return false;
    std::printf("%s连接成功!\n", qPrintable(ip));
    // Only a reply typed as the device protocol's: another service on the port is no device.
    const bool device = hotspot::isDeviceReply(r.reply);
    if (device) {
        std::printf("%s连接成功\n", qPrintable(ip));
        hotspot::log("HotspotMmode CTcpClient ", ip + QStringLiteral(" Kovo State = "),
                     QString::fromLatin1(r.reply.left(12).toHex()));
    }
    std::fflush(stdout);
    return device;
}

MySearchIPThreadNoSendImfor::MySearchIPThreadNoSendImfor(QString ip, quint16 port) : m_ip(std::move(ip)), m_port(port)
{
}

void MySearchIPThreadNoSendImfor::run() { emit sig_connectIp(m_ip, connectIP(m_ip, m_port)); }

bool MySearchIPThreadNoSendImfor::connectIP(const QString &ip, quint16 port)
{
    const bool ok = quillon::platform::tcpProbe(ip, port, kConnectMs);
    if (ok) {
        std::printf("%s连接成功!\n", qPrintable(ip));
        std::fflush(stdout);
    }
    return ok;
}

MySearchDeviceThread::MySearchDeviceThread(int maxThreadCount, bool connectOnly, QObject *parent)
    : QThread(parent), m_connectOnly(connectOnly)
{
    m_pool.setMaxThreadCount(qMax(1, maxThreadCount));
}

MySearchDeviceThread::~MySearchDeviceThread()
{
    stopProbes(0);
    wait();
    m_pool.waitForDone();  // bounded by the probes' time-outs
}

bool MySearchDeviceThread::stopProbes(int waitMs)
{
    m_stopped = true;
    m_pool.clear();
    return m_pool.waitForDone(waitMs);
}

QStringList MySearchDeviceThread::foundList()
{
    QReadLocker lock(&m_listLock);
    return m_found;
}

void MySearchDeviceThread::run()
{
    hotspot::log(kTag, QStringLiteral("run()"));
    const QStringList found = foundList();
    QStringList targets;
    for (int h = 2; h <= 254; ++h) {
        const QString ip = m_segment + QLatin1Char('.') + QString::number(h);
        if (!found.contains(ip))
            targets.append(ip);
    }
    int pass = 0;
    {
        QMutexLocker lock(&m_resultMutex);
        pass = ++m_pass;
        m_resultCount = 0;
        m_expectedCount = targets.size();
    }
    if (targets.isEmpty()) {
        emit isDone();
        return;
    }
    for (const QString &ip : targets) {
        if (m_stopped)
            return;
        auto deliver = [this, pass](QString address, bool result) { countResult(pass, address, result); };
        if (m_connectOnly) {
            auto *probe = new MySearchIPThreadNoSendImfor(ip);
            connect(probe, &MySearchIPThreadNoSendImfor::sig_connectIp, this, deliver);
            m_pool.start(probe);
        } else {
            auto *probe = new MySearchIPThread(ip);
            connect(probe, &MySearchIPThread::sig_connectIp, this, deliver);
            m_pool.start(probe);
        }
    }
}

void MySearchDeviceThread::slot_connectIp(QString ip, bool result)
{
    int pass = 0;
    {
        QMutexLocker lock(&m_resultMutex);
        pass = m_pass;
    }
    countResult(pass, ip, result);
}

void MySearchDeviceThread::countResult(int pass, const QString &ip, bool result)
{
    QMutexLocker lock(&m_resultMutex);
    if (pass != m_pass)
        return;  // a result of an earlier pass
    ++m_resultCount;
    if (result) {
        {
            QWriteLocker list(&m_listLock);
            m_found.append(ip);
        }
        emit sig_connectIp(ip);
    }
    if (m_resultCount == m_expectedCount) {
        m_resultCount = 0;
        emit isDone();
    }
}

void MySearchDeviceThread::slot_removeDeviceIP(QString ip)
{
    QWriteLocker lock(&m_listLock);
    hotspot::log(kTag, QStringLiteral("slot_removeDeviceIP"));
    if (m_found.removeOne(ip))
        hotspot::log(kTag, QStringLiteral("removeIP ->"), ip);
}
