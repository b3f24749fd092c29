#include "Tarn.h"

#include <QDebug>
#include <QDir>
#include <cstdio>

#include "TobrinAccess.h"
#include "brixImage.h"

namespace {

const char *const ModelFolders[] = {"Vexor0001X", "Vexor0002X", "Vexor0015X"};
// The driver gave up waiting for an acquisition's image: the acquisition's own report carries the
// milliseconds it waited, the image channel's reset of the same loss 0.
constexpr int EvtImageLost = 1003;

}  // namespace

Tarn::Tarn(QObject *parent) : TarnSession(parent)
{
    access();
}

Tarn::~Tarn()
{
    Deinit();
}

Tarn *Tarn::instance()
{
    // Every session of this library is a Tarn.
    if (TarnSession *session = current())
        return static_cast<Tarn *>(session);
    return new Tarn();
}

void Tarn::setRootDir(const QString &folder)
{
    rootDir_ = folder;
}

QString Tarn::modelFolderName(const QString &modelKey)
{
    if (modelKey == "1")
        return ModelFolders[0];
    if (modelKey == "2")
        return ModelFolders[1];
    if (modelKey == "15")
        return ModelFolders[2];
    return QString();
}

int Tarn::InitializteSensor(const QString &workDir, bool report)
{
    connected_ = true;
    qDebug() << "int Tarn::InitializteSensor(QString sensorFiledir,bool timer) Create : " << workDir;
    const std::string folder = workDir.toLocal8Bit().toStdString();
    int result = access()->create(folder, &TarnSession::coreCallback);
    qDebug() << "int Tarn::InitializteSensor(QString sensorFiledir,bool timer): " << result;
    if (result != 0) {
        Deinit();
        access()->load();
        result = access()->create(folder, &TarnSession::coreCallback);
        if (result != 0) {
            emit sig_state(0);
            qInfo() << "SENSOR_OPenLib_Fail" << result;
            return result;
        }
    }
    result = access()->invokeAndWait(tarn::CmdConnect, 5000);
    if (result != 0 && !report)
        return result;
    if (result != 0) {
        qInfo() << "Cmd_Connect Fail" << result;
        access()->invokeAndWait(tarn::CmdDisconnect, 5000);
        access()->destroy();
        access()->create(folder, &TarnSession::coreCallback);
        result = access()->invokeAndWait(tarn::CmdConnect, 5000);
        if (result != 0) {
            qInfo() << "Cmd_ReConnect Fail" << result;
            return result;
        }
    }
    if (report) {
        qInfo() << "InitializteSensor True";
        emit sig_state(2);
    }
    return 0;
}

bool Tarn::LoopDetection(bool report, const QString &modelKey)
{
    const QString base = rootDir_ + "/sensorConfig/Sensor/";
    const QString only = modelFolderName(modelKey);
    QStringList folders;
    if (!only.isEmpty())
        folders << only;
    else
        folders << ModelFolders[0] << ModelFolders[1] << ModelFolders[2];
    for (const QString &name : folders) {
        if (InitializteSensor(base + name, report) == 0)
            return true;
        access()->destroy();
        qDebug() << "LoopDetection = " << base + name;
    }
    emit sig_state(16);
    return false;
}

void Tarn::disconnectSensor()
{
    if (!connected_)
        return;
    const int result = access()->invokeAndWait(tarn::CmdDisconnect, 5000);
    if (result == 0) {
        access()->destroy();
        qDebug() << "Cmd_Disconnect OK";
    } else {
        qDebug() << " Cmd_Disconnect NO";
    }
    connected_ = false;
}

void Tarn::Deinit()
{
    releaseAccess();
    qDebug() << "void Tarn::Deinit()";
}

