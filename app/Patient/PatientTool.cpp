#include "Patient/PatientTool.h"

PatientTool::PatientTool(Service *service, Patients *patients, QWidget *parent)
    : QWidget(parent), service_(service), patients_(patients)
{
    setObjectName("PatientTool");
}

void PatientTool::ReceiveCreatPatient(QString &, int) {}

void PatientTool::ReceiveUser(Doctor) {}
