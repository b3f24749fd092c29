#include "Tarn.h"

#include <QDebug>
#include <atomic>
#include <cstring>

#include "CorrectionFiles.h"
#include "TarnFolders.h"
#include "TobrinAccess.h"
#include "fpd/Records.h"

namespace {

std::atomic<Tarn *> currentTarn{nullptr};
QString libraryName = "Tobrin";

constexpr int CfgSN = 3;
constexpr int AttrTriggerMode = 2019;
constexpr int AttrTriggerThreshold = 2096;
constexpr int AttrTriggerModeW = 2506;
constexpr int AttrTriggerThresholdW = 2564;
constexpr int AttrConnState = 5003;
constexpr int CmdConnect = 2;
constexpr int CmdDisconnect = 3;
constexpr int CmdSetCorrectOption = 6;
constexpr int CmdStartAcq = 1004;
constexpr int CmdWriteUserROM = 2002;
constexpr uint32_t MaxImageSide = 8192;

QString slashes(QString path)
{
    return path.replace('\\', '/');
}

}  // namespace

Tarn::Tarn(QObject *parent) : QObject(parent)
{
    currentTarn = this;
    connect(&pollTimer_, &QTimer::timeout, this, &Tarn::slot_timeout);
}

Tarn::~Tarn()
{
    qDebug() << "Tarn::~Tarn()";
    pollTimer_.stop();
    if (access_)
        access_->teardown();
    access_.reset();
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

void Tarn::init(const QString &rootFolder)
{
    rootFolder_ = rootFolder;
    if (access_)
        return;
    access_ = std::make_unique<TobrinAccess>(libraryName.toStdString());
    if (access_->load() != 0)
        emit sig_state(0);
}

int Tarn::connectSensor(const QString &workFolder, bool watch)
{
    const int created = access_->create(slashes(workFolder).toLocal8Bit().toStdString(), &Tarn::sdkEventCallback);
    if (created != 0) {
        emit sig_state(0);
        return created;
    }
    access_->invokeAndWait(CmdDisconnect, 5000);
    const int connected = access_->invokeAndWait(CmdConnect, 5000);
    if (connected != 0)
        return connected;
    if (watch) {
        if (!pollTimer_.isActive())
            pollTimer_.start(2000);
        emit sig_state(2);
    }
    return 0;
}

bool Tarn::tryConnect(bool watch)
{
    if (connectSensor(rootFolder_ + "\\sensorConfig\\work_dir\\Vexor0001X", watch) == 0)
        return true;
    access_->invokeAndWait(CmdDisconnect, 5000);
    access_->destroy();
    if (connectSensor(rootFolder_ + "\\sensorConfig\\work_dir\\Vexor0002X", watch) == 0)
        return true;
    access_->invokeAndWait(CmdDisconnect, 5000);
    access_->destroy();
    return false;
}

void Tarn::disconnectSensor()
{
    access_->invokeAndWait(CmdDisconnect, 5000);
    access_->destroy();
}

int Tarn::setCorrectOption()
{
    return access_->invokeAndWait(CmdSetCorrectOption, 1, 0x160000, 0, 5000);
}

int Tarn::setTrigger(int mode, int threshold)
{
    if (const int r = access_->setAttrInt(AttrTriggerModeW, mode))
        return r;
    access_->invokeAndWait(CmdWriteUserROM, 500);
    if (const int r = access_->setAttrInt(AttrTriggerThresholdW, threshold))
        return r;
    return access_->invokeAndWait(CmdWriteUserROM, 500);
}

TarnReading Tarn::readData()
{
    TarnReading reading;
    reading.triggerMode = access_->getAttrInt(AttrTriggerMode);
    reading.triggerThreshold = access_->getAttrInt(AttrTriggerThreshold);
    reading.serial = QString::fromStdString(access_->getAttrText(CfgSN));
    std::lock_guard<std::mutex> lock(imageMutex_);
    if (!image_.empty())
        reading.image = image_.clone();  // a later image never alters this reading
    return reading;
}

void Tarn::slot_timeout()
{
    if (access_->getAttrInt(AttrConnState) != 1)
        return;
    const bool wasRunning = pollTimer_.isActive();
    pollTimer_.stop();
    if (wasRunning)
        emit sig_state(1);
    access_->invokeAndWait(CmdDisconnect, 5000);
    access_->destroy();
}

void Tarn::sdkEventCallback(int, int event, int, const char *, int param1, int param2, int dataLength, void *data)
{
    Tarn *tarn = instance();
    if (tarn->access_)
        tarn->access_->onTaskEvent(event, param1, param2);
    if (event == 4 && param1 == CmdStartAcq)
        emit tarn->sig_state(3);
    else if (event == 7 && param1 == CmdStartAcq)
        emit tarn->sig_state(4);
    else if (event == 1001)
        tarn->InitIntraoralImage(data, dataLength);
}

void Tarn::InitIntraoralImage(const void *data, int length)
{
    if (!data || length < int(sizeof(fpd::FpdImageRecord))) {
        qDebug() << "image event without an image record";
        return;
    }
    fpd::FpdImageRecord record;
    std::memcpy(&record, data, sizeof record);
    if (record.bytesPerPixel != 2 || record.width == 0 || record.height == 0 || record.width > MaxImageSide
        || record.height > MaxImageSide || !record.pixels) {
        qDebug() << "image event ignored: width" << record.width << "height" << record.height << "bytes per pixel"
                 << record.bytesPerPixel << "pixels" << (record.pixels != nullptr);
        return;
    }
    std::lock_guard<std::mutex> lock(imageMutex_);
    image_.create(int(record.height), int(record.width), CV_16UC1);
    std::memcpy(image_.data, record.pixels, size_t(record.width) * record.height * 2);
}

TarnCheckThread::TarnCheckThread(const QString &edition, const QString &rootFolder, QObject *parent)
    : QThread(parent), rootFolder_(rootFolder), edition_(edition), workRoot_(rootFolder + "\\sensorConfig\\work_dir")
{
}

void TarnCheckThread::run()
{
    Tarn *tarn = Tarn::instance();
    if (!tarn->tryConnect(false))
        return;
    const TarnReading reading = tarn->readData();
    if (!isPlainSerial(reading.serial)) {
        // No folder for such a serial: the family check reports it.
        tarn->disconnectSensor();
        emit sig_tarnProIDThread(reading.serial);
        return;
    }
    const int state = prepareCorrectionFiles(edition_, workRoot_, reading.serial) ? 2 : 9;
    emit sig_tarnStateThread(state, reading.serial);
    emit sig_tarnProIDThread(reading.serial);
}
