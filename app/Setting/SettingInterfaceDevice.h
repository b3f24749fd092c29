#pragma once
// The device page: the Tarn sensor's trigger, correction and gain calibration (all through the
// acquisition page), and the KP detector's exposure time, correction file and calibration.
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "Patient/RQDSensorPointer.h"

namespace Ui {
class SettingInterfaceDevice;
}
class CalibrationHelp;
class Correction;
class SettingSave;

class SettingInterfaceDevice : public QWidget
{
    Q_OBJECT
public:
    explicit SettingInterfaceDevice(QWidget *parent = nullptr);
    ~SettingInterfaceDevice() override;

    void showDeviceTab(int index);
    // Stores a changed KP exposure time; a failure goes into `into` when given (its caller tells
    // it), else it is told here, and the page shows the stored time. False then.
    bool storeExposureTime(SettingSave *into = nullptr);
    // The open calibration dialog, if any.
    Correction *correctionDialog() const { return correction; }

signals:
    void SendSetX_PayToAcq(bool &ok, QStringList &trigger);
    void SendLoadCar(QString type);
    void SendMakeGain();

public slots:
    void ReceiveInitDevice();
    // The Tarn sensor's trigger values: 2 connected (type: the sensor type), 1 gone, 3 a trigger
    // setting ended (type: empty when written, else the reason it was not).
    void ReceiveSetX_Pay(int code, QStringList trigger, QString type);
    void ReceivexRaySourceChange();
    void KPSensorConnectSlot(int code, RQDSensor *sensor, QString type);
    void ReceiveCurrentSensorType(QString type);

private slots:
    void on_pushButton_modify_clicked();
    void on_pushButton_loadCar_sensor_clicked();
    void on_pushButton_makeCal_clicked();
    void on_pushButton_loadCar_clicked();
    void on_pushButton_makeCar_clicked();
    void on_pushButton_help_clicked();
    void on_pushButton_restart_clicked();
    void on_spinBox_time_valueChanged(int value);

private:
    void showTrigger(const QStringList &trigger);
    void setOutcome(const QString &text, bool success);

    Ui::SettingInterfaceDevice *ui;
    RQDSensor *sensor = nullptr;
    Correction *correction = nullptr;
    int storedExposureTime = 0;
    CalibrationHelp *help = nullptr;
};
