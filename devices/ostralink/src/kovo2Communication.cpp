/*
 * Runs the exchange with one scanner, driven from outside by GetDeviceData. Each poll reads what
 * has arrived, and parse turns it into a result: a status, or a scan that collectScan reads to its
 * end and storeScan decodes. Results wait in results_ as copies of deviceData, so the working
 * state can be reset after each poll. Commands go the other way through specialSendBuffVec and
 * leave from sendTimer_; taking the last result starts that timer, so each answer brings on the
 * next query. mutex_ guards both queues.
 */
#include "ostralink/kovo2Communication.h"

#include <quillon/platform/qt/WholeFiles.h>

#include "ostralink/Communication.h"

#include <ostra/Clip.h>
#include <ostra/RawScanFile.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

constexpr quint32 kScanWord = 0xA5A5A5A5u;
constexpr quint32 kTrailerC = 0xCCCCCCCCu;
constexpr quint32 kTrailerF = 0xFFFFFFFFu;
constexpr int kBridgeUnit = 12;
constexpr int kControllerUnit = 1024;
constexpr int kBridgeReadMax = 4096;
// Empty reads in a row that count as silence, one bound for each transport.
constexpr int kBridgeSilentReads = 20;
constexpr int kControllerSilentReads = 2;
constexpr int kControllerFullScan = 0x266666;  // a whole scan on the controller path

quint32 word(const QByteArray &buf, int pos)
{
    // The bytes are read as unsigned, since a signed char of 0x80 or more would spread its sign
    // into the higher bits. The caller has to make sure that pos + 4 lies within the buffer.
    const auto *p = reinterpret_cast<const unsigned char *>(buf.constData()) + pos;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint32 trailerOf(const QByteArray &stream)
{
    // The trailer word starts 8 bytes before the end, with four more bytes behind it. A shorter
    // stream gives 0, which matches neither a trailer nor the scan word.
    return stream.size() >= 8 ? word(stream, stream.size() - 8) : 0;
}

bool isStatus(quint32 type)
{
    // Type 20 is left out on purpose: parse notes it but makes no result of it, while messageAt
    // still accepts it as the beginning of a message.
    return type >= 16 && type <= 19;
}

// Every whole scan ends with its trailer; the scanner marks a bad scan with the scan word.
bool goodTrailer(quint32 trailer)
{
    return trailer == kTrailerC || trailer == kTrailerF;
}

// A message begins at pos: a status (16 to 20) or the scan words.
bool messageAt(const QByteArray &buf, int pos)
{
    if (buf.size() - pos < 8)
        return false;
    const quint32 type = word(buf, pos);
    return (type >= 16 && type <= 20) || (type == kScanWord && word(buf, pos + 4) == kScanWord);
}

// Where the messages begin again in bytes that follow a cut scan: at the start, or behind the
// trailer that ends the scan's late rest; -1 while all of it is the rest.
int afterCutRest(const QByteArray &buf)
{
    if (messageAt(buf, 0))
        return 0;
    // Goes byte by byte, as a cut can leave the rest at any offset. A match takes 16 bytes: the
    // trailer word, the four bytes behind it and the first 8 bytes of the next message.
    for (int pos = 0; pos + 16 <= buf.size(); ++pos) {
        const quint32 t = word(buf, pos);
        if ((goodTrailer(t) || t == kScanWord) && messageAt(buf, pos + 8))
            return pos + 8;
    }
    return -1;
}

}  // namespace

