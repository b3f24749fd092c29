#pragma once
// The patient tool bar above the patient page.
#include <QWidget>
#include "Records/Doctor.h"

class Patients;
class Service;

class PatientTool : public QWidget
{
    Q_OBJECT
public:
    PatientTool(Service *service, Patients *patients, QWidget *parent = nullptr);

signals:
    void SendAddPatient(QString guid);
    void SendDeletePatient(QString guid);
    void SendModifyPatient(QString guid);

public slots:
    void ReceiveCreatPatient(QString &id, int mode);
    void ReceiveUser(Doctor doctor);

private:
    Service *service_;
    Patients *patients_;
};
