/*
 * Runs one patient dialog in three modes, picked by the Receive call that follows construction:
 * add a patient, modify one, or show one read-only. Two PatientPageFetch objects carry the server
 * requests, one for the staff list and the record, the other for saves. In each request a first
 * function talks to the server and fills a shared result, and a second one applies that result to
 * the dialog. A save goes from the OK slot through readForm to addOn or modifyOn, then back
 * through addAnswered or modifyAnswered, which update the program's patient list and emit a
 * signal. The dialog compares its widgets with a baseline, initialPatient_ for an add and
 * shownForm_ for a modify, to tell whether the user changed something.
 */
#include "PatientInformation/PatientInformation.h"

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QRegExpValidator>
#include <QStandardItemModel>

#include "Patient/PatientPageFetch.h"
#include "Patient/Portrait.h"
#include "Report/WidgetTools.h"
#include "Landing/ShellMessage.h"
#include "Records/ErrorText.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/PhoneInput.h"
#include "ui_PatientInformation.h"

namespace {

const char kSource[] = "patientinformation.cpp";
// In a Qt format "hh" without an AM/PM mark counts 24 hours, so seven minutes past two in the
// afternoon is stored as 14:07.
const char kStamp[] = "yyyy-MM-dd hh:mm:ss";
// The birthday travels and is stored in this form whatever the date field shows.
const char kBirthday[] = "yyyy-MM-dd";

// The patient fields the form edits (readForm fills exactly these).
QString Patient::*const kFormFields[] = {
    &Patient::surname, &Patient::name,     &Patient::idCard,    &Patient::country, &Patient::province,
    &Patient::city,    &Patient::regions,  &Patient::address,   &Patient::age,     &Patient::birthday,
    &Patient::phone,   &Patient::telephone, &Patient::fax,      &Patient::email,   &Patient::doctor,
    &Patient::caseIllness, &Patient::annotation, &Patient::sex};

}  // namespace

// Result of one save, filled by the function that talks to the server and read by addAnswered or
// modifyAnswered. It holds no pointer to the dialog, so filling it touches no widget.
struct PatientInformation::SaveAnswer {
    // 1000 is success and 1002 means the patient is not on the server. 800 and 900 are told as
    // connection failures, and 0 as an answer without a result.
    int code = 0;
    bool unknown = false;      // the request may have reached the server without an answer
    bool maybeStored = false;  // the add may be stored (a next add looks for its mark first)
    bool gone = false;         // the patient being modified is no longer on the server
    Patient patient;           // as stored
};

// Leaves mode_ for a Receive call to set; until then the form is not filled. The save mark is made
// once per dialog, so repeated OKs for the same new patient carry the same mark.
PatientInformation::PatientInformation(Service *service, Patients *patients, Doctor currentDoctor, QWidget *parent)
    : QDialog(parent), ui(new Ui::PatientInformation), service_(service), patients_(patients),
      currentDoctor_(currentDoctor), saveMark_(Service::newSaveMark())
{
    ui->setupUi(this);
    setWindowFlags(Qt::WindowFlags(7));
    ui->pushButton_ok->setFocus();
    ui->pushButton_ok->setDefault(true);
    doctorModel_ = new QStandardItemModel(this);
    ui->comboBox_doctor->setModel(doctorModel_);
    // Two separate fetches let CreateNamedPatient cancel the staff list without touching a save,
    // and let the buttons tell loading from saving.
    listAsk_ = new PatientPageFetch(this);
    saveAsk_ = new PatientPageFetch(this);
    connect(listAsk_, &PatientPageFetch::loadingChanged, this, &PatientInformation::updateButtons);
    connect(saveAsk_, &PatientPageFetch::loadingChanged, this, &PatientInformation::updateButtons);
}

// OK waits for either request, while Cancel is blocked by a save alone; this is why busy and
// saving are kept apart.
bool PatientInformation::busy() const { return listAsk_->loading() || saveAsk_->loading(); }

bool PatientInformation::saving() const { return saveAsk_->loading(); }

// Runs whenever one of the fetches starts or stops loading. The read-only mode returns early,
// because its staff list also loads and the end of that load would otherwise enable the OK button
// that mode switched off.
void PatientInformation::updateButtons()
{
    if (mode_ == "MoreDetail")
        return;
    // Once gone_ is set nothing in this dialog clears it, so OK stays disabled for a patient that
    // was deleted.
    ui->pushButton_ok->setEnabled(!busy() && !gone_);
    ui->pushButton_cancel->setEnabled(!saving());
}

// The widgets locked while the server's record is awaited and in the read-only mode. A new input
// must be added here, or it stays editable in both cases.
QList<QWidget *> PatientInformation::inputs() const
{
    return {ui->lineEdit_id,        ui->lineEdit_name,    ui->radioButton_man,   ui->radioButton_woman,
            ui->dateEdit_birthday,  ui->lineEdit_mobile_phone, ui->comboBox_doctor, ui->lineEdit_surname,
            ui->lineEdit_age,       ui->lineEdit_country, ui->lineEdit_provice,  ui->lineEdit_city,
            ui->lineEdit_regions,   ui->lineEdit_address, ui->lineEdit_phone,    ui->lineEdit_fax,
            ui->lineEdit_email,     ui->lineEdit_past_cases, ui->textEdit_comment, ui->pushButton_change_face};
}

