#include "CKovo.h"

#include "Global/Global.h"
#include "KovoFrames.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QTimer>
#include <quillon/platform/NetScope.h>

using KovoFrames::readInt;

namespace {
constexpr qint64 kReserveAfter = 1024 * 1024;
constexpr qint64 kReserveLimit = 64LL * 1024 * 1024;
const QString kSource = QStringLiteral("ckovo.cpp");
constexpr int kOpenTicks = 120;
constexpr int kTranTicks = 10;     // an image with no new byte for this long is given up
constexpr int kResendTries = 3;    // requests for an image before it is reported lost
constexpr int kGarbageAnswers = 3; // answers in a row that are no message before the peer is dropped
constexpr int kSlowSyncTicks = 5;
constexpr qint64 kSlowSyncBytes = 102400;
constexpr int kPackageStallTicks = 6;
constexpr int kInquiries = 3;

void logLine(const QString &text, const QVariant &value = QVariant()) { MyLogger::log_qDebug(kSource, text, value); }
}  // namespace

CKovo::CKovo(QObject *parent) : QObject(parent)
{
    m_versionNumber = QTools::getVersionNumber();
    normalSendBuff = KovoFrames::shortCommand(TCPCLI_QUERY, m_versionNumber);
    inquireVersionSendBuff = KovoFrames::versionInquiry();
    m_info.msgType = DEVICE_Idle;
    m_getImageTimer = makeTimer(false, &CKovo::getImage_TimerTimeOut);
    m_openTimer = makeTimer(false, &CKovo::open_TimerTimeOut);
    m_tranTimer = makeTimer(false, &CKovo::tran_TimerTimeOut);
    m_sendTimer = makeTimer(false, &CKovo::send_TimerTimeOut);
    m_sendSyncTimer = makeTimer(false, &CKovo::sendSync_TimerTimeOut);
    m_sendPackageTimer = makeTimer(false, &CKovo::sendPackage_TimerTimeOut);
    m_inquireVersionTimer = makeTimer(false, &CKovo::inquireVersion_TimerTimeOut);
    applyIntervals();
}

CKovo::~CKovo()
{
    if (tcpSocket) {
        tcpSocket->disconnect(this);
        tcpSocket->abort();
        delete tcpSocket;
    }
}

QTimer *CKovo::makeTimer(bool singleShot, void (CKovo::*slot)())
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(singleShot);
    connect(timer, &QTimer::timeout, this, slot);
    return timer;
}

void CKovo::setIntervals(const KovoIntervals &intervals)
{
    m_intervals = intervals;
    applyIntervals();
}

void CKovo::applyIntervals()
{
    for (QTimer *t : {m_getImageTimer, m_openTimer, m_tranTimer, m_sendPackageTimer, m_inquireVersionTimer})
        t->setInterval(m_intervals.tickMs);
    m_sendTimer->setInterval(0);
    m_sendSyncTimer->setInterval(m_intervals.sendSyncMs);
}

