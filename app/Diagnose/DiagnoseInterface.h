#pragma once
// The diagnosis page: the image workspace of the current patient.
#include <QStringList>

#include "Diagnose/TooLSendCommand.h"
#include <QWidget>
#include "Records/Doctor.h"

class Patients;
class Service;

class DiagnoseInterface : public QWidget
{
    Q_OBJECT
public:
    DiagnoseInterface(Service *service, Patients *patients, QWidget *parent = nullptr);

    void setCurrentPatient(QString guid);  // "NULL" forgets the patient
    QString getCurrentPatientId() const { return currentPatientId_; }
    void loadPatientImages();
    void updateMeasureColor();
    void updateToothShow();
    void showAcquiringAnimation();
    void hideAcquiringAnimation();

signals:
    void diagnoseInterfaceCommand(TooLSendCommand command);
    void SendKPSensorProcessing(QStringList values);
    void SendImageCorrection(bool &on);

public slots:
    void ReceiveMagnifierFlash(QStringList values);
    void ReceiveUser(Doctor doctor);

private:
    Service *service_;
    Patients *patients_;
    QString currentPatientId_;
};
