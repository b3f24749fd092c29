#include "Tarn.h"

#include <QDebug>
#include <QDir>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "TobrinAccess.h"
#include "brixImage.h"
#include "fpd/Records.h"

namespace {

std::atomic<Tarn *> currentTarn{nullptr};
QString libraryName = "Tobrin";

const char *const ModelFolders[] = {"Vexor0001X", "Vexor0002X", "Vexor0015X"};

}  // namespace

Tarn::Tarn(QObject *parent) : QObject(parent)
{
    currentTarn = this;
    access_ = new TobrinAccess(libraryName.toStdString());
}

Tarn::~Tarn()
{
    Deinit();
    Tarn *self = this;
    currentTarn.compare_exchange_strong(self, nullptr);
}

Tarn *Tarn::instance()
{
    if (!currentTarn)
        new Tarn();
    return currentTarn;
}

void Tarn::setLibraryName(const QString &name)
{
    libraryName = name;
}

void Tarn::setRootDir(const QString &folder)
{
    rootDir_ = folder;
}

TobrinAccess *Tarn::access()
{
    if (!access_)
        access_ = new TobrinAccess(libraryName.toStdString());
    return access_;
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
    int result = access()->create(folder, &Tarn::onCoreEvent);
    qDebug() << "int Tarn::InitializteSensor(QString sensorFiledir,bool timer): " << result;
    if (result != 0) {
        Deinit();
        access_ = new TobrinAccess(libraryName.toStdString());
        access_->load();
        result = access_->create(folder, &Tarn::onCoreEvent);
        if (result != 0) {
            emit sig_state(0);
            qInfo() << "SENSOR_OPenLib_Fail" << result;
            return result;
        }
    }
    result = access_->invokeAndWait(tarn::CmdConnect, 5000);
    if (result != 0 && !report)
        return result;
    if (result != 0) {
        qInfo() << "Cmd_Connect Fail" << result;
        access_->invokeAndWait(tarn::CmdDisconnect, 5000);
        access_->destroy();
        access_->create(folder, &Tarn::onCoreEvent);
        result = access_->invokeAndWait(tarn::CmdConnect, 5000);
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
    if (access_) {
        access_->destroy();
        access_->unload();
        access_->teardown();
        delete access_;
        access_ = nullptr;
    }
    qDebug() << "void Tarn::Deinit()";
}

TarnData Tarn::getSensorData()
{
    TarnData data;
    data.triggerMode = access()->getAttrInt(tarn::AttrTriggerMode);
    data.triggerThreshold = access()->getAttrInt(tarn::AttrTriggerThreshold);
    data.serial = QString::fromLocal8Bit(access()->getAttrText(tarn::AttrSerial).c_str());
    std::lock_guard<std::mutex> lock(imageMutex_);
    if (!normImage_.empty()) {
        data.normImage = normImage_;
        data.initImage = initImage_;
        data.centerValue = centerValue_;
        data.gainIndex = gainIndex_;
        data.gainTotal = gainTotal_;
        data.gainActive = gainActive_;
    }
    return data;
}

int Tarn::applyCorrection()
{
    return access()->invokeAndWait(tarn::CmdSetCorrectOption, 1, tarn::CorrectNormal, 0, 5000);
}

int Tarn::setTrigger(int mode, int threshold)
{
    int result = access()->setAttrInt(tarn::AttrTriggerModeWrite, mode);
    if (result != 0)
        return result;
    access()->invokeAndWait(tarn::CmdWriteUserROM, 2000);
    result = access()->setAttrInt(tarn::AttrTriggerThresholdWrite, threshold);
    if (result != 0)
        return result;
    return access()->invokeAndWait(tarn::CmdWriteUserROM, 2000);
}

int Tarn::connectionState()
{
    return access()->getAttrInt(tarn::AttrConnState);
}

void Tarn::gainInit()
{
    access()->invokeAndWait(tarn::CmdSetCorrectOption, 1, tarn::CorrectPostOffset, 0, 5000);
    const int total = access()->getAttrInt(tarn::AttrGainTotalFrames);
    {
        std::lock_guard<std::mutex> lock(imageMutex_);
        gainIndex_ = 0;
        gainTotal_ = total;
        gainActive_ = true;
    }
    const int result = access()->invokeAndWait(tarn::CmdGainInit, 5000);
    if (result != 0)
        std::printf("GainInit failed! err=%s\n", access()->errorText(result).c_str());
    qDebug() << "Make sure the difference bewteen real-gray-value and expected-gray-value is less than 10%%\n";
}

void Tarn::gainSelectCurrent()
{
    const int mode = access()->getAttrInt(tarn::AttrTriggerMode);
    if (mode == 6 || mode == 7) {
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
    const int result = access()->invokeAndWait(tarn::CmdGainSelectCurrent, 2, 0, index, 5000);
    if (result != 0)
        qDebug() << "Select failed! error=%s\n" << access()->errorText(result).c_str();
    std::lock_guard<std::mutex> lock(imageMutex_);
    gainIndex_ = std::min(gainIndex_ + 1, gainTotal_);
    qDebug() << "Progress = " << gainIndex_;
}

int Tarn::gainGenerate()
{
    return access()->invokeAndWait(tarn::CmdGainGeneration, 5000);
}

void Tarn::gainFinish()
{
    bool wasActive;
    {
        std::lock_guard<std::mutex> lock(imageMutex_);
        wasActive = gainActive_;
        gainActive_ = false;
    }
    if (wasActive)
        access()->invokeAndWait(tarn::CmdFinishGenerationProcess, 5000);
    access()->invokeAndWait(tarn::CmdSetCorrectOption, 1, tarn::CorrectNormal, 0, 5000);
}

void Tarn::onCoreEvent(int /*detector*/, int event, int /*level*/, const char * /*message*/, int param1, int param2,
                       int length, void *data)
{
    Tarn *tarn = currentTarn;
    if (!tarn)
        return;
    if (TobrinAccess *access = TobrinAccess::current())
        access->onTaskEvent(event, param1, param2);
    if (event == 7 && param1 == tarn::CmdStartAcq)
        emit tarn->sig_state(4);
    else if (event == 1001)
        tarn->InitIntraoralImage(data, length);
}

void Tarn::InitIntraoralImage(const void *data, int length)
{
    if (!data || length < int(sizeof(fpd::FpdImageRecord))) {
        qInfo() << "Tarn image event without an image record";
        return;
    }
    fpd::FpdImageRecord record;
    std::memcpy(&record, data, sizeof record);
    if (record.bytesPerPixel != 2 || record.width == 0 || record.height == 0 || record.width > tarn::MaxImageSide
        || record.height > tarn::MaxImageSide || !record.pixels) {
        qInfo() << "Tarn image refused: width" << record.width << "height" << record.height << "bytes per pixel"
                << record.bytesPerPixel << "pixels" << (record.pixels != nullptr);
        return;
    }
    const uint32_t tagCount = record.properties ? std::min<uint32_t>(record.propertyCount, tarn::MaxImageTags) : 0;
    if (tagCount > 0) {
        qDebug() << "pFirstItem->varMapVal.val.nVal : " << record.properties[0].value.intValue;
        qDebug() << "nItemCnt : " << record.propertyCount;
    }
    // The core's buffer is valid only during the callback: one copy.
    cv::Mat raw(int(record.height), int(record.width), CV_16UC1);
    std::memcpy(raw.data, record.pixels, size_t(record.width) * record.height * 2);
    qDebug() << (raw.cols > 1100 ? "out.cols>1100 : " : "out.cols > 0 : ") << raw.cols;
    cv::Mat normalised = brix_NormSensorImg(raw);
    int level = 0;
    cv::Mat init = brix_InitSensorImg(normalised, level);
    {
        std::lock_guard<std::mutex> lock(imageMutex_);
        normImage_ = normalised;
        initImage_ = init;
        for (uint32_t i = 0; i < tagCount; ++i) {
            if (record.properties[i].id == fpd::kImageTagCenterValue) {
                centerValue_ = record.properties[i].value.intValue;
                qDebug() << "nCurGrayValue : " << centerValue_;
                qDebug() << "pFirstItem->nMapKey : " << record.properties[i].id;
                break;
            }
        }
    }
    emit sig_state(3);
}
