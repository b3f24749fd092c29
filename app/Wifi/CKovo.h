#pragma once
// CKovo: the TCP link to one Kovo device (port 12357). It sends one frame per answer of the
// device (the heartbeat when nothing else is queued, and once a tick while an image comes),
// asks once for the firmware version, collects the device's messages from the byte stream and
// queues them as KovoInfo records for the manager, and watches image and firmware transfers:
// an image that stops coming is asked for again until it arrives or is reported lost.
#include "KovoInfo.h"
#include "TCPCliSendCommand.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QVector>

class QTcpSocket;
class QTimer;

// The link's timings; the watchdog counts below are in ticks.
struct KovoIntervals {
    int tickMs = 1000;         // image, stored-image, open, package and inquiry watchdogs
    int sendSyncMs = 500;      // wait before a held-back sync command
    int connectWaitMs = 2000;  // connect and disconnect waits
};

class CKovo : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kPort = 12357;

    explicit CKovo(QObject *parent = nullptr);
    ~CKovo() override;

    void setIntervals(const KovoIntervals &intervals);

    bool connectToDevice(QString ip, int port);
    bool sendCommand(int type, int value);
    bool sendFrames(int type, const QVector<QVector<int>> &integers, const QVector<QByteArray> &strings);
    bool Control(TCPCliSendCommand type, QString fileName);
    bool popInfo(KovoInfo &out);
    void setRecv(bool on);
    bool isBusy() const;
    bool recvEnabled() const { return recvFlag; }
    QString ip() const { return m_ip; }

    void manualDisConn(int command);
    // The receive path: bytes as they come from the socket, parsed into messages.
    void receiveBytes(const QByteArray &bytes);
    qint64 bufferedBytes() const { return allBuffer.size(); }

signals:
    void SendSyncInternetSpeed(QString type, QString ip, int value);

public slots:
    // Reports the connection lost (1001), once per connection (also the manager's "delete").
    void socket_disConned();

private slots:
    void socket_Read_Data();
    // The socket's notice; one of a connection already replaced is passed over.
    void socketDisconnected();
    void getImage_TimerTimeOut();
    void open_TimerTimeOut();
    void tran_TimerTimeOut();
    void send_TimerTimeOut();
    void sendSync_TimerTimeOut();
    void sendPackage_TimerTimeOut();
    void inquireVersion_TimerTimeOut();

private:
    bool parseMessage();
    void takeBytes(qint64 count);
    // The rest of the message at the head of the buffer will be passed over when it comes.
    void skipRestOfMessage();
    bool imageInFlight() const;
    // The image did not come whole: asked for again (on a new connection when the stream
    // stopped in it), or reported lost once the requests are used up.
    void askImageAgain(bool reconnect);
    void queueResend();
    void answeredGarbage();
    void refuseOversize(int type, qint64 length, qint64 bound);
    void report(int code, bool dropBuffer);
    void resetInfo(bool keepBuffer = false);
    void progressReport(int progress);
    void queueFrame(const QByteArray &frame);
    bool connectSocket();
    bool resultQueueEmpty();
    QTimer *makeTimer(bool singleShot, void (CKovo::*slot)());
    void applyIntervals();

    QString m_ip;
    quint16 m_port = kPort;
    QTcpSocket *tcpSocket = nullptr;
    int m_versionNumber = 0;
    QByteArray normalSendBuff;
    QByteArray inquireVersionSendBuff;
    QVector<QByteArray> specialSendBuffVec;
    QByteArray allBuffer;
    qint64 m_expectedLength = 0;
    KovoInfo m_info;
    int m_currentType = DEVICE_Idle;
    int m_lastHeaderType = DEVICE_Idle;
    QVector<KovoInfo> m_results;
    mutable QMutex m_mutex;
    bool recvFlag = false;
    bool m_lossReported = false;  // 1001 queued for the current connection
    qint64 m_skipBytes = 0;       // bytes of a dropped message still to come on this connection

    int m_openCount = 0;
    int m_silentTicks = 0;  // tran ticks without a byte of the image, or since it was asked for again
    int m_getImageSlowCount = 0;
    qint64 previousnRecvSumLen = 0;
    bool m_resendPending = false;  // an image was cut or came without bytes, and has not come since
    int m_resendCount = 0;         // RESENDs sent for it
    int m_garbageCount = 0;        // answers in a row that were no message
    int sendPackageTime = 0;
    int m_inquireCount = 0;
    int m_lastPackageProgress = 0;
    qint64 m_packageFrameSize = 0;

    KovoIntervals m_intervals;
    QTimer *m_getImageTimer;
    QTimer *m_openTimer;
    QTimer *m_tranTimer;
    QTimer *m_sendTimer;
    QTimer *m_sendSyncTimer;
    QTimer *m_sendPackageTimer;
    QTimer *m_inquireVersionTimer;
};