void PatientInformation::setInputsEnabled(bool on)
{
    for (QWidget *w : inputs())
        w->setEnabled(on);
}

PatientInformation::~PatientInformation()
{
    qDebug() << "~PatientInformation()";
    if (mode_ == "CreatePatient" || mode_ == "ModifyPatient") {
        // The region typed is remembered for the next new patient; one that cannot be stored is told.
        const QStringList region{ui->lineEdit_country->text(), ui->lineEdit_provice->text(), ui->lineEdit_city->text(),
                                 ui->lineEdit_regions->text()};
        SettingStore store;
        if (region != store.GetCountrySetting()) {
            SettingSave save(parentWidget());  // told over the window below once its writer is done
            save.take(store.UpdateCountrySetting(region));
        }
    }
    // The combo box gets a model of its own before doctorModel_ is deleted, so it does not go on
    // using the deleted one.
    ui->comboBox_doctor->setModel(new QStandardItemModel(ui->comboBox_doctor));
    delete doctorModel_;
    // The validator was created without a parent, so nothing else deletes it.
    delete ageValidator_;
    // This frees only the structure of pointers. The widgets are children of the dialog and go
    // with the base class, so they could still be read above.
    delete ui;
}

// ---- Modes ----------------------------------------------------------------------------------------

void PatientInformation::ReceiveCreatePatientInformation()
{
    // The mode has to be set first, since InitPatientInformation and the slots it triggers branch
    // on it.
    mode_ = "CreatePatient";
    confirmOnClose_ = true;
    InitInputLimits();
    InitPatientInformation();
}

// An empty id leaves the mode unset and the form unfilled.
void PatientInformation::ReceiveCreateModifyPatient(QString id)
{
    if (id.isEmpty())
        return;
    patientGuid_ = id;
    mode_ = "ModifyPatient";
    confirmOnClose_ = true;
    // The limits come before the data: filling the remarks fires on_textEdit_comment_textChanged,
    // which cuts them to remarksLimit_.
    InitInputLimits();
    InitPatientInformation();
}

// Does not call InitInputLimits, because nothing can be typed in this mode.
void PatientInformation::ReceiveCreateMoreDetail(QString id)
{
    if (id.isEmpty())
        return;
    patientGuid_ = id;
    mode_ = "MoreDetail";
    confirmOnClose_ = false;
    InitPatientInformation();
}

// Sets formats, lengths and validators by the language setting. The date format set here is for
// display alone; birthdayText reads the date itself and writes it as kBirthday.
void PatientInformation::InitInputLimits()
{
    language_ = SettingStore().GetLanguageSetting();
    QDateEdit *date = ui->dateEdit_birthday;
    date->setCalendarPopup(true);
    QLocale calendar(QLocale::English);
    if (language_ == "CH") {
        calendar = QLocale(QLocale::Chinese);
        // The form a Chinese system gives the field by default, whatever the machine's own
        // locale is (else an English month name shows in the Chinese dialog).
        date->setDisplayFormat(calendar.dateFormat(QLocale::ShortFormat));
    } else if (language_ == "PTY") {
        calendar = QLocale(QLocale::Portuguese);
        date->setDisplayFormat("dd/MM/yyyy");
    } else if (language_ == "FR") {
        calendar = QLocale(QLocale::French);
        date->setDisplayFormat("dd/MM/yyyy");
    } else if (language_ == "EN") {
        date->setDisplayFormat("dd/MM/yyyy");
    } else {
        date->setDisplayFormat(kBirthday);
    }
    date->calendarWidget()->setLocale(calendar);
    // No birthday lies after today, so the year difference that gives the age does not fall below
    // zero.
    date->setMaximumDate(today());

    const bool ch = language_ == "CH";
    ui->lineEdit_id->setMaxLength(50);
    ui->lineEdit_name->setMaxLength(30);
    ui->lineEdit_surname->setMaxLength(30);
    ui->lineEdit_age->setMaxLength(3);
    ui->lineEdit_age->setPlaceholderText(tr("Input age"));
    // Accepts digits that do not start with 0: "7" and "120" pass, "0" and "07" are refused at the
    // first key. With the maximum length this allows 1 to 999. The field can still be emptied.
    ageValidator_ = new QRegExpValidator(QRegExp("([1-9][0-9]*)", Qt::CaseSensitive, QRegExp::RegExp), nullptr);
    ui->lineEdit_age->setValidator(ageValidator_);
    ui->lineEdit_mobile_phone->setMaxLength(11);
    ui->lineEdit_mobile_phone->setPlaceholderText(tr("Input number"));
    ui->lineEdit_mobile_phone->setValidator(PhoneInput::validator(this));
    ui->lineEdit_phone->setMaxLength(16);
    ui->lineEdit_phone->setPlaceholderText(tr("Input fixed telephone"));
    ui->lineEdit_fax->setMaxLength(30);
    ui->lineEdit_email->setMaxLength(30);
    ui->lineEdit_country->setMaxLength(50);
    ui->lineEdit_country->setPlaceholderText(tr("Input country"));
    ui->lineEdit_provice->setPlaceholderText(tr("Input state"));
    ui->lineEdit_city->setPlaceholderText(tr("Input city"));
    ui->lineEdit_regions->setPlaceholderText(tr("Input regions"));
    ui->lineEdit_address->setMaxLength(ch ? 50 : 100);
    ui->lineEdit_address->setPlaceholderText(tr("Please input Address"));
    ui->lineEdit_past_cases->setMaxLength(ch ? 50 : 100);
    ui->lineEdit_past_cases->setPlaceholderText(tr("Please input Past Cases"));
    ui->textEdit_comment->setPlaceholderText(tr("Please input the remarks"));
    // QTextEdit has no maximum length of its own, so the limit is kept here and applied by
    // on_textEdit_comment_textChanged.
    remarksLimit_ = ch ? 200 : 500;
}

