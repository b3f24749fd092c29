#include "CKovo.h"

#include "Global/Global.h"
#include "KovoFrames.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"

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
constexpr int kTranTicks = 10;
constexpr int kSilentImageTicks = 30;  // an incomplete image with no byte for this long is given up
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
    m_disconnTimer = makeTimer(true, &CKovo::disconn_TimerTimeOut);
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
    m_disconnTimer->setInterval(m_intervals.disconnMs);
}

bool CKovo::connectSocket()
{
    if (!quillon::platform::targetAllowed(m_ip.toStdString()))
        return false;
    tcpSocket->abort();
    tcpSocket->connectToHost(m_ip, m_port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    return tcpSocket->waitForConnected(m_intervals.connectWaitMs);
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
        connect(tcpSocket, &QTcpSocket::disconnected, this, &CKovo::socket_disConned, Qt::QueuedConnection);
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
    m_silentTicks = 0;
    allBuffer.append(bytes);
    while (parseMessage()) {
    }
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
        resetInfo();
        manualDisConn(1);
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
    case DEVICE_RECV_STORED_DATA_SUCCESSED:
        if (m_openTimer->isActive()) {
            m_openTimer->stop();
            m_openCount = 0;
        }
        if (length > 0 && !complete) {
            if (type != DEVICE_RECV_STORED_DATA_SUCCESSED) {
                if (!m_tranTimer->isActive()) {
                    m_tranCount = 0;
                    m_silentTicks = 0;
                    m_tranTimer->start();
                }
                if (m_tranTimer->isActive() && m_tranCount >= kTranTicks) {
                    m_tranTimer->stop();
                    m_tranCount = 0;
                    report(DEVICE_Resend_IMAGE_TimeOut, true);
                }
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
                    report(DEVICE_SyncTimeOut, true);
                }
            }
            return false;
        }
        if (whole == allBuffer.size()) {
            // Nothing behind the message: its images are views of the buffer, handed over whole.
            QByteArray message;
            message.swap(allBuffer);
            m_info.images = KovoFrames::imagesOf(
                type, QByteArray::fromRawData(message.constData() + KovoFrames::kHeaderSize, int(length)), message);
        } else {
            m_info.images = KovoFrames::imagesOf(
                type, QByteArray::fromRawData(allBuffer.constData() + KovoFrames::kHeaderSize, int(length)));
        }
        if (m_tranTimer->isActive()) {
            m_tranTimer->stop();
            m_tranCount = 0;
        }
        if (m_getImageTimer->isActive()) {
            progressReport(10000);
            m_getImageTimer->stop();
            m_getImageSlowCount = 0;
            previousnRecvSumLen = 0;
        }
        takeBytes(whole);
        report(type, false);
        break;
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
        resetInfo();
        manualDisConn(1);
        return false;
    }
    return allBuffer.size() >= KovoFrames::kHeaderSize;
}

void CKovo::report(int code, bool dropBuffer)
{
    if (code == DEVICE_Resend_IMAGE_TimeOut) {
        m_resendCount = m_resendCount == 0 ? 1 : 0;
        logLine(QStringLiteral("DEVICE_Resend_IMAGE_TimeOut,Resend_IMAGE_TimeOut = "), m_resendCount);
    } else {
        m_resendCount = 0;
    }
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

void CKovo::tran_TimerTimeOut()
{
    ++m_tranCount;
    if (++m_silentTicks < kSilentImageTicks)
        return;
    // Bytes that arrive are judged by the parser; nothing arrived of the image for this long,
    // so the part received is dropped and the device reported lost (the manager finds it again).
    m_tranTimer->stop();
    m_tranCount = 0;
    m_silentTicks = 0;
    logLine(QStringLiteral("ckovo,device silent in the middle of an image, bytes dropped = "), allBuffer.size());
    resetInfo();
    if (tcpSocket)
        tcpSocket->abort();
    reportDisconnect = true;
    m_disconnTimer->stop();
    socket_disConned();
    reportDisconnect = false;  // the queued notice of the abort adds no second report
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

void CKovo::disconn_TimerTimeOut()
{
    reportDisconnect = true;
    m_disconnTimer->stop();
}

void CKovo::manualDisConn(int command)
{
    logLine(QStringLiteral("manualDisConn start "), command);
    if (!tcpSocket)
        return;
    reportDisconnect = false;
    tcpSocket->disconnectFromHost();
    if (tcpSocket->state() != QAbstractSocket::UnconnectedState
        && !tcpSocket->waitForDisconnected(m_intervals.connectWaitMs)) {
        logLine(QStringLiteral("tcpSocket->waitForDisconnected(2000)"));
        reportDisconnect = true;
        socket_disConned();
    }
    if (connectSocket()) {
        logLine(QStringLiteral("manualDisConn,connect ok "), m_resendCount);
        if (command != 1)
            sendCommand(command, 0);
        if (m_resendCount > 0)
            sendCommand(TCPCLI_RESEND, 0);
        if (resultQueueEmpty() && !m_sendTimer->isActive())
            m_sendTimer->start(1);
        m_disconnTimer->start(m_intervals.disconnMs);
    } else {
        logLine(QStringLiteral("tcpSocket->waitForConnected(2000)"));
        reportDisconnect = true;
        socket_disConned();
    }
}

void CKovo::socket_disConned()
{
    logLine(QStringLiteral("socket_disConned()"), QStringLiteral("%1 %2").arg(reportDisconnect).arg(recvFlag));
    if (!reportDisconnect)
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
    recvFlag = false;
    KovoInfo lost = m_info;
    lost.msgType = DEVICE_CONNECT_ERROR;
    QMutexLocker lock(&m_mutex);
    m_results.append(lost);
}
