#pragma once
// The change-notice web socket of the data server: relays notices ("kind,value"), watches the
// server with a heartbeat, reconnects every 2 seconds while it is away, shows the server-lost
// dialog and asks the Service to find a moved server by its MAC address.
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

class QTimer;
class QWebSocket;
class Service;
class ServiceDisconnect;
class ThreadWork;

class WebsocketClient : public QWidget
{
    Q_OBJECT
public:
    WebsocketClient(int heartbeatSeconds, Service *service, QWidget *parent = nullptr);
    ~WebsocketClient() override;

    void closeClient();
    void buildUrl();
    QString tryRediscover(int attempts);

    // The workstation address put into the socket path. Installed by the adapter helper;
    // the default names 127.0.0.1 for a server on loopback, else this machine's first
    // non-loopback IPv4 address.
    using LocalIpProvider = std::function<QString()>;
    static void setLocalIpProvider(LocalIpProvider provider);

    QUrl url;
    bool connected = false;
    bool messageSeen = false;
    int heartbeatSeconds = 12;
    QString localIp;
    int retryCount = 0;
    bool closing = false;
    QString versionDigits;
    bool showDisconnectDialog = true;
    bool rediscoverArmed = true;

    ServiceDisconnect *dialog() const { return dialog_; }
    QWebSocket *socket() const { return socket_; }

signals:
    void SendServiceDisConnect(bool connected);
    void SendServiceIP_Port(QString ip, QString port);
    void SendDataUpdate(QString kind, QString value);
    // The user ended the program from the server-lost dialog.
    void SendQuitProgram();

public slots:
    void onConnected();
    void onTextMessageReceived(QString message);
    void onDisConnected();
    void ReceiveSignal();
    void TimerTimeOut();

private:
    QString defaultLocalIp() const;

    Service *service_;
    ServiceDisconnect *dialog_;
    ThreadWork *ticker_;
    QWebSocket *socket_;
    QTimer *heartbeat_;
    bool lost_ = false;
};
