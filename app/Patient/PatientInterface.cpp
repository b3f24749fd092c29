/*
 * Joins the acquisition, preview and information pages into one patient screen and routes signals
 * between them and the outside. Calls from outside arrive in the Receive methods, which emit a
 * signal of this page that connectPages has tied to the child concerned; signals of the children
 * go up the same way, and some go straight from child to child. currentPage_ tells which of
 * acquisition and preview is visible, and the switching methods rely on it matching the screen.
 */
#include "Patient/PatientInterface.h"

#include "Patient/PatientInterfaceAcquisition.h"
#include "Patient/PatientInterfaceInformation.h"
#include "Patient/PatientInterfacePreview.h"
#include "Records/Patients.h"
#include "Tools/MyLogger.h"
#include "ui_PatientInterface.h"

namespace {
const char kSource[] = "patientinterface.cpp";
}

// The pages share the pointers passed in, which this class does not delete. The children have to
// exist before connectPages runs, because it connects to all three.
PatientInterface::PatientInterface(Service *service, std::vector<QString> *patientIds, Patients *patients,
                                   QWidget *parent)
    : QWidget(parent), ui(new Ui::PatientInterface), service_(service), patients_(patients), patientIds_(patientIds)
{
    ui->setupUi(this);
    MyLogger::log_qInfo("PatientInterfaceAcquisition.cpp", "PatientInterfaceAcquisition << start", "");
    acquisition_ = new PatientInterfaceAcquisition(service_, patients_, this);
    MyLogger::log_qInfo("PatientInterfaceAcquisition.cpp", "PatientInterfaceAcquisition << end", "");
    preview_ = new PatientInterfacePreview(service_, patients_, this);
    information_ = new PatientInterfaceInformation(service_, patientIds_, patients_, this);
    connectPages();
    ui->horizontalLayout_previewORacquisition->addWidget(acquisition_);
    ui->horizontalLayout_previewORacquisition->addWidget(preview_);
    ui->verticalLayout_patient_information->addWidget(information_);
    // The acquisition and preview pages sit in the same layout, so one is hidden. currentPage_
    // must name the other from the start, or the first switch would return early or leave both
    // visible.
    acquisition_->hide();
    currentPage_ = "uipreview";
}

PatientInterface::~PatientInterface()
{
    MyLogger::log_qInfo(kSource, "~PatientInterface << start", "");
    // Deleting a child widget takes it off its parent's child list, so QWidget's destructor does
    // not delete it a second time. The form object goes last; the widgets it points to belong to
    // this widget.
    delete acquisition_;
    acquisition_ = nullptr;
    delete preview_;
    preview_ = nullptr;
    delete information_;
    information_ = nullptr;
    MyLogger::log_qInfo(kSource, "~PatientInterface << end", "");
    delete ui;
}

