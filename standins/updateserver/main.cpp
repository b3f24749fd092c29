// Update server stand-in: plain HTTP/1.1 GET on 127.0.0.1, serving files below a root folder.
//
//   UpdateServerStandin --root DIR [--port N] [--fault MODE]
//
// "/aiplugin/ota-list.json" is DIR/aiplugin/ota-list.json with every "${SERVER}" replaced by
// this server's address (http://127.0.0.1:PORT), so a list can name archives served here.
// Port 0 (the default) takes a free port. Prints "listening on http://127.0.0.1:PORT" when
// ready and "GET <path>" for every request.
// Fault modes: silent (never answers), http-error (every request gets 500), broken-json (the
// list is not JSON), truncated (other files stop after half their announced length).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>

namespace {

const QByteArray ListPath = "/aiplugin/ota-list.json";

struct Config {
    QString root;
    QString fault;
    QString address;
};

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void answer(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &body,
            qint64 announcedLength = -1)
{
    if (announcedLength < 0)
        announcedLength = body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    head += "Content-Length: " + QByteArray::number(announcedLength) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
}

void serve(QTcpSocket *socket, const QByteArray &request, const Config &config)
{
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const QByteArray path = words.size() >= 2 ? words.at(1) : QByteArray();
    say("GET " + path);
    if (config.fault == "silent")
        return;
    if (config.fault == "http-error") {
        answer(socket, 500, "Internal Server Error", "server error");
        return;
    }
    if (words.at(0) != "GET" || !path.startsWith('/') || path.split('/').contains("..")) {
        answer(socket, 400, "Bad Request", "bad request");
        return;
    }
    if (path == ListPath && config.fault == "broken-json") {
        answer(socket, 200, "OK", "{\"stable\": \"9.9.9\", \"list\": [ {\"ver\": ");
        return;
    }
    QFile file(config.root + QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly)) {
        answer(socket, 404, "Not Found", "not found");
        return;
    }
    QByteArray body = file.readAll();
    if (path == ListPath) {
        body.replace("${SERVER}", config.address.toUtf8());
        answer(socket, 200, "OK", body);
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
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"root", "Folder of the served files.", "dir"});
    parser.addOption({"port", "Port on 127.0.0.1 (0: a free one).", "port", "0"});
    parser.addOption({"fault", "silent, http-error, broken-json or truncated.", "mode"});
    parser.process(app);

    Config config;
    config.root = QDir(parser.value("root")).absolutePath();
    config.fault = parser.value("fault");
    const QStringList faults{"", "none", "silent", "http-error", "broken-json", "truncated"};
    if (!parser.isSet("root") || !faults.contains(config.fault)) {
        std::fputs("usage: UpdateServerStandin --root DIR [--port N] [--fault MODE]\n", stderr);
        return 2;
    }

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, quint16(parser.value("port").toUInt()))) {
        std::fprintf(stderr, "cannot listen: %s\n", server.errorString().toUtf8().constData());
        return 1;
    }
    config.address = QString("http://127.0.0.1:%1").arg(server.serverPort());

    QObject::connect(&server, &QTcpServer::newConnection, [&server, &config] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &config] {
                if (socket->property("served").toBool())
                    return;
                QByteArray request = socket->property("request").toByteArray() + socket->readAll();
                if (!request.contains("\r\n\r\n")) {
                    socket->setProperty("request", request);
                    return;
                }
                socket->setProperty("served", true);
                serve(socket, request, config);
            });
        }
    });
    say("listening on " + config.address.toUtf8());
    return app.exec();
}
