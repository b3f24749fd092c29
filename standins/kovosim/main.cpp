// KovoSim: simulated Kovo devices. Each --device ADDRESS=ANSWER listens on ADDRESS (a 127.x.y.z
// address) and the common --port (12357 by default). After the 12-byte probe frame a device
// answers as told: "device" with a reply frame (0D 00 00 00, 04 00 00 00, its state), "zero" with
// four zero bytes, "close" by closing without data, "silent" not at all, "slow" with the
// device reply after 2000 ms.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addOptions({{"port", "Port of every device.", "N", "12357"},
                  {"device", "ADDRESS=device|zero|close|silent|slow (repeatable).", "ADDRESS=ANSWER"}});
    p.addHelpOption();
    p.process(app);
    const quint16 port = quint16(p.value("port").toUInt());
    std::vector<std::unique_ptr<QTcpServer>> servers;
    for (const QString &entry : p.values("device")) {
        const QString address = entry.section(QLatin1Char('='), 0, 0);
        const QString answer = entry.section(QLatin1Char('='), 1);
        QHostAddress host(address);
        if (!address.startsWith(QLatin1String("127.")) || host.isNull()
            || !QStringList{"device", "zero", "close", "silent", "slow"}.contains(answer)) {
            std::fprintf(stderr, "bad device %s\n", qPrintable(entry));
            return 2;
        }
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(host, port)) {
            std::fprintf(stderr, "cannot listen on %s:%u\n", qPrintable(address), port);
            return 1;
        }
        QTcpServer *srv = server.get();
        QObject::connect(srv, &QTcpServer::newConnection, srv, [srv, answer]() {
            while (QTcpSocket *s = srv->nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                QObject::connect(s, &QTcpSocket::readyRead, s, [s, answer]() {
                    if (s->bytesAvailable() < 12)
                        return;
                    s->readAll();
                    if (answer == QLatin1String("device"))
                        s->write(QByteArray::fromHex("0d0000000400000001000000"));
                    else if (answer == QLatin1String("zero"))
                        s->write(QByteArray(4, '\0'));
                    else if (answer == QLatin1String("slow"))
                        QTimer::singleShot(2000, s, [s] { s->write(QByteArray::fromHex("0d0000000400000001000000")); });
                    else if (answer == QLatin1String("close"))
                        s->disconnectFromHost();
                });
            }
        });
        servers.push_back(std::move(server));
    }
    std::printf("listening\n");
    std::fflush(stdout);
    return app.exec();
}
