#include "HttpFiles.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>

namespace standin_http {

QByteArray Request::header(const QByteArray &name) const
{
    const QList<QByteArray> lines = head.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0 && lines[i].left(colon).trimmed().toLower() == name.toLower())
            return lines[i].mid(colon + 1).trimmed();
    }
    return QByteArray();
}

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void answer(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &body,
            qint64 announcedLength, const QByteArray &extraHeaders, bool withLength)
{
    if (announcedLength < 0)
        announcedLength = body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    if (withLength)
        head += "Content-Length: " + QByteArray::number(announcedLength) + "\r\n";
    head += extraHeaders;
    head += "Connection: close\r\n\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
}

bool readServedFile(QTcpSocket *socket, const Request &request, const QString &root, QByteArray &body)
{
    if (request.method != "GET" || !request.path.startsWith('/') || request.path.split('/').contains("..")) {
        answer(socket, 400, "Bad Request", "bad request");
        return false;
    }
    QFile file(root + QString::fromUtf8(request.path));
    if (!file.open(QIODevice::ReadOnly)) {
        answer(socket, 404, "Not Found", "not found");
        return false;
    }
    body = file.readAll();
    return true;
}

bool listen(QTcpServer &server, quint16 port, const std::function<void(QTcpSocket *, const Request &)> &handler,
            QString &address)
{
    if (!server.listen(QHostAddress::LocalHost, port)) {
        std::fprintf(stderr, "cannot listen: %s\n", server.errorString().toUtf8().constData());
        return false;
    }
    address = QString("http://127.0.0.1:%1").arg(server.serverPort());
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, handler] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, handler] {
                if (socket->property("served").toBool())
                    return;
                QByteArray head = socket->property("request").toByteArray() + socket->readAll();
                if (!head.contains("\r\n\r\n")) {
                    socket->setProperty("request", head);
                    return;
                }
                socket->setProperty("served", true);
                const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
                handler(socket, Request{words.value(0), words.value(1), head.left(head.indexOf("\r\n\r\n")), QByteArray()});
            });
        }
    });
    say("listening on " + address.toUtf8());
    return true;
}

}  // namespace standin_http
