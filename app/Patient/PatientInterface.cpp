#include "Patient/PatientInterface.h"

PatientInterface::PatientInterface(Service *service, std::vector<QString> *patientIds, Patients *patients,
                                   QWidget *parent)
    : ShellPage(parent), service_(service), patientIds_(patientIds), patients_(patients)
{
    setObjectName("PatientInterface");
}

void PatientInterface::InitPatientInterface() { note("InitPatientInterface"); }
void PatientInterface::slot_SendMakeGain() { note("slot_SendMakeGain"); }
void PatientInterface::ReceiveToothCode(QString code) { note("ReceiveToothCode", {code}); }
void PatientInterface::ReceiveRefreshPatient() { note("ReceiveRefreshPatient"); }
void PatientInterface::ReceiveRefreshPatientList() { note("ReceiveRefreshPatientList"); }
void PatientInterface::ReceiveExitApp(bool &idle, int &unsaved) { note("ReceiveExitApp", {idle, unsaved}); }
void PatientInterface::ReceiveSetX_PayToAcq(bool &ok, QStringList &values)
{
    note("ReceiveSetX_PayToAcq", {ok, values.join("|")});
}
void PatientInterface::ReceiveServiceDisConnect(bool connected) { note("ReceiveServiceDisConnect", {connected}); }
void PatientInterface::ReceivexRaySourceChange() { note("ReceivexRaySourceChange"); }
void PatientInterface::ReceiveToothLocationShowHide(QString value) { note("ReceiveToothLocationShowHide", {value}); }
void PatientInterface::ReceiveUser(Doctor doctor) { note("ReceiveUser", {doctor.name, doctor.userType}); }
void PatientInterface::ReceiveOpenWifi() { note("ReceiveOpenWifi"); }
void PatientInterface::ReceiveLoadImages(Patient &patient, int a, int b, bool c, bool d)
{
    note("ReceiveLoadImages", {patient.guid, a, b, c, d});
}
void PatientInterface::ReceiveAddPatient(QString guid) { note("ReceiveAddPatient", {guid}); }
void PatientInterface::ReceiveDeletePatient(QString guid) { note("ReceiveDeletePatient", {guid}); }
void PatientInterface::ReceiveModifyPatient(QString guid) { note("ReceiveModifyPatient", {guid}); }
