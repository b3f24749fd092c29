#pragma once
// The tray program's decisions, apart from its window: the wireless check, the restart count,
// the icon and tool tip, and its settings file.
#include <QString>
#include <functional>
#include <memory>

#include <quillon/platform/qt/NetAdapters.h>
#include <quillon/platform/qt/StoredSettings.h>

class TrayDecisions {
public:
    // scanConfig: the settings file (INI).
    explicit TrayDecisions(QString scanConfig);
    // "C:/Tessaly/KovoTWAINEXE/scanConfig.ini" as a folder of this machine.
    static QString defaultScanConfig();

    // Copies WIFI/setSSID and WIFI/ssid of the main program's setting.ini into the settings.
    void syncSettings();
    // Writes "0" to WIFI/setSSID (done at every start).
    void markStart();

    // 0 no wireless adapter (or no list), 1 a wireless adapter without a hotspot address,
    // 2 a wireless adapter holding 192.168.137.1 or 192.168.173.1.
    int checkWireless(const quillon::platform::AdapterListing &listing);

    enum class Action { Restart, Failed, Up, NoAdapter };
    struct Outcome {
        Action action;
        QString icon;     // "" for Restart (the blink shows instead)
        QString toolTip;
    };
    // One check tick: adapters() is read once, or twice when the first answer is not 1.
    Outcome onCheck(const std::function<quillon::platform::AdapterListing()> &adapters);

    int restartCount() const { return m_restartCount; }
    QString ssidText() const { return m_ssid; }
    // WORK_DIR/dirConfig: the main program's folder.
    QString mainFolder() const;
    QString scanConfig() const { return m_scanConfig; }

    static QString blinkIcon(int blinkCount);

private:
    // One checked write of the settings file, handed to the settings writer; a failure is logged
    // with the system's reason once its answer comes.
    void store(const QVector<quillon::platform::SettingValue> &values);

    QString m_scanConfig;
    // The reason of the last write, "" when it stored (shared with the writer's answers).
    std::shared_ptr<QString> m_storeFailure = std::make_shared<QString>();
    QString m_ssid;
    int m_restartCount = 0;
};
