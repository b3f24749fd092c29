/*
 * Passes detector states on to the owner as sig_RQDCState and keeps the calibration workflow in
 * step with them. After RQDCinit, a link-up state starts a version read, and a successful read
 * goes on to load cor.dat. A calibration runs in a fixed order: RQDCMakeCorrectionFiles, one
 * exposure for each raw frame, then RQDCGenerateCalibrationTemplateFile. m_calibrationMode decides
 * whether a received image goes out as 101 or 0, and m_rawFrameCount numbers the raw file that the
 * next frame is written to. RQDPro stands apart: it is static and needs only the library.
 */
#include "RQDSensor.h"

#include "quillon/platform/WholeFile.h"

#include "RQDetectorSensor.h"
#include "rq/RQDetector.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <opencv2/core.hpp>

#define RQD_LOG qInfo().noquote() << "RQDSensor "

namespace {

// Feeds only the log line in slot_RQDCState, which prints the whole table. No branch looks a state
// up here, so a code missing from it is still passed on. Codes 101 to 105 are raised by this
// class.
const struct { int code; const char *name; } kStates[] = {
    {0, "EVENT_IMAGERECVSUCCESS"},
    {101, "EVENT_CALIBRATIONIMAGERECVSUCCESS"},
    {102, "EVENT_GETVERSIONIMAGERECVSUCCESS"},
    {103, "EVENT_LOADCALIBRITIONIMAGERECVSUCCESS"},
    {104, "EVENT_GETVERSIONIMAGERECVFAIL"},
    {105, "EVENT_LOADCALIBRITIONIMAGERECVFAIL"},
    {1, "EVENT_LINKUP"},
    {2, "EVENT_LINKDOWN"},
    {3, "EVENT_BUSY"},
    {4, "EVENT_WAITEXPOSURE"},
    {5, "EVENT_IMAGEVALID"},
    {6, "EVENT_IMAGERECVCOMPLATED"},
    {7, "EVENT_WAITEXPOSURETIMEOUT"},
    {8, "EVENT_WAITEXPOSUREUNKNOUWERROR"},
    {9, "EVENT_CORRECT_ERROR"},
    {10, "EVENT_PROCDATA_ERROR"},
    {11, "EVENT_ERROR_RECEIVING_IMAGE"},
};

// The size is fixed whatever the input was. RQDPro returns nothing, so this image is its only sign
// of a failure.
cv::Mat blackImage() { return cv::Mat::zeros(100, 100, CV_8UC1); }

}  // namespace

RQDSensor::RQDSensor(const QString &basePath, QObject *parent)
    : QObject(parent), m_basePath(basePath), m_correctionFileFolder(basePath + "/Calibration/CorrectionFile"),
      m_rawFileFolder(basePath + "/Calibration/RawFile"), m_settingsFolder(basePath + "/Settings")
{
    // Calibration frames must never be lost for want of a folder.
    for (const QString &folder : {m_basePath, m_correctionFileFolder, m_rawFileFolder, m_settingsFolder})
        if (!QDir().mkpath(folder))
            qWarning().noquote() << "RQDSensor cannot create" << folder;
    // The connection type is automatic: a state emitted on another thread is queued and handled in
    // the event loop of this object's thread.
    connect(RQDetectorSensor::instance(), &RQDetectorSensor::sig_state, this, &RQDSensor::slot_RQDCState);
}

RQDSensor::~RQDSensor() = default;

bool RQDSensor::RQDCinit()
{
    RQD_LOG << "RQDCinit ";
    RQDetectorSensor *s = RQDetectorSensor::instance();
    // The callbacks go in before the detector is initialised, so that an event raised during the
    // initialisation already finds its receiver.
    s->registerCallbacks();
    const bool ok = s->RQDInitDetector(m_settingsFolder);
    // Only a successful start ends calibration mode; after a failure the mode stays as it was.
    if (ok)
        m_calibrationMode = false;
    return ok;
}

bool RQDSensor::RQDCExpose(int seconds)
{
    RQD_LOG << "RQDCExpose : " << "timeS= " << seconds;
    // Seconds become milliseconds, so 2 is passed on as 2000. The time has to be set before the
    // exposure it applies to.
    RQDetectorSensor::instance()->RQDSetExposeTime(seconds * 1000);
    return RQDetectorSensor::instance()->RQDExpose();
}

RQDParam RQDSensor::RQDCGetParam() { return RQDetectorSensor::instance()->param(); }

