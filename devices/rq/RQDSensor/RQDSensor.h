#pragma once
// The Qt adapter of the RQ intra-oral detector: one state signal, the calibration workflow and
// a static post-processing function.
#include <QObject>
#include <QString>
#include <opencv2/core.hpp>

struct RQDParam {
    QString hardwareVersion = QStringLiteral("null");
    cv::Mat image;  // 8-bit, one channel, height x width; empty until the first image
};

// The library's post-processing method number: any int is passed on as it is.
enum POSTPROCESSTYPE : int { POSTPROCESS_CONTRAST = 1, POSTPROCESS_SHARPEN = 2 };

// The one class libRQDSensor.so exports.
#define RQDSENSOR_EXPORT Q_DECL_EXPORT

class RQDSENSOR_EXPORT RQDSensor : public QObject {
    Q_OBJECT
public:
    explicit RQDSensor(const QString &basePath, QObject *parent = nullptr);
    ~RQDSensor() override;

    bool RQDCinit();
    bool RQDCExpose(int seconds);
    RQDParam RQDCGetParam();
    bool RQDCGetVersion();
    void RQDCMakeCorrectionFiles();
    bool RQDCGenerateCalibrationTemplateFile();
    bool RQDCCopyCalibrationTemplateFile(const QString &path);
    void RQDCExitCalibrationMode();
    bool RQDCGetCalibrationState() const { return m_calibrationMode; }
    void RQDCReleaseDetector();
    static void RQDPro(cv::Mat &in, cv::Mat &out, POSTPROCESSTYPE type);

signals:
    void sig_RQDCState(int sensorState);

private slots:
    void slot_RQDCState(int sensorState);

private:
    bool RQDCLoadCalibrationTemplateFile();
    bool RQDCSetGenerateCalibrationTemplateFile();
    void RQDCSetGenerateCalibrationTemplateFileNum(int n);
    bool RQDCExposeParameterCalibrationEnable(bool on);
    bool RQDCExposeParameterSaveDateType(int type);
    void clearFiles(const QString &folder);

    QString m_basePath, m_correctionFileFolder, m_rawFileFolder, m_settingsFolder;
    bool m_calibrationMode = false;
    int m_rawFrameCount = 0;
};
