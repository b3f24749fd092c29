#pragma once
// The link to one Tarn sensor through the SDK core.
#include <QObject>
#include <QString>
#include <atomic>
#include <mutex>
#include <opencv2/core.hpp>

#include "TarnData.h"
#include "TarnSession.h"

class Tarn : public TarnSession
{
    Q_OBJECT
public:
    explicit Tarn(QObject *parent = nullptr);
    ~Tarn() override;

    // The process-wide link, made when there is none.
    static Tarn *instance();

    void setRootDir(const QString &folder);
    QString rootDir() const { return rootDir_; }
    int InitializteSensor(const QString &workDir, bool report);
    bool LoopDetection(bool report, const QString &modelKey);
    void disconnectSensor();
    void Deinit();
    TarnData getSensorData();
    // The patient's corrections with the templates in the sensor's correction folder, or every
    // correction off when they cannot correct an image (setCorrectionFrom; the reason in why).
    int applyCorrection(QString *why = nullptr);
    // The correction with the files now in the correction folder: the module keeps the templates
    // it once loaded, so it lets go of them first and then reads the folder again.
    int reloadCorrection(QString *why = nullptr);
    int setTrigger(int mode, int threshold);
    // setTrigger, then 8 when written or 7 with its reason (triggerFailure).
    void writeTriggerAndTell(int mode, int threshold);
    QString triggerFailure();
    int connectionState();
    // The frames from now on belong to the gain procedure that gainInit starts.
    void gainBegins();
    void gainInit();
    int gainSelectCurrent();
    int gainGenerate();
    void gainFinish();
    bool isConnected() const { return connected_; }
    // True from gainInit to gainFinish: the frames then belong to the gain procedure.
    bool gainRunning();

    // The model work folder of a model key ("1", "2", "15"); empty for any other key.
    static QString modelFolderName(const QString &modelKey);

protected:
    void onCoreEvent(int event, int param1, int param2, int length, void *data) override;

private:
    void InitIntraoralImage(const void *data, int length);
    // The correction folder of the connected sensor.
    QString correctionFolder();

    QString rootDir_;
    cv::Mat normImage_;
    cv::Mat initImage_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> exposurePending_{false};  // an exposure began and its image has not come
    int gainIndex_ = 1;
    int centerValue_ = 0;
    int initLevel_ = -1;
    int gainTotal_ = 0;
    bool gainActive_ = false;
    QString triggerFailure_;  // under imageMutex_
    std::mutex imageMutex_;
};
