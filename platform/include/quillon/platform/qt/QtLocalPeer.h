#pragma once
// The channel between two starts of one program: the first start holds a lock file (let go by the
// system when it ends, killed or not; it names the holder in QLockFile's lines) and listens on a
// local socket that only the same user can reach; a later start sends it a text message and waits
// for its acknowledgement.
#include "quillon/platform/Export.h"
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace quillon::platform {
class FileLock;
}

namespace quillon::platform {

class QUILLON_PLATFORM_EXPORT QtLocalPeer : public QObject
{
    Q_OBJECT
public:
    // id: the application's instance id. folder: where the lock file and the socket live;
    // empty selects a private per-user folder (created with mode 0700).
    explicit QtLocalPeer(const QString &id, QObject *parent = nullptr, const QString &folder = QString());
    ~QtLocalPeer() override;

    // True when another instance holds the lock (this start is a client). The first call
    // that finds the lock free takes it and starts listening. False with lockFailure() set when
    // the lock cannot be made at all (a link, pipe or folder in its place, its folder missing or
    // not writable): no instance runs then, and none may start.
    bool isClient();
    // Why the last isClient() could not make the lock ("cannot lock <path>: <reason>"), or empty.
    QString lockFailure() const { return failure_; }
    // The system's error behind lockFailure() (EINVAL: not a plain file), or 0.
    int lockError() const { return lockError_; }
    // Sends message to the running instance and waits up to timeoutMs in total for its
    // acknowledgement. True only when the instance acknowledged it.
    bool sendMessage(const QString &message, int timeoutMs);

    enum class HandOver { Delivered, BecameInstance, NoAnswer, LockFailed };
    // A later start's hand-over: while another live instance holds the lock, keeps trying to
    // deliver message (one message per connection, waiting for its acknowledgement) until
    // boundMs have passed. When the holder is gone this start takes the lock instead. A lock
    // that cannot be made ends it at once (LockFailed, lockFailure() says why).
    HandOver handOver(const QString &message, int boundMs);

    QString applicationId() const { return id_; }
    QString socketPath() const { return socketPath_; }
    QString lockPath() const { return lockPath_; }

    static QString defaultFolder();

    // A message on the socket is its UTF-8 text behind a 32-bit big-endian length (QDataStream's
    // byte array). True when data, as received so far, holds a whole message: its text goes to
    // text (a null text for the length 0xFFFFFFFF).
    static bool readMessage(const QByteArray &data, QByteArray &text);

signals:
    void messageReceived(const QString &message);

private slots:
    void receiveConnection();

private:
    QString id_;
    QString socketPath_;
    QString lockPath_;
    std::unique_ptr<FileLock> lock_;
    QLocalServer *server_ = nullptr;
    bool locked_ = false;
    QString failure_;
    int lockError_ = 0;
};

}  // namespace quillon::platform
