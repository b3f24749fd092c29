/*
 * Drives one sensor link for the application: it decides when to look for the sensor, brings its
 * correction files into use and passes results on as numbered states through sig_TarnState. The
 * link's signals, the one-second poll and several methods here meet in slot_TarnState, which
 * starts the next step and tells the listeners. Work that may wait for the sensor is queued on the
 * link's thread, and onLink brings its result back through the event loop. lastData_ is the
 * snapshot the other methods read, so it is renewed before the matching state is emitted. The
 * destructor hands the link to a pool thread, and the next constructor waits for that end before
 * it takes a link.
 */
#include "TarnControlModeDLL.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "DownloadTool.h"
#include "Tarn.h"
#include "TarnCheckThread.h"
#include "TarnFolders.h"
#include "gainCalibration.h"
#include "processing/matqimage.h"
#include "quillon/platform/qt/StoredSettings.h"

namespace {

constexpr int CheckThreadWaitMs = 40000;  // longer than one whole check
constexpr int QueueWaitMs = 20000;        // the link's queued disconnects and gain end
// The end of the last object's link, behind its destructor; the next object waits for it, so one
// link to the core exists at a time.
std::mutex finishingMutex;
// Not valid until a first destructor has run, which waitForTheLastFinish takes as nothing to wait
// for. Read and replaced only under finishingMutex.
std::shared_future<void> finishing;

void waitForTheLastFinish()
{
    // Copied under the lock and waited for outside it, so the mutex is not held during a wait of
    // many seconds.
    std::shared_future<void> last;
    {
        std::lock_guard<std::mutex> lock(finishingMutex);
        last = finishing;
    }
    // The finish itself is bounded by the check's wait and one disconnect.
    if (last.valid() && last.wait_for(std::chrono::milliseconds(CheckThreadWaitMs + 10000)) != std::future_status::ready)
        qWarning() << "TarnControlModeDLL  the last link has not ended; a new one starts beside it";
}

// An absent file, an absent key and text that is no number all give 0.
int iniMs(const QString &file, const QString &key)
{
    QString value;
    TarnControlModeDLL::loadINI(file, key, value);
    return value.toInt();
}

}  // namespace

TarnControlModeDLL::TarnControlModeDLL(QString logo, QString rootDir, int checkIntervalMs)
    : rootDir_(rootDir),
      sensorFolder_(rootDir + "/sensorConfig/Sensor"),
      logo_(logo),
      checkInterval_(checkIntervalMs),
      textIniPath_(rootDir + "/sensorConfig/Sensor/text.ini")
{
    // An empty value here means that correctionStepsAtConnection starts no download.
    loadINI(textIniPath_, "Setting/download", downloadSetting_);
    // Comes before Tarn::instance, so that a link still ending is not met by a new one. The
    // calling thread may stand here for up to 40000 + 10000 ms, that is 50 seconds.
    waitForTheLastFinish();
    tarn_ = Tarn::instance();
    // The check thread emits sig_state as well (16 for a refused serial). The default connection
    // type queues such a signal to this object's thread, where the timers that slot_TarnState
    // starts and stops must be handled.
    connect(tarn_, &Tarn::sig_state, this, &TarnControlModeDLL::slot_TarnState);
    tarn_->setRootDir(rootDir_);
    checkThread_ = new TarnCheckThread(logo_, rootDir_, tarn_);
    // Has no parent and is deleted by hand in the destructor, while stateTimer_ goes with this
    // object as its child.
    checkTimer_ = new QTimer();
    stateTimer_ = new QTimer(this);
    connect(checkTimer_, &QTimer::timeout, this, &TarnControlModeDLL::slot_checkSensorTimeout);
    connect(stateTimer_, &QTimer::timeout, this, &TarnControlModeDLL::slot_sensorStateTimeout);
    qInfo() << "TarnControlModeDLL Version  " << "1.0.4";
    qInfo() << "TarnControlModeDLL  " << sensorFolder_;
    checkINI();
}

