#pragma once
// One JSON request to the data server: POST "http://ip:port/hvk<path>", the reply text back.
// Two roads: the Postwire library (mode "2") and Qt's network access manager (any other mode).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class Postwire;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Aborts a reply when its time is up.
class MyTimer : public QObject
{
    Q_OBJECT
public:
    MyTimer(QNetworkReply *reply, int msec);
    QTimer *timer() const { return timer_; }

public slots:
    void handleTimeout();

private:
    QPointer<QNetworkReply> reply_;
    QTimer *timer_;
};

class HTTPJSON : public QWidget
{
    Q_OBJECT
public:
    HTTPJSON(QString mode, int connectTime, QWidget *parent = nullptr);
    ~HTTPJSON() override;

    void setAddress(QString ip, QString port);
    // The reply text; "{"code":800}" when no answer came.
    QString post(QString path, QString body);
    QString httpPostRequest_CPlusPlus(QString path, QString body);
    QString httpPostRequest_Qt(QString path, QString body);

    QString url(const QString &path) const;
    static QString noAnswer();
    // Whether ip:port takes a connection now (within the connect time, in seconds); false for a
    // target outside the network scope.
    static bool takesConnection(int connectTime, const QString &ip, const QString &port);
    // Whether the last request reached the server: false when its connection was refused or
    // never made (nothing sent, nothing stored), true once the request went out, answered or not.
    bool sent() const { return sent_; }

    // The same request without a widget, for threads other than the GUI thread: every object
    // it needs is made and destroyed inside the call on the calling thread.
    static QString postOnce(const QString &mode, int connectTime, const QString &ip, const QString &port,
                            const QString &path, const QString &body, bool *sent = nullptr);

private:
    QString ip_;
    QString port_;
    int connectTime_ = 3;
    QString mode_;
    QNetworkAccessManager *manager_;
    MyTimer *currentTimer_ = nullptr;
    Postwire *poster_;
    bool sent_ = false;
};
