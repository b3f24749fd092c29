#pragma once
// The main program's application object: a QApplication that is the only instance per
// program folder and user. A later start hands its message over and ends.
#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace quillon::platform {
class QtLocalPeer;
}

class QtSingleApplication : public QApplication
{
    Q_OBJECT
public:
    QtSingleApplication(const QString &id, int &argc, char **argv);
    ~QtSingleApplication() override;

    // True when another instance of this program folder runs.
    bool isRunning();
    // Sends message to the running instance; true when it acknowledged within timeout.
    bool sendMessage(const QString &message, int timeout = 5000);
    // A later start: true when the running instance received message. While a live instance
    // holds the lock this keeps trying for boundMs and then gives up (false with running set);
    // when none holds it this start becomes the instance (false, running false). A lock that
    // cannot be made: false, running false, lockFailure() says why.
    bool handOver(const QString &message, int boundMs, bool *running);
    QString lockFailure() const;
    // The lock file and the system's error behind lockFailure() (0 when it was made).
    QString lockPath() const;
    int lockError() const;
    QString id() const { return id_; }
    // Gives the instance up: the lock is released and no message is taken any more, so that a
    // new start becomes the instance. Used when the program starts itself again.
    void releaseInstance();

    // The window raised on every message (a hidden window stays hidden).
    void setActivationWindow(QWidget *window, bool activateOnMessage = true);
    QWidget *activationWindow() const { return window_; }

    // The channel id of an instance id in a program folder.
    static QString channelId(const QString &id, const QString &folder);

public slots:
    void activateWindow();

signals:
    void messageReceived(const QString &message);

private:
    QString id_;
    quillon::platform::QtLocalPeer *peer_;
    QPointer<QWidget> window_;
};
