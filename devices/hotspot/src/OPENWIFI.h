#pragma once
// Opens and closes the workstation's hotspot: the hosted-network commands on systems 7, 8 and
// 8.1, the access-point program LegacyApHost on 10. Also reads single values of IPsetting.ini.
#include <QObject>
#include <QString>

class OPENWIFI : public QObject {
    Q_OBJECT
public:
    OPENWIFI(QByteArray dataPath, QString ssid, QObject *parent = nullptr);

    void openWifi();
    void stopWifi();
    // The key's value of IPsetting.ini in output ("" when missing); false for an empty value.
    bool loadINI(const QString &key, QString &output);

    void openWin7Wifi();
    void stopWin7Wifi();
    void openWin10WifiEXE();
    void stopWin10WifiEXE();
    // Whether the user runs a LegacyApHost from this data path's program folder.
    bool isWin10WifiEXERunning();

    // The program folder of LegacyApHost and its path.
    QString programFolder() const;
    QString programPath() const;

private:
    QByteArray m_dataPath;
    QString m_ssid;
    int m_version = 0;
};
