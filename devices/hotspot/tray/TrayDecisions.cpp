#include "TrayDecisions.h"

#include "HotspotCommon.h"

#include <QDebug>
#include <QFile>
#include <QSettings>

#include <quillon/platform/Paths.h>
#include <quillon/platform/qt/SettingsWriter.h>
#include <quillon/platform/qt/StoredSettings.h>

using quillon::platform::AdapterKind;
using quillon::platform::AdapterListing;

TrayDecisions::TrayDecisions(QString scanConfig) : m_scanConfig(std::move(scanConfig)) {}

QString TrayDecisions::defaultScanConfig()
{
    return QString::fromStdString(quillon::platform::mapDrivePath("C:/Tessaly/KovoTWAINEXE/scanConfig.ini"));
}

QString TrayDecisions::mainFolder() const
{
    return QSettings(m_scanConfig, QSettings::IniFormat).value(QStringLiteral("WORK_DIR/dirConfig")).toString();
}

void TrayDecisions::syncSettings()
{
    const QString file = hotspot::wifiFile(mainFolder(), QStringLiteral("setting.ini"));
    if (mainFolder().isEmpty() || !QFile::exists(file))
        return;
    QSettings from(file, QSettings::IniFormat);
    store({{QStringLiteral("WIFI/setSSID"), from.value(QStringLiteral("WIFI/setSSID")).toString()},
           {QStringLiteral("WIFI/ssid"), from.value(QStringLiteral("WIFI/ssid")).toString()}});
}

void TrayDecisions::markStart()
{
    store({{QStringLiteral("WIFI/setSSID"), QStringLiteral("0")}});
}

void TrayDecisions::store(const QVector<quillon::platform::SettingValue> &values)
{
    // On the settings writer: a slow disk never holds the tray. A check that reads the file before
    // the write is down makes the same values again.
    const QString file = m_scanConfig;
    const QString key = values.first().key;
    quillon::platform::storeIniSettingsAside(
        nullptr, file, values, [failure = m_storeFailure, file, key](bool stored, const QString &reason) {
            if (stored) {
                failure->clear();
                return;
            }
            // The checks come every few seconds: a failure is logged when it begins or its reason changes.
            if (reason != *failure)
                qWarning().noquote() << "not stored:" << file << key << "-" << reason;
            *failure = reason;
        });
}

int TrayDecisions::checkWireless(const AdapterListing &listing)
{
    if (!listing.readable)
        return 0;
    bool seen = false;
    QSettings settings(m_scanConfig, QSettings::IniFormat);
    for (const quillon::platform::NetAdapter &a : listing.adapters) {
        if (a.kind != AdapterKind::Wireless)
            continue;
        const QStringList ips = hotspot::ipv4Addresses(a);
        if (ips.contains(QStringLiteral("192.168.137.1")) || ips.contains(QStringLiteral("192.168.173.1")))
            return 2;
        if (settings.value(QStringLiteral("WIFI/setSSID")).toString().toUInt() != 0) {
            m_ssid = settings.value(QStringLiteral("WIFI/ssid")).toString();
        } else {
            // Not stored, the SSID is still this one: the next check makes it again.
            m_ssid = hotspot::makeSSID(a.hardwareBytes, QStringLiteral("0"), false);
            store({{QStringLiteral("WIFI/ssid"), m_ssid}, {QStringLiteral("WIFI/setSSID"), QStringLiteral("1")}});
        }
        seen = true;
    }
    return seen ? 1 : 0;
}

TrayDecisions::Outcome TrayDecisions::onCheck(const std::function<AdapterListing()> &adapters)
{
    if (checkWireless(adapters()) == 1) {
        ++m_restartCount;
        if (m_restartCount <= 5)
            return {Action::Restart, QString(), QStringLiteral("WIFI is turning on")};
        m_restartCount = 20;
        return {Action::Failed, QStringLiteral(":/images/1 (10).png"), QStringLiteral("Unable to open WIFI")};
    }
    const int answer = checkWireless(adapters());
    m_restartCount = 0;
    if (answer != 0)
        return {Action::Up, QStringLiteral(":/images/1 (14).png"), m_ssid};
    return {Action::NoAdapter, QStringLiteral(":/images/1 (9).png"), QStringLiteral("Network card does not exist")};
}

QString TrayDecisions::blinkIcon(int blinkCount)
{
    switch (blinkCount % 3) {
    case 0:
        return QStringLiteral(":/images/1 (12).png");
    case 1:
        return QStringLiteral(":/images/1 (13).png");
    default:
        return QStringLiteral(":/images/1 (14).png");
    }
}