TarnControlModeDLL::~TarnControlModeDLL()
{
    qInfo() << " stop ";
    running_ = false;
    stateTimer_->stop();
    // The unpacking task calls through this object, so it has to end before the members go.
    if (unpacking_.valid())
        unpacking_.wait();  // its notice is dropped with this object
    delete checkTimer_;
    delete gainDialog_;
    // The link ends behind the caller: a running check, the disconnect and the core's release
    // wait on a pool thread, bounded as before; a check that does not end keeps its objects.
    Tarn *tarn = tarn_;
    TarnCheckThread *check = checkThread_;
    // From here on no signal of the link reaches an object that is being destroyed.
    tarn->disconnect(this);
    tarn->stopWaiting();  // a setting the sensor's exposures hold off is given up
    tarn->letGo();
    // An object can only be moved out of a thread from that thread itself, so both give up their
    // thread here. Without one they handle no more events, and the pool thread may delete them.
    tarn->moveToThread(nullptr);
    check->moveToThread(nullptr);
    // Shared because a promise cannot be copied, while the task given to the pool has to be. The
    // future is stored before the task starts, so a constructor that follows at once already finds
    // it.
    auto done = std::make_shared<std::promise<void>>();
    {
        std::lock_guard<std::mutex> lock(finishingMutex);
        finishing = done->get_future().share();
    }
    QThreadPool::globalInstance()->start([tarn, check, done] {
        // The queue may still start a check: it is waited for first.
        if (tarn->waitForQueue(QueueWaitMs) && check->wait(CheckThreadWaitMs) && tarn->waitForQueue(QueueWaitMs)) {
            tarn->disconnectSensor();
            delete check;
            delete tarn;
        } else {
            qWarning() << "TarnControlModeDLL  the connection check did not end; its objects are left";
        }
        // Set in both branches: the next constructor is released even when the objects are left
        // behind.
        done->set_value();
    });
}

// While a search is running this only renews its budget, with the attempts back at 0 and the new
// limit. Otherwise state 16 arms the timer and is told to the listeners; the start() after it then
// finds the timer active, queues a disconnect and begins the interval anew.
void TarnControlModeDLL::start(int connectTimes)
{
    if (connectTimes < 1)
        return;
    qInfo() << " start  connectTimes = " << connectTimes;
    connectAttempts_ = 0;
    connectTimes_ = connectTimes;
    if (running_)
        return;
    slot_TarnState(16);
    start();
}

// Arms the timer for a single check, as slot_checkSensorTimeout stops it at its first tick. A
// further check follows when state 16 comes in again.
void TarnControlModeDLL::start()
{
    qDebug() << "TarnControlModeDLL::start";
    if (checkTimer_->isActive()) {
        tarn_->enqueue([tarn = tarn_] { tarn->disconnectSensor(); });
        checkTimer_->stop();
    }
    running_ = true;
    checkTimer_->start(checkInterval_);
}

// The argument only decides whether running_ is cleared; the link is disconnected either way.
// State 1 passes false because it still has to read running_ afterwards.
bool TarnControlModeDLL::stop(bool disconnect)
{
    qInfo() << " stop ";
    if (disconnect && running_)
        running_ = false;
    stateTimer_->stop();
    checkTimer_->stop();
    // The disconnect waits on the link's own thread; a check started later comes after it.
    tarn_->enqueue([tarn = tarn_] { tarn->disconnectSensor(); });
    return true;
}

bool TarnControlModeDLL::setTriggerModel(int mode, int threshold)
{
    if (!running_)
        return false;
    // Written on the link's own thread, between the sensor's exposures and bounded: the outcome
    // follows as 8, or as 7 with its reason (settingFailure).
    tarn_->enqueue([tarn = tarn_, mode, threshold] { tarn->writeTriggerAndTell(mode, threshold); });
    // True says only that the write is queued, not that the sensor took it.
    return true;
}

// Runs job on the link's thread and then hands its result to then. A then may use this object's
// pointer freely, because it is called only after self was found alive.
void TarnControlModeDLL::onLink(std::function<int()> job, std::function<void(int)> then)
{
    // The result comes back to this object's thread, and only while the object exists.
    QPointer<TarnControlModeDLL> self(this);
    tarn_->enqueue([job = std::move(job), then = std::move(then), self] {
        const int result = job();
        // Posted to the application object and not to self, which may be gone by the time the job
        // ends. The pointer is tested when the posted call runs, not when it is posted.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, then, result] {
                if (self)
                    then(result);
            },
            Qt::QueuedConnection);
    });
}

