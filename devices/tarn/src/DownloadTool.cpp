#include "DownloadTool.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "quillon/platform/NetScope.h"

#include <cerrno>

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
    deadline_.setInterval(DefaultTimeoutMs);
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

void DownloadTool::failLater(const QString &why)
{
    QMetaObject::invokeMethod(this, [this, why] { fail(QString(), why); }, Qt::QueuedConnection);
}

DownloadTool::~DownloadTool()
{
    file_.reset();
    if (reply_)
        reply_->abort();
}

void DownloadTool::beginDownload()
{
    const QUrl address = QUrl::fromUserInput(urlText_);
    if (!address.isValid()) {
        qDebug() << QString("Invalid URL: %1: %2").arg(urlText_, address.errorString());
        failLater("invalid address");
        return;
    }
    QString fileName = address.fileName(QUrl::FullyDecoded);
    if (fileName.isEmpty())
        fileName = defaultFileName_;
    if (downloadFolder_.isEmpty())
        downloadFolder_ = QCoreApplication::applicationDirPath() + "/tmp";
    if (!QFileInfo(downloadFolder_).isDir())
        QDir().mkpath(downloadFolder_);
    const QString target = downloadFolder_ + "/" + fileName;
    if (QFileInfo::exists(target))
        QFile::remove(target);
    file_ = openTargetFile(target);
    if (!file_) {
        failLater("the target file cannot be opened");
        return;
    }
    deadline_.start();
    sendRequest(address);
}

std::unique_ptr<QFile> DownloadTool::openTargetFile(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qDebug() << QString("Unable to save the file %1: %2.").arg(QDir::toNativeSeparators(path), file->errorString());
        return nullptr;
    }
    return file;
}

void DownloadTool::sendRequest(const QUrl &address)
{
    url_ = address;
    if (!downloadAddressAllowed(address)) {
        // Refused before any packet: a scheme other than http(s) or a target outside the scope.
        const QString path = file_ ? file_->fileName() : QString();
        file_.reset();
        fail(path, QString("address not allowed: %1").arg(address.toString()));
        return;
    }
    received_ = 0;
    QNetworkRequest request(address);
    request.setTransferTimeout(stallMs_);  // an answer that stops moving ends with an error
    reply_ = network_.get(request);
    connect(reply_.data(), &QNetworkReply::finished, this, &DownloadTool::httpFinished);
    connect(reply_.data(), &QIODevice::readyRead, this, &DownloadTool::httpReadyRead);
    connect(reply_.data(), &QNetworkReply::downloadProgress, this, &DownloadTool::networkReplyProgress);
    qDebug() << tr("Downloading %1...").arg(address.toString());
}

void DownloadTool::fail(const QString &path, const QString &why)
{
    deadline_.stop();
    if (!path.isEmpty())
        QFile::remove(path);
    qDebug() << QString("Download failed: %1.").arg(why);
    emit sigDownloadFlag(false);
}

// The system's reason where the file names none of its own.
static QString writeErrorText(const QFile &file)
{
    const int cause = errno;
    return file.error() == QFileDevice::NoError || file.errorString() == QLatin1String("Unknown error")
               ? qt_error_string(cause)
               : file.errorString();
}

void DownloadTool::httpReadyRead()
{
    if (!file_ || !reply_ || !writeError_.isEmpty())
        return;
    const QByteArray data = reply_->readAll();
    if (file_->write(data) != data.size()) {
        writeError_ = writeErrorText(*file_);
        reply_->abort();  // ends in httpFinished, which names the write error
        return;
    }
    received_ += data.size();
}

void DownloadTool::networkReplyProgress(qlonglong bytesRead, qlonglong totalBytes)
{
    const double progress = double(bytesRead) / double(totalBytes);
    emit sigProgress(bytesRead, totalBytes, progress);
    const QString percent = QString::number(progress * 100, 'f', 2);
    emit sigDownloadProgress(percent);
    qDebug() << percent << "%   -  " << bytesRead / 1048576 << "MB" << "/" << totalBytes / 1048576 << "MB";
}

void DownloadTool::httpFinished()
{
    httpReadyRead();  // what arrived with the end
    QString path;
    if (file_) {
        path = file_->fileName();
        if (!file_->flush() && writeError_.isEmpty())
            writeError_ = writeErrorText(*file_);
        file_->close();
        file_.reset();
    }
    QNetworkReply *reply = reply_.data();
    if (!reply)
        return;
    reply->deleteLater();
    if (!writeError_.isEmpty()) {
        fail(path, QString("the file cannot be written: %1").arg(writeError_));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(path, timedOut_ ? QString("no end within %1 ms").arg(deadline_.interval()) : reply->errorString());
        return;
    }
    const QVariant redirect = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (!redirect.isNull()) {
        if (++redirects_ > MaxRedirects) {
            fail(path, "too many redirects");
            return;
        }
        const QUrl next = url_.resolved(redirect.toUrl());
        file_ = openTargetFile(path);
        if (file_)
            sendRequest(next);
        else
            fail(path, "the target file cannot be opened again");
        return;
    }
    // A connection that ends early can end the answer without an error: the body must be whole.
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && reply->rawHeader("Content-Encoding").isEmpty() && received_ != declared.toLongLong()) {
        fail(path, QString("the answer ended after %1 of its %2 bytes").arg(received_).arg(declared.toLongLong()));
        return;
    }
    deadline_.stop();
    emit sigDownloadFinished();
    const QFileInfo info(path);
    qDebug() << tr("Downloaded %1 bytes to %2 in %3")
                    .arg(info.size())
                    .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()));
    qDebug() << "Finished";
    emit sigDownloadFlag(true);
}
