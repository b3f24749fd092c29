/*
 * Fills and lays out one page of a report: patient lines, date, clinic details, doctor, one
 * picture with its information line, and a comment. Binding the page to a patient stores the
 * patient's id, and a refresh then fills the header, asks for the clinic and picture, and applies
 * the stored settings. Clinic details and full pictures that are not at hand come from worker
 * requests, with the last known clinic or the thumbnail on view until then. Labels keep their
 * whole text beside the shortened one, so a change of size or font can cut it anew. The finished
 * page leaves as report data to save, as a list of print entries, or as a paper description with
 * boxes, fonts and line positions.
 */
#include "Report/ReportPage.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <utility>
#include <QLayout>
#include <QMenu>
#include <QPalette>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>

#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientPageFetch.h"
#include "processing/matqimage.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "Records/Patients.h"
#include "Report/Attribute.h"
#include "Report/BoxLine.h"
#include "Report/HVKQLabel.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/QTools.h"
#include "ui_ReportPage.h"

ReportPage::ReportPage(Doctor doctor, QWidget *parent) : QWidget(parent), ui(new Ui::ReportPage), doctor_(doctor)
{
    // setupUi also connects the slots named on_<object>_<signal> by their names, so renaming such
    // a slot or the comment edit would cut the connection without a compile error.
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    ui->label_image->setAcceptDrops(true);
    connect(ui->label_image, &HVKQLabel::SendImageId, this, &ReportPage::ReceiveImageId);
    connect(ui->label_image, &HVKQLabel::SendHVKQLabelClicked, this, &ReportPage::ReceiveHVKQLabelClicked);
    connect(ui->label_image, &HVKQLabel::SendAttributeData, this, &ReportPage::ReceiveImageAttributeData);
    connect(ui->label_image, &HVKQLabel::SendDeleteClicked, this, &ReportPage::ReceiveDeleteClicked);
    connect(this, &ReportPage::SendImageTextLocation, ui->label_image, &HVKQLabel::ReceiveImageTextLocation);
    ui->plainTextEdit_comment->setPlaceholderText(tr("Please input the diagnosis result"));
    // With this policy the edit emits customContextMenuRequested, which opens the page's own menu,
    // instead of showing the standard text menu.
    ui->plainTextEdit_comment->setContextMenuPolicy(Qt::CustomContextMenu);

    setCellStyle("label_image", "UnClick");
    setCellStyle("plainTextEdit_comment", "UnClick");
    textCellSelected_ = false;
    fitMode_ = "height";
    fitRecording_ = true;

    // For "CH" both limits are half the others: 1000 characters and printed lines of 31, against
    // 2000 and 62.
    language_ = SettingStore().GetLanguageSetting();
    commentLimit_ = language_ == "CH" ? 1000 : 2000;
    commentLineWidth_ = language_ == "CH" ? 31 : 62;
    // The filter learns of resizes that the layout gives to single labels. The image cell's text
    // label is included because its information line is shortened to its width too.
    for (QWidget *label : std::initializer_list<QWidget *>{ui->label_logo, ui->label_patInformation, ui->label_datetime,
                                                          ui->label_Name, ui->label_doctor, ui->label_Address,
                                                          ui->label_phone, ui->label_image->textLabel()})
        label->installEventFilter(this);
    applyReportFont();
}

ReportPage::~ReportPage()
{
    delete ui;
}

Attribute *ReportPage::attributeDialog() const
{
    return attribute_.data();
}

HVKQLabel *ReportPage::imageCell() const
{
    return ui->label_image;
}

// ---- helpers ----------------------------------------------------------------------------------

QString ReportPage::fitText(const QString &text, QWidget *widget)
{
    const QFontMetrics metrics(widget->font());
    if (widget->width() < metrics.horizontalAdvance(text)) {
        widget->setToolTip(text);
        return metrics.elidedText(text, Qt::ElideRight, widget->width());
    }
    return text;
}

// Hands over the whole text and the shortened one separately. Saving, printing and later refitting
// read the whole one through content().
void ReportPage::setFitted(IconQLabel *label, const QString &text)
{
    label->setContent(text, fitText(text, label));
}

// The source picks the caption and the edition may replace it: "Sensor" has captions of its own
// for editions "2" and "3" and the plain one otherwise, while "KPSensor" takes the plain sensor
// caption in any edition. An unknown source is returned untranslated. The NOOP macros mark the
// strings for the translation tools, which cannot see them through the variable that t() passes
// on.
QString ReportPage::sourceName(const QString &source, const QString &edition)
{
    auto t = [](const char *text) { return QObject::tr(text); };
    if (source == "Kovo")
        return edition == "2" ? t(QT_TRANSLATE_NOOP("QObject", "Moxen Scanner")) : t(QT_TRANSLATE_NOOP("QObject", "Kovo"));
    if (source == "Sensor")
        return edition == "2"   ? t(QT_TRANSLATE_NOOP("QObject", "Moxen Sensor"))
               : edition == "3" ? t(QT_TRANSLATE_NOOP("QObject", "tevo DS"))
                                : t(QT_TRANSLATE_NOOP("QObject", "Sensor"));
    if (source == "Ostra")
        return edition == "3" ? t(QT_TRANSLATE_NOOP("QObject", "tevo PS")) : t(QT_TRANSLATE_NOOP("QObject", "Ostra"));
    if (source == "TWAIN")
        return t(QT_TRANSLATE_NOOP("QObject", "TWAIN"));
    if (source == "File Import")
        return t(QT_TRANSLATE_NOOP("QObject", "File Import"));
    if (source == "KPSensor")
        return t(QT_TRANSLATE_NOOP("QObject", "Sensor"));
    return source;
}

