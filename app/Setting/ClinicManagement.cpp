/*
 * Fills a form with the clinic record, finds out what the user changed and sends the record back
 * when the page is hidden, closed or destroyed. A load goes from the worker into loaded, then into
 * the widgets, and rememberShown takes a snapshot of what they show. takeChanges compares the
 * widgets with that snapshot, moves the differences into loaded and hands out a copy to send. The
 * dirty and pictureChosen flags stay set until the server answers 1000, so a failed save is tried
 * again at the next leave.
 */
#include "Setting/ClinicManagement.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <algorithm>
#include <memory>
#include <thread>

#include "Landing/ShellMessage.h"
#include "Patient/PatientPageFetch.h"
#include "Report/WidgetTools.h"
#include "SQLService/Service.h"
#include "Tools/LoadingCover.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "ui_ClinicManagement.h"

ClinicManagement::ClinicManagement(Service *service_, QWidget *parent)
    : QWidget(parent), ui(new Ui::ClinicManagement), service(service_)
{
    ui->setupUi(this);
    SettingStore store;
    const bool chinese = store.GetLanguageSetting() == "CH";
    logoTextLimit = chinese ? 10 : 30;
    // Typing stops at these lengths; a stored value that is longer is still shown whole.
    fieldLimits = {{ui->lineEdit_Name, 50},     {ui->lineEdit_Website, 50},  {ui->lineEdit_Phone, 16},
                   {ui->lineEdit_Fax, 30},      {ui->lineEdit_Address, chinese ? 50 : 100},
                   {ui->lineEdit_City, 50},     {ui->lineEdit_Province, 50}, {ui->lineEdit_Country, 50},
                   {ui->lineEdit_PostalCode, 20}};
    for (auto it = fieldLimits.cbegin(); it != fieldLimits.cend(); ++it)
        it.key()->setMaxLength(it.value());
    ui->pushButton_openImage->setAttribute(Qt::WA_Hover, true);
    // WA_Hover makes Qt deliver HoverEnter and HoverLeave to the button, and eventFilter turns
    // them into the icon.
    ui->pushButton_openImage->installEventFilter(this);
    ui->pushButton_openImage->setFlat(true);
    pictureFolder = store.GetBaseSetting().value(0);
    if (pictureFolder.isEmpty())
        pictureFolder = QTools::getDataRoot();
    loaded.judge = 0;
    selectLogoType(0);
    // A snapshot of the still empty form, so that leaving the page before any load counts as no
    // change and sends nothing.
    rememberShown();
    cover = new LoadingCover(this);
    fetch = new PatientPageFetch(this);
    saves = new PatientPageFetch(this);
    // One handler serves both signals and asks for both states, so a load that ends during a save
    // does not take the cover away.
    const auto coverShown = [this] { cover->show(loading() || saving()); };
    connect(fetch, &PatientPageFetch::loadingChanged, this, coverShown);
    connect(saves, &PatientPageFetch::loadingChanged, this, coverShown);
}

ClinicManagement::~ClinicManagement()
{
    // An ask under way is not awaited; with the form never filled there is nothing to send.
    const bool filled = !loading();
    // loading() answers false once fetch is null, which is why filled has to be worked out before
    // this.
    delete fetch;
    fetch = nullptr;
    // A save on its way ends on its own; the last changes are sent and awaited here, on a thread of
    // their own so that no event of the ending program is handled meanwhile.
    delete saves;
    // With saves null, saving() is false. A save that was still unanswered has left dirty set, so
    // takeChanges hands its record out once more.
    saves = nullptr;
    Clinic record;
    if (filled && service && takeChanges(&record)) {
        int code = 0;
        Service worker = service->forWorker();
        // The worker and the record are copied into the thread. Only code is shared by reference,
        // which holds because join returns before code is read or goes out of scope.
        std::thread([&code, worker, record]() mutable { code = worker.updateClinic(record); }).join();
        if (code != 1000)
            MyLogger::log_qInfo("ClinicManagement", "the clinic record was not saved at the end, code", code);
    }
    // The widgets had to last until takeChanges had read them. Deleting ui frees only the struct
    // of pointers; the widgets are children of this page and go with the QWidget base.
    delete cover;
    delete ui;
}

bool ClinicManagement::loading() const { return fetch && fetch->loading(); }

bool ClinicManagement::saving() const { return saves && saves->loading(); }

void ClinicManagement::ReceiveInitClinicManagement()
{
    if (!service)
        return;
    struct Got {
        int code = 0;
        Clinic record;
    };
    // Shared by the two steps below: the worker step writes only here, and the form is touched
    // only in the answer step.
    auto got = std::make_shared<Got>();
    fetch->run(
        *service,
        [got](Service &worker, const PatientPageFetch::Superseded &superseded) {
            got->code = worker.queryClinic(got->record);
            if (got->code == 1000 && !superseded())
                got->record.logo = worker.loadImageFromUrl(got->record.logoUrl);
        },
        [this, got] {
            // On a failed query the form, loaded and the snapshot all stay as they were, so the
            // failure itself never counts as a change.
            if (got->code != 1000)
                return;
            // The client keeps the record as its own query would have.
            Clinic cached = got->record;
            // The pixels stay in loaded alone, where the label and the next save take them from.
            cached.logo = QImage();
            service->clinic = cached;
            loaded = got->record;
            showClinic();
        });
}

