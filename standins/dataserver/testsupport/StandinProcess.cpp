#include "dataserver/StandinProcess.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpSocket>
#include <quillon/testing/TestSupport.h>

namespace dataserver {

StandinProcess::StandinProcess(const QString &dataDir, const QStringList &extra, quint16 port)
    : dataDir_(dataDir), extra_(extra), port_(port)
{
}

StandinProcess::~StandinProcess() { stop(); }

QString StandinProcess::program()
{
    const QString dir = quillon::testing::binDir();
    return dir.isEmpty() ? QStringLiteral(DATASERVER_STANDIN_PROGRAM) : dir + "/DataServerStandin";
}

bool StandinProcess::start()
{
    // Without a port the program binds port 0 and names the port it got: no other test can take
    // a port between our choosing it and the program binding it. A restart keeps that port.
    const bool announced = port_ == 0;
    process_ = std::make_unique<quillon::testing::TestProcess>(QStringLiteral("DataServerStandin"));
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!announced)
        process_->setStandardOutputFile(QProcess::nullDevice());
    process_->start(program(), QStringList{"--bind", "127.0.0.1", "--port", portText(), "--data", dataDir_} + extra_);
    if (!process_->waitForStarted(5000)) {
        qWarning("DataServerStandin: %s", qPrintable(process_->errorString()));
        return false;
    }
    if (announced && !readAnnouncedPort())
        return false;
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
            port_ = quint16(m.captured(1).toUInt());
            return port_ != 0;
        }
    }
    qWarning("DataServerStandin did not name its port (exit code %d)", process_->exitCode());
    return false;
}

bool StandinProcess::stop()
{
    const bool clean = !process_ || process_->stop();
    process_.reset();
    return clean;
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
