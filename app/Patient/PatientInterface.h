#pragma once
// The patient page: the patient list on the left and, on the right, the current patient's
// thumbnails or the acquisition page. It owns the three pages and passes values between them
// and the rest of the program.
#include <QStringList>
#include <QWidget>
#include <vector>

#include "Main/StartUp.h"
#include "Patient/AutomaticPatient.h"
#include "Patient/RQDSensorPointer.h"
#include "Records/Doctor.h"
#include "Records/Patient.h"

class Patients;
class PatientInterfaceAcquisition;
class PatientInterfaceInformation;
class PatientInterfacePreview;
class Service;
namespace Ui {
class PatientInterface;
}

class PatientInterface : public QWidget
{
    Q_OBJECT
public:
    PatientInterface(Service *service, std::vector<QString> *patientIds, Patients *patients, QWidget *parent = nullptr);
    ~PatientInterface() override;

    // Makes the first of the login's patients current (none while they are on their way).
    void InitPatientInterface();
    // Asks for the login's patients on the list's worker; once they are in the list, the first of
    // them is made current (InitPatientInterface) and SendLoginPatientsShown follows.
    void loadLoginPatients(const StartUp::PatientQuery &fields, const QString &doctor);

    QString currentPage() const { return currentPage_; }
    // A request of the page is on its way: a list page, the server's part of a choice or the
    // current patient's image list.
    bool loading() const;
    PatientInterfaceInformation *information() const { return information_; }
    PatientInterfacePreview *preview() const { return preview_; }
    PatientInterfaceAcquisition *acquisition() const { return acquisition_; }

signals:
    void SendAddPatient(QString id);
    void SendDeletePatient(QString id);
    void SendPatientGone(QString id);
    void SendModifyPatient(QString id);
    void SendToothCode(QString code);
    void SendJumpIntoDiagnosis(QString command, Patients *patients);
    void SendRefreshPatient();
    void SendRefreshPatientList(bool sameUser);
    void SendAcqState(QString text, QString device);
    void SendPrint(QString patientId);
    void SendAcqImageStateShow();
    void SendExitApp(bool &idle, int &unsaved);
    void SendSetX_PayToAcq(bool &ok, QStringList &values);
    void SendSetX_Pay(int kind, QStringList values, QString text);
    void SendSaveImagesToServer();
    void SendGetType(QString &page);
    void SendServiceDisConnect(bool connected);
    void SendxRaySourceChange();
    void SendToothLocationShowHide(QString value);
    void SendUser(Doctor doctor);
    void SendLoadImages(Patient &pat, int pageNow, int type, bool flag, bool setCheckBox);
    void SendOpenWifi();
    void sendCreatPatient(QString &id, int mode);
    void sendCreateAutomaticPatient(AutomaticPatientAnswer answer);
    void SendRefreshZoom();
    void messageReceived(QString message);
    void SendLoginPatientsShown();
    void SendLoadCar(QString kind);
    void sendKPSensorConnect(int state, RQDSensor *sensor, QString text);
    void sendMakeCar();
    void sendOpenKPSensor();
    void sendAboutOstra(int &number, QString &version);
    void SendGetSensor(QString &sensor);
    void SendCurrentSensorType(QString type);
    void SendExportCar(QString path);
    void sendOstra();
    void sendSensor();
    void SendKPSensorProcessing(QStringList values);
    void SendDataUpdate(QString notice, QString patientId);
    void sig_SendMakeGain();

public slots:
    void slot_SendMakeGain();
    void on_pushButton_patient_preview_clicked();
    void on_pushButton_patient_acquisition_clicked();
    void ReceiveAddPatient(QString id);
    void ReceiveDeletePatient(QString id);
    // Deleted on another workstation: off the list, and no patient is current.
    void ReceivePatientGone(QString id);
    void ReceiveModifyPatient(QString id);
    void ReceiveToothCode(QString code);
    void ReceiveJumpIntoDiagnosis(QString command, Patients *patients);
    void ReceiveRefreshPatient();
    void ReceiveRefreshPatientList(bool sameUser = false);
    void ReceiveTipInformation(QString text, QString device);
    void ReceivePrint(QString patientId);
    void ReceivePatientChanged(QString id);
    void ReceiveExitApp(bool &idle, int &unsaved);
    void ReceiveSetX_PayToAcq(bool &ok, QStringList &values);
    void ReceiveSetX_Pay(int kind, QStringList values, QString text);
    void ReceiveAddImagesToServer();
    void ReceiveGetType(QString &page);
    void ReceiveServiceDisConnect(bool connected);
    void ReceivexRaySourceChange();
    void ReceiveToothLocationShowHide(QString value);
    void ReceiveUser(Doctor doctor);
    void ReceiveLoadImages(Patient &patient, int pageNow, int type, bool flag, bool setCheckBox);
    void ReceiveOpenWifi();
    void ReceiveCreatPatient(QString &id, int mode);
    void ReceiveRefreshZoom();

private:
    void connectPages();

    Ui::PatientInterface *ui;
    PatientInterfaceAcquisition *acquisition_ = nullptr;
    PatientInterfacePreview *preview_ = nullptr;
    PatientInterfaceInformation *information_ = nullptr;
    Service *service_;
    Patients *patients_;
    std::vector<QString> *patientIds_;
    QString currentPage_;
};