kovo2Communication::kovo2Communication(int versionNumber, Communication *comm, const OstraBridgeApi *bridge,
                                       const OstraLinkOptions &options, QObject *parent)
    : QObject(parent), version_(versionNumber), comm_(comm), bridge_(bridge), options_(options),
      sendTimer_(new QTimer(this)), closeDoseTimer_(new QTimer(this))
{
    // The standing query, sent when no command is waiting.
    normalSendBuff = frame(USBCLI_QUERY, version_);
    // With interval 0 the frame leaves at the next pass of the event loop, not inside the call
    // that started the timer.
    sendTimer_->setInterval(0);
    connect(sendTimer_, &QTimer::timeout, this, &kovo2Communication::send_TimerTimeOut);
    closeDoseTimer_->setSingleShot(true);
    closeDoseTimer_->setInterval(60000);
    connect(closeDoseTimer_, &QTimer::timeout, this, &kovo2Communication::closeDose_TimerTimeOut);
    deviceData.state.status = USBDEVICE_Idle;

    // Raw scans stay in the program's folders, never in the folder the process was started from.
    const QString root = options_.rawScanRoot.isEmpty() && QCoreApplication::instance() != nullptr
                             ? QCoreApplication::applicationDirPath()
                             : options_.rawScanRoot;
    // Without a configured root and without an application object the folder stays empty;
    // storeScan then decodes the scan but keeps no raw file.
    if (!root.isEmpty()) {
        rawFolder_ = root + QStringLiteral("/OstraSrcImage/");
        QDir().mkpath(rawFolder_);
    }
    log(QStringLiteral("version = %1").arg(version_));
    log(QStringLiteral("normalSendBuff = ") + QString::fromLatin1(normalSendBuff.toHex(' ')));
    log(QStringLiteral("***************************m_thresholdGray = %1").arg(options_.thresholdGray));
    if (!ostra::thresholdUsable(options_.thresholdGray)) {
        log(QStringLiteral("thresholdGray %1 is not a grey threshold the clipping can use (%2 to %3): 50 is used")
                .arg(options_.thresholdGray)
                .arg(ostra::kThresholdMin)
                .arg(ostra::kThresholdMax));
        // Replaced in this link's own copy of the options before any scan is decoded, so storeScan
        // works with the default threshold.
        options_.thresholdGray = OstraLinkOptions().thresholdGray;
    }
}

kovo2Communication::~kovo2Communication()
{
    // The bridge handle is not closed here; the owner calls closeFtdi before deleting the link, as
    // OstraUSB does.
    sendTimer_->stop();
    closeDoseTimer_->stop();
}

QByteArray kovo2Communication::frame(int command, int value)
{
    QByteArray out(12, '\0');
    // For example, command 16 with value 300 gives 10 00 00 00, 04 00 00 00, 2C 01 00 00.
    const quint32 words[3] = {quint32(command), 4u, quint32(value)};
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b)
            out[i * 4 + b] = char((words[i] >> (8 * b)) & 0xFF);
    return out;
}

QString kovo2Communication::versionText(const unsigned char bytes[4])
{
    if (bytes[0] != 1)
        return QStringLiteral("V1.0.0");
    QString text = QStringLiteral("V%1.%2.%3").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]);
    if (bytes[3] < 255)
        text += QStringLiteral(".%1").arg(bytes[3]);
    return text;
}

bool kovo2Communication::isController() const
{
    return deviceData.attributes.SerialNumber.contains(QLatin1String("Ostra_CY"));
}

void kovo2Communication::log(const QString &line) const
{
    if (options_.log)
        options_.log("kovo2Communication.cpp", line);
}

bool kovo2Communication::open(const QString &name, const QStringList &)
{
    // enumerate has already opened the controller, so only this link's state is prepared. Bytes of
    // an earlier session must not be joined to the first new message.
    if (isController()) {
        deviceData.opened = 1;
        readData.clear();
        partial_.clear();
        cutRest_ = false;
        return true;
    }
    if (deviceData.attributes.SerialNumber != name)
        return false;
    if (deviceData.opened)
        return true;
    if (bridge_ == nullptr)
        return false;
    QByteArray serial = name.toLocal8Bit();
    OstraBridgeHandle handle = nullptr;
    if (bridge_->FT_OpenEx(serial.data(), OSTRA_BRIDGE_OPEN_BY_SERIAL_NUMBER, &handle) != OSTRA_BRIDGE_OK)
        return false;
    // The handle is kept only after a successful open, so a failed one leaves the link closed and
    // open can be tried again.
    ftHandle_ = handle;
    deviceData.opened = 1;
    readData.clear();
    partial_.clear();
    cutRest_ = false;
    bridge_->FT_ResetDevice(ftHandle_);
    bridge_->FT_SetBitMode(ftHandle_, 0xFF, OSTRA_BRIDGE_MODE_SYNC_FIFO);
    return true;
}

