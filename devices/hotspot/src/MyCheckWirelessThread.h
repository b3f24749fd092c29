#pragma once
// One check of the network adapters per run: judges whether the devices' network is up,
// opens the hotspot after a loss, and again at every check while it could not be opened, and
// reports state, SSID and the matching address.
#include <QStringList>
#include <QThread>

#include <atomic>

class MyCheckWirelessThread : public QThread {
    Q_OBJECT
public:
    MyCheckWirelessThread(QByteArray dataPath, QString logoType, int connectType, QObject *parent = nullptr);

    void loadIP();
    // One check, reported by sig_wifiData; run() calls it on the thread.
    void check();
    // The pause around a hotspot restart (2000 ms each).
    void setRestartPause(int ms) { m_restartPauseMs = ms; }
    // Ends a restart pause at once (used while the owner goes away).
    void cancel() { m_cancelled = true; }

    int checkCount() const { return m_checkCount; }

signals:
    void sig_wifiData(int state, QString ssid, QString ip);

protected:
    void run() override;

private:
    void pause(int ms);
    // Stops the hotspot (ending a start that failed) and opens it again under the SSID.
    void restartHotspot();

    QByteArray m_dataPath;
    QString m_logoType;
    QStringList m_wireIPs;
    QStringList m_wirelessIPs;
    QStringList m_networkIPs;
    int m_connectType = 0;
    int m_state = 22;
    int m_startAttempts = 0;  // hotspot starts since the last listed address or loss of the adapter
    bool m_ssidMade = false;
    QString m_ssid = QStringLiteral("null");
    int m_checkCount = 0;
    int m_restartPauseMs = 2000;
    std::atomic<bool> m_cancelled{false};
};
