// SoftApSim: a simulated Wi-Fi access point. It listens on DIR/softap.sock only and sends
// nothing over the network. Requests are lines:
//   version                      -> "7" | "8" | "8.1" | "10"
//   cmd <hosted-network text>    -> "ok" | "refused"
//   advertise <ssid>\t<passphrase> -> "ok" then events on the same connection
//                                   ("started", "stopped", "aborted N", "peer NAME", "error N"),
//                                   or "fail CODE"
//   ctl <control words>          -> "ok" | "unknown"
// It keeps DIR/adapters.json (the fake adapter file) and logs to DIR/softap.log, where a key
// shows only as "*".
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <cstdio>
#include <stopsignal/StopSignal.h>

namespace {

// The state of the access point, shared by all connections. They are served in one event loop, so
// nothing is locked. Either hostedUp or a connected advertiser brings the point up, and
// adapters.json shows the result, so a change to either must be followed by writeAdapters().
struct Sim {
    QString dir;
    QString os = QStringLiteral("10");
    QString mac = QStringLiteral("00-1A-2B-3C-4D-5E");
    QString hotspotIp = QStringLiteral("127.77.0.1");
    QString passphrase = QStringLiteral("kelp5870");
    bool allowed = false;         // hosted network mode=allow given
    bool hostedUp = false;
    // QPointer becomes null when the socket is deleted, so up() and toAdvertiser() never meet a
    // dangling pointer.
    QPointer<QLocalSocket> advertiser;
    bool adapterPresent = true;
    // Written as "error" in adapters.json, beside an adapter list that stays complete.
    bool listError = false;
    // While this is not 0, each advertise request fails with it: after "ctl fail-start -5" the
    // answer is "fail -5". A missing or non-numeric code reads as 0 and ends the failures.
    int failStart = 0;

    bool up() const { return hostedUp || advertiser; }

    void log(const QString &line)
    {
        QFile f(QDir(dir).filePath(QStringLiteral("softap.log")));
        if (f.open(QIODevice::Append))
            f.write(line.toUtf8() + '\n');
    }

    void writeAdapters()
    {
        QJsonArray adapters;
        adapters.append(QJsonObject{{"name", "lo"}, {"kind", "other"}, {"loopback", true},
                                    {"mac", ""}, {"addresses", QJsonArray{"127.0.0.1"}}});
        if (adapterPresent)
            adapters.append(QJsonObject{{"name", "wlan0"}, {"kind", "wireless"}, {"loopback", false}, {"mac", mac},
                                        {"addresses", QJsonArray{up() ? hotspotIp : QStringLiteral("0.0.0.0")}}});
        // QSaveFile puts the new content in place at commit(), so a reader sees the old file or
        // the new one, never half of one.
        QSaveFile f(QDir(dir).filePath(QStringLiteral("adapters.json")));
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write(QJsonDocument(QJsonObject{{"error", listError}, {"adapters", adapters}}).toJson());
        f.commit();
    }

    // Only passes the event on. After "stopped" or "aborted N" the point still counts as up until
    // the advertiser's connection closes.
    void toAdvertiser(const QByteArray &line)
    {
        if (advertiser) {
            advertiser->write(line + '\n');
            advertiser->flush();
        }
    }

    QByteArray command(const QString &text)
    {
        // \S+ takes no blanks, so a name or key that contains one does not match and ends in the
        // refusal at the bottom.
        static const QRegularExpression allow(
            QStringLiteral("^netsh wlan set hostednetwork mode=allow ssid=(\\S+) key=(\\S+)$"));
        const QRegularExpressionMatch m = allow.match(text);
        if (m.hasMatch()) {
            if (m.captured(2) != passphrase) {
                log(QStringLiteral("refused netsh wlan set hostednetwork mode=allow ssid=%1 key=* (wrong key)").arg(m.captured(1)));
                return "refused";
            }
            allowed = true;
            log(QStringLiteral("accepted netsh wlan set hostednetwork mode=allow ssid=%1 key=*").arg(m.captured(1)));
            return "ok";
        }
        if (text == QLatin1String("netsh wlan start hostednetwork")) {
            // Without an earlier allow command, start is accepted but leaves the point down.
            hostedUp = allowed;
        } else if (text == QLatin1String("netsh wlan stop hostednetwork")) {
            hostedUp = false;
        } else if (text == QLatin1String("netsh wlan set hostednetwork mode=disallow")) {
            // Also takes a running hosted network down, and a later start has no effect until the
            // next allow.
            allowed = false;
            hostedUp = false;
        } else {
            // This text did not match the pattern, so the place of a key in it is unknown; the
            // whole text is kept out of the log.
            log(QStringLiteral("refused ") + (text.contains(QLatin1String("key=")) ? QStringLiteral("(text with a key)") : text));
            return "refused";
        }
        log(QStringLiteral("accepted ") + text);
        writeAdapters();
        return "ok";
    }

