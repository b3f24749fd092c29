#pragma once
// The notices to the TWAIN data source: datagrams to 127.0.0.1 on the port of "UDP/Port".
// The thread only sets the socket up; the sends run on the caller's thread.
#include <QThread>
#include <atomic>

class UDPSocket : public QThread
{
    Q_OBJECT
public:
    explicit UDPSocket(QObject *parent = nullptr);
    ~UDPSocket() override;

    void closeSocket();

signals:
    void UDPSendCloseUI();

public slots:
    void UDPReceiverData() {}
    void UDPSendDataClose();
    void UDPSendDataScan();

protected:
    void run() override;

private:
    void send(const char *payload, const char *what);

    std::atomic<int> socket_{-1};
    int port_ = 0;
};