// Counts the steps under way, so that slot_TarnState can hold a frame back until the stage it
// belongs to is settled. The count changes only here and in the returned result, both on this
// object's side, so it needs no lock.
void TarnControlModeDLL::gainStep(std::function<int()> step, std::function<void(int)> then)
{
    ++gainStepsPending_;
    onLink(std::move(step), [this, then = std::move(then)](int result) {
        --gainStepsPending_;
        then(result);
        // The flag is taken only when the last step has ended. With two steps pending, the first
        // result leaves the count at 1 and the frame waits; the second brings it to 0, clears the
        // flag and shows the frame once.
        if (gainStepsPending_ == 0 && std::exchange(gainFrameWaiting_, false)) {
            // Read anew, since the step may have changed the index and the total after the frame
            // came in. If the procedure has ended meanwhile, the frame is dropped.
            lastData_ = tarn_->getSensorData();
            if (lastData_.gainActive)
                showGainFrame();
        }
    });
}

void TarnControlModeDLL::showGainFrame()
{
    // The index is handed over plus one: index 0 with a total of 5 goes to the dialog as 1 and 5.
    if (gainDialog_)
        gainDialog_->showFrame(lastData_.gainIndex + 1, lastData_.gainTotal, lastData_.centerValue,
                               MatToImage(lastData_.initImage));
}

// Queues the load and tells 11 when it gave 0, otherwise 10. The serial is kept as it was at the
// call, so the log names the sensor the load was asked for even if lastData_ changes before the
// result.
void TarnControlModeDLL::applyCorrectionOnLink(bool reload, const QString &serial)
{
    // Shared by both steps, because this function has returned long before they run. The link's
    // thread writes it first, and the result step reads it only afterwards.
    auto why = std::make_shared<QString>();
    onLink(
        [tarn = tarn_, reload, why] {
            const int result = reload ? tarn->reloadCorrection(why.get()) : tarn->applyCorrection(why.get());
            // A failure without a reason of its own gets the general text for its result code.
            if (result != 0 && why->isEmpty())
                *why = tarn->resultText(result);
            return result;
        },
        [this, serial, why](int result) {
            // Stored before the state is emitted, so a listener that reacts to 10 already finds
            // the reason.
            correctionFailure_ = result == 0 ? QString() : *why;
            qInfo() << "TarnControlMode  "
                    << (result == 0 ? " SENSOR_CorrectFile_Load_Success  " : " SENSOR_CorrectFile_Load_Fail  ") << serial
                    << correctionFailure_;
            emitTarnState(result == 0 ? 11 : 10);
        });
}

// One dialog at a time: a further call brings the open one to the front. The procedure itself
// begins only when the dialog signals 1 to slot_TarnGainState.
void TarnControlModeDLL::makeGainGenerate(QWidget *parent)
{
    if (gainDialog_) {
        gainDialog_->raise();
        gainDialog_->activateWindow();
        return;
    }
    gainDialog_ = new gainCalibration(parent);
    connect(gainDialog_, &gainCalibration::sig_gainCor, this, &TarnControlModeDLL::slot_TarnGainState);
    gainDialog_->init(rootDir_);
    gainDialog_->showCentred();
}

gainCalibration *TarnControlModeDLL::gainDialog() const
{
    return gainDialog_;
}

// Returns the last snapshot and does not ask the link. It is renewed at states 2, 3 and 8 and when
// a held gain frame is shown.
TarnData TarnControlModeDLL::getTarnData()
{
    qDebug() << "TarnControlMode::getTarnData() proID :" << lastData_.serial;
    return lastData_;
}

QImage TarnControlModeDLL::MatToImage(cv::Mat &matrix)
{
    return MatQImage::Mat2QImage(matrix);
}

void TarnControlModeDLL::emitTarnState(int state)
{
    emit sig_TarnState(state);
}

