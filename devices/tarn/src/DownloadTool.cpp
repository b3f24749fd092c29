/*
 * Runs one download per object, driven by the signals of a network reply. beginDownload opens a
 * file beside the target and sends the request, httpReadyRead appends the body as it arrives, and
 * httpFinished decides between failure, a redirect and putting the file in place. Failures go
 * through fail, which acts only while the state is Running, so that one outcome is signalled. The
 * deadline timer runs across all redirects, while the stall limit applies to each request.
 */
#include "DownloadTool.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "quillon/platform/NetScope.h"
#include "quillon/platform/WholeFile.h"

bool downloadAddressAllowed(const QUrl &address)
{
    const QString scheme = address.scheme().toLower();
    if (scheme != "http" && scheme != "https")
        return false;
    return quillon::platform::targetAllowed(address.host().toStdString());
}

DownloadTool::DownloadTool(const QString &urlText, const QString &downloadFolder, QObject *parent)
    : QObject(parent), urlText_(urlText), downloadFolder_(downloadFolder)
{
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);  // never before its bound
    deadline_.setInterval(DefaultTimeoutMs);
    // The timer only marks the cause and aborts; httpFinished reads timedOut_ to report TimeLimit
    // instead of Failed.
    connect(&deadline_, &QTimer::timeout, this, [this] {
        timedOut_ = true;
        if (reply_)
            reply_->abort();  // ends in httpFinished with the error
    });
}

void DownloadTool::setTimeouts(int totalMs, int stallMs)
{
    if (totalMs > 0)
        deadline_.setInterval(totalMs);
    if (stallMs > 0)
        stallMs_ = stallMs;
}

// Queued so that a caller sees the signal only after beginDownload has returned. If cancel comes
// first, the queued fail finds the state no longer Running and does nothing.
void DownloadTool::failLater(const QString &why)
{
    QMetaObject::invokeMethod(this, [this, why] { fail(why); }, Qt::QueuedConnection);
}

DownloadTool::~DownloadTool()
{
    dropReply();
    file_.reset();  // drops the file beside the target
}

