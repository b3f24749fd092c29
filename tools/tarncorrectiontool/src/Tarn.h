#pragma once
// The tool's process-wide Tarn sensor over the SDK core, and the search pass of its check thread.
#include <QThread>
#include <QTimer>
#include <mutex>
#include <opencv2/core.hpp>

#include "TarnSession.h"

struct TarnReading {
    cv::Mat image;
    QString serial;
    int triggerMode = 0;
    int triggerThreshold = 0;
};

class Tarn : public TarnSession
{
    Q_OBJECT
public:
    explicit Tarn(QObject *parent = nullptr);
    ~Tarn() override;

    // The process-wide sensor, made when there is none.
    static Tarn *instance();

    void init(const QString &rootFolder);
    int connectSensor(const QString &workFolder, bool watch);
    bool tryConnect(bool watch);
    void disconnectSensor();
    int setTrigger(int mode, int threshold);
    TarnReading readData();
    bool watching() const { return pollTimer_.isActive(); }
    void stopWatching() { pollTimer_.stop(); }

    // Switches the software correction on with the templates of correctionFolder, or every
    // correction off when they cannot correct an image (setCorrectionFrom), on the caller's
    // thread, and reports the result.
    void switchCorrectionOn(const QString &correctionFolder);

signals:
    void sig_correction(int result);
    // The trigger setting's result, with its reason when it failed.
    void sig_trigger(int result, QString why);

public slots:
    void slot_timeout();

protected:
    void onCoreEvent(int event, int param1, int param2, int length, void *data) override;

private:
    QTimer pollTimer_{this};
    QString rootFolder_;
    std::mutex imageMutex_;
    cv::Mat image_;
    // An acquisition is reported once both its task result and its image are in, in either
    // order (the core may end the task before it hands over the image). Under imageMutex_.
    bool acquisitionEnded_ = false;
    bool imageUnreported_ = false;
    bool imageRefused_ = false;  // the image of an acquisition still running was refused
};

class TarnCheckThread : public QThread
{
    Q_OBJECT
public:
    // One pass with the given sensor (the process-wide one of its owner).
    TarnCheckThread(const QString &edition, const QString &rootFolder, Tarn *tarn, QObject *parent = nullptr);

signals:
    void sig_tarnStateThread(int state, QString serial);
    void sig_tarnProIDThread(QString serial);

protected:
    void run() override;

private:
    QString rootFolder_, edition_, workRoot_;
    Tarn *tarn_;
};