bool RQDSensor::RQDCGetVersion()
{
    RQD_LOG << "RQDCGetVersion ";
    if (RQDetectorSensor::instance()->RQDGetVersion()) {
        // 102 goes out before the template load, so listeners see 102 and then 103 or 105. The
        // return value covers the version read alone, and a failed load still gives true.
        emit sig_RQDCState(102);
        RQDCLoadCalibrationTemplateFile();
        return true;
    }
    emit sig_RQDCState(104);
    return false;
}

void RQDSensor::RQDCMakeCorrectionFiles()
{
    RQD_LOG << "RQDCMakeCorrectionFiles: " << "ClearFlies";
    // Raw frames of an earlier run would otherwise be in the folder that the template is generated
    // from.
    clearFiles(m_rawFileFolder);
    m_rawFrameCount = 0;
    // Correction is switched off before the raw path is set: while it is on, storeImage replaces
    // the path with the debug one and the frame would not reach the raw folder.
    RQDCSetGenerateCalibrationTemplateFile();
    m_rawFrameCount = 1;
    RQDCSetGenerateCalibrationTemplateFileNum(1);
}

bool RQDSensor::RQDCGenerateCalibrationTemplateFile()
{
    RQD_LOG << "RQDCGenerateCalibrationTemplateFile ";
    m_rawFrameCount = 0;
    const QString corPath = m_correctionFileFolder + "/cor.dat";
    // Success loads the new template at once, which raises 103 or 105, and ends calibration mode.
    // A failure keeps the mode on, and RQDCMakeCorrectionFiles can start the run afresh.
    if (RQDetectorSensor::instance()->RQDGenerateCalibrationTemplateFile(m_rawFileFolder, corPath)) {
        RQDCLoadCalibrationTemplateFile();
        m_calibrationMode = false;
        return true;
    }
    RQD_LOG << "RQDCGenerateCalibrationTemplateFile false : "
            << "SrcFileFolder = " + m_rawFileFolder + "  CorrectionFileName=" + corPath;
    return false;
}

bool RQDSensor::RQDCCopyCalibrationTemplateFile(const QString &path)
{
    RQD_LOG << "RQDCCopyCalibrationTemplateFile : " << path;
    // Only the suffix is checked, in either case, so corr.DAT passes and notes.txt does not. The
    // content is first judged when the template is loaded.
    if (QFileInfo(path).suffix().compare(QLatin1String("dat"), Qt::CaseInsensitive) != 0)
        return false;
    const QString target = m_correctionFileFolder + "/cor.dat";
    // A path that already names the template in use is not copied onto itself, only loaded again.
    if (QFileInfo(path).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
        if (!QFileInfo(path).isFile())
            return false;
        // The older template stays until the new one is down whole.
        std::string reason;
        if (!quillon::platform::copyWholeFile(QFile::encodeName(path).toStdString(),
                                              QFile::encodeName(target).toStdString(), &reason)) {
            RQD_LOG << "RQDCCopyCalibrationTemplateFile copy failed : " << target << " " << reason.c_str();
            return false;
        }
    }
    // The load reports through 103 or 105 and does not change the result: true means that the file
    // is in place.
    RQDCLoadCalibrationTemplateFile();
    m_calibrationMode = false;
    return true;
}

void RQDSensor::RQDCExitCalibrationMode()
{
    RQD_LOG << "RQDCExitCalibrationMode ";
    m_calibrationMode = false;
    RQDCExposeParameterCalibrationEnable(true);
}

void RQDSensor::RQDCReleaseDetector() { RQDetectorSensor::instance()->RQDReleaseDetector(); }

bool RQDSensor::RQDCLoadCalibrationTemplateFile()
{
    RQD_LOG << "RQDCLoadCalibrationTemplateFile ";
    // Correction is enabled only once a template has been loaded. On failure the switch keeps its
    // former setting.
    if (RQDetectorSensor::instance()->RQDLoadCalibrationTemplateFile(m_correctionFileFolder + "/cor.dat")) {
        emit sig_RQDCState(103);
        RQDCExposeParameterCalibrationEnable(true);
        return true;
    }
    emit sig_RQDCState(105);
    return false;
}

bool RQDSensor::RQDCSetGenerateCalibrationTemplateFile()
{
    RQD_LOG << "RQDCSetGenerateCalibrationTemplateFile ";
    // The mode is set whether or not the library accepts the switch, because slot_RQDCState relies
    // on it to count frames.
    m_calibrationMode = true;
    return RQDCExposeParameterCalibrationEnable(false);
}

