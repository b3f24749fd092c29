/*
 * Sends a JSON body by HTTP POST and hands back the reply text, holding the caller until an
 * answer, a failure or a time-out. post() and postOnce() pick postwireRoad or qtRoad by the mode
 * string, and both roads turn a missing answer into the text of noAnswer(), so callers parse one
 * form. Each road also reports whether the request may have reached the server. The member calls
 * reuse the object's manager, timer and poster, while postOnce() builds its own.
 */
#include "SQLService/HTTPJSON.h"

#include <Postwire.h>

#include <algorithm>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <quillon/platform/NetScope.h>
#include <quillon/platform/ShorterWait.h>

#include "Tools/MyLogger.h"

// The QTimer is a child of this object, so deleting a MyTimer also cancels a time-out still
// pending.
MyTimer::MyTimer(QNetworkReply *reply, int msec) : reply_(reply), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &MyTimer::handleTimeout);
    timer_->start(msec);
}

// Aborting makes the reply emit finished, which ends the event loop in qtRoad, so a time-out
// leaves by the same way as an answer. The error is then neither a refused connection nor an
// unknown host, and the request counts as sent.
void MyTimer::handleTimeout()
{
    timer_->stop();
    if (reply_)
        reply_->abort();
}

HTTPJSON::HTTPJSON(QString mode, int connectTime, QWidget *parent)
    : QWidget(parent), connectTime_(connectTime), mode_(std::move(mode)),
      manager_(new QNetworkAccessManager(this)), poster_(new Postwire())
{
}

HTTPJSON::~HTTPJSON()
{
    // manager_ is also a child of this widget; deleting it here takes it off the child list, so it
    // is not deleted twice. The timer and the poster have no parent and must be freed here.
    delete manager_;
    delete currentTimer_;
    delete poster_;
}

void HTTPJSON::setAddress(QString ip, QString port)
{
    ip_ = std::move(ip);
    port_ = std::move(port);
}


QString HTTPJSON::noAnswer() { return QStringLiteral("{\"code\":800}"); }