// Fills the form for the mode set before. The modify and read-only branches also need
// patientGuid_; with no matching branch only the log lines are written.
void PatientInformation::InitPatientInformation()
{
    MyLogger::log_qInfo(kSource, "InitPatientInformation << start", mode_);
    if (mode_ == "CreatePatient") {
        setWindowTitle(tr("Create Patient"));
        ui->pushButton_ok->setText(tr("Add"));
        ui->pushButton_cancel->setText(tr("Cancel"));
        LoadHeadPortrait();
        // The user's own name stands in the staff field until the list comes.
        showDoctors(currentDoctor_.name.isEmpty() ? std::vector<Doctor>{} : std::vector<Doctor>{currentDoctor_});
        LoadDoctorList();
        // Taken from the combo box after showDoctors, so the baseline holds the very text on
        // screen. When the full list arrives LoadDoctorList moves this value along if the user has
        // not chosen someone else.
        initialPatient_.doctor = ui->comboBox_doctor->currentText().trimmed();
        initialPatient_.sex = "0";
        const QStringList place = SettingStore().GetCountrySetting();
        if (!place.isEmpty()) {
            // value() gives an empty string for a missing position, so a shorter stored list is
            // fine. The text is trimmed before it goes to both baseline and field, since
            // IsPatientChanged compares trimmed text.
            initialPatient_.country = place.value(0).trimmed();
            initialPatient_.province = place.value(1).trimmed();
            initialPatient_.city = place.value(2).trimmed();
            ui->lineEdit_country->setText(initialPatient_.country);
            ui->lineEdit_provice->setText(initialPatient_.province);
            ui->lineEdit_city->setText(initialPatient_.city);
        }
    } else if (mode_ == "ModifyPatient" && !patientGuid_.isEmpty()) {
        // The form shows the program's copy and takes input once the data server's record came:
        // another workstation may have changed it.
        const bool cached = patients_->GetPatient(patientGuid_, loadedPatient_);
        // Set even when the program holds no copy, because LoadDoctorList passes loadedPatient_ on
        // as the record to look up.
        loadedPatient_.guid = patientGuid_;
        // With a copy this fills the form at once. Without one, code 0 fills nothing and only
        // takes the baseline from the widgets as they are.
        recordLoaded(cached ? 1000 : 0, loadedPatient_, cached);
        // The inputs stay locked until the answer in LoadDoctorList opens them again, so nothing
        // typed is overwritten by the server's record.
        setInputsEnabled(false);
        LoadDoctorList(true);
        ui->pushButton_ok->setText(tr("Modify"));
        ui->pushButton_cancel->setText(tr("Cancel"));
        setWindowTitle(tr("ModifyPatient"));
    } else if (mode_ == "MoreDetail" && !patientGuid_.isEmpty()) {
        Patient p;
        if (patients_->GetPatient(patientGuid_, p)) {
            if (p.headPortrait.isNull())
                LoadHeadPortrait();
            else
                Portrait::show(ui->label_head_portrait, p.headPortrait);
            Doctor named;
            named.name = p.doctor;
            // The record's staff member must be in the list before fillFields runs, as fillFields
            // selects by searching the list for the name.
            showDoctors({named});
            LoadDoctorList();
            fillFields(p, true);
        }
        // Done whether or not the patient was found, so the read-only form does not take input in
        // either case.
        setInputsEnabled(false);
        ui->pushButton_ok->setEnabled(false);
        ui->pushButton_change_face->hide();
        ui->pushButton_ok->hide();
        // The default moves from the hidden OK button to Close, so Enter closes the dialog.
        ui->pushButton_ok->setDefault(false);
        ui->pushButton_cancel->setText(tr("Close"));
        ui->pushButton_cancel->setFocus();
        ui->pushButton_cancel->setDefault(true);
        setWindowTitle(tr("MoreDetail"));
    }
    MyLogger::log_qInfo(kSource, "InitPatientInformation << end", mode_);
}

// Shortens text that does not fit and keeps the whole of it in the tooltip. A field 200 pixels
// wide has 192 for text, so a text of 230 pixels ends in an ellipsis. Meant for the read-only
// mode: on an editable form readForm would read back the shortened text.
void PatientInformation::setElided(QLineEdit *field, const QString &text)
{
    const QFontMetrics fm(field->font());
    // The frame and the text margins take part of the field.
    const int room = field->width() - 8;
    if (fm.horizontalAdvance(text) > room) {
        field->setToolTip(text);
        field->setText(fm.elidedText(text, Qt::ElideRight, room));
    } else {
        field->setText(text);
    }
}

