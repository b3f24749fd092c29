#pragma once
// The device search: one pass probes every host .2 to .254 of the segment that has not
// answered before, on a pool of probes, and reports each answering address.
#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QRunnable>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

#include <atomic>

// The 12-byte probe frame: 13, 4, 1016 as little-endian 32-bit values.
QByteArray probeFrame();

// A probe with the frame: true when the reply is typed as a device's (hotspot::isDeviceReply).
class MySearchIPThread : public QObject, public QRunnable {
    Q_OBJECT
public:
    MySearchIPThread(QString ip, quint16 port = 12357);
    void run() override;
    static bool probeIP(const QString &ip, quint16 port);
signals:
    void sig_connectIp(QString ip, bool result);

private:
    QString m_ip;
    quint16 m_port;
};

// The connect-only probe.
class MySearchIPThreadNoSendImfor : public QObject, public QRunnable {
    Q_OBJECT
public:
    MySearchIPThreadNoSendImfor(QString ip, quint16 port = 12357);
    void run() override;
    static bool connectIP(const QString &ip, quint16 port);
signals:
    void sig_connectIp(QString ip, bool result);

private:
    QString m_ip;
    quint16 m_port;
};

class MySearchDeviceThread : public QThread {
    Q_OBJECT
public:
    MySearchDeviceThread(int maxThreadCount, bool connectOnly, QObject *parent = nullptr);
    ~MySearchDeviceThread() override;

    void setSegment(const QString &segment) { m_segment = segment; }
    QString segment() const { return m_segment; }
    QStringList foundList();
    // Drops queued probes and waits up to waitMs for running ones; true when none runs.
    bool stopProbes(int waitMs);

signals:
    void isDone();
    void sig_connectIp(QString ip);

public slots:
    void slot_connectIp(QString ip, bool result);
    void slot_removeDeviceIP(QString ip);

protected:
    void run() override;

private:
    void countResult(int pass, const QString &ip, bool result);

    QThreadPool m_pool;
    QString m_segment;
    QStringList m_found;
    QMutex m_resultMutex;
    QReadWriteLock m_listLock;
    int m_resultCount = 0;
    int m_expectedCount = 0;
    int m_pass = 0;
    bool m_connectOnly = false;
    std::atomic<bool> m_stopped{false};
};