    QByteArray control(const QStringList &w)
    {
        // value() gives an empty string past the end of the list, so missing words need no check:
        // "abort" alone sends "aborted 3".
        const QString what = w.value(0);
        if (what == QLatin1String("peer") && w.size() > 1)
            toAdvertiser("peer " + w.mid(1).join(' ').toUtf8());
        else if (what == QLatin1String("abort")) {
            const QString r = w.value(1);
            toAdvertiser(r == QLatin1String("radio-off") ? "aborted 1" : r == QLatin1String("in-use") ? "aborted 2" : "aborted 3");
        } else if (what == QLatin1String("stop"))
            toAdvertiser("stopped");
        else if (what == QLatin1String("fail-start"))
            failStart = w.value(1).toInt();
        else if (what == QLatin1String("adapter") && (w.value(1) == QLatin1String("remove") || w.value(1) == QLatin1String("add")))
            adapterPresent = w.value(1) == QLatin1String("add");
        else if (what == QLatin1String("list-error"))
            listError = w.value(1) != QLatin1String("off");
        else
            return "unknown";
        // Unknown words have returned by now, so they leave no log line and do not touch the
        // adapter file.
        log(QStringLiteral("ctl ") + w.join(' '));
        writeAdapters();
        return "ok";
    }
};

void serve(Sim &sim, QLocalSocket *s)
{
    // One readyRead may bring several lines or a part of one. An unfinished line stays in the
    // socket's buffer until more data comes.
    while (s->canReadLine()) {
        const QString line = QString::fromUtf8(s->readLine()).remove(QLatin1Char('\n'));
        QByteArray answer;
        if (line == QLatin1String("version")) {
            answer = sim.os.toUtf8();
        } else if (line.startsWith(QLatin1String("cmd "))) {
            answer = sim.command(line.mid(4));
        } else if (line.startsWith(QLatin1String("ctl "))) {
            answer = sim.control(line.mid(4).split(QLatin1Char(' '), Qt::SkipEmptyParts));
        } else if (line.startsWith(QLatin1String("advertise "))) {
            // The split is at the tab, so the name may contain blanks.
            const QStringList parts = line.mid(10).split(QLatin1Char('\t'));
            // Comes before the passphrase check, so a failure that was set also hits a correct
            // request.
            if (sim.failStart != 0) {
                sim.log(QStringLiteral("advertise failed %1").arg(sim.failStart));
                answer = "fail " + QByteArray::number(sim.failStart);
            } else if (parts.size() != 2 || parts[0].isEmpty() || parts[1] != sim.passphrase) {
                sim.log(QStringLiteral("advertise refused ssid=%1 key=*").arg(parts.value(0)));
                answer = "fail -2147024809";
            } else {
                // A new advertiser displaces the previous one, which is dropped before the new one
                // is stored. If the old socket's disconnected handler runs during this call, it
                // clears advertiser; if it runs later, it finds another socket there and leaves
                // the state alone.
                if (sim.advertiser)
                    sim.advertiser->disconnectFromServer();
                sim.advertiser = s;
                sim.log(QStringLiteral("advertise ssid=%1 key=*").arg(parts[0]));
                s->write("ok\nstarted\n");
                s->flush();
                sim.writeAdapters();
                // The answer has been written together with its first event, so the common write
                // below is skipped.
                continue;
            }
        } else {
            answer = "unknown";
        }
        s->write(answer + '\n');
        s->flush();
    }
}

// The client side: passes the words to a running simulator. The result is the exit status: 0 for
// "ok", 1 for another answer, 2 when no simulator or no answer was found in time.
int control(const QString &dir, const QStringList &words)
{
    QLocalSocket s;
    s.connectToServer(QDir(dir).filePath(QStringLiteral("softap.sock")));
    if (!s.waitForConnected(3000)) {
        std::fprintf(stderr, "no simulator in %s\n", qPrintable(dir));
        return 2;
    }
    // A name given as the one word "My Phone" is split at its blank by serve() and joined again
    // for the "peer My Phone" event.
    s.write("ctl " + words.join(' ').toUtf8() + '\n');
    s.flush();
    while (!s.canReadLine())
        if (!s.waitForReadyRead(3000))
            return 2;
    const QByteArray answer = s.readLine().trimmed();
    std::printf("%s\n", answer.constData());
    return answer == "ok" ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    standin::quitOnStopSignal();
    // "--dir DIR ctl WORDS...": the words are passed on as they are (codes may be negative).
    const QStringList all = QCoreApplication::arguments();
    // Index 3 follows the program name, --dir and DIR. This must come before QCommandLineParser,
    // which would take a word such as -5 for an option.
    const int ctlAt = all.indexOf(QStringLiteral("ctl"));
    if (ctlAt == 3 && all.at(1) == QLatin1String("--dir"))
        return control(all.at(2), all.mid(ctlAt + 1));
    QCommandLineParser p;
    p.addOptions({{"dir", "Folder of the socket, adapter file and log.", "DIR"},
                  {"os", "System version: 7, 8, 8.1 or 10.", "V", "10"},
                  {"mac", "Hardware address of the wireless adapter.", "ADDRESS", "00-1A-2B-3C-4D-5E"},
                  {"hotspot-ip", "Adapter address while the access point is up.", "IP", "127.77.0.1"},
                  {"passphrase", "The passphrase the access point accepts.", "TEXT", "kelp5870"}});
    p.addPositionalArgument("ctl", "ctl peer NAME | abort radio-off|in-use|other | stop | fail-start CODE | "
                                   "adapter remove|add | list-error [off]");
    p.addHelpOption();
    p.process(app);
    Sim sim;
    sim.dir = p.value("dir");
    if (sim.dir.isEmpty()) {
        std::fprintf(stderr, "--dir is required\n");
        return 2;
    }
    const QStringList rest = p.positionalArguments();
    // Other spellings get here: "--dir=DIR ctl stop" has ctl at index 2 and is handled after
    // parsing.
    if (!rest.isEmpty()) {
        if (rest.first() != QLatin1String("ctl"))
            return 2;
        return control(sim.dir, rest.mid(1));
    }
    sim.os = p.value("os");
    sim.mac = p.value("mac");
    sim.hotspotIp = p.value("hotspot-ip");
    sim.passphrase = p.value("passphrase");
    // Addresses that start with 127. are loopback, so the one given for wlan0 leads nowhere
    // outside this machine.
    if (!QStringList{"7", "8", "8.1", "10"}.contains(sim.os) || !sim.hotspotIp.startsWith(QLatin1String("127."))) {
        std::fprintf(stderr, "--os must be 7, 8, 8.1 or 10 and --hotspot-ip a 127.x.y.z address\n");
        return 2;
    }
    QDir().mkpath(sim.dir);
    const QString sock = QDir(sim.dir).filePath(QStringLiteral("softap.sock"));
    // A socket file left by a run that ended abruptly would make listen() fail.
    QLocalServer::removeServer(sock);
    QLocalServer server;
    // Takes effect only when set before listen(); it limits the socket to the user who runs the
    // simulator.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    // Written before listening, so a client that can connect already finds the file.
    sim.writeAdapters();
    if (!server.listen(sock)) {
        std::fprintf(stderr, "cannot listen on %s\n", qPrintable(sock));
        return 1;
    }
    QObject::connect(&server, &QLocalServer::newConnection, [&]() {
        // One signal may stand for several waiting connections, so all are taken until none is
        // left.
        while (QLocalSocket *s = server.nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::readyRead, s, [&sim, s]() { serve(sim, s); });
            QObject::connect(s, &QLocalSocket::disconnected, s, [&sim, s]() {
                // Only the end of the current advertiser takes the point down. Control connections
                // and a displaced advertiser end without effect.
                if (sim.advertiser == s) {
                    sim.advertiser = nullptr;
                    sim.log(QStringLiteral("advertiser gone"));
                    sim.writeAdapters();
                }
                // The socket is still emitting its signal here, so its deletion waits for the
                // event loop.
                s->deleteLater();
            });
        }
    });
    // Printed only once listen() has succeeded, so whoever waits for this line can connect. The
    // flush is needed because output to a pipe is buffered.
    std::printf("listening on %s\n", qPrintable(sock));
    std::fflush(stdout);
    return app.exec();
}
