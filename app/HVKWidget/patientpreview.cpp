/*
 * Shows one stored image of a patient as a thumbnail that can be selected, dragged, opened,
 * printed, exported, deleted or sent to the PACS. Its picture comes from the patient cache, or
 * from a loader thread whose result deleteThread puts on screen and into the cache. Deleting,
 * exporting and sending run as background asks whose answers come back as callbacks, so work
 * captures values, not the thumbnail. Menus, boxes and drags run nested event loops in which the
 * thumbnail may be destroyed, so the code checks a QPointer to itself before going on.
 * setPacsSettings has to come before a send can start.
 */
#include "HVKWidget/patientpreview.h"

#include <QApplication>
#include <QCursor>
#include <QDataStream>
#include <QDrag>
#include <QDragMoveEvent>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <processing/matqimage.h>

#include "Diagnose/ToothLabels.h"
#include "FullMouth/FullMouthType.h"
#include "HVKWidget/ImageExport.h"
#include "HVKWidget/LoadImageThread.h"
#include "HVKWidget/PacsUpload.h"
#include "HVKWidget/imageinformation.h"
#include "Landing/ShellMessage.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientPageFetch.h"
#include "Records/ErrorText.h"
#include "Records/Patients.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "ui_patientpreview.h"

namespace {
// Compared with source_ to tell a full-mouth series from a single image: it decides the menu, the
// delete request, what a double click opens and whether dragging is possible.
const QString kFullMouth = QStringLiteral("Full Mouth");
const QString kLogTag = QStringLiteral("PatientPreview.cpp");
}  // namespace

PatientPreview::PatientPreview(Service *service, Patients *patients, const QString &imageId, QString caption,
                               cv::Mat thumbnail, QString source, QString patientType, QString toothLocation,
                               QString toothShowOnImage, Doctor currentDoctor, QWidget *parent,
                               std::shared_ptr<PictureDownloads> downloads)
    : QWidget(parent), downloads_(std::move(downloads)), ui(new Ui::PatientPreview), service_(service),
      patients_(patients)
{
    // The form connects on_PatientPreview_* while the object name is still the form's.
    ui->setupUi(this);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The patient is fixed here for deleting, dragging, the information dialog and the refresh
    // after the series editor. Loading the thumbnail, exporting and sending look up the patient
    // current at that moment instead.
    patientGuid_ = patients_ ? patients_->GetCurrentPatientGuid() : QString();
    toothShowOnImage_ = std::move(toothShowOnImage);
    source_ = std::move(source);
    currentDoctor_ = std::move(currentDoctor);
    language_ = SettingStore().GetLanguageSetting();
    setAcceptDrops(true);
    imageId_ = imageId;
    setObjectName(imageId_);
    thumbnail_ = thumbnail;
    setBorder(false);
    // May start the loader at once, so patients_, service_, downloads_ and imageId_ have to be set
    // before this call.
    showThumbnail(thumbnail_, true);
    updateToothLabels(patientType, toothLocation);
    ui->label_imagetime->setText(caption);
    ui->checkBox_select->hide();
    deleteAsk_ = new PatientPageFetch(this);
    originalAsk_ = new PatientPageFetch(this);
}

PatientPreview::~PatientPreview()
{
    // First: asks under way are not awaited, their answers dropped.
    delete deleteAsk_;
    delete originalAsk_;
    // loading_ is true only between the loader's start and deleteThread. The loader has no parent
    // and runs on after the thumbnail, so it is told here that nobody waits for its picture.
    if (loading_)
        emit SendPatientOver();
    // A series still open (or on its way to the server) outlives its thumbnail.
    FullMouthType::release(fullMouthEditor_);
    delete ui;
}

// A full-mouth series can only be deleted. Otherwise the first storage setting decides on the PACS
// entry: an empty list or one starting with "0" gives four entries, one starting with "1" gives
// five. The strings are untranslated keys, which the context menu compares and translates.
QStringList PatientPreview::menuEntries(const QString &source, const QStringList &storageSetting)
{
    if (source == kFullMouth)
        return {QStringLiteral("Delete")};
    QStringList entries{QStringLiteral("Print"), QStringLiteral("Export"), QStringLiteral("Delete"),
                        QStringLiteral("Information")};
    if (!storageSetting.isEmpty() && storageSetting.first() != QLatin1String("0"))
        entries << QStringLiteral("Upload to PACS");
    return entries;
}

