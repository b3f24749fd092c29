#include "Report/ReportPage.h"

#include <QAction>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFontMetrics>
#include <QMenu>
#include <QPalette>
#include <QTextCursor>

#include "Mask/CustomizeQMessageBox.h"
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
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    ui->label_image->setAcceptDrops(true);
    connect(ui->label_image, &HVKQLabel::SendImageId, this, &ReportPage::ReceiveImageId);
    connect(ui->label_image, &HVKQLabel::SendHVKQLabelClicked, this, &ReportPage::ReceiveHVKQLabelClicked);
    connect(ui->label_image, &HVKQLabel::SendAttributeData, this, &ReportPage::ReceiveImageAttributeData);
    connect(ui->label_image, &HVKQLabel::SendDeleteClicked, this, &ReportPage::ReceiveDeleteClicked);
    connect(this, &ReportPage::SendImageTextLocation, ui->label_image, &HVKQLabel::ReceiveImageTextLocation);
    ui->plainTextEdit_comment->setPlaceholderText(tr("Please input the diagnosis result"));
    ui->plainTextEdit_comment->setContextMenuPolicy(Qt::CustomContextMenu);

    QFont f = font();
    f.setPointSize(textSize_.toInt());
    ui->plainTextEdit_comment->setFont(f);
    setCellStyle("label_image", "UnClick");
    setCellStyle("plainTextEdit_comment", "UnClick");
    textCellSelected_ = false;
    fitMode_ = "height";
    fitRecording_ = true;

    language_ = SettingStore().GetLanguageSetting();
    commentLimit_ = language_ == "CH" ? 1000 : 2000;
    commentLineWidth_ = language_ == "CH" ? 31 : 62;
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

void ReportPage::setFitted(IconQLabel *label, const QString &text)
{
    label->setContent(text, fitText(text, label));
}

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

QString ReportPage::patientName(const QString &surname, const QString &name, const QString &language)
{
    return language == "CH" ? surname + name : name + " " + surname;
}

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
    Patient patient;
    if (patientId_.isEmpty() || !patients_ || !patients_->GetPatient(patientId_, patient))
        return;
    const QString sex = sexText(patient.sex);
    const QString name = patientName(patient.surname, patient.name, language_);
    const QStringList lines = {tr("Chart No:") + patient.idCard, tr("Name:") + name, tr("Sex:") + sex,
                               tr("Age:") + patient.age};
    QStringList shownLines = lines;
    shownLines[0] = fitText(lines[0], ui->label_patInformation);
    shownLines[1] = fitText(lines[1], ui->label_patInformation);
    ui->label_patInformation->setContent(lines.join("\n"), shownLines.join("\n"));
    refreshPage(patient);
}

