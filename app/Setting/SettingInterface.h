#pragma once
// The settings window: a menu of seven pages, one page visible at a time, and the one junction
// between the pages and the rest of the program.
#include <QStringList>
#include <QWidget>

#include "Patient/RQDSensorPointer.h"
#include "Records/Doctor.h"

namespace Ui {
class SettingInterface;
}
class ClinicManagement;
class Service;
class SettingInterfaceBasic;
class SettingInterfaceDevice;
class SettingInterfaceDICOM;
class SettingInterfaceIp;
class SettingInterfaceProcessing;
class StaffManagement;

class SettingInterface : public QWidget
{
    Q_OBJECT
public:
    explicit SettingInterface(Service *service, QWidget *parent = nullptr);
    ~SettingInterface() override;

    int pageIndex() const { return index; }
    SettingInterfaceBasic *basicPage() const { return basic; }
    SettingInterfaceProcessing *processingPage() const { return processing; }
    SettingInterfaceIp *ipPage() const { return ip; }
    ClinicManagement *clinicPage() const { return clinic; }
    SettingInterfaceDevice *devicePage() const { return device; }
    StaffManagement *staffPage() const { return staff; }
    SettingInterfaceDICOM *dicomPage() const { return dicom; }

signals:
    void SendInitBasic();
    void SendInitProcessing();
    void SendInitClinic();
    void SendInitIp();
    void SendInitDevice();
    void SendInitDICOM();
    void SendToothCode(QString code);
    void SendAppHide();
    void SendSetX_PayToAcq(bool &ok, QStringList &values);
    void SendSetX_Pay(int kind, QStringList values, QString text);
    void SendMagnifierFlash(QStringList values);
    void SendToothLocationShowHide(QString value);
    void sigSendMakeGain();
    void SendInitUserToSoftware(Doctor doctor);
    void SendLoadCar(QString path);
    void SendImageCorrection(bool &on);
    void SendGetSensor(QString &sensor);
    void SendExportCar(QString path);
    void SendHideSetting(bool &allow);
    void SendServiceIP_Port(QString ip, QString port);
    // Relayed to the device page from the patient page.
    void sendKPSensorConnect(int state, RQDSensor *sensor, QString text);
    void SendCurrentSensorType(QString type);

public slots:
    void ReceiveSettingInterfaceHide();
    void ReceiveShowSettingInterface();
    void ReceiveHideSetting(bool &allow);
    // Stores what every page holds changed (as leaving the pages does), before the program ends;
    // a failure is told once.
    bool storeChanges();
    void ReceiveSetX_Pay(int kind, QStringList values, QString text);
    void ReceiveUser(Doctor doctor);
    void ReceiveSendServiceIP_Port(QString ip, QString port);
    void ReceiveMakeCar();
    void ReceiveToothCode(QString code);
    void ReceiveToothLocationShowHide(QString value);
    void ReceiveAppHide();
    void ReceiveMagnifierFlash(QStringList values);
    void ReceiveSetX_PayToAcq(bool &ok, QStringList &values);
    void SendMakeGain();
    void ReceiveInitUserToSoftware(Doctor doctor);

private slots:
    void on_pushButton_basic_clicked();
    void on_pushButton_clinic_clicked();
    void on_pushButton_image_processing_clicked();
    void on_pushButton_ip_clicked();
    void on_pushButton_device_clicked();
    void on_pushButton_staffManageement_clicked();
    void on_pushButton_dicom_clicked();

private:
    // Hides every page but the one of index (hide-and-save where a page has it), shows that one.
    void showPage(int pageIndex);
    void hidePage(int pageIndex);
    QWidget *page(int pageIndex) const;
    class QAbstractButton *buttonOf(int pageIndex) const;

    Ui::SettingInterface *ui;
    SettingInterfaceBasic *basic = nullptr;
    SettingInterfaceIp *ip = nullptr;
    SettingInterfaceProcessing *processing = nullptr;
    ClinicManagement *clinic = nullptr;
    SettingInterfaceDevice *device = nullptr;
    StaffManagement *staff = nullptr;
    SettingInterfaceDICOM *dicom = nullptr;
    Service *service;
    int index = 0;
};
