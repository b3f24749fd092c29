#pragma once
// A relay between the program and the data server on a loopback port of its own: it passes every
// request on, and for a request to an armed path it lets the server answer and then closes the
// program's connection without passing the answer on (the save is stored, its answer lost).
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

class AnswerDroppingRelay
{
public:
    explicit AnswerDroppingRelay(quint16 serverPort) : serverPort_(serverPort)
    {
        listener_.listen(QHostAddress::LocalHost, 0);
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

private:
    void relay(QTcpSocket *client)
    {
        auto *server = new QTcpSocket(client);
        auto drop = std::make_shared<bool>(false);
        auto head = std::make_shared<QByteArray>();
        server->connectToHost(QHostAddress::LocalHost, serverPort_);
        QObject::connect(client, &QTcpSocket::readyRead, server, [this, client, server, drop, head] {
            const QByteArray bytes = client->readAll();
            if (head->size() < 512) {
                head->append(bytes);
                const QByteArray line = head->left(head->indexOf('\n'));
                if (!*drop && times_ > 0 && !path_.isEmpty() && line.contains(path_.toUtf8() + " HTTP")) {
                    *drop = true;
                    --times_;
                }
            }
            server->write(bytes);
        });
        QObject::connect(server, &QTcpSocket::readyRead, client, [this, client, server, drop] {
            const QByteArray bytes = server->readAll();
            if (!*drop) {
                client->write(bytes);
                return;
            }
            // The server took the request and answered: the program hears nothing.
            ++dropped_;
            server->disconnect(client);
            client->abort();
            client->deleteLater();
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    }

    QTcpServer listener_;
    quint16 serverPort_;
    QString path_;
    int times_ = 0;
    int dropped_ = 0;
};
