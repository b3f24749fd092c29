#include "Setting/SettingInterfaceDevice.h"

#include <QStyle>
#include <QTabBar>

#include "HVKWidget/CalibrationHelp.h"
#include "KPSensor/Correction.h"
#include "RQDSensor.h"
#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "Setting/XRaySource.h"
#include "Tools/QTools.h"
#include "ui_SettingInterfaceDevice.h"

SettingInterfaceDevice::SettingInterfaceDevice(QWidget *parent) : QWidget(parent), ui(new Ui::SettingInterfaceDevice)
{
    ui->setupUi(this);
    SettingStore store;
    const QString edition = store.GetOEMSetting();
    if (edition == "2") {
        ui->label_sensorTitle->setText("Moxen Sensor X-Ray");
        ui->label_modifyCaption->setText(tr("Modify") + " Moxen Sensor X-Ray");
    } else if (edition == "3") {
        ui->label_sensorTitle->setText("tevo Digital Sensor");
        ui->label_modifyCaption->setText(tr("Modify") + " tevo Digital Sensor");
    } else {
        ui->label_sensorTitle->setText(tr("Sensor") + " " + "X-Ray");
        ui->label_modifyCaption->setText(tr("Modify Sensor") + " " + "X-Ray");
    }
    ui->comboBox_mode->setEnabled(false);
    ui->comboBox_shold->setEnabled(false);
    ui->comboBox_mode->setCurrentIndex(-1);
    ui->comboBox_shold->setCurrentIndex(-1);
    ui->pushButton_modify->setEnabled(false);
    ui->pushButton_loadCar_sensor->setEnabled(false);
    setOutcome(QString(), false);
    showDeviceTab(0);
    ui->pushButton_loadCar->setEnabled(false);
    ui->pushButton_makeCar->setEnabled(false);
    ui->label_tips->setText(tr("You need to restart the propram!"));
    ui->widget_reboot->hide();
    storedExposureTime = store.GetKPExposureTimeSetting().toInt();
    ui->spinBox_time->setValue(storedExposureTime);
    // The form's default may equal the clamped value, so the change slot may not have run.
    on_spinBox_time_valueChanged(ui->spinBox_time->value());
}

SettingInterfaceDevice::~SettingInterfaceDevice()
{
    SettingSave quiet(nullptr);  // at program end: the store logs what it could not keep
    storeExposureTime(&quiet);
    delete help;
    delete correction;
    delete ui;
}

void SettingInterfaceDevice::showDeviceTab(int index)
{
    ui->tabWidget->tabBar()->hide();
    ui->tabWidget->setCurrentIndex(index);
}

void SettingInterfaceDevice::setOutcome(const QString &text, bool success)
{
    ui->label_out->setText(text);
    ui->label_out->setProperty("outcome", success ? "success" : "failure");
    ui->label_out->style()->unpolish(ui->label_out);
    ui->label_out->style()->polish(ui->label_out);
}

void SettingInterfaceDevice::showTrigger(const QStringList &trigger)
{
    if (trigger.size() < 2)
        return;
    ui->comboBox_shold->setCurrentIndex(-1);
    ui->comboBox_mode->setCurrentIndex(-1);
    ui->comboBox_shold->setCurrentIndex(trigger.at(0).toInt());
    ui->comboBox_mode->setCurrentIndex(trigger.at(1).toInt());
}

void SettingInterfaceDevice::ReceiveInitDevice() {}

void SettingInterfaceDevice::ReceiveSetX_Pay(int code, QStringList trigger, QString type)
{
    if (code == 2) {
        ui->pushButton_modify->setEnabled(true);
        ui->pushButton_loadCar_sensor->setEnabled(true);
        showTrigger(trigger);
        ui->label_out->setText(QString());
        if (type != "KPSensor")
            showDeviceTab(0);
    } else if (code == 3) {
        // The trigger setting's outcome: the values the sensor holds, and the reason of a failure.
        showTrigger(trigger);
        setOutcome(type.isEmpty() ? tr("OK,Setup succeeded") : tr("Sorry,Setup failed"), type.isEmpty());
        ui->label_out->setToolTip(type);
    } else if (code == 1) {
        ui->comboBox_mode->setEnabled(false);
        ui->comboBox_shold->setEnabled(false);
        ui->pushButton_modify->setEnabled(false);
        ui->pushButton_loadCar_sensor->setEnabled(false);
        ui->comboBox_mode->setCurrentIndex(-1);
        ui->comboBox_shold->setCurrentIndex(-1);
        setOutcome(QString(), false);
    }
}

