#include "Diagnose/DiagnoseInterface.h"

#include "Records/Patients.h"

DiagnoseInterface::DiagnoseInterface(Service *service, Patients *patients, QWidget *parent)
    : QWidget(parent), service_(service), patients_(patients)
{
    setObjectName("DiagnoseInterface");
}

void DiagnoseInterface::setCurrentPatient(QString guid)
{
    Patient patient;
    if (guid == "NULL" || !patients_ || !patients_->GetPatient(guid, patient))
        currentPatientId_.clear();
    else
        currentPatientId_ = patient.guid;
}

void DiagnoseInterface::loadPatientImages() {}
void DiagnoseInterface::updateMeasureColor() {}
void DiagnoseInterface::updateToothShow() {}
void DiagnoseInterface::showAcquiringAnimation() {}
void DiagnoseInterface::hideAcquiringAnimation() {}
void DiagnoseInterface::ReceiveMagnifierFlash(QStringList) {}
void DiagnoseInterface::ReceiveUser(Doctor) {}
