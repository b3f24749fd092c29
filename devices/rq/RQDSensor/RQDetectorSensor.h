/*
 * Declares the process-wide object between the detector library and Qt: calls go down through its
 * methods, and events and images come back through the static callbacks and sig_state.
 */
#pragma once
// The one receiver of the detector library's callbacks in the process.
#include "RQDSensor.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <atomic>

class RQDetectorSensor : public QObject {
    Q_OBJECT
public:
    static RQDetectorSensor *instance();

    bool RQDInitDetector(const QString &path);
    bool RQDSetExposeTime(int ms);
    bool RQDExpose();
    bool RQDSetCalibrationEnable(bool on);
    bool RQDSetSaveDateType(int type);
    bool RQDGenerateCalibrationTemplateFile(const QString &fileFolder, const QString &correctionFileName);
    bool RQDLoadCalibrationTemplateFile(const QString &path);
    bool RQDGetVersion();
    void RQDReleaseDetector();
    void setRawPath(const QString &path);
    void registerCallbacks();
    RQDParam param();

    // The library's callbacks.
    static int ReceiveEvent(int event);
    static int InitIntraoralImage(int width, int height, int bits, int bytes, const char *pixels);

signals:
    // Emitted on whichever thread the library runs the callback.
    void sig_state(int state);

private:
    RQDetectorSensor() = default;
    void storeImage(int width, int height, const char *pixels);

    // Read and written on different paths, also without the mutex, hence atomic. It starts as
    // true, so an image that arrives before any calibration does not use the initial m_rawPath.
    std::atomic<bool> m_correctionEnabled{true};
    QMutex m_mutex;  // guards m_rawPath and m_param
    QByteArray m_rawPath = "raw1.raw";
    RQDParam m_param;
};
