/*
 * Runs the add, modify and delete buttons of the patient bar and creates patients on request from
 * elsewhere. Adding and modifying open a PatientInformation dialog whose signals come back to the
 * Receive slots, which pass them on as signals of this widget. Deleting goes from a confirmation
 * box through ReceiveResult to a worker, and patientDeleted handles the answer. The enabled flags
 * stop an action from starting again while its dialog runs a nested event loop. Automatic patients
 * are added without a visible form, and one add serves every ask queued while it runs.
 */
#include "Patient/PatientTool.h"

#include <memory>

#include "Landing/ShellMessage.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientPageFetch.h"
#include "Patient/PatientQuery.h"
#include "PatientInformation/PatientInformation.h"
#include "Records/ErrorText.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "ui_PatientTool.h"

namespace {
const char kSource[] = "patienttool.cpp";
}

PatientTool::PatientTool(Service *service, Patients *patients, QWidget *parent)
    : QWidget(parent), ui(new Ui::PatientTool), service_(service), patients_(patients)
{
    ui->setupUi(this);
    language_ = SettingStore().GetLanguageSetting();
    deleteAsk_ = new PatientPageFetch(this);
    // Follows the request itself, so the button comes back after a failed delete too.
    connect(deleteAsk_, &PatientPageFetch::loadingChanged, this,
            [this](bool on) { ui->pushButton_delete_patient->setEnabled(!on); });
}

PatientTool::~PatientTool()
{
    // A delete under way is not awaited; its answer is dropped.
    delete deleteAsk_;
    delete ui;
}

bool PatientTool::deleting() const { return deleteAsk_->loading(); }

// The caller must dispose of the dialog: the parent would otherwise keep it until the tool bar
// goes. It gets the doctor last passed to ReceiveUser.
PatientInformation *PatientTool::openDialog() { return new PatientInformation(service_, patients_, currentDoctor_, this); }

void PatientTool::on_pushButton_create_patient_clicked()
{
    if (!createEnabled_)
        return;
    // exec() below goes on delivering events, so without this flag a second call could open
    // another dialog.
    createEnabled_ = false;
    MyLogger::log_qInfo(kSource, "on_pushButton_create_patient_clicked << start", "");
    PatientInformation *dialog = openDialog();
    connect(this, &PatientTool::SendCreatePatientInformation, dialog,
            &PatientInformation::ReceiveCreatePatientInformation);
    connect(dialog, &PatientInformation::SendAddPatient, this, &PatientTool::ReceiveAddPatient);
    // Has to come before exec(), which returns only once the dialog is finished.
    emit SendCreatePatientInformation();
    dialog->exec();
    // Deleting the dialog also drops its connections, so the next emit does not reach an old form.
    delete dialog;
    MyLogger::log_qInfo(kSource, "on_pushButton_create_patient_clicked << end", "");
    createEnabled_ = true;
}

void PatientTool::on_pushButton_change_patient_clicked()
{
    if (!modifyEnabled_)
        return;
    modifyEnabled_ = false;
    MyLogger::log_qInfo(kSource, "on_pushButton_change_patient_clicked << start", "");
    const QString id = patients_->GetCurrentPatientGuid();
    if (!id.isEmpty()) {
        PatientInformation *dialog = openDialog();
        connect(this, &PatientTool::SendCreateModifyPatient, dialog, &PatientInformation::ReceiveCreateModifyPatient);
        connect(dialog, &PatientInformation::SendModifyPatient, this, &PatientTool::ReceiveModifyPatient);
        connect(dialog, &PatientInformation::SendPatientGone, this, &PatientTool::ReceivePatientGone);
        emit SendCreateModifyPatient(id);
        // The dialog may find out while handling the signal above that the patient is gone; then
        // there is nothing to edit and it is not opened.
        if (!dialog->isPatientGone())
            dialog->exec();
        delete dialog;
    }
    MyLogger::log_qInfo(kSource, "on_pushButton_change_patient_clicked << end", "");
    modifyEnabled_ = true;
}

void PatientTool::on_pushButton_delete_patient_clicked()
{
    MyLogger::log_qInfo(kSource, "on_pushButton_delete_patient_clicked << start", "");
    if (!currentDoctor_.IsAdministrator()) {
        ShellMessage::information(
            this, tr("Tips"), tr("You do not have permission to delete, please contact the administrator to add permission"));
        return;
    }
    // Two guards for two phases: deleteEnabled_ covers the time the box is open, deleting() the
    // request that runs on after the box has closed.
    if (!deleteEnabled_ || deleting())
        return;
    deleteEnabled_ = false;
    Patient p;
    const QString id = patients_->GetCurrentPatientGuid();
    if (!id.isEmpty() && patients_->GetPatient(id, p)) {
        const QString name = PatientList::displayName(p, language_);
        auto *box = new CustomizeQMessageBox(this, tr("Delete Patient"), tr("Are you sure to delete") + name + "?", 2,
                                             "PatientTool", TCPCliSendCommand(1));
        box->setDefaultButton(QMessageBox::No);
        // The answer arrives in ReceiveResult while exec() is still running, so the box is alive
        // there and is deleted only afterwards.
        connect(box, &CustomizeQMessageBox::SendResult, this, &PatientTool::ReceiveResult);
        box->exec();
        delete box;
    }
    deleteEnabled_ = true;
    MyLogger::log_qInfo(kSource, "on_pushButton_delete_patient_clicked << end", "");
}