namespace {

QString buildUrl(const QString &ip, const QString &port, const QString &path)
{
    return "http://" + ip + ":" + port + "/hvk" + path;
}

// Every request but "/connect" may take 20 s; tests shorten that through the environment.
int requestWaitMs()
{
    return quillon::platform::shorterWaitMs("QUILLON_HTTP_REQUEST_WAIT_MS", 20000);
}

bool outOfScope(const QString &ip)
{
    return quillon::platform::loopbackOnly() && !quillon::platform::targetAllowed(ip.toStdString());
}


QString postwireRoad(Postwire &poster, int connectTime, const QString &ip, const QString &port, const QString &path,
                     const QString &body, bool *sent)
{
    MyLogger::log_qInfo("http", "httpPostRequest_CPlusPlus start", path);
    QString result;
    *sent = false;
    if (outOfScope(ip)) {
        result = HTTPJSON::noAnswer();  // outside the allowed network scope: nothing is sent
    } else if (!HTTPJSON::takesConnection(path == QLatin1String("/connect") ? std::min(connectTime, 3) : connectTime, ip,
                                    port)) {
        result = HTTPJSON::noAnswer();
        MyLogger::log_qInfo("http", "httpPostRequest_CPlusPlus not connected, nothing sent ", path);
    } else {
        *sent = true;
        const QByteArray bytes = body.toUtf8();
        // The library takes whole seconds, so the wait is rounded up: 20000 ms gives 20, 1500 ms
        // gives 2, and the floor of 1 keeps a tiny or zero setting from becoming 0.
        const int requestTimeout = path == QLatin1String("/connect") ? 3 : std::max(1, (requestWaitMs() + 999) / 1000);
        const std::string answer = poster.Libcurl_post(buildUrl(ip, port, path).toStdString(),
                                                       std::string(bytes.constData(), size_t(bytes.size())),
                                                       connectTime, requestTimeout);
        // On this road an empty reply counts as no answer. The Qt road goes by the HTTP status
        // instead, so there an empty reply with a status comes back as empty text.
        if (answer.empty()) {
            result = HTTPJSON::noAnswer();
            MyLogger::log_qInfo("http", "httpPostRequest_CPlusPlus strData = ", path);
        } else {
            result = QString::fromUtf8(answer.data(), int(answer.size()));
        }
    }
    MyLogger::log_qInfo("http", "httpPostRequest_CPlusPlus end", path);
    return result;
}

// *timerSlot receives the time-out watcher of this request (the previous one is deleted).
QString qtRoad(QNetworkAccessManager &manager, MyTimer **timerSlot, int connectTime, const QString &ip,
               const QString &port, const QString &path, const QString &body, bool *sent)
{
    *sent = false;
    if (outOfScope(ip)) {
        MyLogger::log_qInfo("http", "httpPostRequest_Qt fail", path);
        return HTTPJSON::noAnswer();
    }
    QNetworkRequest request{QUrl(buildUrl(ip, port, path))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const QByteArray bytes = body.isNull() ? QByteArray() : body.toUtf8();
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (manager.networkAccessible() == QNetworkAccessManager::NotAccessible)
        manager.setNetworkAccessible(QNetworkAccessManager::Accessible);
    QT_WARNING_POP
    QNetworkReply *reply = manager.post(request, bytes);
    delete *timerSlot;
    *timerSlot = new MyTimer(reply, path == QLatin1String("/connect") ? connectTime * 1000 : requestWaitMs());

    // The local loop keeps this function waiting while the thread still handles its other events.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit the signal again; without this test exec()
    // would wait with nothing left to quit it.
    if (!reply->isFinished())
        loop.exec();
    if ((*timerSlot)->timer()->isActive())
        (*timerSlot)->timer()->stop();

    const QByteArray answer = reply->readAll();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QString result;
    // Any HTTP status will do, an error status such as 500 included: its body goes back to the
    // caller as it came.
    if (status.isValid()) {
        result = QString::fromUtf8(answer);
    } else {
        result = HTTPJSON::noAnswer();
        MyLogger::log_qInfo("http", "httpPostRequest_Qt fail", path);
    }
    // Only a connection that was never made sent nothing; any other failure may have.
    const QNetworkReply::NetworkError error = reply->error();
    *sent = status.isValid() ||
            (error != QNetworkReply::ConnectionRefusedError && error != QNetworkReply::HostNotFoundError);
    reply->deleteLater();
    return result;
}

}  // namespace

// The library tells no refused connection from a lost answer: a request is handed to it only
// once the port has taken one.
bool HTTPJSON::takesConnection(int connectTime, const QString &ip, const QString &port)
{
    if (outOfScope(ip))
        return false;
    bool okPort = false;
    // toUShort refuses text that is no number and values above 65535, so a port such as "70000"
    // ends here without a connection.
    const quint16 number = port.toUShort(&okPort);
    if (!okPort)
        return false;
    QTcpSocket socket;
    socket.connectToHost(ip, number);
    const bool connected = socket.waitForConnected(std::max(1, connectTime) * 1000);
    // The connection served only as a probe. Nothing was written to it, and the real request opens
    // its own.
    socket.abort();
    return connected;
}

QString HTTPJSON::url(const QString &path) const { return buildUrl(ip_, port_, path); }

QString HTTPJSON::post(QString path, QString body)
{
    if (mode_ == QLatin1String("2"))
        return httpPostRequest_CPlusPlus(path, body);
    return httpPostRequest_Qt(path, body);
}

QString HTTPJSON::httpPostRequest_CPlusPlus(QString path, QString body)
{
    return postwireRoad(*poster_, connectTime_, ip_, port_, path, body, &sent_);
}

QString HTTPJSON::httpPostRequest_Qt(QString path, QString body)
{
    return qtRoad(*manager_, &currentTimer_, connectTime_, ip_, port_, path, body, &sent_);
}

QString HTTPJSON::postOnce(const QString &mode, int connectTime, const QString &ip, const QString &port,
                           const QString &path, const QString &body, bool *sent)
{
    // Both roads write *sent without a null test, so a local flag stands in when the caller passes
    // none.
    bool own = false;
    if (!sent)
        sent = &own;
    if (mode == QLatin1String("2")) {
        Postwire poster;
        return postwireRoad(poster, connectTime, ip, port, path, body, sent);
    }
    QNetworkAccessManager manager;
    MyTimer *timer = nullptr;
    const QString result = qtRoad(manager, &timer, connectTime, ip, port, path, body, sent);
    // No object keeps this timer, unlike currentTimer_, so it is freed here, before the local
    // manager goes out of scope.
    delete timer;
    return result;
}
