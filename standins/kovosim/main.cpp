// KovoSim: simulated Kovo devices. Each --device ADDRESS=ANSWER listens on ADDRESS (a 127.x.y.z
// address) and the common --port (12357 by default). After the 12-byte probe frame a device
// answers as told: "device" with a reply frame (0D 00 00 00, 04 00 00 00, its state), "zero" with
// four zero bytes, "close" by closing without data, "silent" not at all, "slow" with the
// device reply after 2000 ms, "http" as a web server answers a request it cannot read.
// With --bind ADDRESS it is one device speaking the workstation link (see Device.h): --script FILE
// holds one directive a line, --image FILE (repeatable) the encoded images, --log FILE the hex of
// every received frame.
#include "Device.h"

#include <QCommandLineParser>
#include <QFile>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>
#include <stopsignal/StopSignal.h>

namespace {

QVector<int> numbers(const QStringList &words)
{
    QVector<int> out;
    for (int i = 1; i < words.size(); ++i)
        out.append(words[i].toInt());
    return out;
}

// Directives: version L MA MI PA | noversion | silent | silentafter N | refuse | open 19|20|none | opendelay MS |
// factor F | time Y M D h m s | fault NAME | droppause MS | slowsync | slowimage BYTES MS | garbage |
// stallpackage | package NAME MD5 | announce L MA MI PA | want L MA MI PA | claim TYPE BYTES
bool readScript(const QString &path, DeviceScript &script)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList w = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (w.isEmpty())
            continue;
        const QString &k = w[0];
        if (k == QLatin1String("version") && w.size() == 5) script.version = numbers(w);
        else if (k == QLatin1String("noversion")) script.noVersion = true;
        else if (k == QLatin1String("silent")) script.silent = true;
        else if (k == QLatin1String("silentafter") && w.size() == 2) script.silentAfter = w[1].toInt();
        else if (k == QLatin1String("refuse")) script.refuse = true;
        else if (k == QLatin1String("open") && w.size() == 2) script.openType = w[1] == QLatin1String("none") ? 0 : w[1].toInt();
        else if (k == QLatin1String("opendelay") && w.size() == 2) script.openDelayMs = w[1].toInt();
        else if (k == QLatin1String("factor") && w.size() == 2) script.factor = w[1].toFloat();
        else if (k == QLatin1String("time") && w.size() == 7) script.time = numbers(w);
        else if (k == QLatin1String("fault") && w.size() == 2) script.faults.append(w[1]);
        else if (k == QLatin1String("droppause") && w.size() == 2) script.dropPauseMs = w[1].toInt();
        else if (k == QLatin1String("slowsync")) script.slowSync = true;
        else if (k == QLatin1String("slowimage") && w.size() == 3 && w[1].toInt() > 0 && w[2].toInt() > 0) {
            script.slowImageBytes = w[1].toInt();
            script.slowImageMs = w[2].toInt();
        }
        else if (k == QLatin1String("garbage")) script.garbage = true;
        else if (k == QLatin1String("stallpackage")) script.stallPackage = true;
        else if (k == QLatin1String("package") && w.size() == 3) { script.packageName = w[1]; script.packageMd5 = w[2]; }
        else if (k == QLatin1String("announce") && w.size() == 5) script.announce = numbers(w);
        else if (k == QLatin1String("want") && w.size() == 5) script.want = numbers(w);
        else if (k == QLatin1String("claim") && w.size() == 3 && w[2].toLongLong() > 0 && w[2].toLongLong() <= 0x7fffffff)
            script.claims.append({w[1].toInt(), w[2].toInt()});
        else return false;
    }
    return true;
}

int runDevice(const QCommandLineParser &p, quint16 port)
{
    const QString address = p.value("bind");
    if (!address.startsWith(QLatin1String("127.")) || QHostAddress(address).isNull()) {
        std::fprintf(stderr, "bad address %s\n", qPrintable(address));
        return 2;
    }
    DeviceScript script;
    if (p.isSet("script") && !readScript(p.value("script"), script)) {
        std::fprintf(stderr, "bad script %s\n", qPrintable(p.value("script")));
        return 2;
    }
    QVector<QByteArray> images;
    for (const QString &path : p.values("image")) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 2;
        }
        images.append(f.readAll());
    }
    Device device(script, images, p.value("log"));
    if (!device.listen(address, port)) {
        std::fprintf(stderr, "cannot listen on %s:%u\n", qPrintable(address), port);
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    standin::quitOnStopSignal();
    QCommandLineParser p;
    p.addOptions({{"port", "Port of every device.", "N", "12357"},
                  {"device", "ADDRESS=device|zero|close|silent|slow|http (repeatable).", "ADDRESS=ANSWER"},
                  {"bind", "One scripted device on this loopback address.", "ADDRESS"},
                  {"script", "Script of the device.", "FILE"},
                  {"image", "An encoded image the device holds (repeatable).", "FILE"},
                  {"log", "Log of the received frames.", "FILE"}});
    p.addHelpOption();
    p.process(app);
    const quint16 port = quint16(p.value("port").toUInt());
    if (p.isSet("bind"))
        return runDevice(p, port);
    std::vector<std::unique_ptr<QTcpServer>> servers;
    for (const QString &entry : p.values("device")) {
        const QString address = entry.section(QLatin1Char('='), 0, 0);
        const QString answer = entry.section(QLatin1Char('='), 1);
        QHostAddress host(address);
        if (!address.startsWith(QLatin1String("127.")) || host.isNull()
            || !QStringList{"device", "zero", "close", "silent", "slow", "http"}.contains(answer)) {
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
                    else if (answer == QLatin1String("http"))
                        s->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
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