void PatientInterface::connectPages()
{
    using A = PatientInterfaceAcquisition;
    using V = PatientInterfacePreview;
    using I = PatientInterfaceInformation;
    using P = PatientInterface;
    // Relays through this page.
    connect(this, &P::SendAddPatient, information_, &I::ReceiveAddPatient);
    // Deleting a patient and learning that one is gone are separate signals with separate slots on
    // the information page.
    connect(this, &P::SendDeletePatient, information_, &I::ReceiveDeletePatient);
    connect(this, &P::SendPatientGone, information_, &I::ReceivePatientGone);
    connect(this, &P::SendModifyPatient, information_, &I::ReceiveModifyPatient);
    connect(this, &P::SendToothCode, acquisition_, &A::ReceiveToothCode);
    connect(this, &P::SendRefreshPatient, preview_, &V::ReceiveRefreshPatient);
    connect(this, &P::SendRefreshPatientList, information_, &I::ReceiveRefreshPatientList);
    connect(this, &P::SendAcqImageStateShow, acquisition_, &A::ReceiveAcqImageStateShow);
    connect(this, &P::SendExitApp, acquisition_, &A::ReceiveExitApp);
    connect(this, &P::SendSetX_PayToAcq, acquisition_, &A::ReceiveSetX_PayToAcq);
    connect(this, &P::SendServiceDisConnect, acquisition_, &A::ReceiveServiceDisConnect);
    connect(this, &P::SendxRaySourceChange, acquisition_, &A::ReceivexRaySourceChange);
    connect(this, &P::SendToothLocationShowHide, acquisition_, &A::ReceiveToothLocationShowHide);
    // The user goes to two pages, and direct connections run in the order they were made:
    // information first, then preview.
    connect(this, &P::SendUser, information_, &I::ReceiveUser);
    connect(this, &P::SendUser, preview_, &V::ReceiveUser);
    connect(this, &P::SendLoadImages, preview_, &V::ReceiveLoadImages);
    connect(this, &P::SendOpenWifi, acquisition_, &A::ReceiveOpenWifi);
    connect(this, &P::messageReceived, information_, &I::ReceiveQuerySpecifyPatients);
    connect(this, &P::SendLoadCar, acquisition_, &A::receiveLoadCorFileSlot);
    connect(this, &P::sendOpenKPSensor, acquisition_, &A::ReceiveOpenKPSensor);
    connect(this, &P::sendAboutOstra, acquisition_, &A::receiveAboutOstra);
    connect(this, &P::SendGetSensor, acquisition_, &A::ReceiveGetSensor);
    connect(this, &P::SendExportCar, acquisition_, &A::receiveExportCorFileSlot);
    connect(this, &P::sendOstra, acquisition_, &A::ReceiveOstra);
    connect(this, &P::sendSensor, acquisition_, &A::ReceiveSensor);
    connect(this, &P::SendKPSensorProcessing, acquisition_, &A::ReceiveKPSensorProcessing);
    connect(this, &P::SendDataUpdate, information_, &I::ReceiveDataUpdate);
    connect(this, &P::SendDataUpdate, preview_, &V::ReceiveDataUpdate);
    connect(this, &P::sig_SendMakeGain, acquisition_, &A::slot_SendMakeGain);
    // From here signals run upwards; connecting signal to signal passes them on without a slot in
    // between.
    connect(acquisition_, &A::sendKPSensorConnect, this, &P::sendKPSensorConnect);
    connect(acquisition_, &A::sendMakeCar, this, &P::sendMakeCar);
    connect(acquisition_, &A::SendCurrentSensorType, this, &P::SendCurrentSensorType);
    // A jump requested by the acquisition page uses the same slot as the button, so currentPage_
    // and the button's checked state follow it.
    connect(acquisition_, &A::SendJumpIntoPreviewForm, this, &P::on_pushButton_patient_preview_clicked);
    connect(acquisition_, &A::SendJumpIntoDiagnosis, this, &P::ReceiveJumpIntoDiagnosis);
    connect(acquisition_, &A::SendAcqState, this, &P::ReceiveTipInformation);
    connect(acquisition_, &A::SendSetX_Pay, this, &P::ReceiveSetX_Pay);
    connect(acquisition_, &A::sendCreatPatient, this, &P::ReceiveCreatPatient);
    connect(acquisition_, &A::sendCreateAutomaticPatient, this, &P::sendCreateAutomaticPatient);
    connect(preview_, &V::SendJumpIntoDiagnosis, this, &P::ReceiveJumpIntoDiagnosis);
    connect(preview_, &V::SendPrint, this, &P::ReceivePrint);
    // The preview's save signal leaves through this page, whereas the acquisition page's one,
    // connected further down, goes to the preview.
    connect(preview_, &V::SendSaveImagesToServer, this, &P::ReceiveAddImagesToServer);
    connect(preview_, &V::SendGetType, this, &P::ReceiveGetType);
    connect(preview_, &V::SendRefreshZoom, this, &P::ReceiveRefreshZoom);
    connect(information_, &I::SendLoadImages, this, &P::ReceiveLoadImages);
    // Page to page.
    connect(information_, &I::SendUpdatePreviewPixture, preview_, &V::ReceiveUpdatePreviewPixture);
    // One patient change reaches three receivers. With direct connections the preview and the
    // acquisition page handle it before this page switches to the preview and sends "clearpat".
    connect(information_, &I::SendUpdatePreviewPixture, acquisition_, &A::ReceivePatientChanged);
    connect(information_, &I::SendUpdatePreviewPixture, this, &P::ReceivePatientChanged);
    connect(information_, &I::SendChangePatient, acquisition_, &A::ReceiveChangePatient);
    // ReceiveChangePatient is overloaded, so QOverload has to name the version: the acquisition
    // page passes four arguments, the preview just a bool.
    connect(acquisition_, &A::SendChangePatient, information_,
            QOverload<bool, int, QString, QString>::of(&I::ReceiveChangePatient));
    connect(preview_, &V::SendChangePatient, information_, QOverload<bool>::of(&I::ReceiveChangePatient));
    connect(information_, &I::SendUpdateImageList, preview_, &V::on_pushButton_refresh_clicked);
    connect(acquisition_, &A::SendSaveImagesToServer, preview_, &V::ReceiveAddImagesToServer);
    connect(acquisition_, &A::SendResresh, preview_, &V::on_pushButton_refresh_clicked);
    connect(acquisition_, &A::SendFreshImage, preview_, &V::on_pushButton_allImage_clicked);
    // The first patient is set up before the signal is passed on, so listeners outside run after
    // that call. Giving this as context ends the connection together with this page.
    connect(information_, &I::SendLoginPatientsShown, this, [this] {
        InitPatientInterface();
        emit SendLoginPatientsShown();
    });
}

