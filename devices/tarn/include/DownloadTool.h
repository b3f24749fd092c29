#pragma once
// Fetches one file over HTTP or HTTPS into a folder and reports progress and the outcome.
#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <memory>

class QNetworkReply;

class DownloadTool : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxRedirects = 5;
    static constexpr int DefaultTimeoutMs = 300000;  // the whole download
    static constexpr int DefaultStallMs = 30000;     // no byte moving

    DownloadTool(const QString &urlText, const QString &downloadFolder, QObject *parent = nullptr);
    ~DownloadTool() override;

    // Bounds of the download; past either it ends as failed. Values of 0 or less keep the default.
    void setTimeouts(int totalMs, int stallMs);
    // Every download ends with exactly one sigDownloadFlag: also an invalid address, a target
    // file that cannot be opened and a download past its time-out end with false.
    void beginDownload();

signals:
    void sigProgress(qlonglong bytesRead, qlonglong totalBytes, double progress);
    void sigDownloadFinished();
    void sigDownloadFlag(bool flag);
    void sigDownloadProgress(QString progress);

private slots:
    void httpFinished();
    void httpReadyRead();
    void networkReplyProgress(qlonglong bytesRead, qlonglong totalBytes);

private:
    std::unique_ptr<QFile> openTargetFile(const QString &path);
    void sendRequest(const QUrl &address);
    void fail(const QString &path, const QString &why);
    // The failure signal after the caller's call has returned.
    void failLater(const QString &why);

    QString urlText_;
    QString downloadFolder_;
    QString defaultFileName_ = "tmp";
    QUrl url_;
    QNetworkAccessManager network_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QFile> file_;
    int redirects_ = 0;
    int stallMs_ = DefaultStallMs;
    QTimer deadline_;
    bool timedOut_ = false;
    qint64 received_ = 0;  // body bytes of the current answer written to the file
    QString writeError_;
};

// Whether a request may go to this address: http or https, and under QUILLON_NET_SCOPE=loopback
// only to an IPv4 address in 127.0.0.0/8.
bool downloadAddressAllowed(const QUrl &address);