TarnData Tarn::getSensorData()
{
    TarnData data;
    data.triggerMode = access()->getAttrInt(tarn::AttrTriggerMode);
    data.triggerThreshold = access()->getAttrInt(tarn::AttrTriggerThreshold);
    data.serial = serial();
    std::lock_guard<std::mutex> lock(imageMutex_);
    if (!normImage_.empty()) {
        data.normImage = normImage_;
        data.initImage = initImage_;
        data.initLevel = initLevel_;
        data.centerValue = centerValue_;
        data.gainIndex = gainIndex_;
        data.gainTotal = gainTotal_;
        data.gainActive = gainActive_;
    }
    return data;
}

QString Tarn::correctionFolder()
{
    return rootDir_ + "/sensorConfig/Sensor/" + serial() + "/Correct/Default";
}

int Tarn::applyCorrection(QString *why)
{
    return setCorrectionFrom(correctionFolder(), why);
}

int Tarn::reloadCorrection(QString *why)
{
    // The module lets go of its templates with an option without them, and reads the folder again
    // with the full one. An exposure between the two is corrected with less than the full option:
    // its image is not delivered as a corrected one (InitIntraoralImage).
    const tarn::HoldOffBound bound(*access(), tarn::exposureWaitMs(*access()));
    const int released = tarn::setCorrectOption(*access(), tarn::CorrectPostOffset, tarn::CorrectNormal);
    if (released != 0)
        return released;
    return setCorrectionFrom(correctionFolder(), why);
}

int Tarn::setTrigger(int mode, int threshold)
{
    return writeTrigger(mode, threshold);
}

void Tarn::writeTriggerAndTell(int mode, int threshold)
{
    const int result = setTrigger(mode, threshold);
    {
        std::lock_guard<std::mutex> lock(imageMutex_);
        triggerFailure_ = result == 0 ? QString() : resultText(result);
    }
    emit sig_state(result == 0 ? 8 : 7);
}

QString Tarn::triggerFailure()
{
    std::lock_guard<std::mutex> lock(imageMutex_);
    return triggerFailure_;
}

int Tarn::connectionState()
{
    return access()->getAttrInt(tarn::AttrConnState);
}

void Tarn::gainBegins()
{
    std::lock_guard<std::mutex> lock(imageMutex_);
    gainActive_ = true;
}

void Tarn::gainInit()
{
    // A sensor that exposes by itself may be reading out a frame when a step of the gain procedure
    // is asked for: each step is sent between its exposures.
    setCorrectOption(tarn::CorrectPostOffset);
    const int total = access()->getAttrInt(tarn::AttrGainTotalFrames);
    {
        std::lock_guard<std::mutex> lock(imageMutex_);
        gainIndex_ = 0;
        gainTotal_ = total;
        gainActive_ = true;
    }
    const int result = tarn::sendBetweenExposures(*access(), tarn::CmdGainInit, 5000);
    if (result != 0)
        std::printf("GainInit failed! err=%s\n", access()->errorText(result).c_str());
    qDebug() << "Make sure the difference bewteen real-gray-value and expected-gray-value is less than 10%%\n";
}

int Tarn::gainSelectCurrent()
{
    const int mode = access()->getAttrInt(tarn::AttrTriggerMode);
    // In free sync (5) and with automatic exposure detection (6, 7) the sensor finds its
    // exposures itself and the Accept takes the one shown. A clear-acquire would start an
    // acquisition of its own there: its answers and its frame would come between that exposure
    // and its selection.
    if (mode == 5 || mode == 6 || mode == 7) {
        qDebug() << "Please expose to acquiring image\n";
    } else {
        // Standard input is never read: the dialog's Accept is the user's confirmation.
        qInfo() << "Press [Enter] to acquiring image";
        access()->invoke(tarn::CmdClearAcq);
    }
    int index;
    {
        std::lock_guard<std::mutex> lock(imageMutex_);
        index = gainIndex_;
    }
    const int result = tarn::sendBetweenExposures(*access(), tarn::CmdGainSelectCurrent, 2, 0, index, 5000);
    if (result != 0) {
        // The module did not keep the exposure: it is not counted.
        qDebug() << "Select failed! error=" << resultText(result);
        return result;
    }
    std::lock_guard<std::mutex> lock(imageMutex_);
    gainIndex_ = std::min(gainIndex_ + 1, gainTotal_);
    qDebug() << "Progress = " << gainIndex_;
    return 0;
}