void kovo2Communication::closeFtdi()
{
    if (bridge_ != nullptr && ftHandle_ != nullptr) {
        bridge_->FT_ResetDevice(ftHandle_);
        bridge_->FT_Close(ftHandle_);
    }
    // Cleared so that a second call does not close the same handle twice.
    ftHandle_ = nullptr;
    deviceData.opened = 0;
    reset();
    partial_.clear();
    cutRest_ = false;
    // reset() leaves the last status alone, so it has to be set back here; otherwise a closed link
    // would still pass for one that is scanning.
    lastStatus_ = USBDEVICE_Idle;
}

bool kovo2Communication::Control(USBCliSendCommand command, int value)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A query carries the version number in place of the caller's value, like the standing
        // query.
        specialSendBuffVec.append(frame(command, command == USBCLI_QUERY ? version_ : value));
        log(QStringLiteral("Control = %1, %2").arg(int(command)).arg(specialSendBuffVec.size()));
    }
    // From here on ReceiveGetUSBStatus counts polls without an answer.
    busy_ = true;
    if (!sendTimer_->isActive())
        sendTimer_->start();
    return true;
}

void kovo2Communication::setBusy(bool busy)
{
    busy_ = busy;
    // With no command waiting, this start of the timer sends the standing query.
    if (busy && !sendTimer_->isActive())
        sendTimer_->start();
}

void kovo2Communication::reportDeleted()
{
    // The status acts through the queue only: the next poll takes this result, and OstraUSB then
    // removes the link.
    deviceData.state.status = USBDEVICE_CONNECT_ERROR;
    queueResult();
}

void kovo2Communication::reportNoResponse()
{
    deviceData.state.status = USBDEVICE_NoResponse;
    queueResult();
}

// The last status stays: a scanner that falls silent while scanning must still be known as
// scanning at the next polls.
void kovo2Communication::reset()
{
    reading_ = false;
    emptyReads_ = 0;
    readData.clear();
    deviceData.images.clear();
    deviceData.state.status = USBDEVICE_Idle;
    deviceData.state.scanLoss = USBSCAN_None;
}

void kovo2Communication::queueResult()
{
    // Stores a copy of the whole deviceData, images included. The mutex is not recursive, so
    // callers must not hold it.
    std::lock_guard<std::mutex> lock(mutex_);
    results_.append(deviceData);
}

void kovo2Communication::writeFrame(const QByteArray &bytes)
{
    // A frame for a closed link is dropped, not kept for later.
    if (!deviceData.opened)
        return;
    if (isController()) {
        bool ok = false;
        if (comm_ != nullptr)
            comm_->write(ok, bytes);
        return;
    }
    if (bridge_ == nullptr || ftHandle_ == nullptr)
        return;
    // The write call is given a modifiable pointer, so it gets a copy and not the caller's
    // constant bytes.
    QByteArray copy = bytes;
    uint32_t written = 0;
    bridge_->FT_Write(ftHandle_, copy.data(), uint32_t(copy.size()), &written);
}

void kovo2Communication::send_TimerTimeOut()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // One frame leaves for each start of the timer, commands before the standing query. Of two
        // commands queued before a tick, the first goes now; the second waits until Control,
        // setBusy or GetDeviceData starts the timer again.
        if (!specialSendBuffVec.isEmpty()) {
            const QByteArray next = specialSendBuffVec.takeFirst();
            writeFrame(next);
            log(QStringLiteral("specialSendBuffVec.erase(specialSendBuffVec.begin()) = %1").arg(word(next, 0)));
        } else if (!normalSendBuff.isEmpty()) {
            writeFrame(normalSendBuff);
            log(QStringLiteral("normalSendBuff = ") + QString::fromLatin1(normalSendBuff.toHex(' ')));
        }
    }
    sendTimer_->stop();
}

void kovo2Communication::closeDose_TimerTimeOut()
{
    log(QStringLiteral("closeDose_TimerTimeOut"));
}

