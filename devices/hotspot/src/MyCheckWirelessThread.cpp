#include "MyCheckWirelessThread.h"

#include "HotspotCommon.h"
#include "OPENWIFI.h"

#include <quillon/platform/qt/NetAdapters.h>

#include <chrono>

namespace {
const char *const kTag = "HotspotMmode MyCheckWirelessThread ";
}

MyCheckWirelessThread::MyCheckWirelessThread(QByteArray dataPath, QString logoType, int connectType, QObject *parent)
    : QThread(parent), m_dataPath(std::move(dataPath)), m_logoType(std::move(logoType)), m_connectType(connectType)
{
    loadIP();
    hotspot::log(kTag, QStringLiteral("dataPath = "), QString::fromLocal8Bit(m_dataPath));
    hotspot::log(kTag, QStringLiteral(" logoType = "), m_logoType);
    hotspot::log(kTag, QStringLiteral(" connectType = "), QString::number(m_connectType));
}

void MyCheckWirelessThread::loadIP()
{
    hotspot::log("HotspotMmode MyCheckWirelessThread loadIP ", QString::fromLocal8Bit(m_dataPath));
    OPENWIFI reader(m_dataPath, m_ssid);
    for (int i = 0; i < 10; ++i) {
        QString value;
        reader.loadINI(QStringLiteral("WirelessIPs/IP%1").arg(i), value);
        m_wirelessIPs.append(value);
        reader.loadINI(QStringLiteral("WireIPs/IP%1").arg(i), value);
        m_wireIPs.append(value);
        reader.loadINI(QStringLiteral("NetworkIPs/IP%1").arg(i), value);
        m_networkIPs.append(value);
    }
}

void MyCheckWirelessThread::run() { check(); }

void MyCheckWirelessThread::pause(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_cancelled && std::chrono::steady_clock::now() < end)
        QThread::msleep(20);
}

void MyCheckWirelessThread::check()
{
    using quillon::platform::AdapterKind;
    ++m_checkCount;
    QString found = QStringLiteral("null");
    bool wirelessSeen = false;
    const quillon::platform::AdapterListing listing = quillon::platform::adapterListing();
    if (!listing.readable) {
        m_state = m_connectType == 0 ? 17 : 21;
        emit sig_wifiData(m_state, m_ssid, found);
        return;
    }
    for (const quillon::platform::NetAdapter &adapter : listing.adapters) {
        if (adapter.kind != AdapterKind::Wireless && adapter.kind != AdapterKind::Ethernet)
            continue;
        for (const QString &ip : hotspot::ipv4Addresses(adapter)) {
            if (m_connectType == 0) {
                if (adapter.kind != AdapterKind::Wireless)
                    continue;
                wirelessSeen = true;
                if (!m_ssidMade) {
                    m_ssidMade = true;
                    m_ssid = hotspot::makeSSID(adapter.hardwareBytes, m_logoType, false);
                }
                if (m_wirelessIPs.contains(ip)) {
                    if (ip == QLatin1String("192.168.191.1"))
                        m_ssid = hotspot::makeSSID(adapter.hardwareBytes, m_logoType, true);
                    found = ip;
                }
            } else if (m_connectType == 1) {
                if (m_wireIPs.contains(ip)) {
                    m_checkCount = 0;
                    found = ip;
                }
            } else if (m_connectType == 2) {
                const QString segment = hotspot::networkSegment(ip);
                for (const QString &entry : m_networkIPs) {
                    if (!entry.isEmpty() && hotspot::networkSegment(entry) == segment) {
                        m_checkCount = 0;
                        found = ip;
                        break;
                    }
                }
            }
        }
        if (found != QLatin1String("null"))
            break;
    }

    if (found != QLatin1String("null")) {
        m_state = m_connectType == 0 ? 16 : 20;
        m_checkCount = 0;
        m_startAttempts = 0;
    } else {
        m_state = 22;
        if (m_connectType != 0) {
            if (m_checkCount > 10) {
                m_state = 21;
                m_checkCount = 11;
            }
        } else {
            if (m_startAttempts == 0 && wirelessSeen) {
                restartHotspot();
            } else if (m_startAttempts > 0 && m_checkCount > 10) {
                // The start brought no listed address: the hotspot could not be opened. The
                // one that failed is ended and the start made again at every further check,
                // until an address shows or the adapter goes.
                m_state = 17;
                m_checkCount = 11;
                if (wirelessSeen)
                    restartHotspot();
            }
            if (!wirelessSeen) {
                m_state = 18;
                m_ssid = QStringLiteral("null");
                m_ssidMade = false;
                m_checkCount = 0;
                m_startAttempts = 0;
            }
        }
    }
    // While the hotspot could not be opened it has no name; the one made stays for the next start.
    emit sig_wifiData(m_state, m_state == 17 ? QStringLiteral("null") : m_ssid, found);
}

void MyCheckWirelessThread::restartHotspot()
{
    hotspot::log(kTag, QStringLiteral("OpenWIFI"), QString::number(m_startAttempts + 1));
    OPENWIFI wifi(m_dataPath, m_ssid);
    wifi.stopWifi();
    pause(m_restartPauseMs);
    wifi.openWifi();
    pause(m_restartPauseMs);
    ++m_startAttempts;
}
