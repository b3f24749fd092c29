#pragma once
// Fetches one file over HTTP or HTTPS into a folder and reports progress and the outcome.
// The body goes to a temporary file beside the target, which takes the target's name only when
// the whole body is written and on disk; a download that fails or is cancelled leaves a file of
// the target's name exactly as it was.
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <memory>

class QNetworkReply;
namespace quillon::platform {
class WholeFile;
}

class DownloadTool : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxRedirects = 5;
    static constexpr int DefaultTimeoutMs = 300000;  // the whole download
    static constexpr int DefaultStallMs = 30000;     // no byte moving

    enum class State { Idle, Running, Done, Failed, TimeLimit, Cancelled };

    DownloadTool(const QString &urlText, const QString &downloadFolder, QObject *parent = nullptr);
    // A download still running ends without a signal.
    ~DownloadTool() override;

    // Bounds of the download; past either it ends as failed. Values of 0 or less keep the default.
    void setTimeouts(int totalMs, int stallMs);
    int timeoutMs() const { return deadline_.interval(); }
    // Every download ends with exactly one sigDownloadFlag: also an invalid address, a target
    // file that cannot be opened, a download past its time-out and a cancelled one end with false.
    void beginDownload();
    // Ends a running download at once: the request is aborted, what arrived is dropped, and
    // sigDownloadFlag(false) comes before this returns. Nothing after the end.
    void cancel();
    // How the download stands or ended: TimeLimit past the whole-download bound, Failed for
    // every other failure.
    State state() const { return state_; }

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
    bool openTargetFile();
    void sendRequest(const QUrl &address);
    // Ends the download as failed (or how), dropping what arrived.
    void fail(const QString &why, State how = State::Failed);
    // The failure signal after the caller's call has returned.
    void failLater(const QString &why);
    // Stops listening to the reply in flight and aborts it.
    void dropReply();

    QString urlText_;
    QString downloadFolder_;
    QString defaultFileName_ = "tmp";
    QString target_;
    QUrl url_;
    QNetworkAccessManager network_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<quillon::platform::WholeFile> file_;  // the body, beside the target
    State state_ = State::Idle;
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