// Must be reached through the box's signal, since sender() is how it finds the box to hide. An
// answer other than "Yes" ends here without a request.
void PatientTool::ReceiveResult(QString result, QString, TCPCliSendCommand)
{
    // The box never closes itself: every answer ends it.
    if (auto *box = qobject_cast<QWidget *>(sender()))
        box->hide();
    if (result != "Yes" || deleting())
        return;
    const QString id = patients_->GetCurrentPatientGuid();
    if (id.isEmpty())
        return;
    // Sent on a worker; the patient leaves the list and the cache when the server deleted it.
    auto code = std::make_shared<int>(0);
    deleteAsk_->run(
        *service_, [code, id](Service &worker, const PatientPageFetch::Superseded &) { *code = worker.deletePatient(id); },
        [this, code, id] { patientDeleted(*code, id); });
}

// Local data changes only after the server's success code 1000; on failure the patient stays in
// the list and in the cache.
void PatientTool::patientDeleted(int code, const QString &id)
{
    if (code != 1000) {
        ShellMessage::warning(this, tr("Tips"),
                              ErrorText().ServerErrorText(code) + "," + tr("failed to delete patient!"));
        return;
    }
    // Another patient may have become current meanwhile: that one stays.
    patients_->DeletePatient(id);
    if (patients_->GetCurrentPatientGuid() == id)
        patients_->SetCurrentPatientGuid(QString());
    // Emitted last, so receivers find the patient already removed and no longer current.
    emit SendDeletePatient(id);
}

void PatientTool::ReceiveAddPatient(QString guid)
{
    if (guid.isEmpty())
        return;
    // Kept for ReceiveCreatPatient, which reads it once its dialog has closed.
    newPatientId_ = guid;
    emit SendAddPatient(guid);
}

void PatientTool::ReceiveModifyPatient(QString guid)
{
    if (!guid.isEmpty())
        emit SendModifyPatient(guid);
}

void PatientTool::ReceivePatientGone(QString guid)
{
    // Deleted on another workstation: it leaves the list as after a delete here.
    if (guid.isEmpty())
        return;
    patients_->DeletePatient(guid);
    if (patients_->GetCurrentPatientGuid() == guid)
        patients_->SetCurrentPatientGuid(QString());
    emit SendPatientGone(guid);
}

void PatientTool::ReceiveUser(Doctor doctor) { currentDoctor_ = doctor; }

// Answers through the reference id, so the caller waits until the dialog closes. The id comes back
// empty for a mode other than 1, while another create dialog is open, or when no patient was
// added.
void PatientTool::ReceiveCreatPatient(QString &id, int mode)
{
    MyLogger::log_qInfo(kSource, "ReceiveCreatPatient << start", mode);
    if (!createEnabled_ || mode != 1) {
        id.clear();
        return;
    }
    createEnabled_ = false;
    // Without this a cancelled dialog would hand back the id of an earlier patient.
    newPatientId_.clear();
    PatientInformation *dialog = openDialog();
    connect(this, &PatientTool::SendCreatePatientInformation, dialog,
            &PatientInformation::ReceiveCreatePatientInformation);
    connect(dialog, &PatientInformation::SendAddPatient, this, &PatientTool::ReceiveAddPatient);
    emit SendCreatePatientInformation();
    dialog->exec();
    id = newPatientId_;
    qDebug() << "ReceiveCreatPatient id =" << id;
    delete dialog;
    createEnabled_ = true;
    MyLogger::log_qInfo(kSource, "ReceiveCreatPatient << end", mode);
}

// The first ask starts the add and later ones only join the list: three asks before the answer
// make one patient, and all three callbacks get its id.
void PatientTool::ReceiveCreateAutomaticPatient(AutomaticPatientAnswer answer)
{
    automaticAnswers_.append(std::move(answer));
    if (automaticAnswers_.size() > 1)
        return;
    MyLogger::log_qInfo(kSource, "ReceiveCreateAutomaticPatient << start", "");
    PatientInformation *dialog = openDialog();
    // Called directly, because SendCreatePatientInformation would also reach a create dialog the
    // user has open.
    dialog->ReceiveCreatePatientInformation();
    // Outlives this function for the two lambdas. newPatientId_ is left alone, as
    // ReceiveCreatPatient may be waiting for it.
    auto made = std::make_shared<QString>();
    // Its id goes to the asker, not to a dialog of the user's open meanwhile.
    connect(dialog, &PatientInformation::SendAddPatient, this, [this, made](QString guid) {
        if (guid.isEmpty())
            return;
        *made = guid;
        emit SendAddPatient(guid);
    });
    // The automatic patient of an earlier image whose add got no answer may be on the server:
    // this add is that one again.
    if (!unansweredAutoMark_.isEmpty())
        dialog->repeatAdd(unansweredAutoMark_);
    // Compared with the count at the end: a higher count with no patient made means the user has
    // already seen a message, which the askers learn as toldWhy.
    const int told = ShellMessage::shownCount();
    dialog->CreateNamedPatient("NULL", [this, dialog, made, told](bool) {
        // The mark is kept only while the add is unanswered; a definite answer clears it, so the
        // next ask makes a new patient.
        unansweredAutoMark_ = dialog->addUnanswered() ? dialog->saveMark() : QString();
        // Deferred, because this callback was handed to the dialog and may be running inside one
        // of its calls.
        dialog->deleteLater();
        const bool toldWhy = made->isEmpty() && ShellMessage::shownCount() != told;
        // Emptied before the callbacks run: one that asks again then finds an empty list and
        // starts a new add instead of joining a finished one.
        const QList<AutomaticPatientAnswer> answers = std::move(automaticAnswers_);
        automaticAnswers_.clear();
        MyLogger::log_qInfo(kSource, "ReceiveCreateAutomaticPatient << end", *made);
        for (const AutomaticPatientAnswer &a : answers)
            a(*made, toldWhy);
    });
}
