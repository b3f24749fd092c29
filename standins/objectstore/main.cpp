// Object-storage stand-in: serves the files below a root folder for GET on 127.0.0.1.
//
//   ObjectStoreStandin --root DIR [--port N] [--fault MODE[:path-prefix]]
//
// Port 0 (the default) takes a free port. Prints "listening on http://127.0.0.1:PORT" when
// ready and "GET <path>" for every request. A fault applies to the paths that start with the
// prefix (all paths without one):
//   not-found        404 for an existing file
//   redirect         302 to the same path under "/moved", which is served from the root
//   redirect-away    302 to the same path on 192.0.2.1 (an address outside loopback)
//   no-length        the body without a Content-Length header, in two parts 200 ms apart
//   drop-half        announces the whole length, sends half the body and drops the connection
//   silent           never answers
#include "HttpFiles.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>

namespace {

using standin_http::answer;

const QByteArray MovedPrefix = "/moved";

struct Config {
    QString root;
    QString fault;
    QByteArray prefix;
};

void serve(QTcpSocket *socket, standin_http::Request request, const Config &config)
{
    standin_http::say("GET " + request.path);
    const bool moved = request.path.startsWith(MovedPrefix + '/');
    if (moved)
        request.path = request.path.mid(MovedPrefix.size());
    const bool faulty = !moved && !config.fault.isEmpty() && request.path.startsWith(config.prefix);
    if (faulty && config.fault == "silent")
        return;
    if (faulty && config.fault == "redirect") {
        answer(socket, 302, "Found", "", -1, "Location: " + MovedPrefix + request.path + "\r\n");
        return;
    }
    if (faulty && config.fault == "redirect-away") {
        answer(socket, 302, "Found", "", -1, "Location: http://192.0.2.1" + request.path + "\r\n");
        return;
    }
    if (faulty && config.fault == "not-found") {
        answer(socket, 404, "Not Found", "not found");
        return;
    }
    QByteArray body;
    if (!standin_http::readServedFile(socket, request, config.root, body))
        return;
    if (faulty && config.fault == "no-length") {
        // In two parts, so the client sees progress before the end.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n"
                      + body.left(body.size() / 2));
        const QByteArray rest = body.mid(body.size() / 2);
        QTimer::singleShot(200, socket, [socket, rest] {
            socket->write(rest);
            socket->disconnectFromHost();
        });
    } else if (faulty && config.fault == "drop-half") {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body.left(body.size() / 2));
        socket->flush();
        socket->waitForBytesWritten(1000);
        socket->abort();
    } else {
        answer(socket, 200, "OK", body);
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"root", "Folder of the served files.", "dir"});
    parser.addOption({"port", "Port on 127.0.0.1 (0: a free one).", "port", "0"});
    parser.addOption({"fault", "not-found, redirect, redirect-away, no-length, drop-half or silent, "
                               "optionally followed by ':' and a path prefix.", "mode"});
    parser.process(app);

    Config config;
    config.root = QDir(parser.value("root")).absolutePath();
    const QString fault = parser.value("fault");
    const int colon = fault.indexOf(':');
    config.fault = colon < 0 ? fault : fault.left(colon);
    config.prefix = colon < 0 ? QByteArray() : fault.mid(colon + 1).toUtf8();
    const QStringList faults{"", "not-found", "redirect", "redirect-away", "no-length", "drop-half", "silent"};
    if (!parser.isSet("root") || !faults.contains(config.fault)) {
        std::fputs("usage: ObjectStoreStandin --root DIR [--port N] [--fault MODE[:path-prefix]]\n", stderr);
        return 2;
    }

    QTcpServer server;
    QString address;
    if (!standin_http::listen(server, quint16(parser.value("port").toUInt()),
                              [&config](QTcpSocket *socket, const standin_http::Request &request) {
                                  serve(socket, request, config);
                              },
                              address))
        return 1;
    return app.exec();
}
