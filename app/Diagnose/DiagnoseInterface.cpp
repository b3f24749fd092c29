#include "Diagnose/DiagnoseInterface.h"

#include "Records/Patients.h"

DiagnoseInterface::DiagnoseInterface(Service *service, Patients *patients, QWidget *parent)
    : ShellPage(parent), service_(service), patients_(patients)
{
    setObjectName("DiagnoseInterface");
}

void DiagnoseInterface::setCurrentPatient(QString guid)
{
    note("setCurrentPatient", {guid});
    Patient patient;
    if (guid == "NULL" || !patients_ || !patients_->GetPatient(guid, patient))
        currentPatientId_.clear();
    else
        currentPatientId_ = patient.guid;
}

void DiagnoseInterface::loadPatientImages() { note("loadPatientImages"); }
void DiagnoseInterface::updateMeasureColor() { note("updateMeasureColor"); }
void DiagnoseInterface::updateToothShow() { note("updateToothShow"); }
void DiagnoseInterface::showAcquiringAnimation() { note("showAcquiringAnimation"); }
void DiagnoseInterface::hideAcquiringAnimation() { note("hideAcquiringAnimation"); }
void DiagnoseInterface::ReceiveMagnifierFlash(QStringList values) { note("ReceiveMagnifierFlash", {values.join("|")}); }
void DiagnoseInterface::ReceiveUser(Doctor doctor) { note("ReceiveUser", {doctor.name, doctor.userType}); }
