/*
 * Starts and stops the hotspot, choosing the way by the platform's HotspotOs value. The Windows 7,
 * 8 and 8.1 branches drive the hosted network through netsh; the Windows 10 branch stops a running
 * LegacyApHost and starts the program named in WIFI/Path detached; Other does nothing. The only
 * state is the path of the settings file, which is opened anew wherever a value is needed, so no
 * setting is held between calls.
 */
#include "TrayOpenWifi.h"

#include "HotspotCommon.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <quillon/platform/Paths.h>
#include <quillon/platform/Processes.h>
#include <quillon/platform/qt/HotspotPlatform.h>

namespace tray {

namespace {
constexpr int kCommandMs = 30000;
using quillon::platform::HotspotOs;
}  // namespace

OPENWIFI::OPENWIFI(QString scanConfig, QObject *parent) : QObject(parent), m_scanConfig(std::move(scanConfig)) {}

// The program word is mapped and trimmed first, so the ".bat" test sees the final name. For
// example, "run.bat 5" gives /bin/sh, run.sh, 5. An empty or blank command gives an empty list,
// which callers must check before taking the first word.
QStringList OPENWIFI::commandLine(const QString &stored)
{
    QStringList words = QProcess::splitCommand(stored);
    if (words.isEmpty())
        return words;
    QString program = QString::fromStdString(quillon::platform::mapDrivePath(words.first().toStdString()));
    program = QString::fromStdString(quillon::platform::programName(program.toStdString()));
    if (program.endsWith(QLatin1String(".bat"), Qt::CaseInsensitive)) {
        program.chop(4);
        // The program word is replaced before /bin/sh is prepended, because afterwards first()
        // would be the shell.
        words.first() = program + QStringLiteral(".sh");
        words.prepend(QStringLiteral("/bin/sh"));
    } else {
        words.first() = program;
    }
    return words;
}

QString OPENWIFI::programFolder() const
{
    const QString main = QSettings(m_scanConfig, QSettings::IniFormat).value(QStringLiteral("WORK_DIR/dirConfig")).toString();
    const QFileInfo info(hotspot::wifiFile(main, QString()));
    // canonicalFilePath() resolves symbolic links but is empty for a path that does not exist; the
    // absolute path then stands in.
    return info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
}

void OPENWIFI::openWifi()
{
    switch (quillon::platform::hotspotOs()) {
    case HotspotOs::Win7:
        qDebug() << "WV_WINDOWS7";
        openWin7Wifi();
        break;
    case HotspotOs::Win8:
        openWin7Wifi();
        break;
    case HotspotOs::Win8_1:
        qDebug() << "WV_WINDOWS8_1";
        openWin7Wifi();
        break;
    case HotspotOs::Win10: {
        qDebug() << "WV_WINDOWS10";
        // The old process is stopped before the settings are read, so an empty WIFI/Path still
        // leaves the hotspot program stopped.
        stopWin10WifiEXE();
        const QStringList words =
            commandLine(QSettings(m_scanConfig, QSettings::IniFormat).value(QStringLiteral("WIFI/Path")).toString());
        if (words.isEmpty())
            break;
        std::vector<std::string> args;
        for (const QString &w : words.mid(1))
            args.push_back(w.toStdString());
        quillon::platform::startDetached(words.first().toStdString(), args);
        break;
    }
    case HotspotOs::Other:
        break;
    }
}

void OPENWIFI::stopWifi()
{
    switch (quillon::platform::hotspotOs()) {
    case HotspotOs::Win7:
        qDebug() << "Stop WV_WINDOWS7";
        stopWin7Wifi();
        break;
    case HotspotOs::Win8:
        qDebug() << "WV_WINDOWS8";
        stopWin7Wifi();
        break;
    case HotspotOs::Win8_1:
        qDebug() << "WV_WINDOWS8_1";
        stopWin7Wifi();
        break;
    case HotspotOs::Win10:
        stopWin10WifiEXE();
        break;
    case HotspotOs::Other:
        break;
    }
}

void OPENWIFI::openWin7Wifi()
{
    QSettings settings(m_scanConfig, QSettings::IniFormat);
    const QString ssid = settings.value(QStringLiteral("WIFI/ssid")).toString();
    const QString pass = hotspot::passphrase(settings.value(QStringLiteral("WORK_DIR/dirConfig")).toString());
    quillon::platform::runHostedNetworkCommand(
        QStringLiteral("netsh wlan set hostednetwork mode=allow ssid=") + ssid + QStringLiteral(" key=") + pass, kCommandMs);
    // Starting comes second, since it uses the mode, SSID and key set by the command before.
    quillon::platform::runHostedNetworkCommand(QStringLiteral("netsh wlan start hostednetwork"), kCommandMs);
}

void OPENWIFI::stopWin7Wifi()
{
    quillon::platform::runHostedNetworkCommand(QStringLiteral("netsh wlan stop hostednetwork"), kCommandMs);
    quillon::platform::runHostedNetworkCommand(QStringLiteral("netsh wlan set hostednetwork mode=disallow"), kCommandMs);
}

bool OPENWIFI::isWin10WifiEXERunning()
{
    // Matching on the folder as well as the name leaves out processes of the same name that belong
    // to another installation.
    return !quillon::platform::findUserProcesses("LegacyApHost", programFolder().toStdString()).empty();
}

void OPENWIFI::stopWin10WifiEXE()
{
    if (!isWin10WifiEXERunning())
        return;
    qDebug() << "stopWin10WifiEXE";
    quillon::platform::stopUserProcesses("LegacyApHost", programFolder().toStdString(), 1000);
}

}  // namespace tray