bool PatientInterface::loading() const
{
    // The information page has two loads of its own, the list and the details; the acquisition
    // page is not asked.
    return information_->listLoading() || information_->detailsLoading() || preview_->imagesLoading();
}

void PatientInterface::loadLoginPatients(const StartUp::PatientQuery &fields, const QString &doctor)
{
    // The end of this load comes back as the information page's SendLoginPatientsShown, which
    // connectPages answers by showing the first patient.
    information_->loadLoginPatients(fields, doctor);
}

void PatientInterface::InitPatientInterface()
{
    MyLogger::log_qInfo(kSource, "InitPatientInterface << start", "");
    // front() on an empty vector is undefined, so with no ids, or no list at all, nothing is shown
    // and no error is raised.
    if (patientIds_ && !patientIds_->empty())
        information_->InitPatientInterfaceInformation(0, patientIds_->front(), false);
    MyLogger::log_qInfo(kSource, "InitPatientInterface >> end", "");
}

void PatientInterface::on_pushButton_patient_acquisition_clicked()
{
    // A second click on the visible page must not send SendAcqImageStateShow again.
    if (currentPage_ == "uiacquisition")
        return;
    MyLogger::log_qInfo(kSource, "on_pushButton_patient_acquisition_clicked << start", "");
    currentPage_ = "uiacquisition";
    preview_->hide();
    acquisition_->show();
    // Sent after the page is shown, so the acquisition page updates its image state while visible.
    emit SendAcqImageStateShow();
    MyLogger::log_qInfo(kSource, "on_pushButton_patient_acquisition_clicked >> end", "");
}

void PatientInterface::on_pushButton_patient_preview_clicked()
{
    if (currentPage_ == "uipreview")
        return;
    MyLogger::log_qInfo(kSource, "on_pushButton_patient_preview_clicked << start", "");
    currentPage_ = "uipreview";
    acquisition_->hide();
    preview_->show();
    // This method also runs without a click, from the acquisition page's jump and from a patient
    // change, so the button has to be checked by hand.
    ui->pushButton_patient_preview->setChecked(true);
    MyLogger::log_qInfo(kSource, "on_pushButton_patient_preview_clicked >> end", "");
}

