/*
 * Wraps one peer object, keyed by instance id and program folder, and forwards the single-instance
 * calls to it. Messages from the peer are re-emitted as this object's own signal and, once a
 * window is set, can also raise that window. After releaseInstance() the peer is null, so every
 * forwarding call tests it first and returns false, zero or an empty string.
 */
#include "Main/QtSingleApplication.h"

#include <QWidget>
#include <quillon/platform/qt/QtLocalPeer.h>

QString QtSingleApplication::channelId(const QString &id, const QString &folder) { return id + ":" + folder; }

QtSingleApplication::QtSingleApplication(const QString &id, int &argc, char **argv)
    : QApplication(argc, argv), id_(id)
{
    // applicationDirPath() needs the application object, which the base constructor has already
    // set up here.
    peer_ = new quillon::platform::QtLocalPeer(channelId(id, applicationDirPath()), this);
    connect(peer_, &quillon::platform::QtLocalPeer::messageReceived, this, &QtSingleApplication::messageReceived);
}

QtSingleApplication::~QtSingleApplication() = default;

void QtSingleApplication::releaseInstance()
{
    delete peer_;
    // Nulling keeps later calls, and a second release, harmless.
    peer_ = nullptr;
}

bool QtSingleApplication::isRunning() { return peer_ && peer_->isClient(); }

bool QtSingleApplication::sendMessage(const QString &message, int timeout)
{
    return peer_ && peer_->sendMessage(message, timeout);
}

bool QtSingleApplication::handOver(const QString &message, int boundMs, bool *running)
{
    using HandOver = quillon::platform::QtLocalPeer::HandOver;
    if (!peer_) {
        if (running)
            *running = false;
        return false;
    }
    const HandOver result = peer_->handOver(message, boundMs);
    // NoAnswer gives false with running true; Delivered gives true for both; any other result
    // gives false for both.
    if (running)
        *running = result == HandOver::Delivered || result == HandOver::NoAnswer;
    return result == HandOver::Delivered;
}

QString QtSingleApplication::lockFailure() const { return peer_ ? peer_->lockFailure() : QString(); }

QString QtSingleApplication::lockPath() const { return peer_ ? peer_->lockPath() : QString(); }

int QtSingleApplication::lockError() const { return peer_ ? peer_->lockError() : 0; }

void QtSingleApplication::setActivationWindow(QWidget *window, bool activateOnMessage)
{
    window_ = window;
    if (!peer_)
        return;
    // UniqueConnection keeps repeated calls from raising the window twice per message.
    if (activateOnMessage)
        connect(peer_, &quillon::platform::QtLocalPeer::messageReceived, this, &QtSingleApplication::activateWindow,
                Qt::UniqueConnection);
    else
        disconnect(peer_, &quillon::platform::QtLocalPeer::messageReceived, this, &QtSingleApplication::activateWindow);
}

void QtSingleApplication::activateWindow()
{
    if (!window_ || !window_->isVisible())
        return;
    // Clears only the minimized bit, so a maximized window comes back maximized.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->raise();
    window_->activateWindow();
}
