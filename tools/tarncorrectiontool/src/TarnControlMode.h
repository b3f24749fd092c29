#pragma once
// The correction tool's sensor states: the search passes, the sensor's own connection with
// correction on, the connection watch, trigger writing and import of correction files.
#include <QObject>
#include <QTimer>

#include "Tarn.h"

class TarnControlMode : public QObject
{
    Q_OBJECT
public:
    TarnControlMode(const QString &edition, const QString &rootFolder, int checkIntervalMs, QObject *parent = nullptr);
    // Returns at once: a running pass and the sensor's queued work end behind it, bounded.
    ~TarnControlMode() override;

    void start();
    bool stop(bool clearRunning);
    bool setTriggerModel(int mode, int threshold);
    bool importCorrectionFile(const QString &folder);
    TarnReading reading() const { return reading_; }
    // Why the last trigger setting was not written (7); empty after 8.
    QString settingFailure() const { return settingFailure_; }

    bool filesReady() const { return filesReady_; }
    bool sensorBound() const { return sensorBound_; }
    bool running() const { return running_; }
    bool checking() const { return checkTimer_->isActive(); }

signals:
    void sig_TarnState(int state);

public slots:
    void slot_TarnState(int state);
    void slot_checkSensorTimeout();
    void slot_tarnStateThread(int tarnState, QString proID);
    void slot_tarnProIDThread(QString proID);

private:
    void slot_correction(int result);
    void slot_trigger(int result, const QString &why);
    // The correction folder of the bound sensor's own work folder.
    QString correctionFolder() const;

    Tarn *tarn_;
    TarnCheckThread *checkThread_;
    QString rootFolder_, workRoot_, edition_;
    QTimer *checkTimer_;
    TarnReading reading_;
    QString settingFailure_;
    int checkIntervalMs_;
    bool filesReady_ = false;
    bool sensorBound_ = false;
    bool running_ = false;
};
