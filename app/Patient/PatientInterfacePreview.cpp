#include "Patient/PatientInterfacePreview.h"

PatientInterfacePreview::PatientInterfacePreview(Service *service, Patients *patients, QWidget *parent)
    : QWidget(parent), service_(service), patients_(patients)
{
    setObjectName("PatientInterfacePreview");
}

void PatientInterfacePreview::ReceiveRefreshPatient() {}
void PatientInterfacePreview::ReceiveUser(Doctor doctor) { currentDoctor_ = doctor; }
void PatientInterfacePreview::ReceiveLoadImages(Patient &, int, int, bool, bool) {}
void PatientInterfacePreview::ReceiveDataUpdate(QString, QString) {}
void PatientInterfacePreview::ReceiveUpdatePreviewPixture(QString patientId) { currentPatientId_ = patientId; }
void PatientInterfacePreview::ReceiveAddImagesToServer(QString) {}
void PatientInterfacePreview::on_pushButton_refresh_clicked() {}
void PatientInterfacePreview::on_pushButton_allImage_clicked() {}