// An absent file, an absent key and an empty value look alike to the caller: value is emptied and
// the result is false. What value held before is lost in each case.
bool TarnControlModeDLL::loadINI(const QString &file, const QString &key, QString &value)
{
    value = QFileInfo::exists(file) ? QSettings(file, QSettings::IniFormat).value(key).toString() : QString();
    return !value.isEmpty();
}

bool TarnControlModeDLL::uptatetINI(const QString &file, const QString &key, const QString &value)
{
    QString reason;
    if (quillon::platform::storeIniSettings(file, {{key, value}}, &reason))
        return true;
    qWarning().noquote() << "TarnControlMode  setting not stored:" << file << key << "-" << reason;
    return false;
}

void TarnControlModeDLL::checkINI()
{
    const QString serialConfig = sensorFolder_ + "/" + lastData_.serial + "/config.ini";
    qInfo() << "SDK/Cfg_AllowMismatchSN = ---- " << serialConfig;
    const QStringList files{rootDir_ + "/sensorConfig/Sensor/Vexor0001X/config.ini",
                            rootDir_ + "/sensorConfig/Sensor/Vexor0002X/config.ini",
                            rootDir_ + "/sensorConfig/Sensor/Vexor0015X/config.ini", serialConfig};
    for (const QString &file : files) {
        QString value;
        loadINI(file, "SDK/Cfg_AllowMismatchSN", value);
        // Only a plain "0" is turned into "1". An absent value stays absent, because
        // TarnCheckThread takes that as its cue to bring config.ini back from the templates.
        if (value == "0")
            uptatetINI(file, "SDK/Cfg_AllowMismatchSN", "1");
    }
}

void TarnControlModeDLL::checkIDINI(const QString &serialFolder)
{
    QString value;
    loadINI(serialFolder + "/config.ini", "SDK/Cfg_AllowMismatchSN", value);
    if (value == "0") {
        uptatetINI(serialFolder + "/config.ini", "SDK/Cfg_AllowMismatchSN", "1");
        qInfo() << " SDK/Cfg_AllowMismatchSN = 1 " << lastData_.serial;
    }
}

// The setting is the reverse of the flag: "0" with a factory gain, "1" without. An absent value
// differs from both and is therefore written too, while a matching one leaves the file untouched.
void TarnControlModeDLL::checkFacGnINI(const QString &serialFolder, bool factoryGain)
{
    const QString file = serialFolder + "/config.ini";
    const QString key = "Calibration/Cfg_Calib_GenGainWithCompatibleMode";
    QString value;
    loadINI(file, key, value);
    const QString wanted = factoryGain ? "0" : "1";
    if (value != wanted)
        uptatetINI(file, key, wanted);
}

// The return value tells only whether an import was tried. How it went follows as a state: 12 when
// nothing was installed, 9 when files are still lacking, 11 or 10 after the load.
bool TarnControlModeDLL::importCorrectionFile(QString folder)
{
    if (!running_)
        return false;
    const QString serial = lastData_.serial;
    importFailure_.clear();
    // A serial that is neither plain nor empty is refused before a path is built from it;
    // importFailure_ then stays empty and 12 is told.
    const bool ok = isPlainSerial(serial) || serial.isEmpty()
                    ? copyImportedCorrectionFiles(folder, sensorFolder_, serial, &importFailure_)
                    : false;
    if (ok) {
        qInfo() << "TarnControlMode  " << " SENSOR_CorrectFile_Import_Success  " << serial;
        if (hasCorrectionFiles(sensorFolder_ + "/" + serial + "/Correct/Default/")) {
            // The module reads what was installed; its load's own result is the one told.
            applyCorrectionOnLink(true, serial);
        } else {
            // The copy succeeded, but the folder still lacks files that a correction needs, so
            // there is nothing to load.
            emitTarnState(9);
        }
    } else {
        qInfo() << "TarnControlMode  " << " SENSOR_CorrectFile_Import_Fail  " << serial << importFailure_;
        emitTarnState(12);
    }
    return true;
}

