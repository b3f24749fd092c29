#pragma once
// One object of the object storage into a local file, as a worker thread with retries or as a
// single attempt.
#include <QString>
#include <QThread>
#include <atomic>
#include <string>

class ossDownload : public QThread
{
    Q_OBJECT
public:
    explicit ossDownload(QObject *parent = nullptr);
    ~ossDownload() override;

    void setDownloadInfo(std::string endpoint, std::string bucketName, std::string objectName, std::string filePath,
                         std::string checkpointDir);
    // 0 downloaded (ossInformationInt 0 emitted), 2 failed with the code "null" (nothing emitted),
    // -1 failed with another code (ossInformationQstring emitted).
    int downloadOnce();

    // Key pair that signs every request; process-wide, set once at start.
    static void setCredentials(const std::string &accessKeyId, const std::string &accessKeySecret);
    // First pause between "null" failures; it doubles up to MaxRetryPauseMs.
    static void setRetryPauseMs(int ms);
    static constexpr int MaxRetryPauseMs = 30000;
    static constexpr int MaxRetries = 10;
    // Pause before retry number retry (1-based) for this first pause.
    static int retryPauseMs(int firstPauseMs, int retry);
    // A download (all attempts and pauses of run, or one downloadOnce) that receives no byte for
    // this long ends as failed with the code "null": a silent server is given up in minutes while
    // a slow one that sends goes on. Three minutes unless set.
    static void setIdleLimitMs(int ms);

signals:
    void ossInformationInt(int type);
    void ossInformationQstring(QString type);
    void ossDownloadCallback(unsigned increment, long transfered, long total);

protected:
    void run() override;

private:
    friend void ossProgressCallback(std::size_t, std::int64_t, std::int64_t, void *);

    int attemptCount = 0;
    bool infoReady = false;
    bool running = false;                   // run is going
    std::atomic<qint64> lastByteMs{0};      // steady-clock ms of the last byte received
    std::string objectName;
    std::string filePath;
    std::string checkpointDir;
    std::string endpoint;
    std::string bucketName;
};

// The kit's progress handler: reports on the current download object.
void ossProgressCallback(std::size_t increment, std::int64_t transfered, std::int64_t total, void *userData);