void DownloadTool::dropReply()
{
    if (QNetworkReply *reply = reply_.data()) {
        // Disconnect before the abort, because abort emits finished at once and would run
        // httpFinished on a download being dropped.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    reply_.clear();
}

void DownloadTool::beginDownload()
{
    // The state never goes back to Idle, so an object downloads once and a later call does
    // nothing, without a signal.
    if (state_ != State::Idle)
        return;
    state_ = State::Running;
    const QUrl address = QUrl::fromUserInput(urlText_);
    if (!address.isValid()) {
        qDebug() << QString("Invalid URL: %1: %2").arg(urlText_, address.errorString());
        failLater("invalid address");
        return;
    }
    QString fileName = address.fileName(QUrl::FullyDecoded);
    // An address whose path ends in a slash has no file name and is saved as tmp.
    if (fileName.isEmpty())
        fileName = defaultFileName_;
    if (downloadFolder_.isEmpty())
        downloadFolder_ = QCoreApplication::applicationDirPath() + "/tmp";
    if (!QFileInfo(downloadFolder_).isDir())
        QDir().mkpath(downloadFolder_);
    target_ = downloadFolder_ + "/" + fileName;
    if (!openTargetFile()) {
        failLater("the target file cannot be opened");
        return;
    }
    deadline_.start();
    sendRequest(address);
}

void DownloadTool::cancel()
{
    if (state_ != State::Running)
        return;
    dropReply();
    fail(QString(), State::Cancelled);
}

bool DownloadTool::openTargetFile()
{
    // A file of the target's name stays untouched until the whole body is in.
    file_ = std::make_unique<quillon::platform::WholeFile>(QFile::encodeName(target_).toStdString());
    if (!file_->open()) {
        qDebug() << QString("Unable to save the file %1: %2.")
                        .arg(QDir::toNativeSeparators(target_), QString::fromLocal8Bit(file_->reason().c_str()));
        file_.reset();
        return false;
    }
    // Counts per answer, so that after a redirect the length check compares only the last body.
    received_ = 0;
    return true;
}

// Redirect targets pass through here too, so each hop meets the same address check as the first
// address.
void DownloadTool::sendRequest(const QUrl &address)
{
    url_ = address;
    if (!downloadAddressAllowed(address)) {
        // Refused before any packet: a scheme other than http(s) or a target outside the scope.
        fail(QString("address not allowed: %1").arg(address.toString()));
        return;
    }
    QNetworkRequest request(address);
    request.setTransferTimeout(stallMs_);  // an answer that stops moving ends with an error
    reply_ = network_.get(request);
    connect(reply_.data(), &QNetworkReply::finished, this, &DownloadTool::httpFinished);
    connect(reply_.data(), &QIODevice::readyRead, this, &DownloadTool::httpReadyRead);
    connect(reply_.data(), &QNetworkReply::downloadProgress, this, &DownloadTool::networkReplyProgress);
    qDebug() << tr("Downloading %1...").arg(address.toString());
}

void DownloadTool::fail(const QString &why, State how)
{
    if (state_ != State::Running)
        return;
    deadline_.stop();
    file_.reset();  // what arrived goes with the file beside the target
    // Set before the signal, so a slot that asks for state() sees how the download ended.
    state_ = how;
    if (how == State::Cancelled)
        qDebug() << "Download cancelled.";
    else
        qDebug() << QString("Download failed: %1.").arg(why);
    emit sigDownloadFlag(false);
}

void DownloadTool::httpReadyRead()
{
    if (!file_ || !reply_ || !reply_->isOpen() || !writeError_.isEmpty())
        return;
    const QByteArray data = reply_->readAll();
    if (!file_->write(data.constData(), std::size_t(data.size()))) {
        // Stored before the abort, which runs httpFinished before it returns.
        writeError_ = QString::fromLocal8Bit(file_->reason().c_str());
        reply_->abort();  // ends in httpFinished, which names the write error
        return;
    }
    received_ += data.size();
}

void DownloadTool::networkReplyProgress(qlonglong bytesRead, qlonglong totalBytes)
{
    // With 524288 of 2097152 bytes, progress is 0.25 and the text signal carries 25.00.
    const double progress = double(bytesRead) / double(totalBytes);
    emit sigProgress(bytesRead, totalBytes, progress);
    const QString percent = QString::number(progress * 100, 'f', 2);
    emit sigDownloadProgress(percent);
    qDebug() << percent << "%   -  " << bytesRead / 1048576 << "MB" << "/" << totalBytes / 1048576 << "MB";
}

void DownloadTool::httpFinished()
{
    httpReadyRead();  // what arrived with the end
    QNetworkReply *reply = reply_.data();
    if (!reply || state_ != State::Running)
        return;
    // Cleared so that sendRequest can store the next reply; deleteLater keeps this one alive for
    // the reads below, as its own signal is still being handled.
    reply_.clear();
    reply->deleteLater();
    // Checked before the reply's error, since a failed write aborts the reply and would otherwise
    // be reported as a cancelled request.
    if (!writeError_.isEmpty()) {
        fail(QString("the file cannot be written: %1").arg(writeError_));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        if (timedOut_)
            fail(QString("no end within %1 ms").arg(deadline_.interval()), State::TimeLimit);
        else
            fail(reply->errorString());
        return;
    }
    const QVariant redirect = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (!redirect.isNull()) {
        // Five redirects are followed; the sixth raises the count to 6 and ends the download.
        if (++redirects_ > MaxRedirects) {
            fail("too many redirects");
            return;
        }
        // A redirect may be relative, so it is resolved against the address just requested.
        const QUrl next = url_.resolved(redirect.toUrl());
        // The file holds only the body of the last answer.
        file_.reset();
        if (openTargetFile())
            sendRequest(next);
        else
            fail("the target file cannot be opened again");
        return;
    }
    // A connection that ends early can end the answer without an error: the body must be whole.
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    // For an encoded body the declared length counts encoded bytes while received_ counts what was
    // read, so the two are not compared. Otherwise 600 bytes received of 1000 declared is a
    // failure.
    if (declared.isValid() && reply->rawHeader("Content-Encoding").isEmpty() && received_ != declared.toLongLong()) {
        fail(QString("the answer ended after %1 of its %2 bytes").arg(received_).arg(declared.toLongLong()));
        return;
    }
    // Written, synced and then put in the target's place in one rename.
    if (!file_ || !file_->commit()) {
        // The reason is copied first because fail destroys file_.
        const QString why = file_ ? QString::fromLocal8Bit(file_->reason().c_str()) : QString("no file");
        fail(QString("the file cannot be written: %1").arg(why));
        return;
    }
    file_.reset();
    deadline_.stop();
    // Set ahead of both signals, so a cancel called from a slot has no effect.
    state_ = State::Done;
    emit sigDownloadFinished();
    const QFileInfo info(target_);
    qDebug() << tr("Downloaded %1 bytes to %2 in %3")
                    .arg(info.size())
                    .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()));
    qDebug() << "Finished";
    emit sigDownloadFlag(true);
}