void SettingInterfaceDevice::on_pushButton_modify_clicked()
{
    auto *dialog = new XRaySource(this);
    connect(dialog, &XRaySource::SendxRaySourceChange, this, &SettingInterfaceDevice::ReceivexRaySourceChange);
    dialog->exec();
    if (dialog->saving())
        connect(dialog, &XRaySource::answered, dialog, &QObject::deleteLater);  // closed during its save
    else
        delete dialog;
}

void SettingInterfaceDevice::ReceivexRaySourceChange()
{
    bool ok = false;
    QStringList trigger;
    emit SendSetX_PayToAcq(ok, trigger);
    showTrigger(trigger);
    ui->label_out->setToolTip(QString());
    // The sensor's writes end behind the page: their outcome follows (ReceiveSetX_Pay 3).
    if (ok)
        setOutcome(tr("Writing the settings to the sensor"), true);
    else
        setOutcome(tr("Sorry,Setup failed"), false);
}

void SettingInterfaceDevice::on_pushButton_loadCar_sensor_clicked()
{
    emit SendLoadCar("sensor");
}

void SettingInterfaceDevice::on_pushButton_loadCar_clicked()
{
    emit SendLoadCar("KPSensor");
}

void SettingInterfaceDevice::on_pushButton_makeCal_clicked()
{
    emit SendMakeGain();
}

void SettingInterfaceDevice::on_pushButton_makeCar_clicked()
{
    delete correction;
    correction = new Correction(sensor, ui->spinBox_time->value(), this);
    if (sensor)
        connect(sensor, &RQDSensor::sig_RQDCState, correction, &Correction::receiveSig_RQDCState);
    // A disconnect during the run deletes the dialog; the guard sees that.
    QPointer<Correction> running = correction;
    running->exec();
    if (running) {
        delete running;
        correction = nullptr;
    }
}

void SettingInterfaceDevice::on_pushButton_help_clicked()
{
    delete help;
    help = new CalibrationHelp(this);
    help->show();
    help->loadPages();
}

void SettingInterfaceDevice::KPSensorConnectSlot(int code, RQDSensor *sensor_, QString type)
{
    sensor = sensor_;
    if (code == 1) {
        if (type != "sensor")
            showDeviceTab(1);
        ui->pushButton_loadCar->setEnabled(true);
        ui->pushButton_makeCar->setEnabled(true);
    } else if (code == 2) {
        ui->pushButton_loadCar->setEnabled(false);
        ui->pushButton_makeCar->setEnabled(false);
        if (correction) {
            Correction *open = correction;
            correction = nullptr;
            open->close();
            open->deleteLater();
        }
    }
}

void SettingInterfaceDevice::ReceiveCurrentSensorType(QString type)
{
    if (type == "sensor")
        showDeviceTab(0);
    else if (type == "KPSensor")
        showDeviceTab(1);
}

void SettingInterfaceDevice::on_spinBox_time_valueChanged(int value)
{
    ui->widget_reboot->setVisible(value != storedExposureTime);
}

void SettingInterfaceDevice::on_pushButton_restart_clicked()
{
    // The new start reads the exposure time from the file: it is stored first, or the page stays.
    SettingSave save(this);
    storeExposureTime(&save);
    save.answer([](bool stored) {
        if (stored)
            QTools::relaunchSoftware(QString());
    }, ui->widget_reboot);
}

bool SettingInterfaceDevice::storeExposureTime(SettingSave *into)
{
    const int value = ui->spinBox_time->value();
    if (value == storedExposureTime)
        return true;
    SettingSave own(this);
    SettingSave &save = into ? *into : own;
    const int previous = storedExposureTime;
    if (save.take(SettingStore().UpdateKPExposureTimeSetting(QString::number(value)))) {
        storedExposureTime = value;
        if (save.answered())
            save.onFailure([this, previous] {
                storedExposureTime = previous;
                ui->spinBox_time->setValue(previous);  // the page shows the stored time
            });
        return true;
    }
    ui->spinBox_time->setValue(storedExposureTime);  // the page shows the stored time
    own.tell();
    return false;
}
