// TwainSourceStandin --port N [--scan FILE]: the TWAIN data source's end of the notices. Binds
// UDP on 127.0.0.1:N (0 picks a free port), prints "listening on PORT", then one line
// "datagram: <payload>" per datagram and, after each "1001", "scan: <bytes> bytes <W>x<H>" for
// the scan file ("scan: unreadable" when it cannot be read as an image).
#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QUdpSocket>
#include <cstdio>
#include <stopsignal/StopSignal.h>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    standin::quitOnStopSignal();
    QCommandLineParser parser;
    parser.addOption({"port", "UDP port on 127.0.0.1 (0: a free one).", "N", "0"});
    parser.addOption({"scan", "The scan file the program writes.", "FILE"});
    parser.process(app);

    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, quint16(parser.value("port").toUInt()))) {
        std::fprintf(stderr, "cannot bind: %s\n", qPrintable(socket.errorString()));
        return 1;
    }
    std::printf("listening on %u\n", unsigned(socket.localPort()));
    std::fflush(stdout);
    const QString scan = parser.value("scan");
    QObject::connect(&socket, &QUdpSocket::readyRead, [&] {
        while (socket.hasPendingDatagrams()) {
            QByteArray payload(int(socket.pendingDatagramSize()), '\0');
            socket.readDatagram(payload.data(), payload.size());
            std::printf("datagram: %s\n", payload.constData());
            if (payload == "1001" && !scan.isEmpty()) {
                QImageReader reader(scan);
                const QSize size = reader.size();
                if (size.isValid())
                    std::printf("scan: %lld bytes %dx%d\n", QFile(scan).size(), size.width(), size.height());
                else
                    std::printf("scan: unreadable\n");
            }
            std::fflush(stdout);
        }
    });
    return app.exec();
}
