#pragma once
// The program's link to one Tarn sensor through the SDK core: the search over the two probe
// work folders, the serial's own connection, the connection check, the trigger values and the
// images the core delivers.
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <opencv2/core.hpp>

#include "SensorInit.h"
#include "TobrinAccess.h"

struct KovoData {
    QString serial;
    QString triggerThreshold;
    QString triggerMode;
    cv::Mat image;
    int value1 = 0;
    int value2 = 0;
};

// Trigger threshold level for a stored tube current, compared as texts; none leaves it unchanged.
std::optional<int> thresholdLevelForCurrent(const QString &current);
// Trigger mode for a stored generator type ("AC" 7, "DC" 6); none leaves it unchanged.
std::optional<int> triggerModeForType(const QString &type);

class Kovo : public QObject
{
    Q_OBJECT
public:
    explicit Kovo(QObject *parent = nullptr, const QString &libraryName = "Tobrin");
    ~Kovo() override;

    // The process-wide session, made when there is none.
    static Kovo *instance();

    // Disconnects and searches again, behind the window.
    bool startConnecting();
    void clearProbeSerials();
    cv::Mat getImage();
    KovoData getData();
    bool readTrigger();
    bool writeTrigger();
    // writeTrigger on the session's own thread: the caller goes on at once, and
    // sig_triggerWritten tells the outcome. False, and nothing started, while a write runs.
    bool writeTriggerBehind();
    bool triggerWriting() const { return triggerWriting_; }
    bool sensorSetSoftMode();
    void acquireSoftImage();
    // sensorSetSoftMode and acquireSoftImage on the session's own thread; the caller goes on.
    void sensorSetSoftModeBehind();
    void acquireSoftImageBehind();

    bool connected() const { return connected_; }
    // No sensor work queued or running (the connection's pass, a write, a check).
    bool idle() const { return jobs_ == 0; }
    QString serial() const;
    SensorInit &sensorInit() { return *sensorInit_; }
    TobrinAccess &access() { return *access_; }

    static void sdkEventCallback(int detectorId, int event, int level, const char *message, int param1, int param2,
                                 int dataLength, void *data);

signals:
    void sig_KovoState(int state);
    void sig_triggerWritten(bool written);

public slots:
    void TimerTimeOut();
    // Disconnects; waits for the session's own thread, the caller's events going on meanwhile.
    void closeScan();
    void TimerTimeOutCheckState();

private:
    // The sensor's work runs on writer_, one job at a time, so that the window never waits for
    // the sensor. A job still queued when the session ends is skipped.
    void behind(std::function<void()> job);
    // The search and the serial's own connection, with its trigger write and correction step;
    // false when no probe folder connected.
    bool connectPass();
    void checkState();
    void disconnectSensor();
    // The search timer started again on the session's thread, unless the session ends.
    void searchAgain();
    void setSerial(const QString &serial);
    void report(int state);
    void storeImage(const void *data, int length);
    QString probeFolder(const char *model) const;

    std::unique_ptr<TobrinAccess> access_;
    std::unique_ptr<SensorInit> sensorInit_;
    std::mutex imageMutex_;
    // One trigger write at a time; the texts under their own lock, read by the window meanwhile.
    std::mutex writeMutex_;
    mutable std::mutex triggerTextMutex_;
    std::atomic<bool> triggerWriting_{false};
    cv::Mat image_;
    mutable std::mutex serialMutex_;
    QString serial_ = "NULL";
    QString triggerModeText_;
    QString triggerThresholdText_;
    std::optional<int> thresholdLevel_;
    std::optional<int> triggerMode_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> closing_{false};
    std::atomic<int> jobs_{0};  // queued or running on writer_
    // Held while the detector object is made or destroyed: the window's trigger reads skip it.
    std::mutex handleMutex_;
    QTimer checkTimer_;
    QTimer connectTimer_;
    int ticks_ = 0;
    QString vexor1Dir_, vexor2Dir_, workDir_;
    QThreadPool writer_;  // last: its job ends before the rest goes
};
