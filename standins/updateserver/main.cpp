// Update server stand-in: plain HTTP/1.1 GET on 127.0.0.1, serving files below a root folder.
//
//   UpdateServerStandin --root DIR [--port N] [--fault MODE]
//
// "/aiplugin/ota-list.json" is DIR/aiplugin/ota-list.json with every "${SERVER}" replaced by
// this server's address (http://127.0.0.1:PORT), so a list can name archives served here.
// Port 0 (the default) takes a free port. Prints "listening on http://127.0.0.1:PORT" when
// ready and "GET <path>" for every request.
// Fault modes: silent (never answers), http-error (every request gets 500), broken-json (the
// list is not JSON), truncated (other files stop after half their announced length), endless
// (other files are answered with a body without length that never ends, sent as fast as the
// client reads it), trickle=N (other files are sent at N bytes a second, a link at a crawl).
#include "HttpFiles.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>
#include <stopsignal/StopSignal.h>

namespace {

using standin_http::answer;
using standin_http::say;

const QByteArray ListPath = "/aiplugin/ota-list.json";

struct Config {
    QString root;
    QString fault;
    qint64 trickle = 0;  // bytes a second of the trickle fault
    QString address;
};

void serve(QTcpSocket *socket, const standin_http::Request &request, const Config &config)
{
    say("GET " + request.path);
    if (config.fault == "silent")
        return;
    if (config.fault == "http-error") {
        answer(socket, 500, "Internal Server Error", "server error");
        return;
    }
    if (request.path == ListPath && config.fault == "broken-json" && request.method == "GET") {
        answer(socket, 200, "OK", "{\"stable\": \"9.9.9\", \"list\": [ {\"ver\": ");
        return;
    }
    if (request.path != ListPath && config.fault == "endless") {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nConnection: close\r\n\r\n");
        const QByteArray block(1024 * 1024, 'z');
        const auto more = [socket, block] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * block.size())
                socket->write(block);
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
        return;
    }
    QByteArray body;
    if (!standin_http::readServedFile(socket, request, config.root, body))
        return;
    if (request.path == ListPath) {
        body.replace("${SERVER}", config.address.toUtf8());
        answer(socket, 200, "OK", body);
    } else if (config.fault == "trickle") {
        standin_http::answerSlowly(socket, 200, "OK", body, config.trickle);
    } else if (config.fault == "truncated") {
        answer(socket, 200, "OK", body.left(body.size() / 2), body.size());
    } else {
        answer(socket, 200, "OK", body);
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    standin::quitOnStopSignal();
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"root", "Folder of the served files.", "dir"});
    parser.addOption({"port", "Port on 127.0.0.1 (0: a free one).", "port", "0"});
    parser.addOption({"fault", "silent, http-error, broken-json, truncated, endless or trickle=N.", "mode"});
    parser.process(app);

    Config config;
    config.root = QDir(parser.value("root")).absolutePath();
    config.fault = parser.value("fault");
    if (config.fault.startsWith("trickle=")) {
        bool ok = false;
        config.trickle = config.fault.mid(8).toLongLong(&ok);
        config.fault = ok && config.trickle > 0 ? "trickle" : "invalid";
    }
    const QStringList faults{"", "none", "silent", "http-error", "broken-json", "truncated", "endless", "trickle"};
    if (!parser.isSet("root") || !faults.contains(config.fault)) {
        std::fputs("usage: UpdateServerStandin --root DIR [--port N] [--fault MODE]\n", stderr);
        return 2;
    }

    QTcpServer server;
    if (!standin_http::listen(server, quint16(parser.value("port").toUInt()),
                              [&config](QTcpSocket *socket, const standin_http::Request &request) {
                                  serve(socket, request, config);
                              },
                              config.address))
        return 1;
    return app.exec();
}
