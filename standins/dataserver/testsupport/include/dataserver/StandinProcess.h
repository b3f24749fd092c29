#pragma once
// Starts DataServerStandin on a free loopback port for a test and stops it again (SIGTERM, its
// end awaited; an end other than exit code 0 fails the test). It ends with the test program.
// Without a port given, port() is known once start() has succeeded. Between a stop() and the next
// start() the port stays held by a bound socket that does not listen: a connection is refused, as
// by a stopped server, and no other program can take the port meanwhile. A start on a port another
// program listens on fails.
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <quillon/testing/TestProcess.h>
#include <QString>
#include <QStringList>
#include <memory>

namespace dataserver {

class StandinProcess {
public:
    // dataDir: the server's data folder; extra: further options (for example "--test-mode").
    StandinProcess(const QString &dataDir, const QStringList &extra = {}, quint16 port = 0);
    ~StandinProcess();

    // Starts the program and waits until it accepts connections.
    bool start();
    // Ends the program; false (and a failure of the running test) when it did not end cleanly.
    bool stop();
    bool running() const;

    quint16 port() const { return port_; }
    qint64 pid() const { return process_ ? process_->processId() : 0; }
    QString portText() const { return QString::number(port_); }
    QString baseUrl() const { return QString("http://127.0.0.1:%1").arg(port_); }
    static QString program();

    // Posts body to one of the test-mode routes ("/test/fault", "/test/received", ...) and gives
    // the answer's "data".
    QJsonValue hook(const QString &path, const QByteArray &body = QByteArray()) const;
    QJsonValue hook(const QString &path, const QJsonObject &body) const;
    // The requests to path that reached the server (body and answered code), oldest first.
    QList<QJsonObject> received(const QString &path) const;
    // How many of them there are, without their bodies.
    int receivedCount(const QString &path) const;

private:
    bool readAnnouncedPort();
    void holdPort();
    // Held for this program, and nothing else listens on it.
    bool portIsOurs();
    void releasePort();

    QString dataDir_;
    QStringList extra_;
    quint16 port_;
    std::unique_ptr<quillon::testing::TestProcess> process_;
    int held_ = -1;  // the socket holding the port while the program is down
};

}  // namespace dataserver