// Puts a record into the widgets. The mobile field holds telephone and the other phone field holds
// phone; readForm uses the same pairing, and both must change together. A staff name that is not
// in the list leaves the selection as it is.
void PatientInformation::fillFields(const Patient &p, bool elide)
{
    const int index = ui->comboBox_doctor->findText(p.doctor);
    if (index >= 0)
        ui->comboBox_doctor->setCurrentIndex(index);
    const QList<QPair<QLineEdit *, QString>> fields{
        {ui->lineEdit_id, p.idCard},         {ui->lineEdit_name, p.name},          {ui->lineEdit_surname, p.surname},
        {ui->lineEdit_age, p.age},           {ui->lineEdit_mobile_phone, p.telephone}, {ui->lineEdit_phone, p.phone},
        {ui->lineEdit_fax, p.fax},           {ui->lineEdit_email, p.email},        {ui->lineEdit_country, p.country},
        {ui->lineEdit_provice, p.province},  {ui->lineEdit_city, p.city},          {ui->lineEdit_regions, p.regions},
        {ui->lineEdit_address, p.address},   {ui->lineEdit_past_cases, p.caseIllness}};
    for (const auto &f : fields) {
        if (elide)
            setElided(f.first, f.second);
        else
            f.first->setText(f.second);
    }
    ui->textEdit_comment->setPlainText(p.annotation);
    (p.sex == "0" ? ui->radioButton_man : ui->radioButton_woman)->setChecked(true);
    // A birthday that is empty or not in this form leaves the date field unchanged.
    const QDate birthday = QDate::fromString(p.birthday.trimmed(), kBirthday);
    if (birthday.isValid()) {
        // The stored age stays as it was; only the user's own date changes rewrite it.
        ageSync_ = false;
        // setDate calls the dateChanged slot before it returns, and that slot would replace the
        // age written above by the year difference.
        ui->dateEdit_birthday->setDate(birthday);
        ageSync_ = true;
    }
}

// Loads the staff list and, when withRecord is true, the server's copy of the patient in the same
// request. A failed list does not stop the record from being read; each has its own code.
void PatientInformation::LoadDoctorList(bool withRecord)
{
    // Held by both functions through a shared pointer, so it outlives this call and lasts until
    // the answer has been used.
    struct Got {
        int code = 0;
        std::vector<Doctor> doctors;
        int recordCode = 0;
        Patient record;
    };
    auto got = std::make_shared<Got>();
    got->record = loadedPatient_;
    // While this is set on_pushButton_ok_clicked does nothing, so no save can start from a
    // baseline that is about to be replaced.
    loadingRecord_ = withRecord;
    listAsk_->run(
        *service_,
        [got, withRecord](Service &worker, const PatientPageFetch::Superseded &) {
            got->code = worker.queryDoctorList(got->doctors);
            if (withRecord)
                got->recordCode = worker.queryPatientById(got->record);
        },
        [this, got, withRecord] {
            loadingRecord_ = false;
            // The message box below may run a nested event loop in which the dialog is deleted;
            // the members must not be touched after that.
            const QPointer<PatientInformation> self(this);
            if (got->code == 1000) {
                doctors_ = got->doctors;
                // Read before showDoctors replaces the list, to tell whether the selection is
                // still the one recorded as the baseline.
                const QString before = ui->comboBox_doctor->currentText().trimmed();
                showDoctors(doctors_);
                // The staff field the user did not touch is not a change.
                if (mode_ == "CreatePatient" && initialPatient_.doctor == before)
                    initialPatient_.doctor = ui->comboBox_doctor->currentText().trimmed();
            } else {
                ShellMessage::information(this, tr("Tips"), tr("Failed to query users"));
            }
            if (!self || !withRecord)
                return;
            // Input opens again even if the read failed; the form then keeps what it showed
            // before.
            setInputsEnabled(true);
            recordLoaded(got->recordCode, got->record, got->recordCode == 1000);
        });
}

// Rebuilds the staff list and selects a row. A new patient gets the current user, matched by id.
// Other modes match by name, since a patient record holds only the name of its staff member.
void PatientInformation::showDoctors(const std::vector<Doctor> &doctors)
{
    // Other modes keep the staff member of the record shown.
    const QString shown = ui->comboBox_doctor->currentText();
    // Clearing the model also empties the current text, so that text had to be read before this
    // line.
    doctorModel_->clear();
    doctorModel_->setColumnCount(1);
    int current = -1;
    for (size_t i = 0; i < doctors.size(); ++i) {
        doctorModel_->appendRow(new QStandardItem(doctors[i].name));
        if (mode_ == "CreatePatient" && doctors[i].id == currentDoctor_.id)
            current = int(i);
    }
    if (mode_ != "CreatePatient")
        current = ui->comboBox_doctor->findText(shown);
    // With no match the combo box keeps the selection it made itself while the rows were added.
    if (current >= 0)
        ui->comboBox_doctor->setCurrentIndex(current);
}

