#include "OPENWIFI.h"

#include "HotspotCommon.h"

#include <QFileInfo>
#include <QSettings>

#include <quillon/platform/Paths.h>
#include <quillon/platform/Processes.h>
#include <quillon/platform/qt/HotspotPlatform.h>

namespace {
const char *const kTag = "HotspotMmode Openwifi ";
constexpr int kCommandMs = 2000;  // start and finish of one command
}

OPENWIFI::OPENWIFI(QByteArray dataPath, QString ssid, QObject *parent)
    : QObject(parent), m_dataPath(std::move(dataPath)), m_ssid(std::move(ssid))
{
    hotspot::log(kTag, QStringLiteral("Init :"), QString::fromLocal8Bit(m_dataPath));
}

void OPENWIFI::openWifi()
{
    using quillon::platform::HotspotOs;
    const HotspotOs os = quillon::platform::hotspotOs();
    m_version = int(os);
    switch (os) {
    case HotspotOs::Win7:
        hotspot::log(kTag, QStringLiteral(" openWin7Wifi()"));
        openWin7Wifi();
        break;
    case HotspotOs::Win8:
    case HotspotOs::Win8_1:
        openWin7Wifi();
        break;
    case HotspotOs::Win10:
        hotspot::log(kTag, QStringLiteral(" openWin10WifiEXE()"));
        openWin10WifiEXE();
        break;
    case HotspotOs::Other:
        break;
    }
}

void OPENWIFI::stopWifi()
{
    using quillon::platform::HotspotOs;
    const HotspotOs os = quillon::platform::hotspotOs();
    m_version = int(os);
    switch (os) {
    case HotspotOs::Win7:
        hotspot::log(kTag, QStringLiteral(" stopWin7Wifi()"));
        stopWin7Wifi();
        break;
    case HotspotOs::Win8:
    case HotspotOs::Win8_1:
        stopWin7Wifi();
        break;
    case HotspotOs::Win10:
        hotspot::log(kTag, QStringLiteral(" stopWin10WifiEXE()"));
        stopWin10WifiEXE();
        break;
    case HotspotOs::Other:
        break;
    }
}

void OPENWIFI::openWin7Wifi()
{
    const QString pass = hotspot::passphrase(QString::fromLocal8Bit(m_dataPath));
    quillon::platform::runHostedNetworkCommand(
        QStringLiteral("netsh wlan set hostednetwork mode=allow ssid=") + m_ssid + QStringLiteral(" key=") + pass,
        kCommandMs);
    quillon::platform::runHostedNetworkCommand(QStringLiteral("netsh wlan start hostednetwork"), kCommandMs);
}

void OPENWIFI::stopWin7Wifi()
{
    quillon::platform::runHostedNetworkCommand(QStringLiteral("netsh wlan stop hostednetwork"), kCommandMs);
    quillon::platform::runHostedNetworkCommand(QStringLiteral("netsh wlan set hostednetwork mode=disallow"), kCommandMs);
}

QString OPENWIFI::programFolder() const
{
    const QString folder = hotspot::wifiFile(QString::fromLocal8Bit(m_dataPath), QString());
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(folder).absoluteFilePath() : canonical;
}

QString OPENWIFI::programPath() const
{
    return programFolder() + QLatin1Char('/')
           + QString::fromStdString(quillon::platform::programName("LegacyApHost.exe"));
}

void OPENWIFI::openWin10WifiEXE()
{
    stopWin10WifiEXE();
    const QString path = programPath();
    hotspot::log(kTag, QStringLiteral("openWin10WifiEXE path :"), path);
    // Started in its own folder, where it keeps its log.
    quillon::platform::startDetached(path.toStdString(), {m_ssid.toStdString()}, programFolder().toStdString());
}

void OPENWIFI::stopWin10WifiEXE()
{
    if (isWin10WifiEXERunning())
        quillon::platform::stopUserProcesses(quillon::platform::programName("LegacyApHost.exe"),
                                             programFolder().toStdString(), 1000);
}

bool OPENWIFI::isWin10WifiEXERunning()
{
    return !quillon::platform::findUserProcesses(quillon::platform::programName("LegacyApHost.exe"),
                                                 programFolder().toStdString())
                .empty();
}

bool OPENWIFI::loadINI(const QString &key, QString &output)
{
    output.clear();
    const QString file = hotspot::wifiFile(QString::fromLocal8Bit(m_dataPath), QStringLiteral("IPsetting.ini"));
    QSettings settings(file, QSettings::IniFormat);
    output = settings.value(key).toString();
    if (output.isEmpty())
        return false;
    hotspot::log(kTag, QStringLiteral(" loadINI "), file);
    hotspot::log(kTag, QStringLiteral(" loadINI outputValue "), output);
    return true;
}
