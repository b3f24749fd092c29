#include "Patient/PatientInterfaceAcquisition.h"

PatientInterfaceAcquisition::PatientInterfaceAcquisition(Service *service, Patients *patients, QWidget *parent)
    : QWidget(parent), service_(service), patients_(patients)
{
    setObjectName("PatientInterfaceAcquisition");
}

void PatientInterfaceAcquisition::ReceivePatientChanged(QString id) { currentPatientId_ = id; }

void PatientInterfaceAcquisition::ReceiveChangePatient(int row, QString id, QString action)
{
    emit SendChangePatient(true, row, id, action);
}

void PatientInterfaceAcquisition::ReceiveToothCode(QString) {}
void PatientInterfaceAcquisition::ReceiveAcqImageStateShow() {}
void PatientInterfaceAcquisition::ReceiveExitApp(bool &, int &) {}
void PatientInterfaceAcquisition::ReceiveSetX_PayToAcq(bool &, QStringList &) {}
void PatientInterfaceAcquisition::ReceiveServiceDisConnect(bool) {}
void PatientInterfaceAcquisition::ReceivexRaySourceChange() {}
void PatientInterfaceAcquisition::ReceiveToothLocationShowHide(QString) {}
void PatientInterfaceAcquisition::ReceiveOpenWifi() {}
void PatientInterfaceAcquisition::slot_SendMakeGain() {}
void PatientInterfaceAcquisition::ReceiveLoadCar(QString) {}
void PatientInterfaceAcquisition::ReceiveOpenKPSensor() {}
void PatientInterfaceAcquisition::ReceiveAboutOstra(int &, QString &) {}
void PatientInterfaceAcquisition::ReceiveGetSensor(QString &) {}
void PatientInterfaceAcquisition::ReceiveExportCar(QString) {}
void PatientInterfaceAcquisition::ReceiveOstra() {}
void PatientInterfaceAcquisition::ReceiveSensor() {}
void PatientInterfaceAcquisition::ReceiveKPSensorProcessing(QStringList) {}