void kovo2Communication::Read(bool &ok, int &length)
{
    ok = false;
    length = 0;
    // reading_ bars a nested read; a closed link reads nothing and leaves ok false and length 0.
    if (reading_ || !deviceData.opened)
        return;
    reading_ = true;
    if (isController()) {
        if (comm_ != nullptr)
            comm_->read(ok, length, readData);
    } else if (bridge_ != nullptr && ftHandle_ != nullptr) {
        uint32_t queued = 0;
        if (bridge_->FT_GetQueueStatus(ftHandle_, &queued) == OSTRA_BRIDGE_OK && queued > 0) {
            // Bounds the read to the local buffer. With 5000 bytes queued, 4096 are taken now and
            // 904 are left for the next call.
            queued = std::min<uint32_t>(queued, kBridgeReadMax);
            char buffer[kBridgeReadMax];
            uint32_t got = 0;
            if (bridge_->FT_Read(ftHandle_, buffer, queued, &got) == OSTRA_BRIDGE_OK && got > 0) {
                got = std::min<uint32_t>(got, queued);
                ok = true;
                length = int(got);
                readData.append(buffer, int(got));
            }
        }
    }
    reading_ = false;
}

bool kovo2Communication::GetDeviceData(USBDeviceData &out)
{
    bool ok = false;
    int length = 0;
    Read(ok, length);
    if (ok)
        parse(isController() ? kControllerUnit : kBridgeUnit);
    // Runs after each poll, with or without data. Results already queued are copies and are not
    // touched, and partial_ survives, so a split message can still be completed.
    reset();
    std::lock_guard<std::mutex> lock(mutex_);
    if (results_.isEmpty())
        return false;
    out = results_.takeFirst();
    // Only when the last result is taken does the next frame go out. A poll without a result
    // starts nothing, so a silent scanner is not flooded with queries.
    if (results_.isEmpty() && !sendTimer_->isActive())
        sendTimer_->start();
    return true;
}

// Messages come in whole units (12 bytes on the bridge, one 1024-byte packet on the
// controller). Bytes short of a unit wait for the rest instead of being dropped, so a message
// split across reads keeps the framing of every later one.
void kovo2Communication::parse(int unit)
{
    QByteArray buf = partial_ + readData;
    readData.clear();
    partial_.clear();
    // While the rest of a cut scan may still be coming, nothing is parsed until dropCutRest has
    // brought buf to the beginning of a message.
    if (cutRest_ && !dropCutRest(buf, unit))
        return;
    if (buf.size() < unit) {
        partial_ = buf;
        return;
    }
    const char *where = isController() ? "CYParseData" : "ParseData";
    int pos = 0;
    quint32 type = word(buf, 0);
    quint32 length = word(buf, 4);
    log(QStringLiteral("msgType = %1").arg(type));
    log(QStringLiteral("nNeedLen = %1").arg(length));
    // The first status message also brings the version, in bytes 8 to 11, the third word of the
    // frame. It is read once per link.
    if (isStatus(type) && !versionParsed_) {
        versionParsed_ = true;
        deviceData.attributes.Version = versionText(reinterpret_cast<const unsigned char *>(buf.constData()) + 8);
    }
    // Of several status messages in one read only the last counts, and the walk ends where a scan
    // begins. With 40 bytes of statuses on the bridge, pos goes 0, 12, 24; the 4 bytes from 36 on
    // wait in partial_ and the message at 24 is the one reported.
    while (buf.size() - pos > unit && isStatus(type)) {
        if (buf.size() - pos - unit < unit) {
            partial_ = buf.mid(pos + unit);
            break;
        }
        pos += unit;
        type = word(buf, pos);
        length = word(buf, pos + 4);
        log(QStringLiteral("while,msgType = %1").arg(type));
    }

    // Noted before the scan is read and kept by reset(), as ReceiveGetUSBStatus uses it to tell a
    // scanner silent in mid-scan from a lost one.
    lastStatus_ = type == kScanWord ? USBDEVICE_ImageReceived : int(type);
    if (type == 17)
        closeDoseTimer_->stop();
    else if (!closeDoseTimer_->isActive())
        closeDoseTimer_->start();

    int result = USBDEVICE_UnknownMessage;
    if (isStatus(type)) {
        result = int(type);
    } else if (type == 20) {
        // No result is queued, so the poll counts as silent, but lastStatus_ now holds 20 and
        // keeps the scanner listed.
        return;
    } else if (type == kScanWord && length == kScanWord) {
        QByteArray stream = buf.mid(pos);
        // Blocks this poll until the scan has ended: collectScan does its own reading and appends
        // to stream.
        const ScanEnd end = collectScan(stream, unit);
        const quint32 trailer = trailerOf(stream);
        if (end != ScanEnd::Whole) {
            result = USBDEVICE_DataError;
            // Only a cut scan can leave late bytes behind; the flag makes the next parse read past
            // them instead of taking picture data for messages.
            cutRest_ = end == ScanEnd::Cut;
            deviceData.state.scanLoss = end == ScanEnd::Bad   ? USBSCAN_BadTrailer
                                        : end == ScanEnd::Cut ? USBSCAN_BrokenOff
                                                              : USBSCAN_TooLong;
            log(QStringLiteral("msgType = USBDEVICE_DataError = %1").arg(trailer, 8, 16, QLatin1Char('0')));
        } else {
            result = storeScan(stream) ? USBDEVICE_ImageReceived : USBDEVICE_NoPlate;
        }
        log(QStringLiteral("readTime >= 20, %1").arg(trailer, 8, 16, QLatin1Char('0')));
    } else {
        log(QStringLiteral("%1,ok = true").arg(QLatin1String(where)));
    }
    deviceData.state.status = result;
    queueResult();
    reset();
}