// Applies a record to the modify form, first the program's copy and later the server's. With a
// failure code other than 1002 the fields stay as they are. The baseline is read back from the
// widgets instead of copied from the record, so text that a field cut or trimmed does not count as
// the user's change.
void PatientInformation::recordLoaded(int code, const Patient &fresh, bool cached)
{
    if (code == 1002) {
        patientGone();
        return;
    }
    if (cached || code == 1000) {
        // The first call passes loadedPatient_ itself, so this may assign the object to itself.
        loadedPatient_ = fresh;
        if (loadedPatient_.headPortrait.isNull()) {
            LoadHeadPortrait();
            // Showing the default portrait is not a change of the patient's portrait.
            portraitPath_.clear();
        } else {
            Portrait::show(ui->label_head_portrait, loadedPatient_.headPortrait);
        }
        // Applies only while the list is still empty: the record's own staff member stands in
        // until the staff list comes.
        if (ui->comboBox_doctor->findText(loadedPatient_.doctor) < 0 && doctorModel_->rowCount() == 0) {
            Doctor named;
            named.name = loadedPatient_.doctor;
            showDoctors({named});
        }
        fillFields(loadedPatient_, false);
    }
    // What the form shows now; a save sends only the fields that differ from it.
    readForm(shownForm_);
}

// Records the default path as the current portrait even if no such file exists. For a new patient,
// equal paths mean that no picture was chosen.
void PatientInformation::LoadHeadPortrait()
{
    const QString path = Portrait::defaultPath();
    portraitPath_ = path;
    defaultPortraitPath_ = path;
    if (QFileInfo(path).isFile())
        Portrait::show(ui->label_head_portrait, QImage(path));
}

void PatientInformation::on_pushButton_change_face_clicked()
{
    MyLogger::log_qInfo(kSource, "on_pushButton_change_face_clicked << start", "");
    const QString file =
        QFileDialog::getOpenFileName(this, tr("Choose the head"), ".", "Images(*.png *.jpg *.jpeg *.bmp)");
    if (!file.isEmpty()) {
        // The picture is read before anything changes, so a file that cannot be decoded leaves
        // both the portrait shown and portraitPath_ as they were.
        const QImage image(file);
        if (image.isNull()) {
            ShellMessage::warning(this, tr("Warning"), tr("The picture is empty, modification failed!"));
        } else {
            Portrait::show(ui->label_head_portrait, image);
            // The path serves as the sign that a portrait was chosen. The image saved later is
            // taken from the label by shownPortrait, not read from this file again.
            portraitPath_ = file;
        }
    }
    MyLogger::log_qInfo(kSource, "on_pushButton_change_face_clicked << end", "");
}

// ---- Age and birthday -------------------------------------------------------------------------------

void PatientInformation::on_dateEdit_birthday_dateChanged(const QDate &date)
{
    if (!ageSync_)
        return;
    // Counts calendar years and ignores month and day: a birthday in December 2020 gives 4 in
    // January 2024. A child born this year gets 1, in line with the validator, which does not
    // accept 0.
    int age = today().year() - date.year();
    if (age == 0)
        age = 1;
    ui->lineEdit_age->setText(QString::number(age));
}

// Moves the birthday to fit the age typed. It reacts to typing only: setText does not emit
// textEdited, so ages written by the program do not come here.
void PatientInformation::on_lineEdit_age_textEdited(const QString &text)
{
    const QDate b = ui->dateEdit_birthday->date();
    const QDate now = today();
    const int n = text.toInt();
    // The birthday already fits this age, so it is left alone.
    if (n == now.year() - b.year())
        return;
    // Keeps the dateChanged slot from rewriting the age while the user is still typing it.
    ageSync_ = false;
    // Goes back n years from today, then shifts to the month and day the field already had. With
    // today 2024-05-20, a field of 2000-08-03 and age 30: 1994-05-20, three months on is
    // 1994-08-20, 17 days back is 1994-08-03.
    ui->dateEdit_birthday->setDate(
        now.addYears(-n).addMonths(b.month() - now.month()).addDays(b.day() - now.day()));
    ageSync_ = true;
}

void PatientInformation::on_textEdit_comment_textChanged()
{
    // The read-only mode shows the remarks whole; InitInputLimits did not set a limit for it.
    if (mode_ == "MoreDetail")
        return;
    cutTextEditToLimit(ui->textEdit_comment, remarksLimit_);
}

// ---- OK, add, modify ----------------------------------------------------------------------------------

void PatientInformation::CreateNamedPatient(const QString &name, std::function<void(bool added)> answered)
{
    // No one chooses from the staff list: its answer is not awaited.
    listAsk_->cancel();
    ui->lineEdit_name->setText(name.trimmed());
    // The callback is kept for the answer of the save. It is called from here if no request went
    // out, else from addPatientToServer.
    namedAnswered_ = std::move(answered);
    on_pushButton_ok_clicked();
    if (!saving() && namedAnswered_) {
        // Nothing was sent.
        const auto done = std::move(namedAnswered_);
        // A moved-from std::function has no defined content, so it is emptied explicitly. This
        // happens before the call, so the callback cannot be run a second time.
        namedAnswered_ = nullptr;
        done(false);
    }
}

