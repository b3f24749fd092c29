#pragma once
// Plain HTTP/1.1 file serving on 127.0.0.1, shared by the stand-ins that serve files.
#include <QByteArray>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace standin_http {

struct Request {
    QByteArray method;
    QByteArray path;  // as sent, starting with '/'
    QByteArray head;  // the whole request head
    QByteArray note;  // free for the handler's own bookkeeping

    // Value of a header line (name without regard to case), empty when absent.
    QByteArray header(const QByteArray &name) const;
};

// Writes one line to standard output and flushes it.
void say(const QByteArray &line);

// Sends one answer and closes the connection. announcedLength < 0 announces the body's own
// length; withLength false sends no Content-Length. extraHeaders are whole "Name: value\r\n" lines.
void answer(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &body,
            qint64 announcedLength = -1, const QByteArray &extraHeaders = QByteArray(), bool withLength = true);

// As answer(), with the body sent at bytesPerSecond (at least 1) from the moment the head has gone:
// a link at a crawl. The connection closes after the last byte, or earlier when the client goes.
void answerSlowly(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &body,
                  qint64 bytesPerSecond, const QByteArray &extraHeaders = QByteArray());

// As answerSlowly(), with one byte of the body at once and each further byte periodMs (at least 1)
// after the one before: a link at a crawl of gaps longer than a second.
void answerDripping(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &body,
                    qint64 periodMs, const QByteArray &extraHeaders = QByteArray());

// Reads the file below root that a GET path names. False (and 400 or 404 sent) when the
// request is not a plain GET of a path without ".." or the file cannot be read.
bool readServedFile(QTcpSocket *socket, const Request &request, const QString &root, QByteArray &body);

// Listens on 127.0.0.1:port (0 takes a free port) and calls handler once for every complete
// request head. Prints "listening on http://127.0.0.1:PORT" and gives that address.
bool listen(QTcpServer &server, quint16 port, const std::function<void(QTcpSocket *, const Request &)> &handler,
            QString &address);

}  // namespace standin_http
