#pragma once
// The patient page: the patient register, the image browser and the acquisition side.
#include <QStringList>
#include <QWidget>
#include <vector>

#include "Patient/RQDSensorPointer.h"
#include "Records/Doctor.h"
#include "Records/Patient.h"

class Patients;
class Service;

class PatientInterface : public QWidget
{
    Q_OBJECT
public:
    PatientInterface(Service *service, std::vector<QString> *patientIds, Patients *patients, QWidget *parent = nullptr);

    void InitPatientInterface();

signals:
    void SendAcqState(QString text, QString device);
    void SendPrint(QString patientId);
    void SendSetX_Pay(int kind, QStringList values, QString text);
    void SendSaveImagesToServer();
    void SendGetType(QString &page);
    void sendCreatPatient(QString &id, int mode);
    void SendRefreshZoom();
    void sendMakeCar();
    void SendJumpIntoDiagnosis(QString command, Patients *patients);
    void sendKPSensorConnect(int state, RQDSensor *sensor, QString text);
    void SendCurrentSensorType(QString type);
    // Relayed to the page from the other pages and the main window.
    void SendKPSensorProcessing(QStringList values);
    void SendGetSensor(QString &sensor);
    void SendExportCar(QString path);
    void messageReceived(QString message);
    void SendLoadCar(QString path);
    void sendOpenKPSensor();
    void sendAboutOstra(int &number, QString &version);
    void sendOstra();
    void sendSensor();
    void SendDataUpdate(QString kind, QString value);

public slots:
    void slot_SendMakeGain();
    void ReceiveToothCode(QString code);
    void ReceiveRefreshPatient();
    void ReceiveRefreshPatientList();
    void ReceiveExitApp(bool &idle, int &unsaved);
    void ReceiveSetX_PayToAcq(bool &ok, QStringList &values);
    void ReceiveServiceDisConnect(bool connected);
    void ReceivexRaySourceChange();
    void ReceiveToothLocationShowHide(QString value);
    void ReceiveUser(Doctor doctor);
    void ReceiveOpenWifi();
    void ReceiveLoadImages(Patient &patient, int a, int b, bool c, bool d);
    void ReceiveAddPatient(QString guid);
    void ReceiveDeletePatient(QString guid);
    void ReceiveModifyPatient(QString guid);

private:
    Service *service_;
    std::vector<QString> *patientIds_;
    Patients *patients_;
};