// Entry for each save. okEnabled_ blocks a second OK from the first click on, and is set again
// when the name is missing or saveFailed runs; after a success the dialog closes. A click during a
// save or while the record loads is ignored.
void PatientInformation::on_pushButton_ok_clicked()
{
    if (!okEnabled_ || saving() || loadingRecord_)
        return;
    okEnabled_ = false;
    if (ui->lineEdit_name->text().trimmed().isEmpty()) {
        okEnabled_ = true;
        ui->lineEdit_name->clear();
        ShellMessage::warning(this, tr("Tips"), tr("Please enter name"));
        return;
    }
    if (mode_ == "CreatePatient") {
        addPatientToServer();
    } else if (mode_ == "ModifyPatient") {
        if (gone_)
            return;
        // Nothing differs from what was loaded, so the dialog closes without a request and without
        // a question.
        if (!IsPatientChanged(shownForm_)) {
            confirmOnClose_ = false;
            close();
            return;
        }
        ModifyPatientToServer();
    }
}

// Opens OK for another try and tells the reason. It relies on lastCode_, outcomeUnknown_ and
// gone_, so the answer has to be stored in them first.
void PatientInformation::saveFailed(bool create)
{
    okEnabled_ = true;
    if (create) {
        ShellMessage::warning(
            this, tr("Critical"),
            failureText(tr("Failed to add patient"), lastCode_,
                        tr("Failed to add patient,Server connection failed, please connect to server!"),
                        outcomeUnknown_,
                        tr("The data server did not answer; the patient may have been saved. Saving again will "
                           "not make a second one")));
        return;
    }
    if (gone_) {
        // patientGone shows its own message and closes the dialog, so the general failure text is
        // skipped.
        patientGone();
        return;
    }
    ShellMessage::warning(
        this, tr("Critical"),
        failureText(tr("Failed to modify patient"), lastCode_,
                    tr("Failed to modify patient,Server connection failed, please connect to server!"),
                    outcomeUnknown_,
                    tr("The data server did not answer; the changes may have been saved. Saving again "
                       "stores them once")));
}

void PatientInformation::reject()
{
    // A save on its way keeps the dialog until its outcome is told; Escape closes as the close
    // button does, asking before typed changes are given up.
    if (saving())
        return;
    close();
}

void PatientInformation::on_pushButton_cancel_clicked() { close(); }

// Picks the message for a failed save, and the order of the checks matters. Code 800 with an
// unknown outcome says that the data may have been saved; 800 without it, and 900, say that the
// server could not be reached. Codes not handled here are looked up in ErrorText.
QString PatientInformation::failureText(const QString &failed, int code, const QString &unreachable,
                                        bool unknownOutcome, const QString &unknown)
{
    if (unknownOutcome && code == 800)
        return unknown;
    // Only a server that did not answer is a connection failure; an answer says what it refused.
    if (code == 800 || code == 900)
        return unreachable;
    // An answer without a result (an HTTP error page, a cut reply).
    if (code == 0)
        return failed + QLatin1Char(',') + tr("the data server refused the request");
    return failed + QLatin1Char(',') + ErrorText().ServerErrorText(code);
}

void PatientInformation::patientGone()
{
    // Set before the box opens, so an OK reached while the box is up sends nothing.
    gone_ = true;
    // Found when the dialog opens, before it shows: the box goes over its opener.
    ShellMessage::warning(isVisible() ? this : parentWidget(), tr("Critical"),
                          tr("Failed to modify patient,the patient no longer exists on the data server!"));
    // Cleared before close(), else closeEvent could ask about changes that can no longer be saved.
    confirmOnClose_ = false;
    emit SendPatientGone(patientGuid_);
    if (isVisible())
        close();
}

QString PatientInformation::sexText() const
{
    if (ui->radioButton_man->isChecked())
        return "0";
    if (ui->radioButton_woman->isChecked())
        return "1";
    // With neither button checked the sex is left empty.
    return QString();
}

QString PatientInformation::birthdayText() const { return ui->dateEdit_birthday->date().toString(kBirthday); }

// Takes the picture as the label holds it, so what is saved is what the user saw.
QImage PatientInformation::shownPortrait() const
{
    return ui->label_head_portrait->pixmap(Qt::ReturnByValue).toImage();
}

// Trims every text, so blanks added at the ends do not count as a change. A new field has to be
// added here, in kFormFields, in fillFields and in IsPatientChanged; one left out would be lost in
// a save or missed as a change.
void PatientInformation::readForm(Patient &p) const
{
    // Every field of kFormFields, and only those.
    p.surname = ui->lineEdit_surname->text().trimmed();
    p.name = ui->lineEdit_name->text().trimmed();
    p.idCard = ui->lineEdit_id->text().trimmed();
    p.country = ui->lineEdit_country->text().trimmed();
    p.province = ui->lineEdit_provice->text().trimmed();
    p.city = ui->lineEdit_city->text().trimmed();
    p.regions = ui->lineEdit_regions->text().trimmed();
    p.address = ui->lineEdit_address->text().trimmed();
    p.age = ui->lineEdit_age->text().trimmed();
    p.birthday = birthdayText();
    p.phone = ui->lineEdit_phone->text().trimmed();
    p.telephone = ui->lineEdit_mobile_phone->text().trimmed();
    p.fax = ui->lineEdit_fax->text().trimmed();
    p.email = ui->lineEdit_email->text().trimmed();
    p.doctor = ui->comboBox_doctor->currentText().trimmed();
    p.caseIllness = ui->lineEdit_past_cases->text().trimmed();
    p.annotation = ui->textEdit_comment->toPlainText().trimmed();
    p.sex = sexText();
}

