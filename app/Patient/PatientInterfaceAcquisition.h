#pragma once
// The acquisition page of the patient screen. This class holds the page's connections to its
// neighbours; the acquisition work fills it. It holds no images yet, so it allows every change
// of the current patient at once.
#include <QStringList>
#include <QWidget>

#include "Patient/RQDSensorPointer.h"

class Patients;
class Service;

class PatientInterfaceAcquisition : public QWidget
{
    Q_OBJECT
public:
    PatientInterfaceAcquisition(Service *service, Patients *patients, QWidget *parent = nullptr);

    QString currentPatientId() const { return currentPatientId_; }

signals:
    void SendResresh();
    void SendSaveImagesToServer(QString imageId);
    void SendJumpIntoPreviewForm();
    void SendChangePatient(bool ok, int row, QString id, QString action);
    void SendAcqState(QString state, QString device);
    void SendSetX_Pay(int kind, QStringList values, QString text);
    void SendJumpIntoDiagnosis(QString command, Patients *patients);
    void SendFreshImage();
    void sendCreatPatient(QString &id, int mode);
    void SendCurrentSensorType(QString type);
    void sendKPSensorConnect(int state, RQDSensor *sensor, QString text);
    void sendMakeCar();

public slots:
    void ReceivePatientChanged(QString id);
    void ReceiveChangePatient(int row, QString id, QString action);
    void ReceiveToothCode(QString code);
    void ReceiveAcqImageStateShow();
    void ReceiveExitApp(bool &idle, int &unsaved);
    void ReceiveSetX_PayToAcq(bool &ok, QStringList &values);
    void ReceiveServiceDisConnect(bool connected);
    void ReceivexRaySourceChange();
    void ReceiveToothLocationShowHide(QString value);
    void ReceiveOpenWifi();
    void slot_SendMakeGain();
    void ReceiveLoadCar(QString kind);
    void ReceiveOpenKPSensor();
    void ReceiveAboutOstra(int &count, QString &text);
    void ReceiveGetSensor(QString &name);
    void ReceiveExportCar(QString path);
    void ReceiveOstra();
    void ReceiveSensor();
    void ReceiveKPSensorProcessing(QStringList values);

private:
    Service *service_;
    Patients *patients_;
    QString currentPatientId_;
};