QString PatientPreview::dragFormat(const QString &hostKind)
{
    return hostKind == QLatin1String("preview") ? QStringLiteral("moveImage") : QStringLiteral("MyImageId");
}

// The receiver has to read the fields in the order written here. On the "preview" host that is the
// patient guid, then the image id; on other hosts it is the image id alone. dragFormat names the
// two layouts differently, so one is not read as the other.
QByteArray PatientPreview::dragPayload(const QString &hostKind, const QString &patientGuid, const QString &imageId)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    if (hostKind == QLatin1String("preview"))
        out << patientGuid;
    out << imageId;
    return bytes;
}

void PatientPreview::setBorder(bool selected)
{
    // Style sheet rules that depend on a dynamic property are not evaluated again when the
    // property changes; the unpolish and polish below make the new border appear.
    ui->label_preview->setProperty("selected", selected);
    ui->label_preview->style()->unpolish(ui->label_preview);
    ui->label_preview->style()->polish(ui->label_preview);
}

void PatientPreview::setUnselected()
{
    setBorder(false);
    selected_ = false;
}

// Draws the picture scaled into the label and, if allowed, starts a download when the cached
// record has no thumbnail yet. A null picture leaves the label's content as it was. With a label
// of 200 by 100, a picture of 400 by 400 is drawn as 100 by 100.
void PatientPreview::showThumbnail(const cv::Mat &picture, bool allowLoad)
{
    const QImage image = MatQImage::Mat2QImage(picture);
    if (!image.isNull()) {
        ui->label_preview->setPixmap(QPixmap::fromImage(image).scaled(ui->label_preview->width(),
                                                                      ui->label_preview->height(),
                                                                      Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    ui->label_preview->setAlignment(Qt::AlignCenter);
    // loading_ keeps a second loader from starting while one is under way.
    if (!allowLoad || !patients_ || loading_)
        return;
    Patient current;
    if (!patients_->GetPatient(patients_->GetCurrentPatientGuid(), &current))
        return;
    Image record;
    if (!current.GetImage(imageId_, &record) || record.smallImageLoaded)
        return;
    // The loader works on this copy of the patient, not on the cache entry. deleteThread reads the
    // downloaded picture from the same copy, so the pointer is shared.
    patient_ = std::make_shared<Patient>(current);
    auto *loader = new LoadImageThread(service_, patient_, imageId_);
    loader->setDownloads(downloads_);
    connect(loader, &LoadImageThread::threadOver, this, &PatientPreview::deleteThread);
    // Direct, so patientOver has run by the time the emit in the destructor returns.
    connect(this, &PatientPreview::SendPatientOver, loader, &LoadImageThread::patientOver, Qt::DirectConnection);
    connect(loader, &QThread::finished, loader, &QObject::deleteLater);
    loading_ = true;
    loader->start(QThread::InheritPriority);
}

// Takes over the loader's result; the thread object deletes itself through its finished signal. If
// the cache no longer holds the patient or the image, the downloaded picture is still shown but
// not stored.
void PatientPreview::deleteThread()
{
    loading_ = false;
    Image image;
    if (patient_->GetImage(imageId_, &image)) {
        Patient current;
        Image cached;
        if (patients_ && patients_->GetPatient(patient_->guid, &current) && current.GetImage(imageId_, &cached)) {
            if (cached.smallImageLoaded) {
                // The picture reached the cache meanwhile (another thumbnail of the image, or one
                // made here after a change): it is shown and kept, not replaced by this download.
                image = cached;
            } else if (image.smallImageLoaded) {
                // Only the picture goes into the cache: the rest of the record may have changed
                // since the loader took its copy.
                cached.SetLoadedSmallMat(image.GetSmallMat());
                patients_->UpdatePatientImage(patient_->guid, cached);
            }
        }
        // Loading is not allowed here: after a failed download the record still has no thumbnail,
        // and showThumbnail would start the next loader straight away, over and over.
        showThumbnail(image.GetSmallMat(), false);
        // Reached with no picture only if neither the download nor the cache had one.
        if (!image.smallImageLoaded)
            showMissing();
    }
    // Sent after a failed load as well, so it means that loading ended, not that a picture came.
    emit SendUpdateImage();
}

void PatientPreview::showMissing()
{
    ui->label_preview->setWordWrap(true);
    // Setting a text on a QLabel removes its pixmap, so the message replaces whatever was shown.
    ui->label_preview->setText(tr("The picture could not be loaded"));
}

void PatientPreview::updateToothLabels(const QString &patientType, const QString &toothLocation)
{
    fillToothLabels(toothShowOnImage_, patientType, toothLocation, ui->label_l1, ui->label_r1, ui->label_l2,
                    ui->label_r2, ui->widget_tooth);
}

// The first argument is not looked at; the new labels go on this thumbnail whatever it holds.
void PatientPreview::ReceiveUpdateToothLocation(QString, QString patientType, QString toothLocation)
{
    updateToothLabels(patientType, toothLocation);
}

// Mode 0 hides the check box and clears it, 1 shows it cleared, 2 shows it checked; other values
// change nothing. choiceSignals_ is off meanwhile, so a change made here does not go out as
// SendChoiceId like a click of the user.
void PatientPreview::ReceiveMultiple_choice(int mode)
{
    choiceSignals_ = false;
    if (mode == 0) {
        ui->checkBox_select->setChecked(false);
        ui->checkBox_select->hide();
    } else if (mode == 1) {
        ui->checkBox_select->setChecked(false);
        ui->checkBox_select->show();
    } else if (mode == 2) {
        ui->checkBox_select->setChecked(true);
        ui->checkBox_select->show();
    }
    choiceSignals_ = true;
}

void PatientPreview::on_checkBox_select_stateChanged(int state)
{
    // Qt counts unchecked as 0, partially checked as 1 and checked as 2, so both non-zero states
    // report the image as chosen.
    if (choiceSignals_)
        emit SendChoiceId(imageId_, state > 0);
}

// Any mouse button selects, so a right click marks the thumbnail before its menu opens. The
// position is kept as the starting point from which mouseMoveEvent measures a drag.
void PatientPreview::mousePressEvent(QMouseEvent *event)
{
    setBorder(true);
    selected_ = true;
    emit SendClicked(imageId_);
    pressPos_ = event->pos();
}

// A single image is left to the listener of SendDoubleClicked. A full-mouth series opens in its
// own editor, which replaces an earlier one of this thumbnail.
void PatientPreview::mouseDoubleClickEvent(QMouseEvent *)
{
    if (source_ != kFullMouth) {
        emit SendDoubleClicked(imageId_);
        return;
    }
    delete fullMouthEditor_;
    fullMouthEditor_ = new FullMouthType(service_, patients_, patientGuid_, QStringLiteral("update"), this);
    // Connected before SendInit is emitted below; otherwise the editor would never learn which
    // series to open.
    connect(this, &PatientPreview::SendInit, fullMouthEditor_, &FullMouthType::ReceiveInit);
    connect(fullMouthEditor_, &FullMouthType::fullmouthClose, this, &PatientPreview::ReceiveClose);
    connect(fullMouthEditor_, &FullMouthType::fullmouthDoubleClick, this, &PatientPreview::SendDoubleClicked);
    fullMouthEditor_->show();
    emit SendInit(imageId_);
}

// Shows the series' picture from the cache again after its editor closed with a true flag; with
// false the thumbnail stays as it is. If the cached record has no loaded thumbnail, showThumbnail
// may fetch it.
void PatientPreview::ReceiveClose(bool flag)
{
    if (!flag || !patients_)
        return;
    Patient current;
    if (!patients_->GetPatient(patientGuid_, &current))
        return;
    for (const Image &image : current.images) {
        if (image.id == imageId_)
            showThumbnail(image.GetSmallMat(), true);
    }
}

void PatientPreview::mouseMoveEvent(QMouseEvent *event)
{
    if (source_ == kFullMouth || !(event->buttons() & Qt::LeftButton))
        return;
    // Small movements during a click do not start a drag. With a start distance of 10, a move of 6
    // across and 4 down (10) is ignored, while 6 and 5 (11) starts one.
    if ((event->pos() - pressPos_).manhattanLength() <= QApplication::startDragDistance())
        return;
    auto *mime = new QMimeData;
    mime->setData(dragFormat(hostKind_), dragPayload(hostKind_, patientGuid_, imageId_));
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    // Blocks until the drop or cancel. The drag owns the mime data, and no member is used after
    // this call.
    drag->exec(Qt::MoveAction);
}

void PatientPreview::dragMoveEvent(QDragMoveEvent *event)
{
    // Accepts only drags in the format of its own host kind: a thumbnail on the "preview" host
    // takes "moveImage" and refuses "MyImageId".
    if (event->mimeData()->hasFormat(dragFormat(hostKind_)))
        event->acceptProposedAction();
}

void PatientPreview::on_PatientPreview_customContextMenuRequested(const QPoint &)
{
    if (hostKind_ != QLatin1String("preview"))
        return;
    emit SendPos(false);
    // The entries run event loops (boxes, dialogs) in which the thumbnail, and the menu with it, may go.
    const QPointer<PatientPreview> self(this);
    const QPointer<QMenu> menu = new QMenu(this);
    // The storage setting is read each time the menu opens, so a change to it shows at the next
    // right click.
    const QStringList entries = menuEntries(source_, SettingStore().GetDICOMStorageSetting());
    const QMap<QString, QString> shown{{"Print", tr("Print")},
                                       {"Export", tr("Export")},
                                       {"Delete", tr("Delete")},
                                       {"Information", tr("Information")},
                                       {"Upload to PACS", tr("Upload to PACS")}};
    for (const QString &entry : entries) {
        QAction *action = menu->addAction(shown.value(entry));
        // The object name keeps the untranslated key, so an action can be told apart in any
        // language.
        action->setObjectName(entry);
        // What waits for the server takes no second ask meanwhile.
        if (entry == QLatin1String("Delete"))
            action->setEnabled(!deleteAsk_->loading());
        else if (entry == QLatin1String("Export") || entry == QLatin1String("Upload to PACS"))
            action->setEnabled(!pictureAsked());
        if (entry == QLatin1String("Print")) {
            action->setStatusTip(tr("Print Report"));
            connect(action, &QAction::triggered, this, &PatientPreview::printClicked);
        } else if (entry == QLatin1String("Delete")) {
            action->setStatusTip(tr("Delete"));
            connect(action, &QAction::triggered, this, &PatientPreview::deleteClicked);
        } else if (entry == QLatin1String("Information")) {
            action->setStatusTip(tr("Information"));
            connect(action, &QAction::triggered, this, &PatientPreview::informationClicked);
        } else if (entry == QLatin1String("Export")) {
            action->setStatusTip(tr("Export"));
            connect(action, &QAction::triggered, this, &PatientPreview::exportClicked);
        } else {
            action->setStatusTip(tr("Upload to PACS"));
            connect(action, &QAction::triggered, this, &PatientPreview::UploadToPACS);
        }
    }
    menu->exec(QCursor::pos());
    if (!self)
        return;
    // If the menu was already deleted while it ran, the QPointer is null and this does nothing.
    delete menu.data();
    // An update asked for by the information dialog is passed on only now, when dialog and menu
    // are closed. The emits come after the last use of the menu.
    if (source_ != kFullMouth && listUpdatePending_) {
        listUpdatePending_ = false;
        emit SendUpdateImageList();
    }
    emit SendPos(true);
}

void PatientPreview::printClicked()
{
    MyLogger::log_qInfo(kLogTag, "printClicked << start", "");
    MyLogger::log_qInfo(kLogTag, "ImagePrint << start", "");
    if (!imageId_.isEmpty())
        emit SendPrint(imageId_);
    MyLogger::log_qInfo(kLogTag, "ImagePrint << end", "");
    MyLogger::log_qInfo(kLogTag, "printClicked << end", "");
}

void PatientPreview::informationClicked()
{
    MyLogger::log_qInfo(kLogTag, "informationClicked << start", "");
    if (imageId_.isEmpty())
        return;
    // Made on the heap: the thumbnail, its parent, may go during its event loop.
    const QPointer<ImageInformation> dialog = new ImageInformation(service_, patients_, patientGuid_, imageId_, this);
    connect(dialog, &ImageInformation::SendUpdateToothLocation, this, &PatientPreview::ReceiveUpdateToothLocation);
    // Not forwarded directly: the slot only notes the request, and the context menu handler emits
    // it after the dialog has closed.
    connect(dialog, &ImageInformation::SendUpdateImageList, this, &PatientPreview::ReceiveUpdateImageList);
    dialog->setWindowTitle(tr("ImageInformation"));
    dialog->exec();
    delete dialog.data();
}

void PatientPreview::ReceiveUpdateImageList()
{
    listUpdatePending_ = true;
}

// Asks for confirmation and leaves the deletion to ReceiveResult. Only administrators get that
// far. deleteIdle_ keeps a second box from opening while the first one runs its event loop, and
// isAsking keeps the image from being deleted while its export or send is still fetching it.
void PatientPreview::deleteClicked()
{
    if (!currentDoctor_.IsAdministrator()) {
        ShellMessage::information(
            this, tr("Tips"),
            tr("You do not have permission to delete, please contact the administrator to add permission"));
        return;
    }
    MyLogger::log_qInfo(kLogTag, "deleteClicked << start", "");
    if (deleteIdle_ && !isAsking() && !imageId_.isEmpty()) {
        deleteIdle_ = false;
        // The box runs an event loop in which the thumbnail may go.
        const QPointer<PatientPreview> self(this);
        auto *box = new CustomizeQMessageBox(this, tr("Delete Image"), tr("Are you sure to delete this picture?"), 1,
                                             QStringLiteral("PatientPreview"), TCPCliSendCommand(1));
        const QPointer<CustomizeQMessageBox> boxGuard(box);
        box->setDefaultButton(QMessageBox::No);
        connect(box, &CustomizeQMessageBox::SendResult, this, &PatientPreview::ReceiveResult);
        box->exec();
        delete boxGuard.data();
        if (!self)
            return;
        deleteIdle_ = true;
    }
    MyLogger::log_qInfo(kLogTag, "deleteClicked << end", "");
}

void PatientPreview::ReceiveResult(QString result, QString, TCPCliSendCommand)
{
    // Any answer other than exactly "Yes" leaves the image alone.
    if (result == QLatin1String("Yes"))
        removeImage();
}

// originalAsk_ fetches for an export, sendAsk_ for a send; sendAsk_ is null while no send has been
// asked for. The menu uses this to disable both entries together.
bool PatientPreview::pictureAsked() const { return originalAsk_->loading() || (sendAsk_ && sendAsk_->loading()); }

bool PatientPreview::isAsking() const { return deleteAsk_->loading() || pictureAsked(); }

// Deletes on the server first and changes the cache only after the server agreed, so a failed
// request leaves the image in place with a warning.
void PatientPreview::removeImage()
{
    Patient held;
    if (!service_ || !patients_ || !patients_->GetPatient(patientGuid_, &held)) {
        ShellMessage::warning(this, tr("Tips"), ErrorText().ServerErrorText(0) + "," + tr("failed to delete image"));
        return;
    }
    if (deleteAsk_->loading())
        return;
    // Shared by the worker, which writes it, and the answer, which reads it; it outlives this
    // function. It stays 0 if the worker sets nothing, and that counts as a failure below.
    auto code = std::make_shared<int>(0);
    // The work captures copies and not this, because the thumbnail may be destroyed while the
    // request runs; the destructor then drops the answer.
    deleteAsk_->run(
        *service_,
        [code, fullMouth = source_ == kFullMouth, id = imageId_](Service &worker, const PatientPageFetch::Superseded &) {
            *code = fullMouth ? worker.deleteFullMouth(id) : worker.deleteImage(id);
        },
        [this, code] {
            if (*code == 1000) {
                // The server's word decides: a record the cache no longer holds needs no change.
                Patient current;
                if (patients_->GetPatient(patientGuid_, &current) && current.RemoveImage(imageId_))
                    patients_->UpdatePatient(current);
                // A receiver of SendClose may destroy the thumbnail, so the second signal goes out
                // only if it still exists.
                const QPointer<PatientPreview> self(this);
                emit SendClose(imageId_);
                if (self)
                    emit SendRefreshImageList();
                return;
            }
            ShellMessage::warning(this, tr("Tips"),
                                  ErrorText().ServerErrorText(*code) + "," + tr("failed to delete image"));
        });
}

// The uploader is made at the first call; later calls only give it the new target. Until then
// UploadToPACS returns without doing anything.
void PatientPreview::setPacsSettings(const QStringList &storageHost, const QStringList &localHost,
                                     const QStringList &pacsTime)
{
    if (!pacs_)
        pacs_ = new PacsUpload(this);
    pacs_->setTarget(PacsTarget::fromSettings(storageHost, localHost, pacsTime));
    // An image this program stored on the PACS before, from here or another road, is sent again
    // only when the user says so.
    pacs_->setAskBeforeSendingAgain(true);
    pacs_->setAskServerAfterQuestion(service_);
}

// Fetches the original picture of the current patient's image and hands it to got with the
// server's word on whether both are still held. With no image id, service or cached patient, got
// is called before this function returns; otherwise it is called later, when the background work
// has ended. A caller has to cope with both.
void PatientPreview::askStoredImage(PatientPageFetch *ask, StoredImageAnswer got)
{
    struct Found {
        bool found = false;
        Patient patient;
        Image image;
        QString gone;
    };
    auto f = std::make_shared<Found>();
    if (imageId_.isEmpty() || !service_ || !patients_ ||
        !patients_->GetPatient(patients_->GetCurrentPatientGuid(), &f->patient)) {
        got(false, f->patient, f->image, QString());
        return;
    }
    // The server's word on the patient and the image is asked after the picture came.
    const std::shared_ptr<const NoticeCounts> heard = service_->changeNotices()->deletionCounts();
    ask->run(
        *service_,
        [f, heard, id = imageId_](Service &worker, const PatientPageFetch::Superseded &) {
            // The order counts: the first call loads the original into the patient copy, the
            // second takes the image record out of that copy. found is true only if both succeed.
            f->found = worker.loadOriginalImage(&f->patient, id) && f->patient.GetImage(id, &f->image);
            f->gone = worker.deletedElsewhereChecked(f->patient.guid, id, heard.get());
        },
        [f, got = std::move(got)] { got(f->found, f->patient, f->image, f->gone); });
}

void PatientPreview::exportClicked()
{
    MyLogger::log_qInfo(kLogTag, "exportClicked << start", "");
    QString message;
    Patient patient;
    if (imageId_.isEmpty() || !patients_ || !patients_->GetPatient(patients_->GetCurrentPatientGuid(), &patient)) {
        message = tr("invalid image!");
    } else {
        QString folder;
        // The listener fills in folder through the reference, so it has to be connected directly;
        // without one, folder stays empty.
        emit SendGetSelectPath(folder);
        const QString format = ImageExport::storedFormat().toLower();
        // With folder "/data", the name "A" and the format "png", the dialog proposes
        // "/data/A.png".
        const QString proposed = folder + "/" + ImageExport::proposedName(language_, patient) + "." + format;
        const QString chosen = ImageExport::askSaveFile(this, tr("Save File"), proposed, ImageExport::saveFilter(),
                                                        "*." + format);
        if (chosen.isEmpty()) {
            MyLogger::log_qInfo(kLogTag, "exportClicked << end", "");
            return;
        }
        // Everything before the last slash: "/data/out/A.png" gives "/data/out". It is reported
        // only if it differs from the proposed folder.
        const QString chosenFolder = chosen.left(chosen.lastIndexOf('/'));
        if (chosenFolder != folder)
            emit SendSetSelectPath(chosenFolder);
        ImageExport::rememberFormat(chosen);
        askStoredImage(originalAsk_,
                       [this, chosen](bool found, const Patient &p, const Image &image, const QString &gone) {
                           writeExport(chosen, found, p, image, gone);
                       });
        MyLogger::log_qInfo(kLogTag, "exportClicked << end", "");
        return;
    }
    ShellMessage::show(this, QMessageBox::Question, tr("Tips"), message);
    MyLogger::log_qInfo(kLogTag, "exportClicked << end", "");
}

void PatientPreview::writeExport(const QString &chosen, bool found, const Patient &patient, const Image &image,
                                 const QString &gone)
{
    Image shown = image;
    // A picture the server no longer holds is not written out.
    const cv::Mat picture = found && gone.isEmpty() ? shown.getExportImage() : cv::Mat();
    // Tells the user how the export ended. A failure with a reason shows the reason on a second
    // line; an empty reason gives the plain message.
    const auto tell = [this](bool saved, const QString &reason) {
        const QString message = saved ? tr("Image saved successfully")
                                : reason.isEmpty() ? tr("Failed to save image")
                                                   : tr("Failed to save image") + "\n" + reason;
        ShellMessage::show(this, QMessageBox::Question, tr("Tips"), message);
    };
    // Covers a failed download, a picture gone from the server and a record without an export
    // image. Only the second has a text in gone.
    if (picture.empty()) {
        tell(false, gone);
        return;
    }
    // Written on the worker (a DICOM file asks the data server for the clinic); told when written.
    ImageExport::writeImageOnWorker(this, picture, chosen, patient, image, ImageExport::Existing::Replace, tell);
}

// Fetches the stored original, then passes it to the uploader. The send is meant to survive the
// thumbnail, so what it needs is copied or guarded before the fetch starts.
void PatientPreview::UploadToPACS()
{
    if (!pacs_)
        return;
    // A send already on its way (its picture asked for, or its store running) is the one sent.
    if (pictureAsked() || !pacs_->isIdle()) {
        pacs_->tellBusy();
        return;
    }
    const QPointer<PatientPreview> self(this);
    const QPointer<QWidget> window(this->window());
    // Copied now, because pacs_ belongs to the thumbnail and may be gone when the answer comes.
    const PacsTarget target = pacs_->target();
    // Owned by the application, not by the thumbnail, so the destructor does not end it; it
    // deletes itself in its answer.
    auto *ask = new PatientPageFetch(QCoreApplication::instance());
    sendAsk_ = ask;
    askStoredImage(ask, [ask, self, window, target, service = service_](bool found, const Patient &patient,
                                                                         const Image &image, const QString &gone) {
        ask->deleteLater();
        // A picture of a patient or image the server no longer holds is not sent under that patient.
        const PacsUpload::Prepare prepare = [found, patient, image, gone](PacsCopy *copy, QString *reason) {
            copy->patient = patient;
            copy->image = image;
            *reason = gone;
            // False refuses the send, with the text of gone as the reason; that text is empty if
            // only the download failed.
            return found && gone.isEmpty();
        };
        if (self) {
            self->pacs_->upload(prepare);
            return;
        }
        // The thumbnail went meanwhile: its window sends and tells.
        if (!window)
            return;
        // Owned by the window and set up like the thumbnail's own uploader. It deletes itself when
        // the upload is over.
        auto *road = new PacsUpload(window);
        road->setTarget(target);
        road->setAskBeforeSendingAgain(true);
        road->setAskServerAfterQuestion(service);
        QObject::connect(road, &PacsUpload::uploadOver, road, &QObject::deleteLater);
        // An upload that did not start is not waited for, so the uploader is released here.
        if (road->upload(prepare) != PacsUpload::Started)
            road->deleteLater();
    });
    // askStoredImage may have called back already, and the ask is then marked for deletion; the
    // pointer must not keep it.
    if (!ask->loading())
        sendAsk_ = nullptr;  // answered at once, and on its way out
}