bool Tarn::gainRunning()
{
    std::lock_guard<std::mutex> lock(imageMutex_);
    return gainActive_;
}

int Tarn::gainGenerate()
{
    return tarn::sendBetweenExposures(*access(), tarn::CmdGainGeneration, 5000);
}

void Tarn::gainFinish()
{
    // The patient's images that follow are corrected with the full option: one of an exposure
    // before it is set again is corrected with less and not delivered.
    access()->setPromisedCorrection(access()->promisedCorrection() | tarn::CorrectNormal);
    bool wasActive;
    {
        std::lock_guard<std::mutex> lock(imageMutex_);
        wasActive = gainActive_;
        gainActive_ = false;
    }
    if (wasActive)
        tarn::sendBetweenExposures(*access(), tarn::CmdFinishGenerationProcess, 5000);
    // The patient's images that follow are corrected again, with templates that can correct.
    QString why;
    if (setCorrectionFrom(correctionFolder(), &why) == tarn::TemplatesCannotCorrect)
        qInfo() << "TarnControlMode  " << " SENSOR_CorrectFile_Load_Fail  " << serial() << why;
}

void Tarn::onCoreEvent(int event, int param1, int /*param2*/, int length, void *data)
{
    if (event == tarn::EvtAutoTaskStarted && param1 == tarn::CmdStartAcq) {
        exposurePending_ = true;
        emit sig_state(4);
    } else if (event == EvtImageLost && param1 != 0 && exposurePending_.exchange(false)) {
        emit sig_state(15);  // the exposure's image did not come
    } else if (event == tarn::EvtImage) {
        exposurePending_ = false;
        InitIntraoralImage(data, length);
    } else if (event == tarn::EvtError && param1 == tarn::ErrConnectionLost && connected_) {
        emit sig_state(1);  // the driver's own report of a lost sensor, as the state poll's break
    }
}

void Tarn::InitIntraoralImage(const void *data, int length)
{
    cv::Mat raw;
    tarn::ImageTags tags;
    QString why;
    if (!tarn::copyCoreImage(data, length, raw, tags, why)) {
        qInfo() << "Tarn" << why;
        return;
    }
    // A patient's image corrected with less than the correction told (an exposure while the option
    // changed) is no corrected image: the exposure's image did not come. The gain procedure's
    // frames are corrected for it alone.
    const TobrinAccess *core = TobrinAccess::current();
    if (core && !gainRunning() && !tarn::correctedAsPromised(*core, tags, &why)) {
        qInfo() << "Tarn image not delivered:" << why;
        emit sig_state(15);
        return;
    }
    if (tags.count > 0) {
        qDebug() << "pFirstItem->varMapVal.val.nVal : " << tags.firstValue;
        qDebug() << "nItemCnt : " << tags.count;
    }
    qDebug() << (raw.cols > 1100 ? "out.cols>1100 : " : "out.cols > 0 : ") << raw.cols;
    cv::Mat normalised = brix_NormSensorImg(raw);
    int level = 0;
    cv::Mat init = brix_InitSensorImg(normalised, level);
    {
        std::lock_guard<std::mutex> lock(imageMutex_);
        normImage_ = normalised;
        initImage_ = init;
        initLevel_ = level;
        if (tags.hasCenterValue) {
            centerValue_ = tags.centerValue;
            qDebug() << "nCurGrayValue : " << centerValue_;
            qDebug() << "pFirstItem->nMapKey : " << 32788;
        }
    }
    emit sig_state(3);
}
