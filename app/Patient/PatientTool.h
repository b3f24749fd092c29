#pragma once
// The patient tool bar of the main window: add, delete and modify the current patient, and
// create a patient when the acquisition page asks for one.
#include <QWidget>

#include <QList>

#include "Patient/AutomaticPatient.h"
#include "Records/Doctor.h"
#include "Wifi/TCPCliSendCommand.h"

class PatientPageFetch;
class Patients;
class Service;
namespace Ui {
class PatientTool;
}

class PatientTool : public QWidget
{
    Q_OBJECT
public:
    PatientTool(Service *service, Patients *patients, QWidget *parent = nullptr);
    ~PatientTool() override;

    // A delete is on its way to the server; the delete button waits for it.
    bool deleting() const;

signals:
    void SendAddPatient(QString guid);
    void SendDeletePatient(QString guid);
    // The patient no longer exists on the data server (deleted on another workstation).
    void SendPatientGone(QString guid);
    void SendModifyPatient(QString guid);
    void SendCreatePatientInformation();
    void SendCreateModifyPatient(QString guid);

public slots:
    void on_pushButton_create_patient_clicked();
    void on_pushButton_delete_patient_clicked();
    void on_pushButton_change_patient_clicked();
    void ReceiveAddPatient(QString guid);
    void ReceiveModifyPatient(QString guid);
    // The patient no longer exists on the data server: off the list and the cache.
    void ReceivePatientGone(QString guid);
    void ReceiveUser(Doctor doctor);
    void ReceiveResult(QString result, QString source, TCPCliSendCommand command);
    void ReceiveCreatPatient(QString &id, int mode);
    // Adds the automatic patient "NULL" on a worker; answer gets it. Asks that come while one is
    // on its way get that one.
    void ReceiveCreateAutomaticPatient(AutomaticPatientAnswer answer);
    // An automatic patient is on its way to the server.
    bool creatingAutomaticPatient() const { return !automaticAnswers_.isEmpty(); }

private:
    class PatientInformation *openDialog();
    void patientDeleted(int code, const QString &id);

    Ui::PatientTool *ui;
    Service *service_;
    Patients *patients_;
    Doctor currentDoctor_;
    QString language_;
    bool createEnabled_ = true;
    bool deleteEnabled_ = true;
    bool modifyEnabled_ = true;
    QString newPatientId_;
    // The mark of an automatic patient whose add got no answer; the next automatic add repeats it.
    QString unansweredAutoMark_;
    PatientPageFetch *deleteAsk_ = nullptr;
    QList<AutomaticPatientAnswer> automaticAnswers_;
};
