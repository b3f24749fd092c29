#include "dataserver/StandinProcess.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpSocket>
#include <quillon/testing/TestSupport.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dataserver {

StandinProcess::StandinProcess(const QString &dataDir, const QStringList &extra, quint16 port)
    : dataDir_(dataDir), extra_(extra), port_(port)
{
}

StandinProcess::~StandinProcess()
{
    stop();
    releasePort();
}

QString StandinProcess::program()
{
    const QString dir = quillon::testing::binDir();
    return dir.isEmpty() ? QStringLiteral(DATASERVER_STANDIN_PROGRAM) : dir + "/DataServerStandin";
}

bool StandinProcess::start()
{
    // Without a port the program binds port 0 and names the port it got: no other test can take
    // a port between our choosing it and the program binding it. A restart keeps that port, which
    // the socket of the last stop() holds until the program shares it and names it.
    if (port_ != 0 && !portIsOurs())
        return false;
    process_ = std::make_unique<quillon::testing::TestProcess>(QStringLiteral("DataServerStandin"));
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(program(), QStringList{"--bind", "127.0.0.1", "--port", portText(), "--data", dataDir_,
                                           "--reuse-port"} + extra_);
    if (!process_->waitForStarted(5000)) {
        qWarning("DataServerStandin: %s", qPrintable(process_->errorString()));
        return false;
    }
    // Only its own naming of the port says that this program, and no other, listens on it.
    if (!readAnnouncedPort())
        return false;
    releasePort();
    const bool up = quillon::testing::waitUntil(
        [this]() {
            if (process_->state() != QProcess::Running)
                return false;
            QTcpSocket probe;
            probe.connectToHost("127.0.0.1", port_);
            return probe.waitForConnected(200);
        },
        std::chrono::seconds(30));  // a loaded machine may take long to start it
    if (!up)
        qWarning("DataServerStandin is not accepting connections (exit code %d)", process_->exitCode());
    return up;
}

bool StandinProcess::readAnnouncedPort()
{
    // "DataServerStandin listening on 127.0.0.1:PORT ..."
    static const QRegularExpression line(QStringLiteral("listening on [^ ]*:(\\d+)"));
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000 && process_->state() == QProcess::Running) {
        process_->waitForReadyRead(200);
        out += process_->readAllStandardOutput();
        const QRegularExpressionMatch m = line.match(QString::fromLocal8Bit(out));
        if (m.hasMatch()) {
            const quint16 named = quint16(m.captured(1).toUInt());
            if (named == 0 || (port_ != 0 && named != port_)) {
                qWarning("DataServerStandin named port %u, not %u", unsigned(named), unsigned(port_));
                return false;
            }
            port_ = named;
            return true;
        }
    }
    qWarning("DataServerStandin did not name its port (exit code %d)", process_->exitCode());
    return false;
}

bool StandinProcess::stop()
{
    if (!process_)
        return true;
    holdPort();
    const bool clean = process_->stop();
    process_.reset();
    return clean;
}

void StandinProcess::holdPort()
{
    if (held_ >= 0 || port_ == 0)
        return;
    // Bound beside the running program (both share the port), never listening: once the program
    // is gone a connection is refused and the port is still ours.
    held_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (held_ < 0 || ::setsockopt(held_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
        ::bind(held_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        qWarning("DataServerStandin: port %u could not be held for a restart", unsigned(port_));
        releasePort();
    }
}

bool StandinProcess::portIsOurs()
{
    // The program shares its port with any socket of the same user that asks to: a program already
    // listening there would take half of the connections. Held, only such a socket can join.
    holdPort();
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port_);
    if (!probe.waitForConnected(quillon::testing::scaledMs(5000)) &&
        probe.error() == QAbstractSocket::ConnectionRefusedError)
        return held_ >= 0;
    qWarning("DataServerStandin: port %u is taken by another program", unsigned(port_));
    releasePort();
    return false;
}

void StandinProcess::releasePort()
{
    if (held_ >= 0)
        ::close(held_);
    held_ = -1;
}

bool StandinProcess::running() const { return process_ && process_->state() == QProcess::Running; }

QJsonValue StandinProcess::hook(const QString &path, const QByteArray &body) const
{
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(baseUrl() + path)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = nam.post(req, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonValue data = QJsonDocument::fromJson(reply->readAll()).object().value("data");
    delete reply;
    return data;
}

QJsonValue StandinProcess::hook(const QString &path, const QJsonObject &body) const
{
    return hook(path, QJsonDocument(body).toJson());
}

QList<QJsonObject> StandinProcess::received(const QString &path) const
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : hook("/test/received", QJsonObject{{"path", path}}).toArray())
        out << v.toObject();
    return out;
}

int StandinProcess::receivedCount(const QString &path) const
{
    return hook("/test/received", QJsonObject{{"path", path}, {"bodies", false}}).toArray().size();
}

}  // namespace dataserver