// Collects the form for a new patient and sends it. The portrait is marked as changed even when it
// is the default one.
void PatientInformation::addPatientToServer()
{
    MyLogger::log_qInfo(kSource, "addPatientToServer << start", "");
    Patient p;
    readForm(p);
    p.newDate = QDateTime::currentDateTime().toString(kStamp);
    p.logDate = QDateTime::currentDateTime().toString(kStamp);
    p.SetHeadPortraitChanged(true);
    p.headPortrait = shownPortrait();
    const auto answered = [this](const SaveAnswer &a) {
        const QPointer<PatientInformation> self(this);
        const bool added = addAnswered(a);
        if (!added)
            saveFailed(true);  // its box may run a nested event loop that deletes the dialog
        // When the dialog is gone its members are too, including namedAnswered_, so the callback
        // is not run.
        if (!self)
            return;
        if (added) {
            confirmOnClose_ = false;
            close();
        }
        if (namedAnswered_) {
            const auto done = std::move(namedAnswered_);
            namedAnswered_ = nullptr;
            done(added);
        }
    };
    // The first function gets copies of the patient, the mark and the flag, so it does not reach
    // into the dialog while the request runs.
    auto got = std::make_shared<SaveAnswer>();
    saveAsk_->run(
        *service_,
        [got, p, mark = saveMark_, ask = maybeStored_](Service &worker, const PatientPageFetch::Superseded &) {
            *got = addOn(worker, p, mark, ask);
        },
        [got, answered] { answered(*got); });
}

PatientInformation::SaveAnswer PatientInformation::addOn(Service &worker, Patient p, const QString &mark,
                                                         bool askFirst)
{
    SaveAnswer a;
    // The add carries the dialog's mark: after an add whose answer was lost the server is asked
    // for the patient of that mark first, and that one is updated instead of a second added.
    bool unknown = false;
    a.code = worker.addPatientUnlessStored(p, mark, askFirst, -1, &unknown);
    // Once added, a further OK (the read-back failed) finds the patient instead of adding it again.
    a.maybeStored = unknown || a.code == 1000;
    // Decides the message only, while maybeStored decides how the next add begins. After a success
    // maybeStored is true and this is false; a lost answer with code 800 sets both.
    a.unknown = unknown && a.code == 800;
    if (a.code == 1000) {
        a.patient.guid = p.guid;
        // The patient exists on the server now: when it cannot be read back, the form's record
        // stands for it, so a second OK does not add it twice.
        if (worker.queryPatientById(a.patient) != 1000) {
            a.patient = p;
            // The portrait went out with the add, so the copy kept by the program no longer counts
            // as changed.
            a.patient.SetHeadPortraitChanged(false);
        }
    }
    return a;
}

// Takes over the outcome of an add and returns true only if the server stored the patient and the
// program's list accepted it. The codes are stored first because saveFailed reads them.
bool PatientInformation::addAnswered(const SaveAnswer &a)
{
    lastCode_ = a.code;
    maybeStored_ = a.maybeStored;
    outcomeUnknown_ = a.unknown;
    // What an earlier request of this save stored was deleted elsewhere: a next save is a new patient.
    if (a.code == Service::kSavedRecordDeleted) {
        // The old mark belongs to the deleted record; a new one makes the next OK a separate add
        // with nothing to look for.
        saveMark_ = Service::newSaveMark();
        maybeStored_ = false;
    }
    // The patient list may hold it already: the server's notice of the add of an earlier OK
    // whose answer was lost can come first.
    const bool ok = a.code == 1000 && (patients_->NewPatient(a.patient) || patients_->UpdatePatient(a.patient));
    MyLogger::log_qInfo(kSource, "addPatientToServer << end", ok);
    if (ok)
        emit SendAddPatient(a.patient.guid);
    return ok;
}

// Hands over three versions of the patient: the program's copy, the form as it is now and the form
// as it was loaded. modifyOn uses the last two to find what this user changed.
void PatientInformation::ModifyPatientToServer()
{
    MyLogger::log_qInfo(kSource, "ModifyPatientToServer << start", patientGuid_);
    // Clears the outcome of an earlier try, so the early exit below does not report it.
    lastCode_ = 0;
    outcomeUnknown_ = false;
    if (patientGuid_.isEmpty()) {
        saveFailed(false);
        return;
    }
    // The server's record as it is now, read into the program's copy (images and portrait stay),
    // takes the fields this user changed; every other field keeps what the server holds.
    Patient p;
    if (!patients_->GetPatient(patientGuid_, p))
        p = loadedPatient_;
    p.guid = patientGuid_;
    Patient form;
    readForm(form);
    // In this mode the path is empty until the user picks a picture, so an untouched portrait is
    // not sent as a change.
    const bool portrait = !portraitPath_.isEmpty();
    if (portrait)
        form.headPortrait = shownPortrait();
    auto got = std::make_shared<SaveAnswer>();
    saveAsk_->run(
        *service_,
        [got, p, form, shown = shownForm_, portrait](Service &worker, const PatientPageFetch::Superseded &) {
            *got = modifyOn(worker, p, form, shown, portrait);
        },
        [this, got] {
            if (!modifyAnswered(*got)) {
                saveFailed(false);
                return;
            }
            confirmOnClose_ = false;
            close();
        });
}

