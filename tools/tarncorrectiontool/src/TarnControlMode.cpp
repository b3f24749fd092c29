#include "TarnControlMode.h"

#include "CorrectionFiles.h"

TarnControlMode::TarnControlMode(const QString &edition, const QString &rootFolder, int checkIntervalMs,
                                 QObject *parent)
    : QObject(parent), rootFolder_(rootFolder), workRoot_(rootFolder + "\\sensorConfig\\work_dir"), edition_(edition),
      checkIntervalMs_(checkIntervalMs)
{
    tarn_ = new Tarn();
    connect(tarn_, &Tarn::sig_state, this, &TarnControlMode::slot_TarnState, Qt::QueuedConnection);
    tarn_->init(rootFolder_);
    checkThread_ = new TarnCheckThread(edition_, rootFolder_);
    connect(checkThread_, &TarnCheckThread::sig_tarnStateThread, this, &TarnControlMode::slot_tarnStateThread,
            Qt::QueuedConnection);
    connect(checkThread_, &TarnCheckThread::sig_tarnProIDThread, this, &TarnControlMode::slot_tarnProIDThread,
            Qt::QueuedConnection);
    checkTimer_ = new QTimer();
    connect(checkTimer_, &QTimer::timeout, this, &TarnControlMode::slot_checkSensorTimeout);
}

TarnControlMode::~TarnControlMode()
{
    checkTimer_->stop();
    running_ = false;
    checkThread_->wait();
    delete checkThread_;
    delete checkTimer_;
    delete tarn_;
}

void TarnControlMode::start()
{
    if (checkTimer_->isActive())
        return;
    running_ = true;
    checkTimer_->start(checkIntervalMs_);
}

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
    if (tarn_->setTrigger(mode, threshold) == 0) {
        reading_ = tarn_->readData();
        emit sig_TarnState(8);
    } else {
        emit sig_TarnState(7);
    }
    return true;
}

bool TarnControlMode::importCorrectionFile(const QString &folder)
{
    if (!running_)
        return false;
    emit sig_TarnState(importCorrectionFolder(edition_, folder, workRoot_, reading_.serial) ? 13 : 12);
    return true;
}

void TarnControlMode::slot_checkSensorTimeout()
{
    if (!checkThread_->isRunning())
        checkThread_->start();
}

void TarnControlMode::slot_tarnStateThread(int tarnState, QString proID)
{
    if (tarnState != 2 && tarnState != 9)
        return;
    reading_.serial = proID;
    if (tarnState == 2)
        filesReady_ = true;
    else
        emit sig_TarnState(9);
    checkTimer_->stop();
    tarn_->disconnectSensor();
}

void TarnControlMode::slot_tarnProIDThread(QString proID)
{
    const QString family = proID.left(2);
    if (family != "PE" && family != "PF") {
        emit sig_TarnState(14);
        return;
    }
    sensorBound_ = true;
    tarn_->connectSensor(workRoot_ + "\\" + proID, true);
}

void TarnControlMode::slot_TarnState(int state)
{
    if (!sensorBound_)
        return;
    switch (state) {
    case 1:
        tarn_->disconnectSensor();
        filesReady_ = false;
        sensorBound_ = false;
        if (running_ && !checkTimer_->isActive())
            checkTimer_->start(checkIntervalMs_);
        emit sig_TarnState(1);
        break;
    case 2:
        reading_ = tarn_->readData();
        if (filesReady_)
            emit sig_TarnState(tarn_->setCorrectOption() != 0 ? 10 : 11);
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
