#include "Kovo.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <atomic>

#include "TarnFolders.h"
#include "TarnSession.h"
#include "TwainSettings.h"
#include "brixImage.h"

namespace {

std::atomic<Kovo *> currentKovo{nullptr};

using namespace tarn;

}  // namespace

std::optional<int> thresholdLevelForCurrent(const QString &current)
{
    if (current < "0.2" || current == "0.2")
        return 1;
    if (current == "0.5")
        return 2;
    if (current == "1.0")
        return 3;
    if (current == "2.0")
        return 4;
    if (current > "3.0" || current == "3.0")
        return 6;
    return std::nullopt;
}

std::optional<int> triggerModeForType(const QString &type)
{
    if (type == "AC")
        return 7;
    if (type == "DC")
        return 6;
    return std::nullopt;
}

Kovo::Kovo(QObject *parent, const QString &libraryName) : QObject(parent)
{
    currentKovo = this;
    writer_.setMaxThreadCount(1);
    access_ = std::make_unique<TobrinAccess>(libraryName.toStdString());
    sensorInit_ = std::make_unique<SensorInit>();
    vexor1Dir_ = twain::readSetting("SENSOR/Vexor0001XDir");
    vexor2Dir_ = twain::readSetting("SENSOR/Vexor0002XDir");
    workDir_ = twain::readSetting("SENSOR/Workdir_path");
    connect(&connectTimer_, &QTimer::timeout, this, &Kovo::TimerTimeOut);
    connect(&checkTimer_, &QTimer::timeout, this, &Kovo::TimerTimeOutCheckState);
    qDebug() << "Load libray";
    if (access_->load() != 0) {
        report(12);
        return;
    }
    qDebug() << "\t\t\t[Yes]\n";
    checkTimer_.start(1000);
}

Kovo::~Kovo()
{
    // The sensor's waits and the boxes its thread asks end now; the disconnect is still sent.
    closing_ = true;
    checkTimer_.stop();
    connectTimer_.stop();
    access_->stopWaiting();
    sensorInit_->stopAsking();
    writer_.waitForDone();
    disconnectSensor();
    access_->teardown();
    Kovo *self = this;
    currentKovo.compare_exchange_strong(self, nullptr);
}

Kovo *Kovo::instance()
{
    if (!currentKovo)
        new Kovo();
    return currentKovo;
}

void Kovo::report(int state)
{
    // Queued: reports from the core's thread, and the one made during construction, reach the
    // window on its own thread after it connected.
    QMetaObject::invokeMethod(this, [this, state] { emit sig_KovoState(state); }, Qt::QueuedConnection);
}

void Kovo::behind(std::function<void()> job)
{
    ++jobs_;
    writer_.start([this, job = std::move(job)] {
        if (!closing_)
            job();
        --jobs_;
    });
}

void Kovo::searchAgain()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!closing_)
                connectTimer_.start(100);
        },
        Qt::QueuedConnection);
}

QString Kovo::serial() const
{
    std::lock_guard<std::mutex> lock(serialMutex_);
    return serial_;
}

void Kovo::setSerial(const QString &serial)
{
    std::lock_guard<std::mutex> lock(serialMutex_);
    serial_ = serial;
}

QString Kovo::probeFolder(const char *model) const
{
    return twain::mappedPath(QString("C:/Tessaly/TarnTWAINEXE/sensorConfig/work_dir/") + model);
}

bool Kovo::startConnecting()
{
    connectTimer_.stop();
    ticks_ = 0;
    behind([this] {
        disconnectSensor();
        setSerial("NULL");
        clearProbeSerials();
        searchAgain();
    });
    return true;
}

void Kovo::clearProbeSerials()
{
    for (const QString &dir : {vexor1Dir_, vexor2Dir_}) {
        const QString file = twain::mappedPath(dir + "config.ini");
        twain::writeIniValue(file, "System/Cfg_SN", "");
        twain::writeIniValue(file, "Connection/Cfg_USBConnStr", "");
    }
}

