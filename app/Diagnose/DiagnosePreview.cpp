/*
 * Shows one image's thumbnail with its time, tooth labels and, for some sources, an exposure bar,
 * and turns clicks into commands carrying the image id. The id is the object name, and the record
 * is looked up with it again whenever it is needed. A missing small picture is loaded by a thread
 * that works on a copy of the patient; deleteThread then merges the result into the shared record.
 * The selected flag, set from outside through clickState and clearClickState, decides whether a
 * click asks to open or to close.
 */
#include "Diagnose/DiagnosePreview.h"

#include <QPointer>

#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <processing/matqimage.h>

#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnosePictures.h"
#include "Diagnose/ToothLabels.h"
#include "HVKWidget/LoadImageThread.h"
#include "Landing/ShellMessage.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "processing/ArrivalProcessing.h"
#include "ui_DiagnosePreview.h"

namespace {
const char *const kTag = "DiagnosePreview";
constexpr int kBarWidth = 3;
// The timer runs out long before a person can click again, so the first click of a double click
// has normally been handled when the second arrives.
constexpr int kClickWindowMs = 2;

// The comparison is exact, upper and lower case included; images from other sources get no bar.
bool hasExposureBar(const QString &source)
{
    return source == QLatin1String("Kovo") || source == QLatin1String("Sensor") || source == QLatin1String("Ostra");
}
}  // namespace

DiagnosePreview::DiagnosePreview(DiagnoseInfo *model, const QString &imageId, Patient *patient, Service *service,
                                 Doctor user, QWidget *parent, std::shared_ptr<PictureDownloads> downloads)
    : QWidget(parent), user(std::move(user)), ui(new Ui::DiagnosePreview), clickTimer(new QTimer(this)), model(model),
      parentWidget(parent), patient(patient), service(service), downloads(std::move(downloads))
{
    registerDiagnosePictures();
    ui->setupUi(this);
    setObjectName(imageId);
    // Stays a default record when the patient or the image is missing; its empty id then keeps
    // startSmallImageLoad from starting.
    Image record;
    if (patient)
        patient->GetImage(imageId, record);
    initDiagnosePreview(record);
    startSmallImageLoad(record);
    showPicture(record.GetSmallMat());
    ui->label_imageTime->setText(record.imageTime);
    ui->label_imageTime->setAlignment(Qt::AlignCenter);
    setSelectedLook(false);
    setToothLabels(SettingStore().GetToothShowOnImageSetting(), record.patientType, record.toothLocation);
    connect(clickTimer, &QTimer::timeout, this, &DiagnosePreview::slotTimerOut);
    choiceHide();
}

DiagnosePreview::~DiagnosePreview()
{
    // A loader still running is told that the patient is over. It is no child of this widget, so
    // it outlives it and deletes itself when finished.
    if (loaderRunning)
        emit SendPatientOver();
    delete ui;
}

// Keeps the level within 2 to 99: 0 and 1 become 2, 100 and more become 99, and 50 stays 50.
int DiagnosePreview::clampedLevel(int nLuminance)
{
    return nLuminance <= 1 ? 2 : (nLuminance >= 100 ? 99 : nLuminance);
}

// The result is at least 51: a label of 30 gives 51, one of 80 gives 80.
int DiagnosePreview::barHeight(int labelHeight)
{
    return labelHeight <= 50 ? 51 : labelHeight;
}

// The bar and its tooltip use the clamped level, not the record's raw value. The label stays
// hidden for a source without a bar and when no bar could be drawn.
void DiagnosePreview::initDiagnosePreview(const Image &image)
{
    ui->label_dose->hide();
    if (!hasExposureBar(image.source))
        return;
    const int level = clampedLevel(image.nLuminance);
    ui->label_dose->show();
    const cv::Mat bar = makeDoseBar(level, kBarWidth, barHeight(ui->label_dose->height()));
    MyLogger::log_qInfo(kTag, "img.nLuminance = ", level);
    if (bar.empty()) {
        ui->label_dose->hide();
        return;
    }
    ui->label_dose->setPixmap(QPixmap::fromImage(MatQImage::Mat2QImage(bar)));
    ui->label_dose->setAlignment(Qt::AlignCenter);
    // Multiplied before the integer division, which would otherwise give 0 for every level: 50
    // gives 8192 and 2 gives 327.
    ui->label_dose->setToolTip(QString::number(level * 16384 / 100));
}

