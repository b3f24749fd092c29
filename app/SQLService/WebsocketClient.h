#pragma once
// The change-notice web socket of the data server: relays notices ("kind,value"), watches the
// server with a heartbeat, reconnects every 2 seconds while it is away, shows the server-lost
// dialog and asks the Service to find a moved server by its MAC address.
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <vector>

class CustomizeQMessageBox;
class JobQueue;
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
    // Looks for the server at the address its MAC has now, on a worker: the search, then (for a
    // new address) the user's word in a box, then the server's answer there, also on the
    // worker; the address is taken on this thread. then(found) runs here once all that ended;
    // several asks while one runs share its end.
    void rediscover(std::function<void(bool found)> then);
    bool rediscovering() const { return !waiting_.empty(); }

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
    // The steps of rediscover after the search.
    void askMove(const QString &oldIp, const QString &found, const QString &port);
    void checkServer(const QString &found, const QString &port);
    void rediscovered(bool found);
    // After a loss: reopened at a found address, or the loss told.
    void afterLoss(bool found);
    JobQueue *queue();

    Service *service_;
    ServiceDisconnect *dialog_;
    ThreadWork *ticker_;
    QWebSocket *socket_;
    QTimer *heartbeat_;
    bool lost_ = false;
    JobQueue *queue_ = nullptr;
    std::vector<std::function<void(bool)>> waiting_;
    QPointer<CustomizeQMessageBox> moveBox_;
    QString declined_;  // a new address the user said no to is not offered again
};
