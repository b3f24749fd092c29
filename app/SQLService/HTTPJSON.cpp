#include "SQLService/HTTPJSON.h"

#include <Postwire.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <quillon/platform/NetScope.h>

#include "Tools/MyLogger.h"

MyTimer::MyTimer(QNetworkReply *reply, int msec) : reply_(reply), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &MyTimer::handleTimeout);
    timer_->start(msec);
}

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
    delete manager_;
    delete currentTimer_;
    delete poster_;
}

void HTTPJSON::setAddress(QString ip, QString port)
{
    ip_ = std::move(ip);
    port_ = std::move(port);
}

QString HTTPJSON::url(const QString &path) const { return "http://" + ip_ + ":" + port_ + "/hvk" + path; }

QString HTTPJSON::noAnswer() { return QStringLiteral("{\"code\":800}"); }

QString HTTPJSON::post(QString path, QString body)
{
    if (mode_ == QLatin1String("2"))
        return httpPostRequest_CPlusPlus(path, body);
    return httpPostRequest_Qt(path, body);
}

QString HTTPJSON::httpPostRequest_CPlusPlus(QString path, QString body)
{
    MyLogger::log_qInfo("http", "httpPostRequest_CPlusPlus start", path);
    QString result;
    if (!quillon::platform::targetAllowed(ip_.toStdString()) && quillon::platform::loopbackOnly()) {
        result = noAnswer();  // outside the allowed network scope: nothing is sent
    } else {
        const QByteArray bytes = body.toUtf8();
        const int requestTimeout = path == QLatin1String("/connect") ? 3 : 20;
        const std::string answer = poster_->Libcurl_post(url(path).toStdString(),
                                                         std::string(bytes.constData(), size_t(bytes.size())),
                                                         connectTime_, requestTimeout);
        if (answer.empty()) {
            result = noAnswer();
            MyLogger::log_qInfo("http", "httpPostRequest_CPlusPlus strData = ", path);
        } else {
            result = QString::fromUtf8(answer.data(), int(answer.size()));
        }
    }
    MyLogger::log_qInfo("http", "httpPostRequest_CPlusPlus end", path);
    return result;
}

QString HTTPJSON::httpPostRequest_Qt(QString path, QString body)
{
    if (!quillon::platform::targetAllowed(ip_.toStdString()) && quillon::platform::loopbackOnly()) {
        MyLogger::log_qInfo("http", "httpPostRequest_Qt fail", path);
        return noAnswer();
    }
    QNetworkRequest request{QUrl(url(path))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const QByteArray bytes = body.isNull() ? QByteArray() : body.toUtf8();
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (manager_->networkAccessible() == QNetworkAccessManager::NotAccessible)
        manager_->setNetworkAccessible(QNetworkAccessManager::Accessible);
    QT_WARNING_POP
    QNetworkReply *reply = manager_->post(request, bytes);
    delete currentTimer_;
    currentTimer_ = new MyTimer(reply, path == QLatin1String("/connect") ? connectTime_ * 1000 : 20000);

    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    if (currentTimer_->timer()->isActive())
        currentTimer_->timer()->stop();

    const QByteArray answer = reply->readAll();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QString result;
    if (status.isValid()) {
        result = QString::fromUtf8(answer);
    } else {
        result = noAnswer();
        MyLogger::log_qInfo("http", "httpPostRequest_Qt fail", path);
    }
    reply->deleteLater();
    return result;
}