bool CKovo::connectSocket()
{
    if (!tcpSocket || !quillon::platform::targetAllowed(m_ip.toStdString()))
        return false;
    tcpSocket->abort();
    tcpSocket->connectToHost(m_ip, m_port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (!tcpSocket->waitForConnected(m_intervals.connectWaitMs))
        return false;
    // A new stream starts at a message.
    allBuffer.clear();
    m_expectedLength = 0;
    m_skipBytes = 0;
    m_lossReported = false;
    return true;
}

bool CKovo::connectToDevice(QString ip, int port)
{
    m_ip = ip;
    m_port = quint16(port);
    m_info.ip = ip;
    m_info.port = port;
    m_info.images.clear();
    allBuffer.clear();
    m_expectedLength = 0;
    if (!tcpSocket) {
        tcpSocket = new QTcpSocket();
        connect(tcpSocket, &QTcpSocket::readyRead, this, &CKovo::socket_Read_Data, Qt::DirectConnection);
        connect(tcpSocket, &QTcpSocket::disconnected, this, &CKovo::socketDisconnected, Qt::QueuedConnection);
    }
    if (!connectSocket()) {
        logLine(QStringLiteral("Connection failed!"), m_ip);
        return false;
    }
    return true;
}

void CKovo::queueFrame(const QByteArray &frame)
{
    QMutexLocker lock(&m_mutex);
    specialSendBuffVec.append(frame);
}

bool CKovo::sendCommand(int type, int value)
{
    if (type == TCPCLI_SYNC && m_lastHeaderType != DEVICE_READY && m_lastHeaderType != DEVICE_OPENED
        && !m_sendSyncTimer->isActive()) {
        m_sendSyncTimer->start(m_intervals.sendSyncMs);
        return true;
    }
    if (type == TCPCLI_QUERY)
        value = m_versionNumber;
    queueFrame(KovoFrames::shortCommand(type, value));
    logLine(QStringLiteral("specialSendBuffVec.push_back(specialSendBuff)"), type);
    return true;
}

bool CKovo::sendFrames(int type, const QVector<QVector<int>> &integers, const QVector<QByteArray> &strings)
{
    queueFrame(KovoFrames::listFrame(type, integers, strings));
    logLine(QStringLiteral("specialSendBuffVec.push_back(specialSendBuff),Send and push update package number"), type);
    return true;
}

bool CKovo::Control(TCPCliSendCommand type, QString fileName)
{
    // Only a plain file name is read from the package folder; anything else goes out as an
    // empty file part, like a missing file.
    QByteArray bytes;
    const bool plain = !fileName.isEmpty() && !fileName.contains(QLatin1Char('/')) && !fileName.contains(QLatin1Char('\\'))
                       && fileName != QLatin1String(".") && !fileName.contains(QLatin1String(".."));
    QFile file(Global::dataPath(QStringLiteral("/UpgradeFetch/package/") + fileName));
    if (plain && file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    const QByteArray frame = KovoFrames::packageFrame(type, fileName, bytes);
    logLine(QStringLiteral("send package = "), fileName);
    m_packageFrameSize = frame.size();
    queueFrame(frame);
    if (!m_sendPackageTimer->isActive()) {
        sendPackageTime = 0;
        m_sendPackageTimer->start();
    }
    logLine(QStringLiteral("specialSendBuffVec.push_back(specialSendBuff),Send update package"), int(type));
    return true;
}

bool CKovo::resultQueueEmpty()
{
    QMutexLocker lock(&m_mutex);
    return m_results.isEmpty();
}

bool CKovo::popInfo(KovoInfo &out)
{
    bool emptied;
    {
        QMutexLocker lock(&m_mutex);
        if (m_results.isEmpty())
            return false;
        out = m_results.takeFirst();
        emptied = m_results.isEmpty();
    }
    if (emptied && recvFlag && !m_sendTimer->isActive())
        m_sendTimer->start(0);
    return true;
}

void CKovo::setRecv(bool on)
{
    recvFlag = on;
    if (on && !m_sendTimer->isActive())
        m_sendTimer->start(0);
}

bool CKovo::isBusy() const
{
    return tcpSocket && tcpSocket->state() == QAbstractSocket::ConnectedState
           && (m_currentType == DEVICE_RECV_DATA_SUCCESSED || m_currentType == DEVICE_RECV_HEADED_DATA_SUCCESSED
               || m_currentType == DEVICE_RECV_STORED_DATA_SUCCESSED || m_currentType == DEVICE_UpgradeProgress);
}

void CKovo::send_TimerTimeOut()
{
    // An unselected link sends nothing; selecting it starts the timer again.
    if (!recvFlag || !tcpSocket) {
        m_sendTimer->stop();
        return;
    }
    QMutexLocker lock(&m_mutex);
    if (!inquireVersionSendBuff.isEmpty()) {
        tcpSocket->write(inquireVersionSendBuff);
        logLine(QStringLiteral("inquireVersionSendBuff "), inquireVersionSendBuff.toHex());
        ++m_inquireCount;
        if (!m_inquireVersionTimer->isActive())
            m_inquireVersionTimer->start();
    } else if (!specialSendBuffVec.isEmpty()) {
        tcpSocket->write(specialSendBuffVec.first());
        logLine(QStringLiteral("specialSendBuffVec.erase(specialSendBuffVec.begin()) "),
                specialSendBuffVec.first().left(64).toHex());
        specialSendBuffVec.removeFirst();
    } else {
        tcpSocket->write(normalSendBuff);
    }
    m_sendTimer->stop();
}

void CKovo::inquireVersion_TimerTimeOut()
{
    bool dropped = false;
    if (m_inquireCount >= kInquiries) {
        inquireVersionSendBuff.clear();
        m_inquireVersionTimer->stop();
        m_inquireCount = 0;
        dropped = true;
    }
    const bool pending = !inquireVersionSendBuff.isEmpty() && m_inquireCount < kInquiries;
    if ((pending || dropped) && resultQueueEmpty() && !m_sendTimer->isActive() && recvFlag)
        m_sendTimer->start(0);
}

void CKovo::socket_Read_Data()
{
    receiveBytes(tcpSocket->readAll());
}

void CKovo::receiveBytes(const QByteArray &bytes)
{
    int from = 0;
    if (m_skipBytes > 0) {
        from = int(qMin<qint64>(m_skipBytes, bytes.size()));
        m_skipBytes -= from;
        if (m_skipBytes == 0) {
            logLine(QStringLiteral("ckovo,rest of a dropped message passed over"));
            // The device may wait for a frame once it has sent it all.
            if (recvFlag && tcpSocket && !m_sendTimer->isActive())
                m_sendTimer->start(0);
        }
        if (from == bytes.size())
            return;
    }
    allBuffer.append(bytes.constData() + from, bytes.size() - from);
    while (parseMessage()) {
    }
}

void CKovo::skipRestOfMessage()
{
    m_skipBytes = qMax<qint64>(0, m_expectedLength + KovoFrames::kHeaderSize - allBuffer.size());
}

bool CKovo::imageInFlight() const
{
    return (m_currentType == DEVICE_RECV_DATA_SUCCESSED || m_currentType == DEVICE_RECV_HEADED_DATA_SUCCESSED)
           && !allBuffer.isEmpty();
}

void CKovo::takeBytes(qint64 count)
{
    if (count >= allBuffer.size())
        allBuffer.clear();  // also gives back room made for a long transfer
    else
        allBuffer.remove(0, int(count));
    m_expectedLength = 0;
}

// Looks at the message at the head of the buffer; true when it was taken whole and a further
// header is buffered.
bool CKovo::parseMessage()
{
    if (allBuffer.size() < KovoFrames::kHeaderSize)
        return false;
    const int type = readInt(allBuffer.constData());
    const qint64 length = readInt(allBuffer.constData() + 4);
    if (length < 0 || length > KovoFrames::kMaxPayload) {
        logLine(QStringLiteral("ckovo,bad message length = "), length);
        answeredGarbage();
        return false;
    }
    // Nothing longer than its kind can carry is collected.
    if (const qint64 bound = KovoFrames::maxPayload(type); bound >= 0 && length > bound) {
        refuseOversize(type, length, bound);
        return false;
    }
    m_currentType = type;
    m_lastHeaderType = type;
    m_expectedLength = length;
    const qint64 whole = length + KovoFrames::kHeaderSize;
    const bool complete = allBuffer.size() >= whole;
    // A long transfer under way is read into room made once rather than by repeated growth.
    if (!complete && allBuffer.size() >= kReserveAfter && whole <= kReserveLimit && allBuffer.capacity() < whole)
        allBuffer.reserve(int(whole));
    if (type == DEVICE_RECV_STORED_DATA_SUCCESSED)
        m_sendSyncTimer->stop();
    if (type == DEVICE_COLLECTING && !m_openTimer->isActive()) {
        m_openCount = 0;
        m_openTimer->start();
    }
    if (m_openTimer->isActive() && m_openCount >= kOpenTicks) {
        m_openTimer->stop();
        m_openCount = 0;
        resetInfo();
        manualDisConn(1);
        report(DEVICE_OpenTimeOut, true);
        return false;
    }

    switch (type) {
    case DEVICE_READY:
    case DEVICE_OPENED:
    case DEVICE_COLLECTING:
        if (!complete)
            return false;
        takeBytes(whole);
        report(type, false);
        break;
    case DEVICE_RECV_DATA_SUCCESSED:
    case DEVICE_RECV_HEADED_DATA_SUCCESSED:
    case DEVICE_RECV_STORED_DATA_SUCCESSED: {
        if (m_openTimer->isActive()) {
            m_openTimer->stop();
            m_openCount = 0;
        }
        if (length > 0 && !complete) {
            if (type != DEVICE_RECV_STORED_DATA_SUCCESSED) {
                // Bytes of the image came: its watchdog counts from here.
                m_silentTicks = 0;
                if (!m_tranTimer->isActive())
                    m_tranTimer->start();
            } else {
                if (!m_getImageTimer->isActive()) {
                    previousnRecvSumLen = 0;
                    m_getImageSlowCount = 0;
                    m_getImageTimer->start(m_intervals.tickMs);
                    getImage_TimerTimeOut();
                }
                if (m_getImageTimer->isActive() && m_getImageSlowCount >= kSlowSyncTicks) {
                    m_getImageTimer->stop();
                    m_getImageSlowCount = 0;
                    previousnRecvSumLen = 0;
                    skipRestOfMessage();
                    report(DEVICE_SyncTimeOut, true);
                }
            }
            return false;
        }
        bool readWhole = true;
        if (whole == allBuffer.size()) {
            // Nothing behind the message: its images are views of the buffer, handed over whole.
            QByteArray message;
            message.swap(allBuffer);
            m_info.images = KovoFrames::imagesOf(
                type, QByteArray::fromRawData(message.constData() + KovoFrames::kHeaderSize, int(length)), message,
                &readWhole);
        } else {
            m_info.images = KovoFrames::imagesOf(
                type, QByteArray::fromRawData(allBuffer.constData() + KovoFrames::kHeaderSize, int(length)),
                QByteArray(), &readWhole);
        }
        if (m_getImageTimer->isActive()) {
            progressReport(10000);
            m_getImageTimer->stop();
            m_getImageSlowCount = 0;
            previousnRecvSumLen = 0;
        }
        takeBytes(whole);
        if (type == DEVICE_RECV_STORED_DATA_SUCCESSED) {
            m_info.incomplete = !readWhole;
        } else if (!readWhole) {
            // An image message without the image: asked for again on this connection.
            logLine(QStringLiteral("ckovo,image message without image bytes, type = "), type);
            report(DEVICE_Resend_IMAGE_TimeOut, false);
            askImageAgain(false);
            break;
        } else {
            m_resendPending = false;
            m_resendCount = 0;
            m_tranTimer->stop();
            m_silentTicks = 0;
        }
        report(type, false);
        break;
    }
    case DEVICE_SearchVersion:
    case DEVICE_VersionAnswer:
    case DEVICE_DownLoadUpgradePackage:
    case DEVICE_ResendUpgradePackage: {
        if (!complete)
            return false;
        if (length < 16) {
            // Too short for a version: the message is skipped whole, the next one parsed.
            logLine(QStringLiteral("ckovo,short version message, length = "), length);
            takeBytes(whole);
            resetInfo(true);
            break;
        }
        const char *p = allBuffer.constData() + KovoFrames::kHeaderSize;
        m_info.upgradePackage.language = readInt(p);
        const QString version = QStringLiteral("V%1.%2.%3").arg(readInt(p + 4)).arg(readInt(p + 8)).arg(readInt(p + 12));
        if (type == DEVICE_DownLoadUpgradePackage || type == DEVICE_ResendUpgradePackage) {
            m_info.upgradePackage.newVersion = version;
            logLine(QStringLiteral("ckovo,DEVICE_DownLoadUpgradePackage,info.upgradePackage.newVersion = "), version);
        } else {
            m_info.upgradePackage.currVersion = version;
            logLine(QStringLiteral("ckovo,info.upgradePackage.currVersion = "), version);
            logLine(QStringLiteral("msgType = "), type);
            logLine(QStringLiteral("info.upgradePackage.language = "), m_info.upgradePackage.language);
        }
        if (type == DEVICE_VersionAnswer) {
            inquireVersionSendBuff.clear();
            m_inquireVersionTimer->stop();
            m_inquireCount = 0;
        }
        takeBytes(whole);
        report(type, false);
        break;
    }
    case DEVICE_UpgradeProgress:
        if (!complete)
            return false;
        if (length < 4) {
            logLine(QStringLiteral("ckovo,short progress message, length = "), length);
            takeBytes(whole);
            resetInfo(true);
            break;
        }
        m_info.progress = readInt(allBuffer.constData() + KovoFrames::kHeaderSize);
        emit SendSyncInternetSpeed(QStringLiteral("update"), m_ip, m_info.progress);
        takeBytes(whole);
        break;
    case DEVICE_UpgradeFinished:
        if (!complete)
            return false;
        m_info.progress = 10000;
        takeBytes(whole);
        report(type, false);
        break;
    default:
        logLine(QStringLiteral("ckovo,unknown message type = "), type);
        answeredGarbage();
        return false;
    }
    m_garbageCount = 0;
    return allBuffer.size() >= KovoFrames::kHeaderSize;
}

// A message that claims more than its kind can carry is not collected. Its images are reported
// refused with the reason; the stream, which cannot be followed past it, starts afresh on a new
// connection (without a request for the image, which would come as long again). Any other kind
// is a broken stream.
void CKovo::refuseOversize(int type, qint64 length, qint64 bound)
{
    logLine(QStringLiteral("ckovo,message longer than its kind can carry, refused, type and length = "),
            QStringLiteral("%1 %2 (at most %3)").arg(type).arg(length).arg(bound));
    const bool images = type == DEVICE_RECV_DATA_SUCCESSED || type == DEVICE_RECV_HEADED_DATA_SUCCESSED
                        || type == DEVICE_RECV_STORED_DATA_SUCCESSED;
    if (!images) {
        answeredGarbage();
        return;
    }
    if (type == DEVICE_RECV_STORED_DATA_SUCCESSED)
        m_sendSyncTimer->stop();
    m_getImageTimer->stop();
    m_getImageSlowCount = 0;
    previousnRecvSumLen = 0;
    m_openTimer->stop();
    m_openCount = 0;
    m_tranTimer->stop();
    m_silentTicks = 0;
    m_resendPending = false;
    m_resendCount = 0;
    resetInfo();
    m_info.refusal = type == DEVICE_RECV_STORED_DATA_SUCCESSED
                         ? QCoreApplication::translate("CKovo", "the stored images claim %1 bytes, more than %2 "
                                                                "images of the device's sensor (at most %3)")
                               .arg(length)
                               .arg(KovoFrames::kMaxStoredImages)
                               .arg(bound)
                         : QCoreApplication::translate("CKovo", "it claims %1 bytes, more than the device's sensor "
                                                                "gives (at most %2)")
                               .arg(length)
                               .arg(bound);
    report(DEVICE_IMAGE_REFUSED, true);
    manualDisConn(1);
}

// An answer that is no message of the device: a new connection, the next frame on it a little
// later each time; a peer that answers so every time is dropped and reported lost.
void CKovo::answeredGarbage()
{
    resetInfo();
    if (++m_garbageCount >= kGarbageAnswers) {
        logLine(QStringLiteral("ckovo,the peer answers no message, dropped after answers = "), m_garbageCount);
        m_garbageCount = 0;
        if (tcpSocket)
            tcpSocket->abort();
        socket_disConned();
        return;
    }
    manualDisConn(1);
}

void CKovo::report(int code, bool dropBuffer)
{
    if (code == DEVICE_Resend_IMAGE_TimeOut)
        logLine(QStringLiteral("DEVICE_Resend_IMAGE_TimeOut,Resend_IMAGE_TimeOut = "), m_resendCount);
    m_info.msgType = code;
    {
        QMutexLocker lock(&m_mutex);
        m_results.append(m_info);
    }
    resetInfo(!dropBuffer);
}

void CKovo::resetInfo(bool keepBuffer)
{
    m_info.msgType = DEVICE_Idle;
    m_currentType = DEVICE_Idle;
    m_info.images.clear();
    m_info.incomplete = false;
    m_info.refusal.clear();
    if (!keepBuffer)
        allBuffer.clear();
    m_expectedLength = 0;
    m_info.progress = 0;
    m_info.upgradePackage.currVersion.clear();
    m_info.upgradePackage.newVersion.clear();
    m_lastPackageProgress = 0;
    m_packageFrameSize = 0;
    sendPackageTime = 0;
    m_sendPackageTimer->stop();
}

void CKovo::progressReport(int progress)
{
    emit SendSyncInternetSpeed(QStringLiteral("synchronize"), m_ip, progress);
    if (tcpSocket)
        tcpSocket->write(KovoFrames::shortCommand(TCPCLI_PROGRESS, progress));
}

void CKovo::getImage_TimerTimeOut()
{
    const qint64 whole = m_expectedLength + KovoFrames::kHeaderSize;
    const int progress = whole > 0 ? int(qint64(allBuffer.size()) * 10000 / whole) : 0;
    progressReport(progress);
    const qint64 growth = allBuffer.size() - previousnRecvSumLen;
    if (growth >= kSlowSyncBytes)
        m_getImageSlowCount = 0;
    else
        ++m_getImageSlowCount;
    logLine(QStringLiteral("(allBuffer.size() - previousnRecvSumLen)/1024 = "),
            QStringLiteral("%1 %2").arg(growth / 1024).arg(progress));
    previousnRecvSumLen = allBuffer.size();
}

void CKovo::open_TimerTimeOut() { ++m_openCount; }

// Runs while an image comes or is awaited after a request for it.
void CKovo::tran_TimerTimeOut()
{
    const bool inFlight = imageInFlight();
    if (!inFlight && !m_resendPending) {
        m_tranTimer->stop();
        m_silentTicks = 0;
        return;
    }
    // A device may wait for a frame before it sends on: the heartbeat goes on while an image comes.
    if (inFlight && recvFlag && tcpSocket && !m_sendTimer->isActive())
        m_sendTimer->start(0);
    if (++m_silentTicks < kTranTicks)
        return;
    m_silentTicks = 0;
    if (inFlight) {
        logLine(QStringLiteral("ckovo,no byte of the image for the time-out, bytes dropped = "), allBuffer.size());
        skipRestOfMessage();
        report(DEVICE_Resend_IMAGE_TimeOut, true);
    }
    askImageAgain(true);
}

void CKovo::askImageAgain(bool reconnect)
{
    m_resendPending = true;
    if (m_resendCount >= kResendTries) {
        logLine(QStringLiteral("ckovo,image asked for again without coming, lost after requests = "), m_resendCount);
        m_resendPending = false;
        m_resendCount = 0;
        m_tranTimer->stop();
        m_silentTicks = 0;
        report(DEVICE_IMAGE_LOST, false);
        if (reconnect)
            manualDisConn(1);  // a stream that stopped in the image starts afresh
        return;
    }
    m_silentTicks = 0;
    if (!m_tranTimer->isActive())
        m_tranTimer->start();
    if (reconnect)
        manualDisConn(1);  // the new connection asks for it
    else
        queueResend();
}

void CKovo::queueResend()
{
    ++m_resendCount;
    sendCommand(TCPCLI_RESEND, 0);
    m_silentTicks = 0;
}

void CKovo::sendSync_TimerTimeOut()
{
    if (m_lastHeaderType == DEVICE_READY || m_lastHeaderType == DEVICE_OPENED) {
        sendCommand(TCPCLI_SYNC, 0);
        m_sendSyncTimer->stop();
    } else if (m_lastHeaderType == DEVICE_RECV_STORED_DATA_SUCCESSED) {
        m_sendSyncTimer->stop();
    }
}

void CKovo::sendPackage_TimerTimeOut()
{
    const double rate = double(m_packageFrameSize) / 10240000.0 * (m_info.progress - m_lastPackageProgress);
    if (rate < 100)
        ++sendPackageTime;
    else
        sendPackageTime = 0;
    logLine(QStringLiteral("sendPackage_TimerTimeOut = "), rate);
    m_lastPackageProgress = m_info.progress;
    if (sendPackageTime >= kPackageStallTicks) {
        resetInfo();
        emit SendSyncInternetSpeed(QStringLiteral("endUpdate"), m_ip, 0);
        logLine(QStringLiteral("/*****************sendPackageTime == 6************************/"));
    }
}

void CKovo::manualDisConn(int command)
{
    logLine(QStringLiteral("manualDisConn start "), command);
    if (!tcpSocket)
        return;
    // The notice of this disconnection comes queued, when the new connection is up: it is
    // passed over then.
    tcpSocket->disconnectFromHost();
    if (tcpSocket->state() != QAbstractSocket::UnconnectedState
        && !tcpSocket->waitForDisconnected(m_intervals.connectWaitMs)) {
        logLine(QStringLiteral("tcpSocket->waitForDisconnected(2000)"));
        tcpSocket->abort();
    }
    if (connectSocket()) {
        logLine(QStringLiteral("manualDisConn,connect ok "), m_resendCount);
        if (command != 1)
            sendCommand(command, 0);
        // Every new connection after a cut image asks for it again.
        if (m_resendPending)
            queueResend();
        // After answers that were no message the first frame waits longer each time.
        const int wait = m_garbageCount > 0 ? m_intervals.tickMs << (m_garbageCount - 1) : 1;
        if (resultQueueEmpty() && !m_sendTimer->isActive())
            m_sendTimer->start(wait);
    } else {
        logLine(QStringLiteral("tcpSocket->waitForConnected(2000)"));
        socket_disConned();
    }
}

void CKovo::socketDisconnected()
{
    if (tcpSocket && tcpSocket->state() == QAbstractSocket::ConnectedState)
        return;
    // A connection that breaks while an image comes or is awaited: the image is asked for again
    // on a new one while requests are left.
    if (!m_lossReported && (imageInFlight() || m_resendPending) && m_resendCount < kResendTries) {
        logLine(QStringLiteral("ckovo,connection lost during an image, bytes dropped = "), allBuffer.size());
        if (imageInFlight())
            report(DEVICE_Resend_IMAGE_TimeOut, true);
        askImageAgain(true);
        return;
    }
    socket_disConned();
}

void CKovo::socket_disConned()
{
    logLine(QStringLiteral("socket_disConned()"), QStringLiteral("%1 %2").arg(!m_lossReported).arg(recvFlag));
    if (m_lossReported)
        return;
    if (m_currentType == DEVICE_UpgradeProgress) {
        if (connectSocket()) {
            emit SendSyncInternetSpeed(QStringLiteral("endUpdate"), m_ip, m_info.progress);
            resetInfo();
            if (resultQueueEmpty() && !m_sendTimer->isActive() && recvFlag)
                m_sendTimer->start(0);
            return;
        }
        logLine(QStringLiteral("socket_disConned,Connection failed!"));
    }
    logLine(QStringLiteral("socket_disConned()"));
    if (imageInFlight() || m_resendPending) {
        // The image goes with the connection: the user is told before the device is dropped.
        m_resendPending = false;
        m_resendCount = 0;
        m_tranTimer->stop();
        report(DEVICE_IMAGE_LOST, true);
    }
    recvFlag = false;
    m_lossReported = true;
    KovoInfo lost = m_info;
    lost.msgType = DEVICE_CONNECT_ERROR;
    QMutexLocker lock(&m_mutex);
    m_results.append(lost);
}
