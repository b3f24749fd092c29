#pragma once
// One object of the object storage into a local file, as a worker thread with retries or as a
// single attempt.
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>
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
    // 3 cancelled (nothing emitted), -1 failed with another code (ossInformationQstring emitted).
    int downloadOnce();
    // Ends the download within a tenth of a second, also from another thread and during a pause
    // between attempts: run emits ossInformationInt -3 and makes no further attempt. What has
    // arrived stays beside the target for a later download to go on from; the target is untouched.
    void cancel();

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
    // A download (all attempts and pauses of run, or one downloadOnce) that has not finished this
    // long after it began ends with ossInformationQstring "DownloadTimeLimit": a server that sends,
    // but too slowly to finish, is given up. Thirty minutes unless set.
    static void setDownloadLimitMs(int ms);
    static int downloadLimitMs();
    // The code of a download that ran past its time limit.
    static constexpr const char *TimeLimitCode = "DownloadTimeLimit";

signals:
    // 0 downloaded, -1 every attempt failed with the code "null", -2 started without information,
    // -3 cancelled.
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
    std::atomic<qint64> lastByteNs{0};      // steady-clock ns of the last byte received
    qint64 deadlineNs = 0;                  // steady-clock ns at which run's time limit ends
    std::atomic<bool> cancelled{false};
    std::mutex pauseMutex;                  // the pause between attempts, woken by cancel
    std::condition_variable pauseWake;
    std::string objectName;
    std::string filePath;
    std::string checkpointDir;
    std::string endpoint;
    std::string bucketName;
};

// The kit's progress handler: reports on the current download object.
void ossProgressCallback(std::size_t increment, std::int64_t transfered, std::int64_t total, void *userData);