// Reached by the link's signal and also called directly by start, unpackDone and
// slot_sensorStateTimeout, so a case must not assume that the link has just spoken.
void TarnControlModeDLL::slot_TarnState(int state)
{
    if (connectCount_ < 0)
        connectCount_ = 0;
    switch (state) {
    case 0:
        qInfo() << "TarnControlMode  " << " SENSOR_OPenLib_Fail  ";
        break;
    case 1:
        stop(false);
        // stop(false) has left running_ as it was, so it still tells whether a search was wanted.
        // It is cleared first because start(int) would otherwise return early. A restart tells 16
        // before the 1 below goes out.
        if (running_) {
            running_ = false;
            start(connectTimes_);
        }
        qInfo() << "TarnControlMode  " << " SENSOR_DISCONNECT  " << lastData_.serial;
        emitTarnState(1);
        break;
    case 2:
        ++connectCount_;
        // Taken before the emit, so a listener that calls getTarnData on state 2 gets the new
        // sensor.
        lastData_ = tarn_->getSensorData();
        qInfo() << "TarnControlMode  " << " SENSOR_CONNECT NUM =   " << connectCount_;
        emitTarnState(2);
        // A connection gives the whole budget back, so a later loss does not start with attempts
        // already used up.
        connectAttempts_ = 0;
        correctionStepsAtConnection();
        // Polls once a second from here on, to notice a sensor that went away.
        stateTimer_->start(1000);
        break;
    case 3:
        lastData_ = tarn_->getSensorData();
        // A frame of the gain procedure is the dialog's alone: it is no patient's image.
        if (lastData_.gainActive) {
            // A frame that comes while a step of the procedure is under way is shown once it ended,
            // with the stage the step leaves.
            if (gainStepsPending_ > 0)
                gainFrameWaiting_ = true;
            else
                showGainFrame();
            qInfo() << "TarnControlMode  " << " SENSOR_Image  of the gain calibration " << lastData_.serial;
            break;
        }
        qInfo() << "TarnControlMode  " << " SENSOR_Image  " << lastData_.serial;
        emitTarnState(3);
        break;
    case 4:
        // Exposures of the gain procedure are not announced, just as their frames are not told as
        // images.
        if (tarn_->gainRunning())
            break;
        qInfo() << "TarnControlMode  " << " SENSOR_Imageing  " << lastData_.serial;
        emitTarnState(4);
        break;
    case 7:
        // Fetched before the emit, so the reason is in place when a listener hears 7.
        settingFailure_ = tarn_->triggerFailure();
        qInfo() << "TarnControlMode  " << " SENSOR_SetCorrectOption_Fail  " << lastData_.serial << settingFailure_;
        emitTarnState(7);
        break;
    case 8:
        settingFailure_.clear();
        lastData_ = tarn_->getSensorData();
        qInfo() << "TarnControlMode  " << " SENSOR_SetCorrectOption_Success  " << lastData_.serial;
        emitTarnState(8);
        break;
    case 15:
        qInfo() << "TarnControlMode  " << " SENSOR_WaitImage_Timeout  " << lastData_.serial;
        emitTarnState(15);
        break;
    case 16:
        // The attempt is counted when the timer fires, before its result comes. With a limit of 3,
        // the results after checks 1 and 2 start another one, and the result after check 3 finds 3
        // < 3 false and tells 17.
        if (connectAttempts_ < connectTimes_) {
            start();
            emitTarnState(16);
        } else {
            emitTarnState(17);
        }
        break;
    default:
        break;
    }
}

void TarnControlModeDLL::correctionStepsAtConnection()
{
    // Read and cleared at once, so it holds for this one pass, even when the pass ends early
    // below.
    const bool afterUnpack = repeatAfterUnpack_;
    repeatAfterUnpack_ = false;
    const QString serial = lastData_.serial;
    if (!isPlainSerial(serial)) {
        qInfo() << "TarnControlMode  refused the sensor serial" << serial;
        return;
    }
    const QString serialFolder = sensorFolder_ + "/" + serial;
    // Set before any download, since startDownload and slot_getsigDownloadFlag both take the
    // folder from here.
    correctionFolder_ = serialFolder + "/Correct/Default";
    checkIDINI(serialFolder);
    if (hasCorrectionFiles(correctionFolder_)) {
        // Adjusted before the load is queued, so config.ini already fits the files when the load
        // runs.
        checkFacGnINI(serialFolder, hasFactoryGain(correctionFolder_));
        // Installed templates that cannot correct an image are not loaded, as those the module
        // cannot load: it would make every image of them blank or scaled beyond use.
        applyCorrectionOnLink(false, serial);
        return;
    }
    if (afterUnpack) {
        // The package was unpacked once for this connection and still lacks the files.
        emitTarnState(9);
        return;
    }
    const QString address = sourceAddress(1, serial);
    qInfo() << "TarnControlMode  Download " << "downloadPath : " << correctionFolder_ << "downloadHttp : " << address;
    // A wait of zero seconds only asks whether the task is done. A download must not start while a
    // package is still being unpacked into the same folder.
    const bool unpacking =
        unpacking_.valid() && unpacking_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    if (!downloadSetting_.isEmpty() && !address.isEmpty() && !unpacking)
        startDownload(address);
}