// The pointers lead into loaded, so writing through the second of a pair changes the record
// itself. Both showClinic and takeChanges rely on this one pairing, and a new text field belongs
// here and in fieldLimits.
QList<QPair<QLineEdit *, QString *>> ClinicManagement::fields()
{
    return {{ui->lineEdit_Name, &loaded.clinicName}, {ui->lineEdit_Website, &loaded.website},
            {ui->lineEdit_Phone, &loaded.phone},     {ui->lineEdit_Fax, &loaded.fax},
            {ui->lineEdit_Address, &loaded.address}, {ui->lineEdit_City, &loaded.city},
            {ui->lineEdit_Province, &loaded.province}, {ui->lineEdit_Country, &loaded.country},
            {ui->lineEdit_PostalCode, &loaded.postcode}};
}

void ClinicManagement::showClinic()
{
    for (const auto &field : fields()) {
        // The limit is raised before the text is set, as QLineEdit cuts text to its maximum
        // length. A stored name of 70 characters gets a limit of 70 instead of 50; one of 12 gets
        // 50 again.
        field.first->setMaxLength(std::max(fieldLimits.value(field.first), int(field.second->size())));
        field.first->setText(*field.second);
    }
    if (!loaded.logoFont.isEmpty()) {
        ui->textEdit_Text->setFont(QFont(loaded.logoFont, 12, QFont::Normal, false));
        ui->comboBox_Font->setCurrentFont(QFont(loaded.logoFont));
    }
    // This fires on_textEdit_Text_textChanged, so stored text passes through the limit too. The
    // snapshot is taken afterwards, so a cut made here is not mistaken for an edit.
    ui->textEdit_Text->setPlainText(loaded.logoText);
    if (!loaded.logoUrl.isEmpty())
        showLogo(loaded.logo);
    // Any value but 1 is stored as 0, the same value selectLogoType gives logoChoice. Otherwise a
    // stored 5 would differ from a choice of 0 and count as a change.
    if (loaded.judge != 1)
        loaded.judge = 0;
    selectLogoType(loaded.judge);
    rememberShown();
}

// Has to run after every widget has its value. The logo type is not part of the snapshot, because
// takeChanges compares logoChoice with loaded.judge directly.
void ClinicManagement::rememberShown()
{
    shownTexts.clear();
    for (const auto &field : fields())
        shownTexts.insert(field.first, field.first->text());
    shownFont = ui->comboBox_Font->currentFont().family();
    shownLogoText = ui->textEdit_Text->toPlainText();
}

