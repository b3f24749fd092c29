#include "Patient/PatientTool.h"

PatientTool::PatientTool(Service *service, Patients *patients, QWidget *parent)
    : ShellPage(parent), service_(service), patients_(patients)
{
    setObjectName("PatientTool");
}

void PatientTool::ReceiveCreatPatient(QString &id, int mode) { note("ReceiveCreatPatient", {id, mode}); }

void PatientTool::ReceiveUser(Doctor doctor) { note("ReceiveUser", {doctor.name, doctor.userType}); }