// An empty result means that this source is not set up. For a base B and a serial S1, source 1
// gives B/dir/client/59/S1.zip and source 2 gives B/zip/S1.zip, so the base is stored without a
// slash at its end.
QString TarnControlModeDLL::sourceAddress(int source, const QString &serial) const
{
    QString base;
    loadINI(textIniPath_, source == 1 ? "Setting/downloadBase1" : "Setting/downloadBase2", base);
    if (base.isEmpty())
        return QString();
    return base + (source == 1 ? "/dir/client/59/" : "/zip/") + serial + ".zip";
}

void TarnControlModeDLL::startDownload(const QString &address)
{
    auto *tool = new DownloadTool(address, correctionFolder_, nullptr);
    // Read for each download, so a changed setting holds from the next one on; an absent one is
    // passed as 0.
    tool->setTimeouts(iniMs(textIniPath_, "Setting/downloadTimeoutMs"), iniMs(textIniPath_, "Setting/downloadStallMs"));
    connect(tool, &DownloadTool::sigDownloadFlag, this, &TarnControlModeDLL::slot_getsigDownloadFlag);
    connect(tool, &DownloadTool::sigDownloadProgress, this, &TarnControlModeDLL::slot_getsigDownloadProgress);
    // One tool per download, released after its last signal.
    connect(tool, &DownloadTool::sigDownloadFlag, tool, &QObject::deleteLater);
    tool->beginDownload();
}

// Values above 1 and below 100 mark the download as busy, and exactly 100 clears the mark. Others,
// such as 0.5 or text that reads as 0, leave it as it is.
void TarnControlModeDLL::slot_getsigDownloadProgress(QString progress)
{
    const double p = progress.toDouble();
    if (p > 1 && p < 100)
        downloadBusy_ = true;
    else if (p == 100)
        downloadBusy_ = false;
    qInfo() << "TarnControlMode  DownloadProgress " << progress;
}

// The stage decides what a failure means: at 0 it moves to 2 and the second source is asked, at 2
// it tells 9. A success sets it back to 0 and goes on to unpacking.
void TarnControlModeDLL::slot_getsigDownloadFlag(bool flag)
{
    qDebug() << "void TarnCheckThread::slot_getsigDownloadFlag(bool flag) = " << downloadBusy_;
    // Every completion notice ends the download it belongs to.
    downloadBusy_ = false;
    const QString serial = tarn_->getSensorData().serial;
    if (!isPlainSerial(serial))
        return;
    if (flag) {
        downloadStage_ = 0;
        // The package is looked for under the same file name that sourceAddress puts at the end of
        // the address.
        unpackDownload(correctionFolder_ + "/" + serial + ".zip", correctionFolder_, serial);
        return;
    }
    if (downloadStage_ == 2) {
        emitTarnState(9);
    } else if (downloadStage_ < 1) {
        downloadStage_ = 2;
        const QString address = sourceAddress(2, serial);
        qInfo() << "TarnControlMode  Download " << "downloadPath : " << correctionFolder_ << "downloadHttp : "
                << address;
        if (address.isEmpty())
            emitTarnState(9);
        else
            startDownload(address);
    }
}