// The rest of a scan cut off earlier may come late: it is read through until the messages begin
// again (left in buf; true) or the scanner falls silent, or after a whole scan's worth (false).
// It is no message and reports nothing.
bool kovo2Communication::dropCutRest(QByteArray &buf, int unit)
{
    const int silentReads = unit == kControllerUnit ? kControllerSilentReads : kBridgeSilentReads;
    constexpr int kOverlap = 15;  // a trailer and a message head may straddle two reads
    qint64 dropped = 0;
    int at = afterCutRest(buf);
    emptyReads_ = 0;
    // The byte limit keeps a stream in which no message can be recognised from holding the poll
    // for ever.
    while (at < 0 && emptyReads_ < silentReads && dropped <= options_.maxScanBytes) {
        // The search needs 16 bytes from a position, so the last 15 positions are untested and
        // have to be carried into the next read. From 100 bytes, 85 are dropped and 15 kept.
        const QByteArray keep = buf.right(kOverlap);
        dropped += buf.size() - keep.size();
        buf = keep;
        bool ok = false;
        int length = 0;
        Read(ok, length);
        if (ok) {
            buf.append(readData);
            readData.clear();
            emptyReads_ = 0;
            at = afterCutRest(buf);
        } else {
            ++emptyReads_;
            if (options_.emptyReadPauseMs > 0)
                QThread::msleep(options_.emptyReadPauseMs);
        }
    }
    emptyReads_ = 0;
    if (at < 0) {
        log(QStringLiteral("rest of a cut scan dropped: %1 bytes").arg(dropped + buf.size()));
        buf.clear();
        // cutRest_ stays set, so the next data that arrives is searched in the same way.
        return false;
    }
    // Adds what was dropped on the way to what lies before the message: 85 bytes earlier and a
    // message at 50 give 135.
    log(QStringLiteral("rest of a cut scan dropped: %1 bytes").arg(dropped + at));
    cutRest_ = false;
    buf = buf.mid(at);
    return true;
}

