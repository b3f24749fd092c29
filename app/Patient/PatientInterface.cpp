#include "Patient/PatientInterface.h"

PatientInterface::PatientInterface(Service *service, std::vector<QString> *patientIds, Patients *patients,
                                   QWidget *parent)
    : QWidget(parent), service_(service), patientIds_(patientIds), patients_(patients)
{
    setObjectName("PatientInterface");
}

void PatientInterface::InitPatientInterface() {}
void PatientInterface::slot_SendMakeGain() {}
void PatientInterface::ReceiveToothCode(QString) {}
void PatientInterface::ReceiveRefreshPatient() {}
void PatientInterface::ReceiveRefreshPatientList() {}
void PatientInterface::ReceiveExitApp(bool &, int &) {}
void PatientInterface::ReceiveSetX_PayToAcq(bool &, QStringList &) {}
void PatientInterface::ReceiveServiceDisConnect(bool) {}
void PatientInterface::ReceivexRaySourceChange() {}
void PatientInterface::ReceiveToothLocationShowHide(QString) {}
void PatientInterface::ReceiveUser(Doctor) {}
void PatientInterface::ReceiveOpenWifi() {}
void PatientInterface::ReceiveLoadImages(Patient &, int, int, bool, bool) {}
void PatientInterface::ReceiveAddPatient(QString) {}
void PatientInterface::ReceiveDeletePatient(QString) {}
void PatientInterface::ReceiveModifyPatient(QString) {}
