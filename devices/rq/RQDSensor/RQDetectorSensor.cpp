/*
 * Wraps the detector library's functions as methods and turns its callbacks into the Qt signal
 * sig_state. Events are passed on as they come, while an image is first stored by storeImage and
 * then announced as state 0. m_correctionEnabled decides whether the raw copy of an image goes to
 * the calibration path or to the debug folder. Callers must run registerCallbacks before
 * RQDInitDetector to get the early events.
 */
#include "RQDetectorSensor.h"

#include "rq/RQDetector.h"

#include <quillon/platform/Paths.h>

#include <QDebug>
#include <QFile>
#include <cstdio>
#include <cstring>

#define RQDS_LOG qInfo().noquote() << "RQDetectorSensor "

RQDetectorSensor *RQDetectorSensor::instance()
{
    // Never deleted, so a callback that comes late in the shutdown of the process still finds the
    // object.
    static RQDetectorSensor *sensor = new RQDetectorSensor;
    return sensor;
}

void RQDetectorSensor::registerCallbacks()
{
    // The library gets static functions, which find their object through instance().
    RegisterEventCallBack(&RQDetectorSensor::ReceiveEvent);
    RegisterImageValidCallBack(&RQDetectorSensor::InitIntraoralImage);
}

bool RQDetectorSensor::RQDInitDetector(const QString &path)
{
    RQDS_LOG << "XRQDInitDetector  path : " << path;
    std::printf("%s\n", path.toLocal8Bit().constData());
    return RQD_InitDetector(path.toLocal8Bit().constData());
}

bool RQDetectorSensor::RQDSetExposeTime(int ms)
{
    RQDS_LOG << "RQDSetExposeTime : " << "time = " + QString::number(ms);
    return RQD_SetExposeTime(ms);
}

bool RQDetectorSensor::RQDExpose()
{
    RQDS_LOG << "RQDExpose ";
    return RQD_Expose();
}

bool RQDetectorSensor::RQDSetCalibrationEnable(bool on)
{
    RQDS_LOG << "RQDSetCalibrationEnable " << on;
    // storeImage reads this flag to choose the raw path, so it is set before the library is told.
    m_correctionEnabled = on;
    return RQD_SetCalibrationEnable(on ? 1 : 0);
}

bool RQDetectorSensor::RQDSetSaveDateType(int type) { return RQD_SetSaveDateType(type); }

bool RQDetectorSensor::RQDGenerateCalibrationTemplateFile(const QString &fileFolder, const QString &correctionFileName)
{
    // The byte arrays are held in locals because the pointers from constData() must stay valid
    // through the library call.
    const QByteArray name = correctionFileName.toLocal8Bit(), folder = fileFolder.toLocal8Bit();
    RQDS_LOG << "RQDGenerateCalibrationTemplateFile  QByteArray correctionFileName : " << name;
    RQDS_LOG << "RQDGenerateCalibrationTemplateFile  QByteArray fileFolder : " << folder;
    RQDS_LOG << "RQDGenerateCalibrationTemplateFile  char* correctionFileName : " << name.constData();
    RQDS_LOG << "RQDGenerateCalibrationTemplateFile  char* fileFolder : " << folder.constData();
    return RQD_GenerateCalibrationTemplateFile(folder.constData(), name.constData());
}

bool RQDetectorSensor::RQDLoadCalibrationTemplateFile(const QString &path)
{
    RQDS_LOG << "RQDLoadCalibrationTemplateFile : " << "strPath = " + path;
    return RQD_LoadCalibrationTemplateFile(path.toLocal8Bit().constData());
}

bool RQDetectorSensor::RQDGetVersion()
{
    char dll[1024] = {}, hard[1024] = {};
    const bool dllOk = RQD_GetDllVersion(dll);
    if (dllOk)
        RQDS_LOG << "versionDLL : " << dll;
    else
        RQDS_LOG << "versionDLL Fail ";
    const bool hardOk = RQD_GetHWVersion(hard);
    if (hardOk)
        RQDS_LOG << "versionHard : " << hard;
    else
        RQDS_LOG << "versionHard Fail ";
    // Both versions must be readable. If one fails, the stored hardware version keeps its earlier
    // value.
    if (!dllOk || !hardOk)
        return false;
    // The mutex is taken only after the library calls, so none of them runs while it is held.
    QMutexLocker lock(&m_mutex);
    m_param.hardwareVersion = QString::fromLocal8Bit(hard);
    return true;
}

void RQDetectorSensor::RQDReleaseDetector()
{
    RQDS_LOG << "RQDReleaseDetector ";
    RQD_ReleaseDetector();
}

void RQDetectorSensor::setRawPath(const QString &path)
{
    RQDS_LOG << "setRawPath : " << path;
    QMutexLocker lock(&m_mutex);
    m_rawPath = path.toLocal8Bit();
}

RQDParam RQDetectorSensor::param()
{
    QMutexLocker lock(&m_mutex);
    // The copy of the matrix shares its pixels with the stored one; storeImage replaces the matrix
    // and does not write into it.
    return m_param;
}

int RQDetectorSensor::ReceiveEvent(int event)
{
    // Only the low byte counts, read as signed: 1 stays 1 and 255 becomes -1.
    emit instance()->sig_state(int(static_cast<signed char>(event)));
    return 0;
}

int RQDetectorSensor::InitIntraoralImage(int width, int height, int, int bytes, const char *pixels)
{
    // Each pixel takes four bytes, so a 20 x 10 frame needs at least 800. A frame that falls short
    // is dropped without a state.
    if (!pixels || width <= 0 || height <= 0 || bytes < width * height * 4)
        return 1;
    instance()->storeImage(width, height, pixels);
    // The image is stored first, so whoever receives state 0 can already fetch it with param().
    emit instance()->sig_state(0);
    return 1;
}

void RQDetectorSensor::storeImage(int width, int height, const char *pixels)
{
    // A calibration frame goes where the calibration asked; a patient's image stays with the
    // program, written out only as a debug copy where the debug switch asks.
    QByteArray rawPath;
    {
        QMutexLocker lock(&m_mutex);
        if (m_correctionEnabled) {
            const std::string folder = quillon::platform::debugImageFolder();
            m_rawPath = folder.empty() ? QByteArray() : QByteArray::fromStdString(folder + "/image.raw");
        }
        // A local copy of the path lets the file be written without holding the mutex.
        rawPath = m_rawPath;
    }
    RQDS_LOG << "creatRaw : " << rawPath;
    const qint64 count = qint64(width) * height * 4;
    QFile raw(QString::fromLocal8Bit(rawPath));
    // An empty path means that no raw copy is wanted. A failed write is only logged, and the image
    // is still stored below.
    if (!rawPath.isEmpty() &&
        (!raw.open(QIODevice::WriteOnly | QIODevice::Truncate) || raw.write(pixels, count) != count))
        qWarning().noquote() << "RQDetectorSensor cannot write" << rawPath << raw.errorString();
    // Byte 1 of every little-endian pixel word (bits 8 to 15).
    cv::Mat image(height, width, CV_8UC1);
    // The word 0x1234 lies in memory as 34 12 00 00, so the byte at offset 1 gives 0x12.
    const auto *words = reinterpret_cast<const unsigned char *>(pixels);
    for (int k = 0; k < width * height; ++k)
        image.data[k] = words[4 * k + 1];
    QMutexLocker lock(&m_mutex);
    m_param.image = image;  // a new matrix: copies held by callers stay valid
}
