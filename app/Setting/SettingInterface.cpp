#include "Setting/SettingInterface.h"

#include "Landing/ShellMessage.h"
#include "Setting/ClinicManagement.h"
#include "Setting/SettingInterfaceBasic.h"
#include "Setting/SettingInterfaceDICOM.h"
#include "Setting/SettingInterfaceDevice.h"
#include "Setting/SettingInterfaceIp.h"
#include "Setting/SettingInterfaceProcessing.h"
#include "Setting/SettingSave.h"
#include "Setting/StaffManagement.h"
#include "Tools/MyLogger.h"
#include "ui_SettingInterface.h"

namespace {
const char kSource[] = "SettingInterface";
enum Page { Basic = 0, ClinicPage = 1, Processing = 2, Network = 3, Device = 4, Staff = 5, Dicom = 6 };
}  // namespace

SettingInterface::SettingInterface(Service *service_, QWidget *parent)
    : QWidget(parent), ui(new Ui::SettingInterface), service(service_)
{
    ui->setupUi(this);
    basic = new SettingInterfaceBasic(this);
    ip = new SettingInterfaceIp(service, this);
    processing = new SettingInterfaceProcessing(this);
    clinic = new ClinicManagement(service, this);
    device = new SettingInterfaceDevice(this);
    staff = new StaffManagement(service, this);
    dicom = new SettingInterfaceDICOM(this);

    connect(this, &SettingInterface::SendInitBasic, basic, &SettingInterfaceBasic::ReceiveInitSettingInterfaceBasic);
    connect(this, &SettingInterface::SendInitProcessing, processing, &SettingInterfaceProcessing::ReceiveInitProcessing);
    connect(this, &SettingInterface::SendInitClinic, clinic, &ClinicManagement::ReceiveInitClinicManagement);
    connect(this, &SettingInterface::SendInitIp, ip, &SettingInterfaceIp::ReceiveSettingInterfaceIp);
    connect(this, &SettingInterface::SendInitDevice, device, &SettingInterfaceDevice::ReceiveInitDevice);
    connect(this, &SettingInterface::SendInitDICOM, dicom, &SettingInterfaceDICOM::ReceiveInitDICOM);

    connect(basic, &SettingInterfaceBasic::SendToothCodeToForm, this, &SettingInterface::ReceiveToothCode);
    connect(basic, &SettingInterfaceBasic::SendToothLocationShowHide, this, &SettingInterface::ReceiveToothLocationShowHide);
    connect(basic, &SettingInterfaceBasic::SendAppHide, this, &SettingInterface::ReceiveAppHide);
    connect(processing, &SettingInterfaceProcessing::SendMagnifierFlash, this, &SettingInterface::ReceiveMagnifierFlash);
    connect(processing, &SettingInterfaceProcessing::SendImageCorrection, this, &SettingInterface::SendImageCorrection);
    connect(device, &SettingInterfaceDevice::SendSetX_PayToAcq, this, &SettingInterface::ReceiveSetX_PayToAcq);
    connect(this, &SettingInterface::SendSetX_Pay, device, &SettingInterfaceDevice::ReceiveSetX_Pay);
    connect(device, &SettingInterfaceDevice::SendMakeGain, this, &SettingInterface::SendMakeGain);
    connect(device, &SettingInterfaceDevice::SendLoadCar, this, &SettingInterface::SendLoadCar);
    connect(this, &SettingInterface::SendCurrentSensorType, device, &SettingInterfaceDevice::ReceiveCurrentSensorType);
    connect(this, &SettingInterface::sendKPSensorConnect, device, &SettingInterfaceDevice::KPSensorConnectSlot);
    connect(staff, &StaffManagement::SendInitUserToSoftware, this, &SettingInterface::ReceiveInitUserToSoftware);
    connect(this, &SettingInterface::SendHideSetting, ip, &SettingInterfaceIp::ReceiveHideSetting);
    connect(this, &SettingInterface::SendServiceIP_Port, ip, &SettingInterfaceIp::ReceiveSendServiceIP_Port);

    MyLogger::log_qInfo(kSource, "init << start", QVariant());
    emit SendInitProcessing();
    emit SendInitBasic();
    emit SendInitClinic();
    emit SendInitIp();
    emit SendInitDevice();
    emit SendInitDICOM();
    MyLogger::log_qInfo(kSource, "init << end", QVariant());

    for (QWidget *w : {static_cast<QWidget *>(basic), static_cast<QWidget *>(ip), static_cast<QWidget *>(processing),
                       static_cast<QWidget *>(clinic), static_cast<QWidget *>(device), static_cast<QWidget *>(staff),
                       static_cast<QWidget *>(dicom)})
        ui->horizontalLayout_setting->addWidget(w);
    index = Basic;
    basic->show();
    for (int i = ClinicPage; i <= Dicom; ++i)
        page(i)->hide();
}

