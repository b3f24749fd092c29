#include "quillon/platform/qt/QtLocalPeer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <quillon/platform/FileLock.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quillon::platform {

namespace {

const char kAck[] = "ack";

// The uid of the process at the other end of a connected local socket, or -1.
long peerUid(QLocalSocket *socket)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return long(cred.uid);
}

}  // namespace

QString QtLocalPeer::defaultFolder()
{
    QString base = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath();
    return base + QStringLiteral("/quillon-%1").arg(::getuid());
}

QtLocalPeer::QtLocalPeer(const QString &id, QObject *parent, const QString &folder) : QObject(parent), id_(id)
{
    const QString dir = folder.isEmpty() ? defaultFolder() : folder;
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    // Socket paths are short on Linux: name the files by a hash of the id.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    socketPath_ = dir + QStringLiteral("/peer-") + key;
    lockPath_ = socketPath_ + QStringLiteral(".lock");
    lock_ = std::make_unique<FileLock>(QFile::encodeName(lockPath_).toStdString());
}

QtLocalPeer::~QtLocalPeer()
{
    if (server_)
        server_->close();
    if (locked_)
        lock_->unlock();  // the file stays: removing it would let two starts lock two files
}

bool QtLocalPeer::isClient()
{
    if (locked_)
        return false;
    failure_.clear();
    lockError_ = 0;
    if (!lock_->lock(0)) {
        const int error = lock_->error();
        if (error == 0)
            return true;
        // Nothing runs behind a lock that cannot be made: the start is told why instead.
        // The caller says it (once a start): this class does not.
        lockError_ = error;
        const QString reason = error == EINVAL ? QStringLiteral("not a plain file")
                                               : QString::fromLocal8Bit(std::strerror(error));
        failure_ = QStringLiteral("cannot lock %1: %2").arg(lockPath_, reason);
        return false;
    }
    locked_ = true;
    // The lock file names its holder (pid, program, host), as a program of the old kind reads it.
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath_);
    if (server_->listen(socketPath_))
        connect(server_, &QLocalServer::newConnection, this, &QtLocalPeer::receiveConnection);
    else
        qWarning("QtLocalPeer: cannot listen on %s", qPrintable(socketPath_));
    return false;
}

bool QtLocalPeer::sendMessage(const QString &message, int timeoutMs)
{
    if (!isClient())
        return false;
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime()))))
        return false;
    if (peerUid(&socket) != long(::getuid()))
        return false;
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << message.toUtf8();
    socket.write(payload);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(qMax<qint64>(0, deadline.remainingTime()))))
            return false;
    }
    QByteArray answer;
    while (answer.size() < int(sizeof kAck - 1)) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(qMax<qint64>(0, deadline.remainingTime()))))
            return false;
        answer += socket.readAll();
    }
    return answer.startsWith(kAck);
}

QtLocalPeer::HandOver QtLocalPeer::handOver(const QString &message, int boundMs)
{
    QDeadlineTimer bound(boundMs);
    for (;;) {
        if (!isClient())
            return failure_.isEmpty() ? HandOver::BecameInstance : HandOver::LockFailed;
        // Waits for the acknowledgement as long as the bound allows; a connection that breaks
        // (the holder ended) or cannot be made (not listening yet) is tried again.
        if (sendMessage(message, int(qMax<qint64>(1, bound.remainingTime()))))
            return HandOver::Delivered;
        if (bound.hasExpired())
            return HandOver::NoAnswer;
        QThread::msleep(50);
    }
}

bool QtLocalPeer::readMessage(const QByteArray &data, QByteArray &text)
{
    if (data.size() < 4)
        return false;
    QDataStream in(data);
    in >> text;
    return in.status() == QDataStream::Ok;
}

void QtLocalPeer::receiveConnection()
{
    QLocalSocket *socket = server_->nextPendingConnection();
    if (!socket)
        return;
    if (peerUid(socket) != long(::getuid())) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A message is a length-prefixed UTF-8 text; wait briefly for the whole of it.
    QByteArray data;
    QDeadlineTimer deadline(2000);
    for (;;) {
        data += socket->readAll();
        QByteArray text;
        if (readMessage(data, text)) {
            socket->write(kAck, sizeof kAck - 1);
            socket->waitForBytesWritten(1000);
            socket->disconnectFromServer();
            socket->deleteLater();
            emit messageReceived(QString::fromUtf8(text));
            return;
        }
        if (deadline.hasExpired() || !socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
    }
    socket->abort();
    socket->deleteLater();
}

}  // namespace quillon::platform