void ReportPage::refreshPage(Patient patient)
{
    Q_UNUSED(patient);
    if (fitMode_ == "width") {
        fitRecording_ = false;
        emit SendFit("height");
    }
    ui->label_datetime->setContent(QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm"));

    Clinic clinic;
    if (service_ && service_->queryClinic(clinic) == 1000) {
        const QImage logo = clinic.logoUrl.isEmpty() ? QImage() : service_->loadImageFromUrl(clinic.logoUrl);
        if (clinic.judge == 0) {
            ui->label_logo->clear();
            ui->label_logo->show();
            ui->label_logo->setContent(clinic.logoText, fitText(clinic.logoText, ui->label_logo));
            if (!clinic.logoFont.isEmpty())
                ui->label_logo->setFont(QFont(clinic.logoFont, 8, 50, false));
        } else if (clinic.judge == 1 && !logo.isNull()) {
            ui->label_logo->setContent(QString());
            ui->label_logo->clear();
            ui->label_logo->show();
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
    setFitted(ui->label_doctor, tr("Attending doctor: ") + doctor_.name);

    const QStringList setting = SettingStore().GetReportSetting();
    if (setting.isEmpty()) {
        applyReportSetting(QString(), QString(), QString());
    } else {
        pageSizeText_ = setting.value(3);
        fontSizeText_ = setting.value(4);
        textCellShown_ = setting.value(2).contains("4");
        ui->widget_text->setVisible(textCellShown_);
        applyReportSetting(setting.value(0), setting.value(1), setting.value(2));
    }

    if (!imageId_.isEmpty()) {
        if (imageBelongsToPatient(imageId_)) {
            selectOnDrop_ = false;
            ReceiveImageId(imageId_);
            selectOnDrop_ = true;
        } else {
            showNotice(tr("Error"), tr("Saved picture does not exist"));
            imageId_.clear();
            ui->label_image->clearImage();
        }
    }
    if (fitMode_ == "width") {
        emit SendFit("width");
        fitRecording_ = true;
    }
}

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
    Patient patient;
    if (patientId_.isEmpty() || !patients_ || !patients_->GetPatient(patientId_, patient))
        return;
    if (imageId != imageId_) {
        imageId_ = imageId;
        emit SendReportModify(true);
    }
    Image image;
    if (!patient.GetImage(imageId, image))
        return;
    if (service_ && service_->loadOriginalImage(&patient, imageId)) {
        patient.GetImage(imageId, image);
        ui->label_image->setImage(image.getExportImage());
    } else {
        ui->label_image->setImage(image.GetSmallMat());
    }
    qDebug() << "----------------------------------------" << image.source;
    const QString source = sourceName(image.source, SettingStore().GetOEMSetting());
    const QString line = image.voltage + "[kV]  " + image.current + "[mA]  " + image.dose + "mGy*cm^2  " + source +
                         "  " + image.imageTime.section(' ', 0, 0);
    ui->label_image->setImageText(line, fitText(line, ui->label_image));
    if (selectOnDrop_) {
        setCellStyle("plainTextEdit_comment", "UnClick");
        textCellSelected_ = false;
        setCellStyle("label_image", "Click");
    }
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
    if (text.length() > commentLimit_ || edit->document()->lineCount() > 12) {
        const int position = edit->textCursor().position();
        const QSignalBlocker block(edit);
        edit->setPlainText(lastComment_);
        QTextCursor cursor = edit->textCursor();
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
    ui->plainTextEdit_comment->setPlainText(QString());
}

void ReportPage::AttributeClicked()
{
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
    if (size != textSize_) {
        textSize_ = size;
        QFont f = font();
        if (size.toInt() > 0)
            f.setPointSize(size.toInt());
        ui->plainTextEdit_comment->setFont(f);
    }
    if (alignment != textAlign_)
        textAlign_ = alignment;
    if (textColor != textColor_)
        textColor_ = textColor;
    if (lineType != textBLType_)
        textBLType_ = lineType;
    if (lineColor != textBLColor_)
        textBLColor_ = lineColor;
    if (background != textBGColor_)
        textBGColor_ = background;
    selectTextCell();
}

// ---- saved pages and output -------------------------------------------------------------------

void ReportPage::ReceiveGetReportData(QString name, QString &time, cv::Mat &, QString &imageId, QString &imageText,
                                      int &imageBLType, QColor &imageBLColor, QColor &imageBGColor, QString &text,
                                      QString &fontSize, QString &textAlign, QColor &textColor, int &textBLType,
                                      QColor &textBLColor, QColor &textBGColor)
{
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
    if (patientId_.isEmpty() || name != objectName())
        return;
    ui->label_datetime->setContent(page.time);
    imageId_ = page.imageId;
    if (!imageId_.isEmpty()) {
        if (!imageBelongsToPatient(imageId_)) {
            showNotice(tr("tips"), tr("Saved picture does not exist"));
            imageId_.clear();
        } else {
            Patient patient;
            Image image;
            if (patients_->GetPatient(patientId_, patient) && patient.GetImage(imageId_, image))
                ui->label_image->setImage(image.GetSmallMat());
            ui->label_image->setImageText(page.imageText, fitText(page.imageText, ui->label_image));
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
        QFile::remove(picture);
        ui->label_image->saveImage(picture);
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

PaperPage ReportPage::paperPage() const
{
    PaperPage paper;
    paper.logoShown = ui->label_logo->isShown() == 1;
    paper.patientShown = ui->label_patInformation->isShown() == 1;
    paper.patient = ui->label_patInformation->content();
    paper.dateShown = ui->label_datetime->isShown() == 1;
    paper.date = ui->label_datetime->content();
    if (!imageId_.isEmpty() && ui->label_image->hasImage())
        paper.picture = MatQImage::Mat2QImage(ui->label_image->image());
    paper.information = ui->label_image->imageText();
    paper.text = cutLines(ui->plainTextEdit_comment->toPlainText(), commentLineWidth_);
    paper.nameShown = ui->label_Name->isShown() == 1;
    paper.name = ui->label_Name->content();
    paper.doctorShown = ui->label_doctor->isShown() == 1;
    paper.doctor = ui->label_doctor->content();
    paper.addressShown = ui->label_Address->isShown() == 1;
    paper.address = ui->label_Address->content();
    paper.phoneShown = ui->label_phone->isShown() == 1;
    paper.phone = ui->label_phone->content();
    ui->label_image->cellStyle(paper.imageLineType, paper.imageLine, paper.imageBackground);
    paper.textCell = textCellShown_;
    paper.textAlign = textAlign_;
    paper.textColor = textColor_;
    paper.textLineType = textBLType_;
    paper.textLine = textBLColor_;
    paper.textBackground = textBGColor_;
    return paper;
}
