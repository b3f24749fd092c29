#pragma once
// The thumbnails page of the patient screen: the current patient's stored images. This class
// holds the page's connections to its neighbours; the image browser fills it.
#include <QString>
#include <QWidget>

#include "Records/Doctor.h"
#include "Records/Patient.h"

class Patients;
class Service;

class PatientInterfacePreview : public QWidget
{
    Q_OBJECT
public:
    PatientInterfacePreview(Service *service, Patients *patients, QWidget *parent = nullptr);

    QString currentPatientId() const { return currentPatientId_; }

signals:
    void SendJumpIntoDiagnosis(QString command, Patients *patients);
    void SendPrint(QString patientId);
    void SendSaveImagesToServer();
    void SendGetType(QString &page);
    void SendRefreshZoom();
    // False while the thumbnails load: the patient list takes no press meanwhile.
    void SendChangePatient(bool enabled);

public slots:
    void ReceiveRefreshPatient();
    void ReceiveUser(Doctor doctor);
    void ReceiveLoadImages(Patient &patient, int pageNow, int type, bool flag, bool setCheckBox);
    void ReceiveDataUpdate(QString notice, QString patientId);
    void ReceiveUpdatePreviewPixture(QString patientId);
    void ReceiveAddImagesToServer(QString imageId);
    void on_pushButton_refresh_clicked();
    void on_pushButton_allImage_clicked();

private:
    Service *service_;
    Patients *patients_;
    Doctor currentDoctor_;
    QString currentPatientId_;
};