// The new patient's id is not used here. The switch does nothing when the preview is already
// showing, but "clearpat" is sent either way.
void PatientInterface::ReceivePatientChanged(QString)
{
    on_pushButton_patient_preview_clicked();
    emit SendJumpIntoDiagnosis("clearpat", patients_);
}

// An empty id names no patient, so it is dropped here and in the three methods that follow, before
// the information page hears of it.
void PatientInterface::ReceiveAddPatient(QString id)
{
    if (!id.isEmpty())
        emit SendAddPatient(id);
}

void PatientInterface::ReceiveDeletePatient(QString id)
{
    if (!id.isEmpty())
        emit SendDeletePatient(id);
}

void PatientInterface::ReceivePatientGone(QString id)
{
    if (!id.isEmpty())
        emit SendPatientGone(id);
}

void PatientInterface::ReceiveModifyPatient(QString id)
{
    if (!id.isEmpty())
        emit SendModifyPatient(id);
}

void PatientInterface::ReceiveRefreshPatient()
{
    emit SendRefreshPatient();
    // A hidden acquisition page is left out; it gets this signal when the user next switches to
    // it.
    if (currentPage_ == "uiacquisition")
        emit SendAcqImageStateShow();
}

void PatientInterface::slot_SendMakeGain() { emit sig_SendMakeGain(); }
void PatientInterface::ReceiveToothCode(QString code) { emit SendToothCode(code); }
void PatientInterface::ReceiveJumpIntoDiagnosis(QString command, Patients *patients)
{
    emit SendJumpIntoDiagnosis(command, patients);
}
void PatientInterface::ReceiveRefreshPatientList(bool sameUser) { emit SendRefreshPatientList(sameUser); }
void PatientInterface::ReceiveTipInformation(QString text, QString device) { emit SendAcqState(text, device); }
void PatientInterface::ReceivePrint(QString patientId) { emit SendPrint(patientId); }
// The receiver answers through the two references, so this relay needs direct connections all the
// way: the caller reads the values as soon as the emit returns. Without a receiver they keep what
// the caller put in.
void PatientInterface::ReceiveExitApp(bool &idle, int &unsaved) { emit SendExitApp(idle, unsaved); }
// Answers through its references in the same way as ReceiveExitApp.
void PatientInterface::ReceiveSetX_PayToAcq(bool &ok, QStringList &values) { emit SendSetX_PayToAcq(ok, values); }
void PatientInterface::ReceiveSetX_Pay(int kind, QStringList values, QString text)
{
    emit SendSetX_Pay(kind, values, text);
}
void PatientInterface::ReceiveAddImagesToServer() { emit SendSaveImagesToServer(); }
// Here the question travels upwards from the preview, and whoever is connected outside fills in
// the page text before the emit returns.
void PatientInterface::ReceiveGetType(QString &page) { emit SendGetType(page); }
void PatientInterface::ReceiveServiceDisConnect(bool connected) { emit SendServiceDisConnect(connected); }
void PatientInterface::ReceivexRaySourceChange() { emit SendxRaySourceChange(); }
void PatientInterface::ReceiveToothLocationShowHide(QString value) { emit SendToothLocationShowHide(value); }
void PatientInterface::ReceiveUser(Doctor doctor) { emit SendUser(doctor); }
// The patient is passed by reference from the information page to the preview, so it has to
// outlive the emit and the connections must stay direct.
void PatientInterface::ReceiveLoadImages(Patient &patient, int pageNow, int type, bool flag, bool setCheckBox)
{
    emit SendLoadImages(patient, pageNow, type, flag, setCheckBox);
}
void PatientInterface::ReceiveOpenWifi() { emit SendOpenWifi(); }
// The id is handed back through the reference, which the acquisition page can read once the emit
// returns; sendCreateAutomaticPatient is passed on separately, signal to signal.
void PatientInterface::ReceiveCreatPatient(QString &id, int mode) { emit sendCreatPatient(id, mode); }
void PatientInterface::ReceiveRefreshZoom() { emit SendRefreshZoom(); }