void RQDSensor::RQDCSetGenerateCalibrationTemplateFileNum(int n)
{
    RQD_LOG << "RQDCSetGenerateCalibrationTemplateFileNum : " << m_rawFrameCount;
    // The path is used by the next image to arrive, so it has to be set ahead of the exposure: 2
    // gives raw2.raw.
    RQDetectorSensor::instance()->setRawPath(m_rawFileFolder + "/raw" + QString::number(n) + ".raw");
}

bool RQDSensor::RQDCExposeParameterCalibrationEnable(bool on)
{
    const bool ok = RQDetectorSensor::instance()->RQDSetCalibrationEnable(on);
    RQD_LOG << (ok ? "RQDCExposeParameterCalibrationEnable successful: " : "RQDCExposeParameterCalibrationEnable fail: ")
            << on;
    return ok;
}

bool RQDSensor::RQDCExposeParameterSaveDateType(int type)
{
    const bool ok = RQDetectorSensor::instance()->RQDSetSaveDateType(type);
    RQD_LOG << (ok ? "RQDCExposeParameterSaveDateType successful: " : "RQDCExposeParameterSaveDateType fail: ") << type;
    return ok;
}

void RQDSensor::clearFiles(const QString &folder)
{
    RQD_LOG << "clearFiles ";
    QDir dir(folder);
    // The list holds plain files only, so subfolders and what is in them survive.
    for (const QString &name : dir.entryList(QDir::Files))
        dir.remove(name);
}

void RQDSensor::slot_RQDCState(int sensorState)
{
    QString names;
    for (const auto &s : kStates)
        names += QString::fromLatin1(s.name) + " = " + QString::number(s.code) + " ";
    RQD_LOG << "slot_RQDCState : " << "sensorState=  " << sensorState << " " << names;
    // By now the frame has been stored under the current path, so the path moves on to the next
    // one. With the count at 1 the image went to raw1.raw; 101 is raised, the count becomes 2 and
    // raw2.raw is next. Listeners get 101 in place of 0.
    if (m_calibrationMode && sensorState == 0) {
        emit sig_RQDCState(101);
        ++m_rawFrameCount;
        RQDCSetGenerateCalibrationTemplateFileNum(m_rawFrameCount);
        return;
    }
    // The link-up itself is passed on before the version read, which gives the order 1, 102 and
    // then 103 or 105.
    emit sig_RQDCState(sensorState);
    if (sensorState == 1)
        RQDCGetVersion();
}

// Brings each supported format to one 32-bit word per pixel with the grey value in the low 16
// bits, lets the library work on the words in place, and returns bits 8 to 15 as an 8-bit image.
void RQDSensor::RQDPro(cv::Mat &in, cv::Mat &out, POSTPROCESSTYPE type)
{
    if (!in.data || in.empty() || in.dims == 0) {
        out = blackImage();
        return;
    }
    // The clone has its rows back to back, which the single memcpy below needs, and it allows in
    // and out to be the same matrix.
    const cv::Mat work = in.clone();
    const int rows = work.rows, cols = work.cols;
    cv::Mat words;
    if (work.channels() == 1 && (work.depth() == CV_8U || work.depth() == CV_8S)) {
        words = cv::Mat::zeros(rows, cols, CV_32SC1);
        // Shifting by 8 puts the value into the byte that is read back at the end: 9 becomes 2304,
        // and 2304 >> 8 is 9 again. Signed input is read as unsigned, so -1 counts as 255.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                words.at<std::int32_t>(r, c) = std::int32_t(work.ptr<std::uint8_t>(r)[c]) << 8;
    } else if (work.channels() == 1 && (work.depth() == CV_16U || work.depth() == CV_16S)) {
        words = cv::Mat::zeros(rows, cols, CV_32SC1);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                words.at<std::int32_t>(r, c) = std::int32_t(work.ptr<std::uint16_t>(r)[c]);
    } else if (work.type() == CV_8UC4) {
        // Four 8-bit channels already make up one word, so the bytes are taken over unchanged.
        words = cv::Mat(rows, cols, CV_32SC1);
        std::memcpy(words.data, work.data, std::size_t(rows) * std::size_t(cols) * 4);
    } else {
        out = blackImage();
        return;
    }
    // The library takes the width before the height.
    if (!PostProcAlgorithm(reinterpret_cast<std::int32_t *>(words.data), cols, rows, int(type))) {
        out = blackImage();
        return;
    }
    cv::Mat result(rows, cols, CV_8UC1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            result.at<std::uint8_t>(r, c) = std::uint8_t((std::uint32_t(words.at<std::int32_t>(r, c)) >> 8) & 0xFF);
    out = result;
}
