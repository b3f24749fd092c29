#pragma once
// A relay between the program and the data server on a loopback port of its own: it passes every
// request on, and for a request to an armed path it lets the server answer and then closes the
// program's connection without passing the answer on (the save is stored, its answer lost). Set to
// go down then, it also refuses connections as a killed server's port does (the port stays its
// own, bound and not listening) until it comes back.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class AnswerDroppingRelay
{
public:
    explicit AnswerDroppingRelay(quint16 serverPort) : serverPort_(serverPort)
    {
        // Its own socket, shareable by port: a second one holds the port while the relay is down.
        const int fd = boundSocket(0);
        if (fd >= 0 && ::listen(fd, 64) == 0)
            listener_.setSocketDescriptor(fd);
        QObject::connect(&listener_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *client = listener_.nextPendingConnection())
                relay(client);
        });
    }
    quint16 port() const { return listener_.serverPort(); }
    QString portText() const { return QString::number(port()); }
    // The next times requests to path get no answer.
    void dropAnswers(const QString &path, int times = 1)
    {
        path_ = path;
        times_ = times;
    }
    int dropped() const { return dropped_; }
    void goDownWhenDropping() { goDown_ = true; }
    bool down() const { return held_ >= 0; }
    // Goes down now, as a server killed before the next request.
    void goDownNow() { goDown(); }
    // Refuses new connections once the next request to path is answered (that answer still
    // reaches the program), as a server killed between that answer and the next request.
    void goDownAfterAnswering(const QString &path) { downAfter_ = path; }
    // Listens again on its port.
    bool comeBack()
    {
        if (held_ < 0 || ::listen(held_, 64) != 0)
            return false;
        const bool ok = listener_.setSocketDescriptor(held_);
        held_ = -1;
        return ok;
    }
    ~AnswerDroppingRelay()
    {
        if (held_ >= 0)
            ::close(held_);
    }

private:
    void relay(QTcpSocket *client)
    {
        auto *server = new QTcpSocket(client);
        auto drop = std::make_shared<bool>(false);
        auto head = std::make_shared<QByteArray>();
        server->connectToHost(QHostAddress::LocalHost, serverPort_);
        auto downAfter = std::make_shared<bool>(false);
        QObject::connect(client, &QTcpSocket::readyRead, server, [this, client, server, drop, head, downAfter] {
            const QByteArray bytes = client->readAll();
            if (head->size() < 512) {
                head->append(bytes);
                const QByteArray line = head->left(head->indexOf('\n'));
                if (!*drop && times_ > 0 && !path_.isEmpty() && line.contains(path_.toUtf8() + " HTTP")) {
                    *drop = true;
                    --times_;
                }
                if (!downAfter_.isEmpty() && line.contains(downAfter_.toUtf8() + " HTTP")) {
                    *downAfter = true;
                    downAfter_.clear();
                }
            }
            server->write(bytes);
        });

        QObject::connect(server, &QTcpSocket::readyRead, client, [this, client, server, drop, downAfter] {
            const QByteArray bytes = server->readAll();
            // The port refuses before the answer is on its way: the next request finds it so.
            if (*downAfter && !down())
                stopListening();
            if (!*drop) {
                client->write(bytes);
                return;
            }
            // The server took the request and answered: the program hears nothing.
            ++dropped_;
            server->disconnect(client);
            client->abort();
            client->deleteLater();
            if (goDown_)
                goDown();
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    }

    int boundSocket(quint16 port) const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // The port refuses new connections; the open ones go on.
    void stopListening()
    {
        held_ = boundSocket(port());
        listener_.close();
    }
    // As a killed server: every connection ends, the port refuses new ones.
    void goDown()
    {
        goDown_ = false;
        stopListening();
        for (QTcpSocket *open : listener_.findChildren<QTcpSocket *>())
            open->abort();
    }

    QTcpServer listener_;
    bool goDown_ = false;
    int held_ = -1;
    quint16 serverPort_;
    QString path_;
    QString downAfter_;
    int times_ = 0;
    int dropped_ = 0;
};
