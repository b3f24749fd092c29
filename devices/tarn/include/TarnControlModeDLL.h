#pragma once
// The Tarn intra-oral sensor as the main program drives it: one object, one state signal.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QString>
#include <functional>
#include <future>
#include <opencv2/core.hpp>

#include "TarnData.h"

class QTimer;
class Tarn;
class TarnCheckThread;
class gainCalibration;
class QWidget;

class Q_DECL_EXPORT TarnControlModeDLL : public QObject
{
    Q_OBJECT
public:
    TarnControlModeDLL(QString logo, QString rootDir, int checkIntervalMs);
    ~TarnControlModeDLL() override;

    void start(int connectTimes);
    void start();
    bool stop(bool disconnect);
    bool setTriggerModel(int mode, int threshold);
    bool importCorrectionFile(QString folder);
    // Opens the gain calibration dialog centred on parent (a window of its own when none).
    void makeGainGenerate(QWidget *parent = nullptr);
    TarnData getTarnData();
    QImage MatToImage(cv::Mat &matrix);

    void checkINI();
    void checkIDINI(const QString &serialFolder);
    void checkFacGnINI(const QString &serialFolder, bool factoryGain);
    static bool loadINI(const QString &file, const QString &key, QString &value);
    static bool uptatetINI(const QString &file, const QString &key, const QString &value);
    void emitTarnState(int state);

    gainCalibration *gainDialog() const;
    // The gain and defect file names the connected model's import wants; empty for an unknown model.
    static QStringList correctionFileNames(const QString &serial);
    // The connected sensor's correction folder holds a gain and a defect file.
    bool correctionFilesPresent();
    // Why the last import failed (which file, and the reason); empty after a success.
    QString importFailure() const { return importFailure_; }
    // Why the last correction files were not applied (10); empty after 11.
    QString correctionFailure() const { return correctionFailure_; }
    // Why the last trigger setting was not written (7); empty after 8.
    QString settingFailure() const { return settingFailure_; }
    bool isRunning() const { return running_; }

signals:
    void sig_TarnState(int state);

public slots:
    void slot_TarnState(int state);
    void slot_TarnGainState(int state);
    void slot_checkSensorTimeout();
    void slot_sensorStateTimeout();
    void slot_getsigDownloadFlag(bool flag);
    void slot_getsigDownloadProgress(QString progress);

private:
    void correctionStepsAtConnection();
    // Runs job on the link's thread, then then with its result on this object's thread.
    void onLink(std::function<int()> job, std::function<void(int)> then);
    // Loads the correction folder's templates (again, with reload) on the link's thread; 11, or 10
    // with its reason (correctionFailure).
    void applyCorrectionOnLink(bool reload, const QString &serial);
    // A step of the gain procedure on the link's thread; frames that come meanwhile wait for it.
    void gainStep(std::function<int()> step, std::function<void(int)> then);
    void showGainFrame();
    void startDownload(const QString &address);
    void unpackDownload(const QString &package, const QString &folder, const QString &serial);
    void unpackDone(bool ok);
    QString sourceAddress(int source, const QString &serial) const;

    Tarn *tarn_;
    TarnCheckThread *checkThread_;
    QString rootDir_;
    QString sensorFolder_;
    QString logo_;
    QTimer *checkTimer_;
    QTimer *stateTimer_;
    TarnData lastData_;
    int checkInterval_;
    bool running_ = false;
    int connectTimes_ = 0;
    int connectAttempts_ = -1;
    int connectCount_ = 0;
    QString correctionFolder_;
    bool downloadBusy_ = false;
    int downloadStage_ = 0;
    QString textIniPath_;
    QPointer<gainCalibration> gainDialog_;
    QString importFailure_;
    QString correctionFailure_;
    QString settingFailure_;
    int gainStepsPending_ = 0;
    bool gainFrameWaiting_ = false;
    QString downloadSetting_;
    bool repeatAfterUnpack_ = false;
    std::future<void> unpacking_;
};
