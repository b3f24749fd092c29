/*
 * Collects one staff record in a form and saves it through the data server, with the mode deciding
 * between "add", "modify" and the read-only "moreDetail". A click on the main button checks the
 * fields, builds a Doctor from the form and hands it to a worker; the reply comes back to
 * staffSaved(), which either announces the record and closes or shows a tip and leaves the form
 * open for another try. For "modify", ReceiveInitUser() must come first, because it keeps the
 * record that the form's values are laid over. While a save runs, the buttons are off and the
 * dialog refuses to close.
 */
#include "Landing/RegisteredAdministrator.h"

#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <memory>

#include "Landing/KeepSecretPrivacyAgreement.h"
#include "Landing/ShellMessage.h"
#include "MainInterface/ShellIcons.h"
#include "Patient/PatientPageFetch.h"
#include "SQLService/Service.h"
#include "Tools/DialogKeys.h"
#include "Tools/FramelessHelper.h"
#include "Tools/PhoneInput.h"
#include "ui_RegisteredAdministrator.h"

// The held type picks the pair and the permission picks the value within it: below 1 gives -1 or
// 0, from 1 up gives 1 or 2. Toggling the box therefore never moves anyone between the two groups.
// A held 2 with the box checked becomes 1, and a held 0 becomes -1.
int RegisteredAdministrator::userTypeFor(int heldUserType, bool deletePermission)
{
    if (heldUserType < 1)
        return deletePermission ? -1 : 0;
    return deletePermission ? 1 : 2;
}

// Reads back what userTypeFor() writes: -1 and 1 carry the permission, 0 and 2 do not. A type
// outside these four, such as 3, gives -1.
int RegisteredAdministrator::deleteBoxFor(int userType)
{
    if (userType == -1 || userType == 1)
        return 1;
    if (userType == 0 || userType == 2)
        return 0;
    return -1;
}

RegisteredAdministrator::RegisteredAdministrator(Service *service, int userType, QString mode, QWidget *parent)
    : QDialog(parent), ui(new Ui::RegisteredAdministrator), service_(service), mode_(mode), userType_(userType)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    ui->pushButton_close->setIcon(ShellIcons::icon("clear", 20));
    ui->pushButton_hidepasswork->setIcon(ShellIcons::icon("eye", 16));

    frameless_ = FramelessHelper::attachDialog(this, 30, this);

    // Accepts Chinese characters in the given range, Latin letters, digits and white space. A name
    // of spaces alone passes, which is why the click handler trims and checks again.
    ui->lineEdit_username->setValidator(new QRegularExpressionValidator(
        QRegularExpression("^[\\x{4e00}-\\x{9fa5}A-Za-z0-9\\s]+$"), this));
    ui->lineEdit_phone->setValidator(PhoneInput::validator(this));
    // A positive type means an administrator is being registered: the position list shrinks to one
    // entry, and registerAdmin_ makes "add" go through the security questions first.
    if (userType > 0) {
        registerAdmin_ = true;
        ui->lineEdit_ID->setText("001");
        ui->label->setText(tr("Registered Administrator"));
        ui->comboBox_position->clear();
        ui->comboBox_position->addItem(tr("Administrator"));
    }
    applyDeleteBox(userType);
    // Read after the branch above, which may have replaced the label's text.
    setWindowTitle(ui->label->text());
    // Typing starts in the first field; Return still presses "Add".
    ui->lineEdit_username->setFocus();
    DialogKeys::setMainButton(this, ui->pushButton_open);
    save_ = new PatientPageFetch(this);
    // The signal's bool is dropped and updateButtons() asks saving() instead, so loading() must
    // already hold its new value when the signal is emitted.
    connect(save_, &PatientPageFetch::loadingChanged, this, &RegisteredAdministrator::updateButtons);
}

// Deleting save_ before ui matters: left to child cleanup, it would outlive the ui pointer that
// updateButtons() uses.
RegisteredAdministrator::~RegisteredAdministrator()
{
    // A save under way is not awaited; its answer is dropped.
    delete save_;
    delete ui;
}

bool RegisteredAdministrator::saving() const { return save_->loading(); }

void RegisteredAdministrator::updateButtons()
{
    const bool on = !saving();
    ui->pushButton_open->setEnabled(on);
    ui->pushButton_cancel->setEnabled(on);
    ui->pushButton_close->setEnabled(on);
}

