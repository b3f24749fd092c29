#pragma once
// The reconnect ticker of the web-socket client: a beat every 2 seconds until stopped.
#include <QThread>
#include <atomic>

class ThreadWork : public QThread
{
    Q_OBJECT
public:
    explicit ThreadWork(QObject *parent = nullptr);
    std::atomic<bool> stopped{false};

signals:
    void SendSignal();

protected:
    void run() override;
};