// "CH" puts the surname first without a space; other languages put the given name first, with a
// space between.
QString ReportPage::patientName(const QString &surname, const QString &name, const QString &language)
{
    return language == "CH" ? surname + name : name + " " + surname;
}

// Breaks the text into pieces of at most width characters, each ended by a newline: with width 3,
// "abcdefg\nhi" becomes "abc\ndef\ng\nhi\n". An empty line adds nothing, as the inner loop does
// not run for it. The width must be above 0, or nothing would be removed and the loop would not
// end.
QString ReportPage::cutLines(const QString &text, int width)
{
    QString out;
    for (QString piece : text.split("\n")) {
        while (!piece.isEmpty()) {
            out += piece.left(width) + "\n";
            piece.remove(0, width);
        }
    }
    return out;
}

// exec() runs its own event loop until the box is closed, so other events, worker answers among
// them, can reach the page before this returns.
void ReportPage::showNotice(const QString &title, const QString &text)
{
    CustomizeQMessageBox box(this, title, text, 0, QStringLiteral("ReportPage"), TCPCLI_QUERY);
    box.setConfirmText(tr("OK"));
    box.exec();
}

// ---- binding and refreshing -------------------------------------------------------------------

void ReportPage::ReceiveInitReportPage(Service *service, Patients *m_pats, QString currentPatientId,
                                       QString objectName)
{
    // The name in the signal selects the page, so a page with another object name ignores it. An
    // empty patient id leaves an earlier binding in place.
    if (currentPatientId.isEmpty() || objectName != this->objectName())
        return;
    service_ = service;
    patients_ = m_pats;
    patientId_ = currentPatientId;
    buildHeader();
}

void ReportPage::ReceiveRefreshReportPages()
{
    qDebug() << "ReceiveRefreshReportPages";
    buildHeader();
}

void ReportPage::buildHeader()
{
    // A page not bound yet, or a patient the list does not hold, leaves the header as it was and
    // skips the refresh too.
    Patient patient;
    if (patientId_.isEmpty() || !patients_ || !patients_->GetPatient(patientId_, patient))
        return;
    const QString sex = sexText(patient.sex);
    const QString name = patientName(patient.surname, patient.name, language_);
    const QStringList lines = {tr("Chart No:") + patient.idCard, tr("Name:") + name, tr("Sex:") + sex,
                               tr("Age:") + patient.age};
    // The chart number and the name are the two lines shortened here. refitTexts cuts the same two
    // by their index after splitting the content at newlines, so the order of the lines must match
    // there.
    QStringList shownLines = lines;
    shownLines[0] = fitText(lines[0], ui->label_patInformation);
    shownLines[1] = fitText(lines[1], ui->label_patInformation);
    ui->label_patInformation->setContent(lines.join("\n"), shownLines.join("\n"));
    refreshPage(patient);
}

