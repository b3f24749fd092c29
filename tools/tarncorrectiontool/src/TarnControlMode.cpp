/*
 * Leads the tool from searching to a bound sensor and back, and publishes each step as a number. A
 * timer queues search passes; a pass that finds a sensor stops the timer, and its serial decides
 * whether the sensor's own folder is connected. The sensor's states then refresh reading_ and are
 * passed on, and a break unbinds the sensor and resumes the search while running_ is set.
 * Connects, disconnects and settings run on the sensor's queue, and their results return as queued
 * signals handled on this object's thread.
 */
#include "TarnControlMode.h"

#include <QDebug>
#include <QThreadPool>

#include "CorrectionFiles.h"

namespace {

// Bounds of the work that ends behind the window: a pass (two template connections and a
// package download) and the sensor's queued connects, disconnects and bounded settings.
constexpr int PassWaitMs = 400000;
constexpr int QueueWaitMs = 60000;

}  // namespace

TarnControlMode::TarnControlMode(const QString &edition, const QString &rootFolder, int checkIntervalMs,
                                 QObject *parent)
    : QObject(parent), rootFolder_(rootFolder), workRoot_(rootFolder + "\\sensorConfig\\work_dir"), edition_(edition),
      checkIntervalMs_(checkIntervalMs)
{
    // The sensor, the check thread and the timer get no parent: the destructor hands the first two
    // to a pool thread, and a parent would delete them with the control and forbid moveToThread.
    tarn_ = new Tarn();
    connect(tarn_, &Tarn::sig_state, this, &TarnControlMode::slot_TarnState, Qt::QueuedConnection);
    connect(tarn_, &Tarn::sig_correction, this, &TarnControlMode::slot_correction, Qt::QueuedConnection);
    connect(tarn_, &Tarn::sig_trigger, this, &TarnControlMode::slot_trigger, Qt::QueuedConnection);
    tarn_->init(rootFolder_);
    checkThread_ = new TarnCheckThread(edition_, rootFolder_, tarn_);
    connect(checkThread_, &TarnCheckThread::sig_tarnStateThread, this, &TarnControlMode::slot_tarnStateThread,
            Qt::QueuedConnection);
    connect(checkThread_, &TarnCheckThread::sig_tarnProIDThread, this, &TarnControlMode::slot_tarnProIDThread,
            Qt::QueuedConnection);
    checkTimer_ = new QTimer();
    connect(checkTimer_, &QTimer::timeout, this, &TarnControlMode::slot_checkSensorTimeout);
}

TarnControlMode::~TarnControlMode()
{
    running_ = false;
    delete checkTimer_;
    Tarn *tarn = tarn_;
    TarnCheckThread *check = checkThread_;
    // Must come before moveToThread below, because a QTimer may only be stopped from its own
    // thread.
    tarn->stopWatching();
    tarn->stopWaiting();  // a setting still being written, or a connect, is given up
    tarn->disconnect(this);
    tarn->letGo();
    // Without a thread of their own the objects can be deleted from the pool thread. Only their
    // present thread may give them up, so it happens here.
    tarn->moveToThread(nullptr);
    check->moveToThread(nullptr);
    // The waits add up to at most 60 + 400 + 60 = 520 s. If one runs out nothing is deleted, since
    // destroying a running QThread ends the program.
    QThreadPool::globalInstance()->start([tarn, check] {
        // The queue may still start a pass: it is waited for first.
        if (tarn->waitForQueue(QueueWaitMs) && check->wait(PassWaitMs) && tarn->waitForQueue(QueueWaitMs)) {
            delete check;
            delete tarn;
        } else {
            qWarning() << "TarnControlMode: the sensor's work did not end; its objects are left";
        }
    });
}

void TarnControlMode::start()
{
    if (checkTimer_->isActive())
        return;
    running_ = true;
    checkTimer_->start(checkIntervalMs_);
}

// Ends the search only: a bound sensor stays connected and still reports its break, but with
// running_ false that break does not restart the timer.
bool TarnControlMode::stop(bool clearRunning)
{
    checkTimer_->stop();
    if (!clearRunning)
        return false;
    running_ = false;
    return true;
}