// close() reaches this through QDialog's close event, so the close and cancel slots need no check
// of their own.
void RegisteredAdministrator::reject()
{
    // A save on its way keeps the dialog until its outcome is told.
    if (saving())
        return;
    QDialog::reject();
}

void RegisteredAdministrator::applyDeleteBox(int userType)
{
    const int box = deleteBoxFor(userType);
    if (box >= 0)
        ui->checkBox_delete->setChecked(box == 1);
}

void RegisteredAdministrator::tip(const QString &text) { ShellMessage::information(this, tr("Tips"), text); }

void RegisteredAdministrator::ReceiveInitUser(Doctor doctor)
{
    // The record's type replaces the one given to the constructor, and formToRecord() later
    // derives the saved type from it.
    userType_ = doctor.userType;
    applyDeleteBox(userType_);
    ui->lineEdit_username->setText(doctor.name);
    ui->lineEdit_ID->setText(doctor.jobNumber);
    ui->lineEdit_phone->setText(doctor.phone);
    (doctor.sex != 0 ? ui->radioButton_woman : ui->radioButton_man)->setChecked(true);
    if (userType_ > 0) {
        ui->comboBox_position->clear();
        ui->comboBox_position->addItem(tr("Administrator"));
    }
    // Runs after the list may have been rebuilt, since clearing it drops the selection. The match
    // is exact, and a position not in the list leaves the current entry selected.
    for (int i = 0; i < ui->comboBox_position->count(); ++i) {
        if (ui->comboBox_position->itemText(i) == doctor.position)
            ui->comboBox_position->setCurrentIndex(i);
    }
    ui->lineEdit_department->setText(doctor.department);
    // The stored password is never shown: empty password fields keep it.
    ui->lineEdit_setpassword->clear();
    ui->lineEdit_confirmpassword->clear();
    if (mode_ == "modify") {
        // Keeps what the form does not show, such as the id and the stored password, so that an
        // update can send a complete record.
        held_ = doctor;
        ui->label->setText(tr("Modify Staff"));
        setWindowTitle(ui->label->text());
        ui->pushButton_open->setText(tr("Modify"));
        ui->lineEdit_setpassword->setPlaceholderText(tr("Unchanged"));
        ui->lineEdit_confirmpassword->setPlaceholderText(tr("Unchanged"));
    } else if (mode_ == "moreDetail") {
        ui->label->setText(tr("Staff Information"));
        setWindowTitle(ui->label->text());
        ui->pushButton_open->hide();
        ui->pushButton_cancel->setText(tr("Close"));
        for (QWidget *w : std::initializer_list<QWidget *>{ui->lineEdit_username, ui->lineEdit_setpassword,
                                                            ui->lineEdit_confirmpassword, ui->lineEdit_ID, ui->lineEdit_phone,
                                                            ui->lineEdit_department, ui->radioButton_man, ui->radioButton_woman,
                                                            ui->comboBox_position, ui->checkBox_delete})
            w->setEnabled(false);
    }
}

void RegisteredAdministrator::on_pushButton_open_clicked()
{
    if (saving())
        return;
    if (ui->lineEdit_username->text().trimmed().isEmpty()) {
        ui->lineEdit_username->clear();
        tip(tr("Please enter user name"));
        return;
    }
    const QString password = ui->lineEdit_setpassword->text().trimmed();
    const QString confirm = ui->lineEdit_confirmpassword->text().trimmed();
    // In "modify" both password fields may stay empty: the stored password is kept.
    const bool keepPassword = mode_ == "modify" && password.isEmpty() && confirm.isEmpty();
    // One filled password field is enough to demand both, even in "modify".
    if (!keepPassword) {
        if (password.isEmpty()) {
            ui->lineEdit_setpassword->clear();
            tip(tr("Please enter password"));
            return;
        }
        if (confirm.isEmpty()) {
            ui->lineEdit_confirmpassword->clear();
            tip(tr("Please confirm password"));
            return;
        }
        // Both sides are trimmed, so "abc " and "abc" agree; formToRecord() stores the trimmed
        // form as well.
        if (password != confirm) {
            tip(tr("The two passwords entered are inconsistent"));
            return;
        }
    }
    if (mode_ == "add") {
        // Asked once per dialog: securityDone_ stays set after a failed save, so a second try goes
        // straight to the server.
        if (registerAdmin_ && !securityDone_) {
            int result = 0;
            Doctor empty;
            QPointer<RegisteredAdministrator> self(this);
            QPointer<KeepSecretPrivacyAgreement> dialog =
                new KeepSecretPrivacyAgreement(service_, &result, "register", &empty, this);
            // exec() runs a nested event loop in which this dialog can be destroyed, so no member
            // may be touched until self has been checked.
            dialog->exec();
            // The window may have gone during the questions.
            if (!self)
                return;
            delete dialog.data();
            // result starts at 0, so a dialog that ends without setting it stops the add. saving()
            // is asked again because the nested loop may have let another save start.
            if (result <= 0 || saving())
                return;
            securityDone_ = true;
        }
        Doctor record;
        int nameChanged = 0;
        formToRecord(record, &nameChanged);
        submitStaff(record, nameChanged);
    } else if (mode_ == "modify") {
        // Works on a copy, so after a failed save held_ still has the old name and the next try
        // compares against that.
        Doctor record = held_;
        int nameChanged = 0;
        formToRecord(record, &nameChanged);
        submitStaff(record, nameChanged);
    }
}

