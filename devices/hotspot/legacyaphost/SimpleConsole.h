#pragma once
// The program's listener: starts the access point and turns the advertiser's notices into
// output lines and log entries.
#include "WlanHostedNetwork.h"

#include <QDateTime>

#include <condition_variable>
#include <mutex>

class SimpleConsole : public IWlanHostedNetworkListener {
public:
    explicit SimpleConsole(QString programDir);
    ~SimpleConsole() override;

    // Opens the access point under ssid and holds it for holdMs, or until stop().
    void StartSoftAp(const QString &ssid, long long holdMs = 86400000LL);
    // Ends the hold (also a wait for the start) at once; from any thread.
    void stop();

    void OnPeerConnected(const QString &remoteHostName) override;
    void OnSoftApStarted() override;
    void OnSoftApStopped(const QString &message) override;
    void OnSoftApAborted(const QString &reason) override;
    void OnAsyncMethodError(const QString &message) override;
    void OnStatusText(const QString &text) override;

    // Appends an entry to "./Wlanlog.txt": CR LF, "Y-M-D H:M" without leading zeros, two blanks,
    // the text.
    static void logEntry(const QString &text);
    static QByteArray formatEntry(const QDateTime &time, const QString &text);

private:
    void signalEvent();
    void showNotice(const QString &text);

    WlanHostedNetworkAdvertiser m_advertiser;
    QString m_programDir;
    std::mutex m_eventMutex;
    std::condition_variable m_event;
    bool m_eventSet = false;  // auto-reset
    bool m_stopped = false;
};