void TarnControlModeDLL::unpackDownload(const QString &package, const QString &folder, const QString &serial)
{
    // Unpacked and swapped in on a thread of its own: a package of up to its bounds takes seconds.
    if (unpacking_.valid())
        unpacking_.wait();
    // The async policy is needed: a deferred task would not run until someone waited for it, and
    // correctionStepsAtConnection would take it as still unpacking.
    unpacking_ = std::async(std::launch::async, [this, package, folder, serial] {
        const bool ok = unzipPackage(package, folder, serial);
        if (!ok)
            QFile::remove(package);  // a package that does not unpack is not kept
        // Queued to this object's thread, because unpackDone emits states and starts a timer.
        QMetaObject::invokeMethod(this, [this, ok] { unpackDone(ok); }, Qt::QueuedConnection);
    });
}

// A good package replays the connection: state 2 is told again and the correction steps run once
// more. With the flag set, that pass either loads the files or tells 9, so it cannot begin another
// download.
void TarnControlModeDLL::unpackDone(bool ok)
{
    if (!ok) {
        emitTarnState(9);
        return;
    }
    repeatAfterUnpack_ = true;
    slot_TarnState(2);
}

void TarnControlModeDLL::slot_checkSensorTimeout()
{
    // After the disconnects still queued; a check that still runs is left alone.
    tarn_->enqueue([check = checkThread_] { check->start(); });
    if (connectAttempts_ >= 0)
        ++connectAttempts_;
    // Makes the repeating timer fire once per start().
    checkTimer_->stop();
}

// A loss is handled like one told by the link. State 1 stops this timer, so the poll reports it
// once.
void TarnControlModeDLL::slot_sensorStateTimeout()
{
    if (tarn_->connectionState() == 1)
        slot_TarnState(1);
}

void TarnControlModeDLL::slot_TarnGainState(int state)
{
    switch (state) {
    case 1:
        // Its steps wait for the sensor between its own exposures, on the link's thread.
        tarn_->gainBegins();
        gainStep([tarn = tarn_] {
            tarn->gainInit();
            return 0;
        }, [](int) {});
        break;
    case 2:
        // The dialog has closed: the procedure ends behind it.
        tarn_->enqueue([tarn = tarn_] { tarn->gainFinish(); });
        // Queued, so it runs after the steps that were asked for earlier.
        if (gainDialog_) {
            // Deleted later because this slot may run inside a signal of that same dialog.
            gainDialog_->deleteLater();
            gainDialog_ = nullptr;
        }
        break;
    case 3:
        // Goes through onLink and not gainStep, so it does not count as a pending step and holds
        // no frame back.
        onLink([tarn = tarn_] { return tarn->gainGenerate(); },
               [this](int result) {
                   const QString why = result == 0 ? QString() : tarn_->resultText(result);
                   qInfo() << "TarnControlMode  gain template" << (result == 0 ? "made" : "not made:") << lastData_.serial
                           << why;
                   if (gainDialog_) {
                       gainDialog_->showResult(result == 0, why);
                       // Tested anew, since gainDialog_ may have been cleared while showResult
                       // ran.
                       if (gainDialog_)
                           gainDialog_->close();
                   }
               });
        break;
    case 4:
        gainStep([tarn = tarn_] { return tarn->gainSelectCurrent(); },
               [this](int result) {
                   // A taken exposure needs no notice of its own; only a refusal is shown.
                   if (result == 0)
                       return;
                   const QString why = tarn_->resultText(result);
                   qInfo() << "TarnControlMode  gain exposure not taken:" << why;
                   if (gainDialog_)
                       gainDialog_->showRefusal(why);
               });
        break;
    default:
        break;
    }
}

QStringList TarnControlModeDLL::correctionFileNames(const QString &serial)
{
    // The leading colons pick the free function; without them this method would call itself. Only
    // its first two names are passed on.
    const QStringList names = ::correctionFileNames(serial);
    return names.mid(0, 2);
}

// Judges by the serial of the last snapshot, so it can also answer after the sensor has gone. A
// serial that is not plain gives false before it becomes part of a path.
bool TarnControlModeDLL::correctionFilesPresent()
{
    const QString serial = lastData_.serial;
    return isPlainSerial(serial) && hasCorrectionFiles(sensorFolder_ + "/" + serial + "/Correct/Default");
}