// 1000 is success and 1002 a name already in use. Any other code, including the 0 used when there
// is no service, gives the general failure tip and keeps the form as typed.
void RegisteredAdministrator::staffSaved(int code, const Doctor &record)
{
    qDebug() << mode_ << "code =" << code;
    const bool add = mode_ == "add";
    if (code == 1000) {
        // In "add" the record already carries the id the server assigned, because the worker wrote
        // it into the shared answer.
        emit SendAdmin(mode_, record);
        close();
    } else if (code == 1002) {
        tip(add ? tr("Adding failed, The username is already registered")
                : tr("Modification failed, The username is already registered"));
    } else {
        tip(add ? tr("Adding failed, please try again") : tr("Modification failed, please try again"));
    }
}

// The record passed in is both base and result. Its old name must be read before it is
// overwritten: with "Li" held, typing " Li " trims to the same name and leaves *nameChanged at 0.
// An empty password field leaves the record's password alone, while a new record has an empty
// name, so a typed one always counts as changed.
void RegisteredAdministrator::formToRecord(Doctor &record, int *nameChanged) const
{
    record.sex = ui->radioButton_woman->isChecked() ? 1 : 0;
    const QString name = ui->lineEdit_username->text().trimmed();
    *nameChanged = 0;
    if (name != record.name) {
        record.name = name;
        *nameChanged = 1;
    }
    record.jobNumber = ui->lineEdit_ID->text().trimmed();
    record.phone = ui->lineEdit_phone->text().trimmed();
    record.position = ui->comboBox_position->currentText();
    record.department = ui->lineEdit_department->text().trimmed();
    const QString password = ui->lineEdit_setpassword->text().trimmed();
    if (!password.isEmpty())
        record.password = password;
    record.userType = userTypeFor(userType_, ui->checkBox_delete->isChecked());
}

// The worker and the answer handler share one Answer, which stays alive until both are done with
// it. The worker gets the mode as a plain bool and never reads the dialog's members.
void RegisteredAdministrator::submitStaff(Doctor record, int nameChanged)
{
    if (!service_) {
        staffSaved(0, record);
        return;
    }
    // Sent on a worker; the dialog waits for the answer under its disabled buttons.
    struct Answer {
        int code = 0;
        Doctor record;
    };
    auto answer = std::make_shared<Answer>();
    answer->record = record;
    const bool add = mode_ == "add";
    save_->run(
        *service_,
        [answer, add, nameChanged](Service &worker, const PatientPageFetch::Superseded &) {
            answer->code = add ? worker.addDoctor(answer->record) : worker.updateDoctor(answer->record, nameChanged);
        },
        [this, answer] { staffSaved(answer->code, answer->record); });
}

void RegisteredAdministrator::on_pushButton_close_clicked() { close(); }
void RegisteredAdministrator::on_pushButton_cancel_clicked() { close(); }
// Shows the password only while the button is held down; the confirmation field stays masked.
void RegisteredAdministrator::on_pushButton_hidepasswork_pressed()
{
    ui->lineEdit_setpassword->setEchoMode(QLineEdit::Normal);
}
void RegisteredAdministrator::on_pushButton_hidepasswork_released()
{
    ui->lineEdit_setpassword->setEchoMode(QLineEdit::Password);
}
