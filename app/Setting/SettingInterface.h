#pragma once
// The settings page.
#include <QStringList>

#include <QWidget>

#include "Patient/RQDSensorPointer.h"
#include "Records/Doctor.h"

class Service;

class SettingInterface : public QWidget
{
    Q_OBJECT
public:
    explicit SettingInterface(Service *service, QWidget *parent = nullptr);

signals:
    void SendToothCode(QString code);
    void SendAppHide();
    void SendSetX_PayToAcq(bool &ok, QStringList &values);
    void SendMagnifierFlash(QStringList values);
    void SendToothLocationShowHide(QString value);
    void sigSendMakeGain();
    void SendInitUserToSoftware(Doctor doctor);
    void SendLoadCar(QString path);
    void SendImageCorrection(bool &on);
    void SendGetSensor(QString &sensor);
    void SendExportCar(QString path);
    // Relayed to the page from the patient page.
    void sendKPSensorConnect(int state, RQDSensor *sensor, QString text);
    void SendCurrentSensorType(QString type);

public slots:
    void ReceiveSettingInterfaceHide();
    void ReceiveShowSettingInterface();
    void ReceiveHideSetting(bool &allow);
    void ReceiveSetX_Pay(int kind, QStringList values, QString text);
    void ReceiveUser(Doctor doctor);
    void ReceiveSendServiceIP_Port(QString ip, QString port);
    void ReceiveMakeCar();

private:
    Service *service_;
};
