#include "ossDownload.h"

#include <objectstorekit/ObjectStoreKit.h>
#include <openssl/crypto.h>

#include <QDebug>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

constexpr std::uint64_t PartSize = 819200;

std::atomic<ossDownload *> current{nullptr};
std::mutex credentialsMutex;
std::string keyId;
std::string keySecret;
std::atomic<int> firstPauseMs{1000};
std::atomic<int> idleLimitMs{180000};
std::atomic<int> wholeLimitMs{1800000};

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr qint64 NsPerMs = 1000000;

// Whole milliseconds from now to the steady-clock time atNs, rounded up: a wait of that long
// never ends before atNs.
qint64 msUntil(qint64 atNs)
{
    const qint64 left = atNs - steadyNs();
    return left <= 0 ? 0 : (left + NsPerMs - 1) / NsPerMs;
}

}  // namespace

ossDownload::ossDownload(QObject *parent) : QThread(parent)
{
    current = this;
}

ossDownload::~ossDownload()
{
    ossDownload *self = this;
    current.compare_exchange_strong(self, nullptr);
}

void ossDownload::setCredentials(const std::string &accessKeyId, const std::string &accessKeySecret)
{
    std::lock_guard<std::mutex> lock(credentialsMutex);
    keyId = accessKeyId;
    keySecret = accessKeySecret;
}

void ossDownload::setRetryPauseMs(int ms)
{
    firstPauseMs = qMax(0, ms);
}

int ossDownload::retryPauseMs(int firstPause, int retry)
{
    qint64 pause = qMax(0, firstPause);
    for (int i = 1; i < retry && pause < MaxRetryPauseMs; ++i)
        pause *= 2;
    return int(qMin<qint64>(pause, MaxRetryPauseMs));
}

void ossDownload::setIdleLimitMs(int ms)
{
    idleLimitMs = qMax(1, ms);
}

void ossDownload::setDownloadLimitMs(int ms)
{
    wholeLimitMs = qMax(1, ms);
}

int ossDownload::downloadLimitMs()
{
    return wholeLimitMs;
}

void ossDownload::cancel()
{
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        cancelled = true;
    }
    pauseWake.notify_all();
}

void ossDownload::setDownloadInfo(std::string endpointUrl, std::string bucket, std::string object, std::string file,
                                  std::string checkpoint)
{
    endpoint = std::move(endpointUrl);
    bucketName = std::move(bucket);
    objectName = std::move(object);
    filePath = std::move(file);
    checkpointDir = std::move(checkpoint);
    infoReady = true;
}

int ossDownload::downloadOnce()
{
    std::string code = "null";
    ObjectStoreKit::InitializeSdk();
    std::string id, secret;
    {
        std::lock_guard<std::mutex> lock(credentialsMutex);
        id = keyId;
        secret = keySecret;
    }
    ObjectStoreKit::ClientConfiguration configuration;
    // The kit bounds every gap between bytes by the whole idle limit. Within run the quiet time of
    // the attempts before counts as well, so the first byte of this attempt is awaited only as long
    // as the limit has left: the watch below stops the attempt then.
    configuration.idleTimeoutMs = idleLimitMs;
    configuration.totalTimeoutMs = long(running ? qMax<qint64>(1, msUntil(deadlineNs)) : qint64(wholeLimitMs));
    std::atomic<bool> stop{false};
    bool idleOver = false;
    bool attemptEnded = false;
    configuration.cancel = &stop;
    if (!running)
        lastByteNs = steadyNs();
    std::thread watch([this, &stop, &idleOver, &attemptEnded] {
        std::unique_lock<std::mutex> lock(pauseMutex);
        for (;;) {
            if (attemptEnded)
                return;
            if (cancelled)
                break;
            const qint64 left = msUntil(lastByteNs + idleLimitMs * NsPerMs);
            if (left <= 0) {
                idleOver = true;
                break;
            }
            pauseWake.wait_for(lock, std::chrono::milliseconds(left));
        }
        stop = true;
    });
    const ObjectStoreKit::Client client(endpoint, id, secret, configuration);
    ObjectStoreKit::DownloadObjectRequest request(bucketName, objectName, filePath, checkpointDir);
    request.setTransferProgress(ossProgressCallback, this);  // the watch reads this object's last byte
    request.setPartSize(PartSize);
    const ObjectStoreKit::DownloadOutcome outcome = client.ResumableDownloadObject(request);
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        attemptEnded = true;
    }
    pauseWake.notify_all();
    watch.join();
    if (outcome.isSuccess()) {
        ObjectStoreKit::ShutdownSdk();
        emit ossInformationInt(0);
        return 0;
    }
    ObjectStoreKit::Error error = outcome.error();
    // Stopped by the watch, not by a cancel: the idle limit's own failure.
    if (error.Code() == "Cancelled" && !cancelled && idleOver)
        error = ObjectStoreKit::Error("null", "No byte arrived within the download's idle limit.", error.RequestId());
    std::printf("ResumableDownloadObject fail,code:%s,message:%s,requestId:%s\n", error.Code().c_str(),
                error.Message().c_str(), error.RequestId().c_str());
    std::fflush(stdout);
    code = error.Code();
    ObjectStoreKit::ShutdownSdk();
    qDebug() << "elam : " << QString::fromUtf8(code.c_str());
    if (code == "null")
        return 2;
    if (code == "Cancelled")
        return 3;
    emit ossInformationQstring(QString::fromUtf8(code.c_str()));
    return -1;
}

void ossDownload::run()
{
    // The kit's TLS library keeps state per thread. It is freed before run returns, so a program
    // that waits for this thread and then ends never ends while the thread's exit handler holds it.
    struct ThreadState {
        ~ThreadState() { OPENSSL_thread_stop(); }
    } threadState;
    if (!infoReady) {
        emit ossInformationInt(-2);
        return;
    }
    const int firstPause = firstPauseMs;
    running = true;
    lastByteNs = steadyNs();
    deadlineNs = steadyNs() + wholeLimitMs * NsPerMs;
    int result = cancelled ? 3 : downloadOnce();
    while (result == 2) {
        const qint64 idleLeft = msUntil(lastByteNs + idleLimitMs * NsPerMs);
        const qint64 timeLeft = msUntil(deadlineNs);
        if (attemptCount >= MaxRetries || idleLeft <= 0 || timeLeft <= 0) {
            // Attempts that all failed tell a poor network; attempts cut short by the time limit tell that.
            const bool timeLimit = timeLeft <= 0 && attemptCount < MaxRetries && idleLeft > 0;
            ++attemptCount;
            running = false;
            if (timeLimit)
                emit ossInformationQstring(QString::fromLatin1(TimeLimitCode));
            else
                emit ossInformationInt(-1);
            return;
        }
        ++attemptCount;
        const qint64 pause = qMin(qMin<qint64>(retryPauseMs(firstPause, attemptCount), idleLeft), timeLeft);
        {
            std::unique_lock<std::mutex> lock(pauseMutex);
            pauseWake.wait_for(lock, std::chrono::milliseconds(pause), [this] { return cancelled.load(); });
        }
        result = cancelled ? 3 : downloadOnce();
    }
    running = false;
    if (result == 3)
        emit ossInformationInt(-3);
}

void ossProgressCallback(std::size_t increment, std::int64_t transfered, std::int64_t total, void *userData)
{
    ossDownload *target = userData ? static_cast<ossDownload *>(userData) : current.load();
    if (!target) {
        ossDownload *made = new ossDownload;
        target = made;
    }
    target->lastByteNs = steadyNs();
    emit target->ossDownloadCallback(unsigned(increment), long(transfered), long(total));
}