// Reads the record again and writes only this user's changes into it. Say the form opened with
// phone "111" and fax "222", the user types phone "333", and another workstation has stored fax
// "444": the result is phone "333" and fax "444". If both changed the same field, this user's
// value is stored.
PatientInformation::SaveAnswer PatientInformation::modifyOn(Service &worker, Patient p, const Patient &form,
                                                            const Patient &shown, bool portrait)
{
    SaveAnswer a;
    a.code = worker.queryPatientById(p);
    if (a.code == 1002)
        a.gone = true;
    // No update was sent, so a.unknown stays false and the message does not speak of a possible
    // save.
    if (a.code != 1000)
        return a;
    for (QString Patient::*field : kFormFields) {
        if (form.*field != shown.*field)
            p.*field = form.*field;
    }
    p.logDate = QDateTime::currentDateTime().toString(kStamp);
    if (portrait) {
        p.SetHeadPortraitChanged(true);
        p.headPortrait = form.headPortrait;
    }
    a.code = worker.updatePatient(p);
    // The update carries the whole record: sent again, it stores the same once more.
    a.unknown = worker.answerLost(a.code);
    // Refused for a patient deleted since the read.
    if (a.code == 1002 && worker.patientExists(p.guid) == 0)
        a.gone = true;
    a.patient = p;
    return a;
}

bool PatientInformation::modifyAnswered(const SaveAnswer &a)
{
    lastCode_ = a.code;
    outcomeUnknown_ = a.unknown;
    // Once true it stays true, whatever a later answer says.
    gone_ = gone_ || a.gone;
    // Update comes first because the program normally holds the patient; adding covers a list that
    // does not have it.
    const bool ok = a.code == 1000 && (patients_->UpdatePatient(a.patient) || patients_->NewPatient(a.patient));
    if (ok) {
        loadedPatient_ = a.patient;
        emit SendModifyPatient(patientGuid_);
    }
    MyLogger::log_qInfo(kSource, "ModifyPatientToServer << end", ok);
    return ok;
}

// Compares the widgets with a baseline: initialPatient_ while adding, shownForm_ while modifying.
// The portrait is judged by its path, which differs by mode: for a new patient it starts as the
// default path, for an existing one it starts empty.
bool PatientInformation::IsPatientChanged(const Patient &p) const
{
    if (mode_ == "CreatePatient" && portraitPath_ != defaultPortraitPath_)
        return true;
    if (mode_ == "ModifyPatient" && !portraitPath_.isEmpty())
        return true;
    auto t = [](const QLineEdit *e) { return e->text().trimmed(); };
    return ui->comboBox_doctor->currentText().trimmed() != p.doctor || t(ui->lineEdit_id) != p.idCard ||
           t(ui->lineEdit_name) != p.name || t(ui->lineEdit_surname) != p.surname ||
           t(ui->lineEdit_phone) != p.phone || sexText() != p.sex || t(ui->lineEdit_age) != p.age ||
           t(ui->lineEdit_mobile_phone) != p.telephone || birthdayText() != p.birthday.trimmed() ||
           t(ui->lineEdit_email) != p.email || t(ui->lineEdit_fax) != p.fax || t(ui->lineEdit_country) != p.country ||
           t(ui->lineEdit_provice) != p.province || t(ui->lineEdit_city) != p.city ||
           t(ui->lineEdit_regions) != p.regions || t(ui->lineEdit_address) != p.address ||
           t(ui->lineEdit_past_cases) != p.caseIllness || ui->textEdit_comment->toPlainText().trimmed() != p.annotation;
}

void PatientInformation::closeEvent(QCloseEvent *event)
{
    // A save on its way keeps the dialog until its outcome is told.
    if (saving()) {
        event->ignore();
        return;
    }
    // confirmOnClose_ is cleared before each close() that follows a finished save, an unchanged
    // form or a deleted patient, so the question appears only when the user leaves on their own.
    if (!confirmOnClose_ || mode_ == "MoreDetail") {
        event->accept();
        return;
    }
    const bool create = mode_ == "CreatePatient";
    if (!IsPatientChanged(create ? initialPatient_ : shownForm_)) {
        event->accept();
        return;
    }
    const auto answer =
        ShellMessage::show(this, QMessageBox::Question, tr("Confirm"),
                           create ? tr("Give up add Patient?") : tr("Give up modify Patient?"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // No is the default button, so pressing Enter keeps the dialog and what was typed.
    if (answer == QMessageBox::Yes)
        event->accept();
    else
        event->ignore();
}