void DiagnosePreview::showPicture(const cv::Mat &picture)
{
    const QImage image = picture.empty() ? QImage() : MatQImage::Mat2QImage(picture);
    // An empty picture leaves the one already shown in place. The scaling uses the widget's size
    // at this moment and keeps the proportions.
    if (!image.isNull())
        ui->label_preview->setPixmap(
            QPixmap::fromImage(image).scaled(width(), height(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui->label_preview->setAlignment(Qt::AlignCenter);
}

// Starts at most one load at a time and does nothing when the record already has its small
// picture.
void DiagnosePreview::startSmallImageLoad(const Image &image)
{
    if (image.smallImageLoaded || image.id.isEmpty() || loaderRunning || loadTried || !patient)
        return;
    // Stays set after a failure. deleteThread comes back here through reloadPicture, so without it
    // a load that keeps failing would be started again and again.
    loadTried = true;
    // The thread gets its own copy, so it does not write into the patient the GUI is using.
    loaderPatient = std::make_shared<Patient>(*patient);
    auto *loader = new LoadImageThread(service, loaderPatient, image.id);
    loader->setDownloads(downloads);
    connect(loader, &LoadImageThread::threadOver, this, &DiagnosePreview::deleteThread);
    // Direct, so the loader has been told before the destructor goes on.
    connect(this, &DiagnosePreview::SendPatientOver, loader, &LoadImageThread::patientOver, Qt::DirectConnection);
    // The loader has no parent, so this is what frees it.
    connect(loader, &QThread::finished, loader, &QObject::deleteLater);
    // Set before the start, so that deleteThread, which clears it, cannot come first.
    loaderRunning = true;
    loader->start(QThread::InheritPriority);
}

// Despite its name it takes over the loader's result; the thread object goes through its own
// finished signal. The loaded picture counts only if the copy's record is marked as loaded.
void DiagnosePreview::deleteThread()
{
    loaderRunning = false;
    Image loaded;
    Image record;
    const bool came = loaderPatient && loaderPatient->GetImage(objectName(), loaded) && loaded.smallImageLoaded;
    // A picture the record got meanwhile (made here after a change, or another thumbnail's) is at
    // least as new as the server's: the download does not replace it.
    if (came && patient && patient->GetImage(objectName(), record) && !record.smallImageLoaded) {
        // Only the small picture is carried over, into a record just read from the shared patient,
        // so other changes made during the load are kept.
        record.SetLoadedSmallMat(loaded.GetSmallMat());
        patient->UpdateImage(&record);
    }
    loaderPatient.reset();
    emit SendUpdatePatient(objectName());
    reloadPicture();
    // The record may have got its picture meanwhile (from the page or another thumbnail): that
    // one stays shown.
    const bool held = patient && patient->GetImage(objectName(), record) && record.smallImageLoaded;
    // The text replaces whatever the label shows, so it is set only when neither the load nor the
    // shared record supplied a picture.
    if (!came && !held) {
        ui->label_preview->setWordWrap(true);
        ui->label_preview->setText(tr("The picture could not be loaded"));
    }
}

void DiagnosePreview::reloadPicture()
{
    Image record;
    if (!patient || !patient->GetImage(objectName(), record) || record.id.isEmpty())
        return;
    startSmallImageLoad(record);
    showPicture(record.GetSmallMat());
}

// Acts only while this is the patient's current image. The picture is refreshed only if the record
// holds its original, the tooth labels in either case.
void DiagnosePreview::setPreview()
{
    MyLogger::log_qInfo(kTag, "setPreview << start ", objectName());
    Image record;
    if (patient && objectName() == patient->GetCurrentImageId() && patient->GetImage(objectName(), record)) {
        if (!record.GetOriginalMat().empty()) {
            startSmallImageLoad(record);
            showPicture(record.GetSmallMat());
        }
        setToothLabels(SettingStore().GetToothShowOnImageSetting(), record.patientType, record.toothLocation);
    }
    MyLogger::log_qInfo(kTag, "setPreview << endl ", objectName());
}

void DiagnosePreview::setToothLabels(const QString &showFlag, const QString &patientType, const QString &toothLocation)
{
    fillToothLabels(showFlag, patientType, toothLocation, ui->label_l1, ui->label_r1, ui->label_l2, ui->label_r2,
                    ui->widget_tooth);
}

void DiagnosePreview::refreshToothLabels(const QString &showFlag)
{
    Image record;
    if (patient && patient->GetImage(objectName(), record) && !record.id.isEmpty())
        setToothLabels(showFlag, record.patientType, record.toothLocation);
}

void DiagnosePreview::setSelectedLook(bool on)
{
    ui->widget->setProperty("selected", on);
    // Qt does not apply a style sheet again when a dynamic property changes; unpolish and polish
    // force it, otherwise the old look would stay.
    ui->widget->style()->unpolish(ui->widget);
    ui->widget->style()->polish(ui->widget);
}

// Changes only the flag and the look and sends no command, so the page can call it in answer to
// PREVIEW_OPEN without a loop.
void DiagnosePreview::clickState()
{
    MyLogger::log_qInfo(kTag, "clickState << start ", objectName());
    selected = true;
    setSelectedLook(true);
    MyLogger::log_qInfo(kTag, "clickState << endl ", objectName());
}

void DiagnosePreview::clearClickState()
{
    setPreview();
    selected = false;
    setSelectedLook(false);
}

void DiagnosePreview::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pressed = true;
    QWidget::mousePressEvent(event);
}

void DiagnosePreview::mouseReleaseEvent(QMouseEvent *event)
{
    // A click counts only if the left button went down on this thumbnail and the release is still
    // inside it.
    if (pressed && rect().contains(event->pos())) {
        ++clickCount;
        pressed = false;
        clickTimer->start(kClickWindowMs);
    }
    QWidget::mouseReleaseEvent(event);
}

void DiagnosePreview::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The release that follows is no click of its own: it would close what the first one opened.
    pressed = false;
    clickCount = 0;
    clickTimer->stop();
    // Normally the first click has already sent PREVIEW_OPEN; if that led to clickState, selected
    // is set and nothing more is sent.
    if (!selected && emitGuard) {
        emitGuard = false;
        emit previewCommand(PREVIEW_OPEN, objectName());
        emitGuard = true;
    }
    event->accept();
}

// Sends a command for exactly one counted click; two or more within the window send none.
void DiagnosePreview::slotTimerOut()
{
    if (clickCount == 1 && emitGuard) {
        // Down while the slots run: if one of them opens a dialog with its own event loop, a
        // further click or timeout cannot send a second command meanwhile.
        emitGuard = false;
        emit previewCommand(selected ? PREVIEW_CLOSE : PREVIEW_OPEN, objectName());
        emitGuard = true;
    }
    clickCount = 0;
    // The timer is not single-shot, so it would go on firing.
    clickTimer->stop();
}

void DiagnosePreview::choiceHide()
{
    MyLogger::log_qInfo(kTag, "choiceHide << start ", objectName());
    ui->pushButton_information->show();
    ui->pushButton_delete->show();
    ui->checkBox->hide();
    MyLogger::log_qInfo(kTag, "choiceHide << endl ", objectName());
}

void DiagnosePreview::choiceShow()
{
    MyLogger::log_qInfo(kTag, "choiceShow << start ", objectName());
    ui->pushButton_information->hide();
    ui->pushButton_delete->hide();
    ui->checkBox->show();
    MyLogger::log_qInfo(kTag, "choiceShow << endl ", objectName());
}

// 0 leaves the choice mode, 1 enters it unchecked and 2 enters it checked; other values change
// nothing.
void DiagnosePreview::ReceiveMultiple_choice(int type)
{
    // setChecked triggers on_checkBox_stateChanged, so the flag keeps changes made by the program
    // from going out as the user's choice.
    choiceNotify = false;
    if (type == 0) {
        ui->checkBox->setChecked(false);
        choiceHide();
    } else if (type == 1) {
        ui->checkBox->setChecked(false);
        choiceShow();
    } else if (type == 2) {
        ui->checkBox->setChecked(true);
        choiceShow();
    }
    choiceNotify = true;
}

// setupUi connects the on_ slots by their names, so renaming one cuts it off from its control.
// Unchecked is 0, hence state > 0 for a chosen image.
void DiagnosePreview::on_checkBox_stateChanged(int state)
{
    if (choiceNotify)
        emit SendChoiceId(objectName(), state > 0);
}

void DiagnosePreview::on_pushButton_information_clicked()
{
    emit previewCommand(PREVIEW_INFORMATION, objectName());
}

// The right is checked before the question is asked. exec blocks until the box is answered, and
// the answer arrives in ReceiveResult through SendResult.
void DiagnosePreview::on_pushButton_delete_clicked()
{
    if (!user.IsAdministrator()) {
        ShellMessage::information(
            this, tr("Tips"),
            tr("You do not have permission to delete, please contact the administrator to add permission"));
        return;
    }
    MyLogger::log_qInfo(kTag, "on_pushButton_delete_clicked << start ", objectName());
    auto *box = new CustomizeQMessageBox(parentWidget, tr("Delete Image"), tr("Are you sure to delete ?"), 1,
                                         QStringLiteral("DiagnosePreview"), TCPCliSendCommand(1));
    // Pressing Enter straight away therefore does not delete.
    box->setDefaultButton(QMessageBox::No);
    connect(box, &CustomizeQMessageBox::SendResult, this, &DiagnosePreview::ReceiveResult);
    box->exec();
    delete box;
    MyLogger::log_qInfo(kTag, "on_pushButton_delete_clicked << endl ", objectName());
}

// Deletes nothing itself: after a "Yes" it sends PREVIEW_DELETE, and only if the server turns out
// to be connected. Any other answer ends here.
void DiagnosePreview::ReceiveResult(QString result, QString, TCPCliSendCommand)
{
    if (result != QLatin1String("Yes") || !model)
        return;
    // Asked on the model's worker; the thumbnail may be gone by the answer.
    const QPointer<DiagnosePreview> self(this);
    model->checkServer([self](bool connected) {
        if (connected && self)
            emit self->previewCommand(PREVIEW_DELETE, self->objectName());
    });
}
