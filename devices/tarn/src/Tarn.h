#pragma once
// The link to one Tarn sensor through the SDK core.
#include <QObject>
#include <QString>
#include <mutex>
#include <opencv2/core.hpp>

#include "TarnData.h"

class TobrinAccess;

// Core commands, attributes and events the link uses.
namespace tarn {
enum Command {
    CmdConnect = 2, CmdDisconnect = 3, CmdSetCorrectOption = 6, CmdClearAcq = 1002, CmdStartAcq = 1004,
    CmdWriteUserROM = 2002, CmdGainInit = 3002, CmdGainSelectCurrent = 3004, CmdGainGeneration = 3006,
    CmdFinishGenerationProcess = 3015
};
enum Attribute {
    AttrSerial = 3, AttrTriggerMode = 2019, AttrTriggerThreshold = 2096, AttrTriggerModeWrite = 2506,
    AttrTriggerThresholdWrite = 2564, AttrConnState = 5003, AttrGainTotalFrames = 5030
};
constexpr int CorrectNormal = 0x160000;
constexpr int CorrectPostOffset = 0x20000;
constexpr int ConnStateHardwareBreak = 1;
// Bounds of an image the link accepts from the core.
constexpr int MaxImageSide = 8192;
constexpr int MaxImageTags = 4096;
}  // namespace tarn

class Tarn : public QObject
{
    Q_OBJECT
public:
    explicit Tarn(QObject *parent = nullptr);
    ~Tarn() override;

    static Tarn *instance();
    // Name of the core library ("Tobrin" by default), used by the next TobrinAccess made.
    static void setLibraryName(const QString &name);

    void setRootDir(const QString &folder);
    QString rootDir() const { return rootDir_; }
    int InitializteSensor(const QString &workDir, bool report);
    bool LoopDetection(bool report, const QString &modelKey);
    void disconnectSensor();
    void Deinit();
    TarnData getSensorData();
    int applyCorrection();
    int setTrigger(int mode, int threshold);
    int connectionState();
    void gainInit();
    void gainSelectCurrent();
    int gainGenerate();
    void gainFinish();
    bool isConnected() const { return connected_; }

    // The model work folder of a model key ("1", "2", "15"); empty for any other key.
    static QString modelFolderName(const QString &modelKey);

    static void onCoreEvent(int detector, int event, int level, const char *message, int param1, int param2,
                            int length, void *data);

signals:
    void sig_state(int state);

private:
    void InitIntraoralImage(const void *data, int length);
    TobrinAccess *access();

    QString rootDir_;
    cv::Mat normImage_;
    cv::Mat initImage_;
    bool connected_ = false;
    int gainIndex_ = 1;
    int centerValue_ = 0;
    int gainTotal_ = 0;
    bool gainActive_ = false;
    std::mutex imageMutex_;
    TobrinAccess *access_ = nullptr;
};
