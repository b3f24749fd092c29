/*
 * Accepts loopback connections, gathers each one's bytes until the blank line that ends a request
 * head, and hands the parsed head to the caller's handler once. The handler replies through one of
 * the answer functions, which send a head with "Connection: close" and then close, so a connection
 * carries one request. What is known about a connection lives in properties of its socket and in
 * objects the socket owns, and goes away with it. The paced answers run on timers, so the event
 * loop must be running.
 */
#include "HttpFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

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
    // Output to a pipe is usually held back in blocks; without the flush a reader waiting for this
    // line might not see it.
    std::fflush(stdout);
}

namespace {

QByteArray answerHead(int status, const QByteArray &reason, qint64 length, const QByteArray &extraHeaders)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    // A negative length leaves the header out, and the client then finds the end of the body by
    // the close.
    if (length >= 0)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += extraHeaders;
    head += "Connection: close\r\n\r\n";
    return head;
}

}  // namespace

void answer(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &body,
            qint64 announcedLength, const QByteArray &extraHeaders, bool withLength)
{
    // The announced length may differ from the body: 20 announced with 10 bytes sent leaves the
    // client 10 short when the connection closes.
    if (announcedLength < 0)
        announcedLength = body.size();
    socket->write(answerHead(status, reason, withLength ? announcedLength : -1, extraHeaders) + body);
    // Closes only after the pending bytes are written, so the answer still goes out whole.
    socket->disconnectFromHost();
}

namespace {

// Sends the head, then at each tick of tickMs what due(elapsed ms) says is due by now; the ticks
// die with the socket.
void answerAtPace(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &body,
                  const QByteArray &extraHeaders, int tickMs, std::function<qint64(qint64)> dueBy)
{
    socket->write(answerHead(status, reason, body.size(), extraHeaders));
    auto *ticks = new QTimer(socket);
    auto started = std::make_shared<QElapsedTimer>();
    auto sent = std::make_shared<qint64>(0);
    started->start();
    QObject::connect(ticks, &QTimer::timeout, socket, [socket, ticks, started, sent, body, dueBy] {
        // Counted from the start and not per tick, so a late tick catches up.
        const qint64 due = qMin<qint64>(body.size(), dueBy(started->elapsed()));
        if (due > *sent) {
            socket->write(body.mid(int(*sent), int(due - *sent)));
            *sent = due;
        }
        // An empty body gets here at the first tick, so the connection still closes.
        if (*sent >= body.size()) {
            ticks->stop();
            socket->disconnectFromHost();
        }
    });
    ticks->start(tickMs);
}

}  // namespace

void answerSlowly(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &body,
                  qint64 bytesPerSecond, const QByteArray &extraHeaders)
{
    // The tick is 1000 / rate held to 10..100 ms: rate 50 ticks every 20 ms. The byte count rounds
    // up: at rate 4, 1 to 250 ms make one byte due and 251 ms two.
    const qint64 rate = qMax<qint64>(1, bytesPerSecond);
    // Byte n at (n - 1) / rate seconds.
    answerAtPace(socket, status, reason, body, extraHeaders, int(qBound<qint64>(10, 1000 / rate, 100)),
                 [rate](qint64 elapsed) { return (elapsed * rate + 999) / 1000; });
}

void answerDripping(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &body,
                    qint64 periodMs, const QByteArray &extraHeaders)
{
    // With a period of 2500, one byte is due up to 2499 ms and two from 2500 ms on.
    const qint64 period = qMax<qint64>(1, periodMs);
    // Byte n at (n - 1) * period milliseconds; the first at the first tick.
    answerAtPace(socket, status, reason, body, extraHeaders, int(qBound<qint64>(1, period, 100)),
                 [period](qint64 elapsed) { return elapsed / period + 1; });
}

bool readServedFile(QTcpSocket *socket, const Request &request, const QString &root, QByteArray &body)
{
    // Whole path segments are compared, so "/a/../b" is refused and "/a..b" is not.
    if (request.method != "GET" || !request.path.startsWith('/') || request.path.split('/').contains("..")) {
        answer(socket, 400, "Bad Request", "bad request");
        return false;
    }
    QFile file(root + QString::fromUtf8(request.path));
    if (!file.open(QIODevice::ReadOnly)) {
        answer(socket, 404, "Not Found", "not found");
        return false;
    }
    // On true nothing has been sent yet and the caller must answer; on false the answer has gone.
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
    // Asks the server for the port, since port 0 has been replaced by the one the system chose.
    address = QString("http://127.0.0.1:%1").arg(server.serverPort());
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, handler] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, handler] {
                // Bytes after the head, such as a request body, raise readyRead again and must not
                // call the handler twice.
                if (socket->property("served").toBool())
                    return;
                // A head may come in pieces; the earlier ones wait in the "request" property.
                QByteArray head = socket->property("request").toByteArray() + socket->readAll();
                if (!head.contains("\r\n\r\n")) {
                    socket->setProperty("request", head);
                    return;
                }
                socket->setProperty("served", true);
                const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
                // value() gives an empty array for a missing word, so a malformed request line
                // still reaches the handler.
                handler(socket, Request{words.value(0), words.value(1), head.left(head.indexOf("\r\n\r\n")), QByteArray()});
            });
        }
    });
    say("listening on " + address.toUtf8());
    return true;
}

}  // namespace standin_http
