#pragma once
// The tray program's form of the hotspot start-up: the SSID from its settings, the access-point
// program started from the command line in WIFI/Path.
#include <QObject>
#include <QString>
#include <QStringList>

namespace tray {

class OPENWIFI : public QObject {
    Q_OBJECT
public:
    OPENWIFI(QString scanConfig, QObject *parent = nullptr);

    void openWifi();
    void stopWifi();
    void openWin7Wifi();
    void stopWin7Wifi();
    void stopWin10WifiEXE();
    bool isWin10WifiEXERunning();

    // A stored command line split into program and arguments: quotes group words, a drive
    // path is mapped, ".exe" is dropped, and a ".bat" program becomes its ".sh" run by /bin/sh.
    static QStringList commandLine(const QString &stored);

private:
    QString programFolder() const;
    QString m_scanConfig;
};

}  // namespace tray