SettingInterface::~SettingInterface()
{
    delete basic;
    delete ip;
    delete processing;
    delete clinic;
    delete device;
    delete staff;
    delete dicom;
    delete ui;
}

QWidget *SettingInterface::page(int i) const
{
    switch (i) {
    case Basic: return basic;
    case ClinicPage: return clinic;
    case Processing: return processing;
    case Network: return ip;
    case Device: return device;
    case Staff: return staff;
    default: return dicom;
    }
}

QAbstractButton *SettingInterface::buttonOf(int i) const
{
    switch (i) {
    case Basic: return ui->pushButton_basic;
    case ClinicPage: return ui->pushButton_clinic;
    case Processing: return ui->pushButton_image_processing;
    case Network: return ui->pushButton_ip;
    case Device: return ui->pushButton_device;
    case Staff: return ui->pushButton_staffManageement;
    default: return ui->pushButton_dicom;
    }
}

void SettingInterface::hidePage(int i)
{
    if (i == Basic)
        basic->hideAndSave();
    else if (i == Processing)
        processing->hideAndSave();
    else if (i == ClinicPage)
        clinic->hideAndSave();
    else
        page(i)->hide();
}

void SettingInterface::showPage(int chosen)
{
    for (int i = Basic; i <= Dicom; ++i)
        if (i != chosen)
            hidePage(i);
    page(chosen)->show();
    index = chosen;
}

void SettingInterface::on_pushButton_basic_clicked() { showPage(Basic); }
void SettingInterface::on_pushButton_clinic_clicked() { showPage(ClinicPage); }
void SettingInterface::on_pushButton_image_processing_clicked() { showPage(Processing); }
void SettingInterface::on_pushButton_ip_clicked() { showPage(Network); }
void SettingInterface::on_pushButton_staffManageement_clicked() { showPage(Staff); }
void SettingInterface::on_pushButton_dicom_clicked() { showPage(Dicom); }

void SettingInterface::on_pushButton_device_clicked()
{
    QString sensor;
    emit SendGetSensor(sensor);
    if (sensor.isEmpty()) {
        buttonOf(index)->setChecked(true);
        ShellMessage::information(this, tr("Tips"), tr("Please connect the device"));
        return;
    }
    showPage(Device);
}

void SettingInterface::ReceiveSettingInterfaceHide()
{
    for (int i = Basic; i <= Dicom; ++i)
        hidePage(i);
}

void SettingInterface::ReceiveShowSettingInterface()
{
    if (index == Basic)
        on_pushButton_basic_clicked();
    else if (index == Device)
        on_pushButton_device_clicked();
    else
        showPage(index);
}

bool SettingInterface::storeChanges()
{
    SettingSave save(this);
    basic->save(&save);
    basic->storeLanguage(&save);
    processing->WriteSettings(&save);
    device->storeExposureTime(&save);
    return save.tell();
}

void SettingInterface::ReceiveHideSetting(bool &allow)
{
    if (index == Network)
        emit SendHideSetting(allow);
}

void SettingInterface::ReceiveUser(Doctor doctor)
{
    const bool administrator = doctor.userType > 0;
    ui->pushButton_staffManageement->setVisible(administrator);
    if (!administrator && index == Staff)
        showPage(Basic);
    staff->setCurrentUserId(doctor.id);
    staff->refreshStaffList();
}

void SettingInterface::ReceiveSendServiceIP_Port(QString address, QString port)
{
    emit SendServiceIP_Port(address, port);
}

void SettingInterface::ReceiveMakeCar()
{
    on_pushButton_device_clicked();
    ui->pushButton_device->setChecked(true);
    device->showDeviceTab(1);
}

void SettingInterface::ReceiveSetX_Pay(int kind, QStringList values, QString text)
{
    emit SendSetX_Pay(kind, values, text);
}

void SettingInterface::ReceiveToothCode(QString code) { emit SendToothCode(code); }
void SettingInterface::ReceiveToothLocationShowHide(QString value) { emit SendToothLocationShowHide(value); }
void SettingInterface::ReceiveAppHide() { emit SendAppHide(); }
void SettingInterface::ReceiveMagnifierFlash(QStringList values) { emit SendMagnifierFlash(values); }
void SettingInterface::ReceiveSetX_PayToAcq(bool &ok, QStringList &values) { emit SendSetX_PayToAcq(ok, values); }
void SettingInterface::SendMakeGain() { emit sigSendMakeGain(); }
void SettingInterface::ReceiveInitUserToSoftware(Doctor doctor) { emit SendInitUserToSoftware(doctor); }