void ReportPage::refreshPage(Patient patient)
{
    Q_UNUSED(patient);
    // In width mode the page is put to "height" while it is filled. Recording is off meanwhile, so
    // a setFitMode call that follows from the signal leaves fitMode_ at "width" and the test at
    // the end still holds.
    if (fitMode_ == "width") {
        fitRecording_ = false;
        emit SendFit("height");
    }
    ui->label_datetime->setContent(QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm"));

    askClinic();
    if (clinicKnown_)
        applyClinic();  // the last answer, until the new one comes
    setFitted(ui->label_doctor, tr("Attending doctor: ") + doctor_.name);
    applyStoredSetting();

    if (!imageId_.isEmpty() && !pictureDeleted()) {
        if (imageBelongsToPatient(imageId_)) {
            // Showing the page's own picture again must not move the selection to the image cell,
            // as a drop does. Since the id is unchanged, ReceiveImageId does not report a
            // modification either.
            selectOnDrop_ = false;
            ReceiveImageId(imageId_);
            selectOnDrop_ = true;
        } else {
            showNotice(tr("Error"), tr("Saved picture does not exist"));
            imageId_.clear();
            ui->label_image->clearImage();
        }
    }
    // Returns to the width fit that was left above. Recording starts again after the signal, so
    // later fit changes are remembered.
    if (fitMode_ == "width") {
        emit SendFit("width");
        fitRecording_ = true;
    }
}

void ReportPage::applyStoredSetting()
{
    // The entries used are 0 image information, 1 header parts, 2 footer parts, 3 page size and 4
    // font size. Without stored settings the three empty strings hide the header and footer parts,
    // while the font size and the comment cell stay as they are.
    const QStringList setting = SettingStore().GetReportSetting();
    if (setting.isEmpty()) {
        applyReportSetting(QString(), QString(), QString());
    } else {
        pageSizeText_ = setting.value(3);
        if (setting.value(4) != fontSizeText_) {
            fontSizeText_ = setting.value(4);
            reportFontSize_ = ReportFont::fromText(fontSizeText_);
        }
        // Part "4" of the footer entry is the comment cell. It is handled here, as
        // applyReportSetting covers the footer labels "0" to "3".
        textCellShown_ = setting.value(2).contains("4");
        ui->widget_text->setVisible(textCellShown_);
        applyReportSetting(setting.value(0), setting.value(1), setting.value(2));
    }
    applyReportFont();
}

// True while either request runs. The pointers are null until their first use, hence the checks.
bool ReportPage::loading() const
{
    return (clinicAsk_ && clinicAsk_->loading()) || (pictureAsk_ && pictureAsk_->loading());
}

// Takes the pointer by reference, so the first call creates the fetch object in the member itself,
// with the page as its owner. Both objects report the combined state: when the clinic arrives
// while the picture is still loading, SendLoading still carries true.
PatientPageFetch *ReportPage::fetcher(PatientPageFetch *&fetch)
{
    if (!fetch) {
        fetch = new PatientPageFetch(this);
        connect(fetch, &PatientPageFetch::loadingChanged, this, [this] { emit SendLoading(loading()); });
    }
    return fetch;
}

void ReportPage::askClinic()
{
    if (!service_)
        return;
    // A clinic the program's client holds already is shown at once; only a logo picture is asked.
    if (service_->clinic.queried && (service_->clinic.judge != 1 || service_->clinic.logoUrl.isEmpty())) {
        // A request still running is cancelled, as its answer would replace the clinic shown here.
        if (clinicAsk_)
            clinicAsk_->cancel();
        clinic_ = service_->clinic;
        // This branch has no logo picture to load: the logo is either not a picture or has no
        // address. The empty image removes the picture of an earlier clinic.
        logo_ = QImage();
        clinicKnown_ = true;
        applyClinic();
        return;
    }
    struct Answer {
        int code = 0;
        Clinic clinic;
        QImage logo;
    };
    // The worker fills the answer and the second function reads it afterwards. Shared ownership
    // keeps it alive for both, and a code left at 0 counts as a failure.
    auto answer = std::make_shared<Answer>();
    fetcher(clinicAsk_)->run(
        *service_,
        [answer](Service &worker, const PatientPageFetch::Superseded &superseded) {
            // The logo is loaded only for a clinic that came and uses a picture, and not once a
            // newer request has replaced this one, which saves a useless download.
            answer->code = worker.queryClinic(answer->clinic);
            if (answer->code == 1000 && answer->clinic.judge == 1 && !superseded())
                answer->logo = worker.loadImageFromUrl(answer->clinic.logoUrl);
        },
        [this, answer] {
            // On failure the clinic shown before stays, and clinicKnown_ keeps its value.
            if (answer->code != 1000) {
                qDebug() << "the clinic did not come:" << answer->code;
                return;
            }
            // The program's client keeps the clinic, unless a newer one came meanwhile.
            if (service_ && !service_->clinic.queried)
                service_->clinic = answer->clinic;
            clinic_ = answer->clinic;
            logo_ = answer->logo;
            clinicKnown_ = true;
            applyClinic();
        });
}

void ReportPage::applyClinic()
{
    {
        const Clinic &clinic = clinic_;
        const QImage &logo = logo_;
        // judge 0 shows the logo as text and judge 1 as a picture. A picture that is empty or did
        // not load, or another value, hides the label.
        if (clinic.judge == 0) {
            ui->label_logo->clear();
            ui->label_logo->show();
            ui->label_logo->setContent(clinic.logoText, fitText(clinic.logoText, ui->label_logo));
            // Just the family lasts: applyStoredSetting at the end runs applyReportFont, which
            // replaces the size given here with the report's pixel size.
            if (!clinic.logoFont.isEmpty())
                ui->label_logo->setFont(QFont(clinic.logoFont, 8, 50, false));
        } else if (clinic.judge == 1 && !logo.isNull()) {
            // Empty content marks the logo as a picture: paperPage takes a label without content
            // but with a pixmap as the logo box.
            ui->label_logo->setContent(QString());
            ui->label_logo->clear();
            ui->label_logo->show();
            // The present size becomes the minimum, so the label does not shrink below the box the
            // picture is scaled for. The proportions are kept: a 400 by 100 logo in a label of 200
            // by 100 is shown at 200 by 50.
            ui->label_logo->setMinimumSize(ui->label_logo->size());
            ui->label_logo->setAlignment(Qt::AlignCenter);
            ui->label_logo->setPixmap(QPixmap::fromImage(logo).scaled(
                ui->label_logo->width(), ui->label_logo->height(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        } else {
            ui->label_logo->hide();
        }
        setFitted(ui->label_Name, tr("Clinic Name: ") + clinic.clinicName);
        setFitted(ui->label_Address, tr("Address: ") + clinic.address);
        setFitted(ui->label_phone, tr("Contact Detail: ") + clinic.phone);
    }
    // What the settings hide stays hidden, in the report's font.
    applyStoredSetting();
}

// Header and footer are part numbers joined by underscores: header "0_2" shows the date and the
// logo and hides the patient lines. An empty string contains no number and so hides its whole
// group. The image information goes on to the image cell unparsed.
void ReportPage::applyReportSetting(const QString &imageInformation, const QString &header, const QString &footer)
{
    emit SendImageTextLocation(imageInformation);
    const QStringList h = header.split("_");
    ui->label_datetime->setShown(h.contains("0"));
    ui->label_patInformation->setShown(h.contains("1"));
    ui->label_logo->setShown(h.contains("2"));
    const QStringList f = footer.split("_");
    ui->label_doctor->setShown(f.contains("0"));
    ui->label_Name->setShown(f.contains("1"));
    ui->label_Address->setShown(f.contains("2"));
    ui->label_phone->setShown(f.contains("3"));
}

// Looks the patient up again on each call, so a picture removed from the list since the last
// refresh is noticed. An empty id or an unknown patient gives false.
bool ReportPage::imageBelongsToPatient(const QString &imageId) const
{
    Patient patient;
    if (imageId.isEmpty() || !patients_ || !patients_->GetPatient(patientId_, patient))
        return false;
    for (const Image &image : patient.images) {
        if (image.id == imageId)
            return true;
    }
    return false;
}

// ---- the image cell ---------------------------------------------------------------------------

void ReportPage::ReceiveImageId(QString imageId)
{
    // Serves both a drop on the image cell and refreshPage, which passes the id the page already
    // holds.
    Patient patient;
    if (patientId_.isEmpty() || !patients_ || !patients_->GetPatient(patientId_, patient))
        return;
    // Only an image of the patient is taken; anything else leaves the cell and the report as
    // they are.
    Image image;
    if (!patient.GetImage(imageId, image))
        return;
    // A picture the page knows deleted is not shown again.
    if (imageId == imageId_ && pictureDeleted())
        return;
    // Showing the same picture again is no change to the report, so a refresh does not mark it
    // modified.
    if (imageId != imageId_) {
        imageId_ = imageId;
        emit SendReportModify(true);
    }
    // With the full picture in memory it is shown at once, and a pending request is cancelled so
    // that it cannot replace it. Otherwise the thumbnail stands in while askPicture fetches the
    // original.
    if (!image.GetOriginalMat().empty()) {
        if (pictureAsk_)
            pictureAsk_->cancel();
        ui->label_image->setImage(image.getExportImage());
    } else {
        ui->label_image->setImage(image.GetSmallMat());
        askPicture(image);
    }
    qDebug() << "----------------------------------------" << image.source;
    const QString source = sourceName(image.source, SettingStore().GetOEMSetting());
    // An exposure value the image does not have (an imported file) is left out with its unit.
    QString line;
    // Voltage "65", current "7" and no dose give "65[kV]  7[mA]  ", followed by the source and the
    // date part of the image time.
    for (const auto &[value, unit] : {std::pair{image.voltage, "[kV]  "}, std::pair{image.current, "[mA]  "},
                                      std::pair{image.dose, "mGy*cm^2  "}})
        if (!value.trimmed().isEmpty())
            line += value + unit;
    line += source + "  " + image.imageTime.section(' ', 0, 0);
    ui->label_image->setImageText(line, fitText(line, ui->label_image->textLabel()));
    // False during a refresh, when the user's selection has to stay where it is.
    if (selectOnDrop_) {
        setCellStyle("plainTextEdit_comment", "UnClick");
        textCellSelected_ = false;
        setCellStyle("label_image", "Click");
    }
}

void ReportPage::askPicture(const Image &image)
{
    if (!service_ || image.originalImageUrl.isEmpty()) {
        // Without a service or an address nothing can be loaded, but a request for the picture
        // shown before must still end.
        if (pictureAsk_)
            pictureAsk_->cancel();
        return;
    }
    auto picture = std::make_shared<cv::Mat>();
    const QString url = image.originalImageUrl;
    // The image is captured as a copy, because the caller's object is gone when the answer comes.
    // The id is compared again then, so a picture replaced or deleted meanwhile does not receive
    // the late answer.
    fetcher(pictureAsk_)->run(
        *service_, [picture, url](Service &worker, const PatientPageFetch::Superseded &) { *picture = worker.downloadPicture(url); },
        [this, picture, image = Image(image)]() mutable {
            // A picture that did not come leaves the thumbnail.
            if (picture->empty() || image.id != imageId_ || pictureDeleted())
                return;
            image.SetOriginalMat(*picture);
            ui->label_image->setImage(image.getExportImage());
        });
}

QString ReportPage::deletedPictureText(bool here)
{
    return here ? tr("This picture was deleted") : tr("This picture was deleted on another workstation");
}

// The id stays, since pictureDeleted needs it to tell a deleted picture from an empty cell. A
// second call does nothing, so the first reason remains on view.
void ReportPage::markPictureDeleted(bool here)
{
    if (imageId_.isEmpty() || pictureDeleted())
        return;
    ui->label_image->showDeleted(deletedPictureText(here));
}

// Read from the id and the cell instead of a flag of its own, so clearing the id alone ends the
// state.
bool ReportPage::pictureDeleted() const { return !imageId_.isEmpty() && ui->label_image->deletedShown(); }

// Empties the id only when the picture is marked deleted; a picture still held stays in the
// report.
void ReportPage::forgetDeletedPicture()
{
    if (pictureDeleted())
        imageId_.clear();
}

void ReportPage::ReceiveHVKQLabelClicked()
{
    setCellStyle("plainTextEdit_comment", "UnClick");
    textCellSelected_ = false;
    setCellStyle("label_image", "Click");
}

void ReportPage::ReceiveImageAttributeData()
{
    setCellStyle("label_image", "Click");
}

void ReportPage::ReceiveDeleteClicked()
{
    imageId_.clear();
}

// ---- cell styles and selection ----------------------------------------------------------------

void ReportPage::setCellStyle(const QString &cell, const QString &state)
{
    // Any state other than "Click" counts as unselected. The style sheet is rebuilt from the
    // cell's current attributes, so calling this also puts changed borders and colours on view.
    const bool selected = state == "Click";
    if (cell == "label_image") {
        int type = 1;
        QColor line, background;
        ui->label_image->cellStyle(type, line, background);
        ui->label_image->setStyleSheet(BoxLine::cellStyleSheet("HVKQLabel#label_image", type, selected, line, background));
    } else if (cell == "plainTextEdit_comment") {
        ui->plainTextEdit_comment->setStyleSheet(BoxLine::cellStyleSheet("QPlainTextEdit#plainTextEdit_comment",
                                                                         textBLType_, selected, textBLColor_,
                                                                         textBGColor_));
        // The comment is written in its chosen colour with a solid brush.
        QPalette p = palette();
        p.setBrush(QPalette::All, QPalette::Text, QBrush(textColor_, Qt::SolidPattern));
        ui->plainTextEdit_comment->setPalette(p);
    }
}

// The flag keeps later selection changes within the comment from rebuilding both style sheets
// again; selecting the image cell resets it.
void ReportPage::selectTextCell()
{
    setCellStyle("label_image", "UnClick");
    setCellStyle("plainTextEdit_comment", "Click");
    textCellSelected_ = true;
}

// ---- the comment cell -------------------------------------------------------------------------

void ReportPage::on_plainTextEdit_comment_textChanged()
{
    QPlainTextEdit *edit = ui->plainTextEdit_comment;
    const QString text = edit->toPlainText();
    // An edit that goes over the character limit or past 12 lines is undone as a whole by putting
    // back the last accepted text. Text set by the program passes the same check.
    if (text.length() > commentLimit_ || edit->document()->lineCount() > 12) {
        const int position = edit->textCursor().position();
        // Putting the text back would otherwise emit textChanged and enter this slot again.
        const QSignalBlocker block(edit);
        edit->setPlainText(lastComment_);
        QTextCursor cursor = edit->textCursor();
        // Moves the cursor back by the surplus: with 1000 characters accepted and 5 inserted at
        // 300, it stands at 305 and returns to 300. The bounds keep it inside the restored text.
        cursor.setPosition(qMin(qMax(0, position - (text.length() - lastComment_.length())), lastComment_.length()));
        edit->setTextCursor(cursor);
        return;
    }
    lastComment_ = text;
}

void ReportPage::on_plainTextEdit_comment_selectionChanged()
{
    if (!textCellSelected_)
        selectTextCell();
}

void ReportPage::on_plainTextEdit_comment_customContextMenuRequested(const QPoint &)
{
    QMenu menu(this);
    QAction *property = menu.addAction(tr("Property"));
    property->setStatusTip(tr("Property"));
    connect(property, &QAction::triggered, this, &ReportPage::AttributeClicked);
    QAction *remove = menu.addAction(tr("Delete"));
    remove->setStatusTip(tr("Delete"));
    connect(remove, &QAction::triggered, this, &ReportPage::deleteClicked);
    menu.exec(QCursor::pos());
}

void ReportPage::deleteClicked()
{
    // Runs through the textChanged slot, so the last accepted text becomes empty as well.
    ui->plainTextEdit_comment->setPlainText(QString());
}

void ReportPage::AttributeClicked()
{
    // At most one dialog exists: an earlier one is deleted, and its connections go with it. The
    // current values are sent after connecting, or the new dialog would miss them.
    delete attribute_;
    attribute_ = new Attribute(this);
    connect(this, &ReportPage::SendInitAttribute, attribute_.data(), &Attribute::ReceiveInitAttribute);
    connect(attribute_.data(), &Attribute::SendAttributeData, this, &ReportPage::ReceiveTextAttributeData);
    attribute_->show();
    emit SendInitAttribute(textSize_, textAlign_, textColor_, textBLType_, textBLColor_, textBGColor_);
}

void ReportPage::ReceiveTextAttributeData(QString size, QString alignment, QColor textColor, int lineType,
                                          QColor lineColor, QColor background)
{
    // Used by the dialog and by a stored page being opened. Font and alignment are applied only on
    // a change, because they lay the comment out again.
    if (size != textSize_) {
        textSize_ = size;
        applyReportFont();
    }
    if (alignment != textAlign_) {
        textAlign_ = alignment;
        // As the document's default option the alignment holds for the whole comment, not just for
        // the paragraph with the cursor. Values other than "Middle" and "Right" mean left.
        QTextOption option = ui->plainTextEdit_comment->document()->defaultTextOption();
        option.setAlignment(textAlign_ == "Middle" ? Qt::AlignHCenter
                            : textAlign_ == "Right" ? Qt::AlignRight
                                                    : Qt::AlignLeft);
        ui->plainTextEdit_comment->document()->setDefaultTextOption(option);
    }
    if (textColor != textColor_)
        textColor_ = textColor;
    if (lineType != textBLType_)
        textBLType_ = lineType;
    if (lineColor != textBLColor_)
        textBLColor_ = lineColor;
    if (background != textBGColor_)
        textBGColor_ = background;
    // Besides selecting the cell, this puts the new text colour, border and background on view, as
    // they were only stored above.
    selectTextCell();
}

// ---- saved pages and output -------------------------------------------------------------------

void ReportPage::ReceiveGetReportData(QString name, QString &time, cv::Mat &, QString &imageId, QString &imageText,
                                      int &imageBLType, QColor &imageBLColor, QColor &imageBGColor, QString &text,
                                      QString &fontSize, QString &textAlign, QColor &textColor, int &textBLType,
                                      QColor &textBLColor, QColor &textBGColor)
{
    // A page with another name leaves the references untouched, so the values come from the page
    // addressed. Whole texts are given, not the shortened ones on view.
    if (name != objectName())
        return;
    time = ui->label_datetime->content();
    imageId = imageId_;
    imageText = ui->label_image->imageText();
    ui->label_image->cellStyle(imageBLType, imageBLColor, imageBGColor);
    text = ui->plainTextEdit_comment->toPlainText();
    fontSize = textSize_;
    textAlign = textAlign_;
    textColor = textColor_;
    textBLType = textBLType_;
    textBLColor = textBLColor_;
    textBGColor = textBGColor_;
}

void ReportPage::ReceiveInitReportPageFromServer(QString name, Page page)
{
    // The page must be bound to its patient first. Binding also sets the current time, which would
    // overwrite the stored one if it came afterwards.
    if (patientId_.isEmpty() || name != objectName())
        return;
    ui->label_datetime->setContent(page.time);
    // Set directly instead of through ReceiveImageId, so that opening a stored report does not
    // mark it modified.
    imageId_ = page.imageId;
    if (!imageId_.isEmpty()) {
        if (!imageBelongsToPatient(imageId_)) {
            showNotice(tr("tips"), tr("Saved picture does not exist"));
            imageId_.clear();
        } else {
            Patient patient;
            // The thumbnail is shown here; a later refresh passes through ReceiveImageId and asks
            // for the original if it is not in memory. The information line is the stored one, not
            // one built anew from the image.
            Image image;
            if (patients_->GetPatient(patientId_, patient) && patient.GetImage(imageId_, image))
                ui->label_image->setImage(image.GetSmallMat());
            ui->label_image->setImageText(page.imageText, fitText(page.imageText, ui->label_image->textLabel()));
        }
    }
    ui->label_image->setCellStyle(page.imageBLType, page.imageBLColor, page.imageBGColor);
    ui->plainTextEdit_comment->setPlainText(page.text);
    ReceiveTextAttributeData(page.fontSize, page.textAlign, page.textColor, page.textBLType, page.textBLColor,
                             page.textBGColor);
}

void ReportPage::imageCellStyle(int &lineType, QColor &lineColor, QColor &background) const
{
    ui->label_image->cellStyle(lineType, lineColor, background);
}

void ReportPage::textCellStyle(QString &size, QString &alignment, QColor &textColor, int &lineType,
                               QColor &lineColor, QColor &background) const
{
    size = textSize_;
    alignment = textAlign_;
    textColor = textColor_;
    lineType = textBLType_;
    lineColor = textBLColor_;
    background = textBGColor_;
}

void ReportPage::setFitMode(const QString &mode)
{
    // Ignored while refreshPage changes the fit for its own purpose.
    if (fitRecording_)
        fitMode_ = mode;
}

// Entries: 0 logo shown, 1 patient lines shown, 2 patient lines, 3 date shown, 4 date,
// 5 picture path ("<data root>/TempFile/<imageId>.png", written now), 6 information line,
// 7 comment in lines, 8/9 clinic name shown/text, 10/11 doctor, 12/13 address, 14/15 phone.
QStringList ReportPage::printData()
{
    QString picture;
    if (!imageId_.isEmpty()) {
        const QString folder = QTools::getDataRoot() + "/TempFile/";
        QTools::makeDir(folder);
        picture = folder + imageId_ + ".png";
        // An older file of the same name goes first, so it cannot be printed in place of the
        // present picture. If writing fails, the entry is left empty.
        QFile::remove(picture);
        if (!ui->label_image->saveImage(picture))
            picture.clear();
    }
    const auto shown = [](const IconQLabel *label) { return QString::number(label->isShown()); };
    return {shown(ui->label_logo),
            shown(ui->label_patInformation),
            ui->label_patInformation->content(),
            shown(ui->label_datetime),
            ui->label_datetime->content(),
            picture,
            ui->label_image->imageText(),
            cutLines(ui->plainTextEdit_comment->toPlainText(), commentLineWidth_),
            shown(ui->label_Name),
            ui->label_Name->content(),
            shown(ui->label_doctor),
            ui->label_doctor->content(),
            shown(ui->label_Address),
            ui->label_Address->content(),
            shown(ui->label_phone),
            ui->label_phone->content()};
}


// ---- the report font and the page on paper -----------------------------------------------------

void ReportPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The report font depends on the page's width, so a resize needs new fonts as well as newly
    // cut texts.
    applyReportFont();
}

bool ReportPage::eventFilter(QObject *watched, QEvent *event)
{
    // A label cuts its text to its own width, which the layout may change without the page.
    if (event->type() == QEvent::Resize && !refitting_) {
        // Setting a shortened text can resize labels and lead back here; the flag stops that
        // recursion.
        refitting_ = true;
        refitTexts();
        refitting_ = false;
    }
    return QWidget::eventFilter(watched, event);
}

void ReportPage::applyReportFont()
{
    // One pixel size, taken from the page's width and the report's font size, serves the labels,
    // the logo and the information line.
    const int pixels = ReportFont::pixels(width(), reportFontSize_);
    QFont base = font();
    base.setPixelSize(pixels);
    for (IconQLabel *label : {ui->label_patInformation, ui->label_datetime, ui->label_Name, ui->label_doctor,
                              ui->label_Address, ui->label_phone})
        label->setFont(base);
    // The logo text keeps the clinic's family.
    QFont logo = ui->label_logo->font();
    logo.setPixelSize(pixels);
    ui->label_logo->setFont(logo);
    ui->label_image->setTextPixelSize(pixels);
    // The text cell's own size, "11" by default, is relative to the report font.
    const int size = textSize_.toInt();
    QFont comment = base;
    // With 20 pixels and size "14" this gives 20 * 14 / 11 = 25.45, rounded to 25. Text that is no
    // positive number counts as 11, and the lower bound of 1 is there because a pixel size must be
    // above zero.
    comment.setPixelSize(std::max(1, int(std::lround(pixels * (size > 0 ? size : 11) / 11.0))));
    ui->plainTextEdit_comment->setFont(comment);
    // Comes last, since the cuts are measured with the fonts just set.
    refitTexts();
}

void ReportPage::refitTexts()
{
    // Starts from the whole text each time, so a label that has grown gets back the words it lost
    // before.
    for (IconQLabel *label :
         {ui->label_logo, ui->label_datetime, ui->label_Name, ui->label_doctor, ui->label_Address, ui->label_phone})
        label->refit(fitText(label->content(), label));
    QStringList patient = ui->label_patInformation->content().split("\n");
    // The same two lines as in buildHeader. The size check covers a header not filled yet, whose
    // content has fewer lines.
    for (int i = 0; i < 2 && i < patient.size(); ++i)
        patient[i] = fitText(patient[i], ui->label_patInformation);
    ui->label_patInformation->refit(patient.join("\n"));
    const QString information = ui->label_image->imageText();
    if (!information.isEmpty())
        ui->label_image->setImageText(information, fitText(information, ui->label_image->textLabel()));
}

namespace {

// Sends the resize events that a hidden widget keeps back and runs the layouts, down the tree,
// so that the geometry read afterwards is the one the page would show.
void settle(QWidget *widget)
{
    if (widget->testAttribute(Qt::WA_PendingResizeEvent)) {
        // Cleared before sending, so that Qt does not deliver the same pending resize again when
        // the widget is shown.
        widget->setAttribute(Qt::WA_PendingResizeEvent, false);
        QResizeEvent event(widget->size(), QSize());
        QCoreApplication::sendEvent(widget, &event);
    }
    // The parent's layout runs before its children are visited, because it sets the sizes on which
    // their own layouts build.
    if (QLayout *layout = widget->layout())
        layout->activate();
    for (QWidget *child : widget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        settle(child);
}

// A wrapped line keeps the space at which it was broken, and that space would shift centred or
// right-aligned text. Leading spaces stay.
QString trimmedEnd(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

}  // namespace

PaperPage ReportPage::paperPage()
{
    // Applies style sheets and fonts to a page that may never have been shown, before anything is
    // measured.
    ensurePolished();
    // The report font follows the page's width; the layout then follows the font.
    for (int pass = 0; pass < 3; ++pass)
        settle(this);

    PaperPage paper;
    // The boxes that follow are in page pixels with the page's top left corner as origin, and this
    // size gives their scale.
    paper.size = size();
    const auto inPage = [this](const QWidget *widget, const QRect &rect) {
        return QRectF(widget->mapTo(this, rect.topLeft()), QSizeF(rect.size()));
    };

    // A label's text as the label shows it: its lines where QLabel puts them, or, when the label
    // shows it cut short, the whole text to be wrapped on paper.
    const auto labelText = [&](const QLabel *label, const QString &whole, int align) {
        PaperText text;
        text.cell = inPage(label, label->contentsRect());
        text.font = label->font();
        text.align = align & Qt::AlignHorizontal_Mask;
        // Vertical alignment other than top is treated as centred.
        text.centred = !(align & Qt::AlignTop);
        text.paragraphs = whole.split('\n');
        // The whole-pixel metrics repeat the test of fitText, so both agree on which line is too
        // wide; the fractional ones give exact positions. One line too wide marks the whole text
        // for wrapping, and no line positions are given then.
        const QFontMetrics cut(label->font());
        const QFontMetricsF metrics(label->font());
        for (const QString &line : text.paragraphs)
            text.rewrap = text.rewrap || label->width() < cut.horizontalAdvance(line);
        text.ascent = metrics.ascent();
        text.lineHeight = metrics.height();
        if (!text.rewrap) {
            text.lines = text.paragraphs;
            // The last line has no leading below it. Four lines with a spacing of 20 and a leading
            // of 2 take 78; in a cell 100 high the first top is 11, and the others follow at 31,
            // 51 and 71. The tops count from the top of the cell.
            const qreal total = text.lines.size() * metrics.lineSpacing() - metrics.leading();
            const qreal top = text.centred ? (text.cell.height() - total) / 2 : 0;
            for (int i = 0; i < text.lines.size(); ++i)
                text.tops << top + i * metrics.lineSpacing();
        }
        paper.texts << text;
    };
    for (IconQLabel *label : {ui->label_logo, ui->label_patInformation, ui->label_datetime, ui->label_Name,
                              ui->label_doctor, ui->label_Address, ui->label_phone}) {
        // Parts switched off in the settings stay off the paper. Visibility is tested relative to
        // the page, so a page that is itself hidden can still be output.
        if (label->isShown() != 1 || !label->isVisibleTo(this))
            continue;
        // Without text there is either a picture logo, of which the box is noted, or nothing to
        // print.
        if (label->content().isEmpty()) {
            if (!label->pixmap(Qt::ReturnByValue).isNull())
                paper.logoBox = inPage(label, label->contentsRect());
            continue;
        }
        labelText(label, label->content(), label->alignment());
    }

    // The image cell, its picture where the cell shows it and the information line under it.
    HVKQLabel *cell = ui->label_image;
    // Frame and background are given even without a picture, so an empty cell keeps its place on
    // paper.
    paper.imageFrame = inPage(cell, cell->rect());
    cell->cellStyle(paper.imageLineType, paper.imageLine, paper.imageBackground);
    if (!imageId_.isEmpty() && cell->hasImage()) {
        paper.picture = MatQImage::Mat2QImage(cell->image());
        paper.pictureBox = inPage(cell, cell->pictureRect());
        const QLabel *line = cell->textLabel();
        if (line->isVisibleTo(this) && !cell->imageText().isEmpty())
            labelText(line, cell->imageText(), line->alignment());
    }

    // The text cell: its lines as the comment box breaks them.
    QPlainTextEdit *edit = ui->plainTextEdit_comment;
    paper.textCell = textCellShown_ && ui->widget_text->isVisibleTo(this);
    paper.textLineType = textBLType_;
    paper.textLine = textBLColor_;
    paper.textBackground = textBGColor_;
    if (paper.textCell) {
        paper.textFrame = inPage(edit, edit->rect());
        QTextDocument *document = edit->document();
        const qreal margin = document->documentMargin();
        PaperText text;
        // The document keeps a margin inside the viewport; without it this is the area where the
        // lines lie.
        text.cell = inPage(edit->viewport(), edit->viewport()->rect()).adjusted(margin, margin, -margin, -margin);
        text.font = edit->font();
        text.color = textColor_;
        text.centred = false;
        text.align = textAlign_ == "Middle" ? Qt::AlignHCenter : textAlign_ == "Right" ? Qt::AlignRight : Qt::AlignLeft;
        const QFontMetricsF metrics(edit->font());
        text.ascent = metrics.ascent();
        text.lineHeight = metrics.height();
        QAbstractTextDocumentLayout *layout = document->documentLayout();
        // Height of the blocks passed so far. Line positions are relative to their block, so after
        // a first block of two lines of 18 the next block starts at 36. Counting from the start of
        // the document makes the result independent of scrolling.
        qreal y = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const qreal height = layout->blockBoundingRect(block).height();  // lays the block out
            const QTextLayout *lines = block.layout();
            for (int i = 0; lines && i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                // textStart counts within the block, so the text is cut from the block and not
                // from the whole comment.
                text.lines << trimmedEnd(block.text().mid(line.textStart(), line.textLength()));
                text.tops << y + line.y();
                // The height the layout really used replaces the font's; the last line read
                // decides.
                text.lineHeight = line.height();
            }
            y += height;
        }
        paper.texts << text;
    }
    return paper;
}