bool TarnControlMode::setTriggerModel(int mode, int threshold)
{
    if (!running_)
        return false;
    // Written on the sensor's thread, between its own exposures and bounded: 8 follows, or 7 with
    // the reason (settingFailure).
    tarn_->enqueue([tarn = tarn_, mode, threshold] {
        const int result = tarn->setTrigger(mode, threshold);
        emit tarn->sig_trigger(result, result == 0 ? QString() : tarn->resultText(result));
    });
    return true;
}

void TarnControlMode::slot_trigger(int result, const QString &why)
{
    settingFailure_ = why;
    if (result != 0) {
        qWarning().noquote() << "trigger setting not written:" << why;
        emit sig_TarnState(7);
        return;
    }
    // Read before 8 goes out, so a listener finds the new values in reading(): mode 6 and
    // threshold 4 after setTriggerModel(6, 4).
    reading_ = tarn_->readData();
    emit sig_TarnState(8);
}

bool TarnControlMode::importCorrectionFile(const QString &folder)
{
    if (!running_)
        return false;
    // Runs in the caller's thread, and 12 or 13 is sent before the return. filesReady_ stays as
    // the pass left it, so imported files do not switch the correction on for the connection that
    // follows.
    emit sig_TarnState(importCorrectionFolder(edition_, folder, workRoot_, reading_.serial) ? 13 : 12);
    return true;
}

void TarnControlMode::slot_checkSensorTimeout()
{
    // After the disconnects still queued: a pass never meets them on the core.
    if (!checkThread_->isRunning())
        tarn_->enqueue([check = checkThread_] { check->start(); });
}

void TarnControlMode::slot_tarnStateThread(int tarnState, QString proID)
{
    if (tarnState != 2 && tarnState != 9)
        return;
    // Stored before 9 is sent, because a listener may answer 9 at once with an import, which needs
    // this serial.
    reading_.serial = proID;
    if (tarnState == 2)
        filesReady_ = true;
    else
        emit sig_TarnState(9);
    checkTimer_->stop();
    tarn_->enqueue([tarn = tarn_] { tarn->disconnectSensor(); });
}

void TarnControlMode::slot_tarnProIDThread(QString proID)
{
    // "PF0000123" gives "PF" and its own folder is connected with the watch on; "PP0000777" gives
    // "PP", so 14 is sent and nothing is connected.
    const QString family = proID.left(2);
    if (family != "PE" && family != "PF") {
        emit sig_TarnState(14);
        return;
    }
    sensorBound_ = true;
    tarn_->enqueue([tarn = tarn_, folder = workRoot_ + "\\" + proID] { tarn->connectSensor(folder, true); });
}

void TarnControlMode::slot_TarnState(int state)
{
    if (!sensorBound_)
        return;
    switch (state) {
    case 1:
        tarn_->enqueue([tarn = tarn_] { tarn->disconnectSensor(); });
        filesReady_ = false;
        // States of the broken connection that are still on their way, such as a late 3, are
        // dropped from here on.
        sensorBound_ = false;
        if (running_ && !checkTimer_->isActive())
            checkTimer_->start(checkIntervalMs_);
        emit sig_TarnState(1);
        break;
    case 2:
        // Comes first because correctionFolder() builds its path from the serial read here.
        reading_ = tarn_->readData();
        // With the files ready, 2 follows the correction's outcome (slot_correction).
        if (filesReady_)
            tarn_->enqueue([tarn = tarn_, folder = correctionFolder()] { tarn->switchCorrectionOn(folder); });
        else
            emit sig_TarnState(2);
        break;
    case 3:
        reading_ = tarn_->readData();
        emit sig_TarnState(3);
        break;
    case 4:
        emit sig_TarnState(4);
        break;
    default:
        break;
    }
}

QString TarnControlMode::correctionFolder() const
{
    return QString(workRoot_ + "/" + reading_.serial + "/Correct/Default").replace('\\', '/');
}

void TarnControlMode::slot_correction(int result)
{
    // A failed correction still ends in 2: the sensor counts as connected, only uncorrected.
    emit sig_TarnState(result != 0 ? 10 : 11);
    emit sig_TarnState(2);
}