// Reads until the stream ends: with its trailer and then silence (on the controller, at once
// once a whole-size scan has its trailer), or cut off by a silence of the pause bound before any
// trailer came. A pause shorter than that is waited through.
kovo2Communication::ScanEnd kovo2Communication::collectScan(QByteArray &stream, int unit)
{
    const bool controller = unit == kControllerUnit;
    const int silentReads = controller ? kControllerSilentReads : kBridgeSilentReads;
    QElapsedTimer clock, quiet;
    clock.start();
    quiet.start();
    emptyReads_ = 0;
    // The default result: the break for a pause that is too long leaves it as it is, while the
    // other exits set their own.
    ScanEnd end = ScanEnd::Cut;
    for (;;) {
        bool ok = false;
        int length = 0;
        Read(ok, length);
        if (ok) {
            stream.append(readData);
            readData.clear();
            emptyReads_ = 0;
            quiet.restart();
            // Bounds the memory a stream without an end can take; the bytes are given up and the
            // scan is reported as too long.
            if (stream.size() > options_.maxScanBytes) {
                end = ScanEnd::TooLong;
                break;
            }
            // The size is required as well, so picture data that happens to look like a trailer
            // does not end the scan early. A smaller stream with a trailer has to wait for
            // silence.
            if (controller && stream.size() >= kControllerFullScan && goodTrailer(trailerOf(stream))) {
                end = ScanEnd::Whole;
                break;
            }
            continue;
        }
        ++emptyReads_;
        const quint32 trailer = trailerOf(stream);
        // With an end mark in place, a few empty reads are enough, 20 on the bridge or 2 on the
        // controller. The scan word in the trailer's place means a bad scan. Any new data sets the
        // count back, so a trailer-like word in the middle of the stream does no harm while data
        // keeps coming.
        if (goodTrailer(trailer) || trailer == kScanWord) {
            if (emptyReads_ >= silentReads) {
                end = goodTrailer(trailer) ? ScanEnd::Whole : ScanEnd::Bad;
                break;
            }
        } else if (quiet.elapsed() >= options_.scanPauseMs) {
            // Without an end mark time decides, not the number of reads, so a slow scanner may
            // pause for up to scanPauseMs.
            log(QStringLiteral("scan stream silent for %1 ms without its trailer: cut off").arg(quiet.elapsed()));
            break;
        }
        // Gives the empty reads their length: with a pause of 5 ms, 20 of them on the bridge span
        // at least 95 ms.
        if (options_.emptyReadPauseMs > 0)
            QThread::msleep(options_.emptyReadPauseMs);
    }
    if (!controller)
        log(QStringLiteral("QTime.start & QTime.elspsed =%1ms").arg(clock.elapsed()));
    return end;
}

// The raw scan is kept whatever the clipping finds; the decoded plate becomes the image only
// when the clipping found one (a stand-in picture is no picture of the patient).
bool kovo2Communication::storeScan(const QByteArray &raw)
{
    USBImageData image;
    const QDateTime now = QDateTime::currentDateTime();
    image.imageTime = now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The kept raw scan is whole or not there.
    QString reason = QStringLiteral("no program folder");
    // When the folder is empty the write is skipped and reason keeps its first text. A failed
    // write is only logged; the scan is decoded all the same.
    if (rawFolder_.isEmpty() ||
        !quillon::platform::writeWholeFile(rawFolder_ + now.toString(QStringLiteral("yyyyMMdd-hhmmss")),
                                           ostra::encodeRawScan(raw), &reason))
        log(QStringLiteral("raw scan not kept: %1").arg(reason));
    log(QStringLiteral("readData.count() = %1").arg(raw.size()));
    ostra::ClipOutcome outcome = ostra::ClipOutcome::NoPlate;
    const cv::Mat decoded = ostra::decodeScan(raw, options_.thresholdGray, &outcome);
    // Cleared before the outcome is looked at, so a scan without a plate cannot be queued with an
    // earlier image.
    deviceData.images.clear();
    if (outcome == ostra::ClipOutcome::NoPlate) {
        log(QStringLiteral("no plate found in the scan at the grey threshold %1: no image").arg(options_.thresholdGray));
        return false;
    }
    // Assigning a cv::Mat shares its pixels; clone gives the result its own.
    image.image = decoded.clone();
    image.secondPlate = outcome == ostra::ClipOutcome::PlateOfTwo;
    if (image.secondPlate)
        log(QStringLiteral("a second plate in the scan is not kept"));
    deviceData.images.append(image);
    return true;
}