void Kovo::closeScan()
{
    qDebug() << "void Kovo:: closeScan()";
    connectTimer_.stop();
    if (closing_)
        return;
    // After the jobs before it; the caller's events (the boxes those jobs ask) go on meanwhile.
    QEventLoop loop;
    std::atomic<bool> done{false};
    ++jobs_;
    writer_.start([this, &loop, &done] {
        disconnectSensor();
        --jobs_;
        done = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    if (!done)
        loop.exec();
    writer_.waitForDone();
}

void Kovo::disconnectSensor()
{
    if (!connected_)
        return;
    access_->invokeAndWait(CmdDisconnect, 5000);
    {
        std::lock_guard<std::mutex> lock(handleMutex_);
        access_->destroy();
    }
    qDebug() << "Destroy";
    connected_ = false;
}

void Kovo::TimerTimeOut()
{
    if (++ticks_ <= 8)
        return;
    ticks_ = 0;
    connectTimer_.stop();
    behind([this] {
        if (!connectPass())
            searchAgain();
    });
}

bool Kovo::connectPass()
{
    const auto create = [this](const QString &folder) {
        std::lock_guard<std::mutex> lock(handleMutex_);
        access_->create(folder.toLocal8Bit().toStdString(), &Kovo::sdkEventCallback);
    };
    const auto destroy = [this] {
        std::lock_guard<std::mutex> lock(handleMutex_);
        access_->destroy();
    };
    create(probeFolder("Vexor0002X"));
    if (access_->invokeAndWait(CmdConnect, 5000) != 0) {
        destroy();
        if (closing_)
            return true;
        create(probeFolder("Vexor0001X"));
        if (access_->invokeAndWait(CmdConnect, 5000) != 0) {
            destroy();
            return closing_;
        }
    }
    readTrigger();
    const QString serial = QString::fromStdString(access_->getAttrText(AttrSerial));
    setSerial(serial);
    connected_ = true;

    // A serial names a folder only when it is a plain name.
    const bool plain = isPlainSerial(serial);
    if (plain && sensorInit_->isFirstConnection(serial)) {
        qDebug() << "firstConnSensor";
        const QString target = SensorInit::sensorFolder() + "/" + serial;
        const QString templates = SensorInit::sensorFolder() + "/";
        if (serial.contains("PE")) {
            const bool ok = copyDirectoryFiles(templates + "Vexor0001X", target, true);
            qDebug() << (ok ? "copyDirectoryFiles 1" : "no1 copyDirectoryFiles");
        } else if (serial.contains("PF")) {
            const bool ok = copyDirectoryFiles(templates + "Vexor0002X", target, true);
            qDebug() << (ok ? "copyDirectoryFiles 2" : "no2 copyDirectoryFiles");
        }
    }

    if (access_->invokeAndWait(CmdDisconnect, 5000) == 0) {
        qDebug() << "Cmd_Disconnect OK";
        destroy();
    } else {
        qDebug() << " Cmd_Disconnect NO";
    }
    connected_ = false;

    if (!plain) {
        qWarning() << "sensor serial is not a plain name:" << serial;
        destroy();
        report(7);
        return true;
    }
    if (closing_)
        return true;
    const QString own = SensorInit::sensorFolder() + "/" + serial;
    create(own);
    if (access_->invokeAndWait(CmdConnect, 5000) != 0) {
        report(7);
        qDebug() << " Cmd_Connect NO ";
        return true;
    }
    connected_ = true;
    writeTrigger();
    qDebug() << "Cmd_Connect ok";
    if (connected_ && !closing_)
        sensorInit_->runCorrectionStep(serial, own + "/Correct/Default/", *access_);
    return true;
}

void Kovo::TimerTimeOutCheckState()
{
    // Asked between the sensor's jobs: a busy session is not checked meanwhile.
    if (jobs_ > 0)
        return;
    behind([this] { checkState(); });
}

void Kovo::checkState()
{
    const int state = access_->getAttrInt(AttrConnState);
    qDebug() << "sig_CurrentTask :" << state;
    if (state != 1)
        return;
    disconnectSensor();
    setSerial("NULL");
    clearProbeSerials();
    searchAgain();
    connected_ = false;
    report(0);
}

void Kovo::sdkEventCallback(int, int event, int, const char *, int param1, int param2, int dataLength, void *data)
{
    Kovo *kovo = instance();
    kovo->access_->onTaskEvent(event, param1, param2);
    qDebug() << "SDKCallbackHandler : " << event << " " << param1;
    switch (event) {
    case 4:
        if (param1 == CmdConnect) {
            kovo->report(1);
            qDebug() << "connect Evt_TaskResult_Succeed";
        } else if (param1 == CmdDownloadCaliFile) {
            qDebug() << "Cmd_DownloadCaliFile";
        }
        break;
    case 5:
        if (param1 == CmdConnect || param1 == CmdDisconnect)
            qDebug() << "connect Evt_TaskResult_Failed";
        break;
    case 7:
        if (param1 == CmdStartAcq) {
            qDebug() << "Acquiring image...\n";
            kovo->report(3);
        } else if (param1 == CmdConnect) {
            qDebug() << "restart...\n";
        }
        break;
    case 1001:
        qDebug() << "Got image\n";
        kovo->storeImage(data, dataLength);
        break;
    case 2001:
        qDebug() << "Evt_ConnectProcess...\n";
        break;
    default:
        break;
    }
}

void Kovo::storeImage(const void *data, int length)
{
    // Only 16-bit pixels of a sane size fit the image the copy fills.
    cv::Mat image;
    tarn::ImageTags tags;
    QString why;
    if (!tarn::copyCoreImage(data, length, image, tags, why)) {
        qDebug() << why;
        return;
    }
    // An image corrected with less than the correction switched on is no corrected image: it is
    // not handed to the data source.
    if (!tarn::correctedAsPromised(*access_, tags, &why)) {
        qWarning().noquote() << "image not delivered:" << why;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(imageMutex_);
        image_ = image;
    }
    report(2);
}

cv::Mat Kovo::getImage()
{
    std::lock_guard<std::mutex> lock(imageMutex_);
    if (image_.cols >= 1)
        image_ = brix_NormSensorImg(image_);
    return image_;
}

KovoData Kovo::getData()
{
    {
        std::lock_guard<std::mutex> lock(imageMutex_);
        if (image_.cols >= 1)
            image_ = brix_NormSensorImg(image_);
    }
    KovoData data;
    data.serial = serial();
    std::lock_guard<std::mutex> lock(triggerTextMutex_);
    data.triggerThreshold = triggerThresholdText_;
    data.triggerMode = triggerModeText_;
    return data;
}

bool Kovo::readTrigger()
{
    // The detector object being made or destroyed: the texts read last stay.
    std::unique_lock<std::mutex> handle(handleMutex_, std::try_to_lock);
    if (!handle.owns_lock())
        return false;
    const QString mode = QString::number(access_->getAttrInt(AttrTriggerMode));
    const QString threshold = QString::number(access_->getAttrInt(AttrTriggerThreshold));
    std::lock_guard<std::mutex> lock(triggerTextMutex_);
    triggerModeText_ = mode;
    triggerThresholdText_ = threshold;
    return true;
}

bool Kovo::writeTriggerBehind()
{
    if (triggerWriting_.exchange(true))
        return false;
    behind([this] {
        const bool written = writeTrigger();
        triggerWriting_ = false;
        QMetaObject::invokeMethod(this, [this, written] { emit sig_triggerWritten(written); }, Qt::QueuedConnection);
    });
    if (closing_)
        triggerWriting_ = false;
    return true;
}

bool Kovo::writeTrigger()
{
    std::lock_guard<std::mutex> writing(writeMutex_);
    const auto setTriggerText = [this](QString *text, const QString &value) {
        std::lock_guard<std::mutex> lock(triggerTextMutex_);
        *text = value;
    };
    const QString type = twain::readSetting("X-Ray/xRayMode");
    twain::readSetting("X-Ray/xRayKV");
    const QString current = twain::readSetting("X-Ray/xRayMA");
    if (const auto level = thresholdLevelForCurrent(current))
        thresholdLevel_ = level;
    if (const auto mode = triggerModeForType(type))
        triggerMode_ = mode;
    // No value was ever recognised: nothing defined to write.
    if (!thresholdLevel_ || !triggerMode_) {
        qWarning() << "trigger not written: no recognised current or type in the settings";
        return false;
    }
    // Each write is sent between the sensor's own exposures, all of them within one bound; the
    // read-back decides.
    const tarn::HoldOffBound bound(*access_, tarn::exposureWaitMs(*access_));
    const auto heldOff = [this](int result) {
        if (result != tarn::ErrHeldOff && result != tarn::ErrNoAnswer && result != TobrinAccess::LinkLost)
            return false;
        qWarning().noquote() << "trigger not written:" << tarn::resultReason(*access_, result);
        report(1);
        return true;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (access_->setAttrInt(AttrTriggerThresholdWrite, *thresholdLevel_) != 0)
            continue;
        setTriggerText(&triggerModeText_, QString::number(*triggerMode_));
        const int thresholdWritten = tarn::writeUserRom(*access_);
        if (heldOff(thresholdWritten))
            return false;
        if (access_->setAttrInt(AttrTriggerModeWrite, *triggerMode_) != 0)
            continue;
        setTriggerText(&triggerThresholdText_, QString::number(*thresholdLevel_));
        const int modeWritten = tarn::writeUserRom(*access_);
        if (heldOff(modeWritten))
            return false;
        // Written when the driver took both writes and the mode reads back as written: the mode is
        // the witness, as the threshold does not read back on every sensor.
        if (thresholdWritten == 0 && modeWritten == 0 && access_->getAttrInt(AttrTriggerMode) == *triggerMode_)
            return true;
    }
    report(1);
    return false;
}

bool Kovo::sensorSetSoftMode()
{
    const tarn::HoldOffBound bound(*access_, tarn::exposureWaitMs(*access_));
    bool written = true;
    for (const int attr : {AttrTriggerThresholdWrite, AttrTriggerModeWrite}) {
        if (access_->setAttrInt(attr, 2) != 0) {
            written = false;
            sensorInit_->ask("Parameter setting failed", QMessageBox::Ok);
            continue;
        }
        // A write the exposures held off, or a lost sensor, is told with its reason; nothing
        // after it is sent.
        const int result = tarn::writeUserRom(*access_);
        if (result != 0) {
            const QString why = tarn::resultReason(*access_, result);
            qWarning().noquote() << "soft mode not written:" << why;
            if (!closing_)
                sensorInit_->ask("Parameter setting failed\n" + why, QMessageBox::Ok);
            return false;
        }
    }
    if (written)
        qDebug() << "sensorSetSoftMode() OK ";
    return written;
}

void Kovo::sensorSetSoftModeBehind()
{
    behind([this] { sensorSetSoftMode(); });
}

void Kovo::acquireSoftImage()
{
    access_->invokeAndWait(CmdClearAcq, 5000);
}

void Kovo::acquireSoftImageBehind()
{
    behind([this] { acquireSoftImage(); });
}