void ClinicManagement::showLogo(const QImage &image)
{
    if (image.isNull()) {
        ui->label_Icon->setPixmap(QPixmap());
        return;
    }
    ui->label_Icon->setPixmap(QPixmap::fromImage(image.scaled(ui->label_Icon->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    ui->label_Icon->setAlignment(Qt::AlignCenter);
}

// setChecked emits no clicked signal, so the two radio button slots do not run from here; this
// method therefore sets the enabled states and logoChoice itself.
void ClinicManagement::selectLogoType(int type)
{
    const bool picture = type == 1;
    ui->radioButton_Image->setChecked(picture);
    ui->radioButton_Text->setChecked(!picture);
    ui->comboBox_Font->setEnabled(!picture);
    ui->textEdit_Text->setEnabled(!picture);
    ui->pushButton_openImage->setEnabled(picture);
    ui->label_Icon->setEnabled(picture);
    logoChoice = picture ? 1 : 0;
}

void ClinicManagement::hideAndSave()
{
    hide();
    saveClinic();
}

void ClinicManagement::closeEvent(QCloseEvent *event)
{
    saveClinic();
    QWidget::closeEvent(event);
}

void ClinicManagement::saveClinic()
{
    Clinic record;
    const bool changed = takeChanges(&record);
    // Sent once: a save on its way with nothing changed since carries it already.
    if (!changed || !service || loading() || !saves)
        return;
    // The record is captured by value, so later edits reach loaded but not the save on its way.
    // The answer code travels from the worker step to saveAnswered through this shared int.
    auto code = std::make_shared<int>(0);
    saves->run(
        *service, [code, record](Service &worker, const PatientPageFetch::Superseded &) { *code = worker.updateClinic(record); },
        [this, code] { saveAnswered(*code); });
}

void ClinicManagement::saveAnswered(int code)
{
    // On any other code both flags stay set, and the next saveClinic sends the record again even
    // without a new edit.
    if (code == 1000) {
        dirty = false;
        pictureChosen = false;
        return;
    }
    ShellMessage::information(this, tr("Tips"), tr("failed to update clinic"));
}

bool ClinicManagement::takeChanges(Clinic *out)
{
    bool changedNow = false;
    // Only what the user changed since the form was filled is taken; a field left alone keeps the
    // stored value as it is, and the font box's own choice for a clinic without a font is no change.
    for (const auto &field : fields()) {
        const QString now = field.first->text();
        if (now != shownTexts.value(field.first)) {
            *field.second = now;
            // The snapshot moves along with loaded, so the next call sees only newer edits; dirty
            // remembers that this one is still unsent.
            shownTexts.insert(field.first, now);
            changedNow = true;
        }
    }
    if (loaded.judge != logoChoice) {
        loaded.judge = logoChoice;
        changedNow = true;
    }
    const QString family = ui->comboBox_Font->currentFont().family();
    if (family != shownFont) {
        loaded.logoFont = family;
        shownFont = family;
        changedNow = true;
    }
    const QString logoText = ui->textEdit_Text->toPlainText();
    if (logoText != shownLogoText) {
        loaded.logoText = logoText;
        shownLogoText = logoText;
        changedNow = true;
    }
    dirty = dirty || changedNow;
    // Say the phone number is edited and the page hidden: changedNow sets dirty and the record
    // goes out. A close while that save runs finds nothing new and gets false. If the save fails,
    // saving() is false and dirty still true, so the next call gives true again.
    if (!(dirty || pictureChosen) || (saving() && !changedNow && !pictureChosenNow))
        return false;
    pictureChosenNow = false;
    Clinic &record = *out;
    record.id = loaded.id;
    record.clinicName = loaded.clinicName;
    record.website = loaded.website;
    record.phone = loaded.phone;
    record.fax = loaded.fax;
    record.address = loaded.address;
    record.city = loaded.city;
    record.province = loaded.province;
    record.country = loaded.country;
    record.postcode = loaded.postcode;
    record.judge = loaded.judge;
    record.logoFont = loaded.logoFont;
    record.logoText = loaded.logoText;
    // The picture itself goes with the record; logoUrl is not copied into it.
    record.logo = loaded.logo;
    return true;
}

void ClinicManagement::on_pushButton_openImage_clicked()
{
    const QString file = QFileDialog::getOpenFileName(this, tr("Choose a picture"), pictureFolder,
                                                      tr("Images(*.png *.jpg *.jpeg *.bmp)"));
    // A cancelled dialog returns an empty name, and the earlier picture and flags stay.
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    // This holds a whole file path from now on; the dialog then opens in that file's folder with
    // the file selected.
    pictureFolder = file;
    const QImage image(file);
    // The picture fitted to the label is also the one saved, not the file at full size. With a
    // label of 100 by 100, a picture of 400 by 200 becomes 100 by 50.
    const QImage scaled =
        image.isNull() ? QImage() : image.scaled(ui->label_Icon->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    showLogo(scaled);
    loaded.logo = scaled;
    pictureChosen = true;
    pictureChosenNow = true;
}

void ClinicManagement::on_radioButton_Image_clicked(bool checked)
{
    ui->radioButton_Image->setChecked(checked);
    ui->pushButton_openImage->setEnabled(checked);
    ui->label_Icon->setEnabled(checked);
    ui->radioButton_Text->setChecked(!checked);
    ui->comboBox_Font->setEnabled(!checked);
    ui->textEdit_Text->setEnabled(!checked);
    if (checked)
        logoChoice = 1;
}

void ClinicManagement::on_radioButton_Text_clicked(bool checked)
{
    ui->radioButton_Text->setChecked(checked);
    ui->comboBox_Font->setEnabled(checked);
    ui->textEdit_Text->setEnabled(checked);
    ui->radioButton_Image->setChecked(!checked);
    ui->pushButton_openImage->setEnabled(!checked);
    ui->label_Icon->setEnabled(!checked);
    if (checked)
        logoChoice = 0;
}

void ClinicManagement::on_textEdit_Text_textChanged()
{
    cutTextEditToLimit(ui->textEdit_Text, logoTextLimit);
}

void ClinicManagement::on_comboBox_Font_currentTextChanged(const QString &family)
{
    // Only the family changes; what the user typed stays.
    QFont font = ui->textEdit_Text->font();
    font.setFamily(family);
    ui->textEdit_Text->setFont(font);
}

bool ClinicManagement::eventFilter(QObject *watched, QEvent *event)
{
    // While the text logo is selected the button is disabled, and its hover events pass on without
    // showing the icon.
    if (watched == ui->pushButton_openImage && ui->pushButton_openImage->isEnabled()) {
        if (event->type() == QEvent::HoverEnter) {
            ui->pushButton_openImage->setIcon(QIcon(":/setting/images/setting/openIcon.png"));
            ui->pushButton_openImage->setIconSize(ui->pushButton_openImage->size());
            return true;
        }
        if (event->type() == QEvent::HoverLeave) {
            ui->pushButton_openImage->setIcon(QIcon());
            ui->pushButton_openImage->setIconSize(ui->pushButton_openImage->size());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
