/*
 * Builds the page's children around one model, joins their signals to four dispatchers and gives
 * the model callbacks that lead back into the page. Children receive pointers to the one patient
 * member, so a patient switch assigns into it in place and storePatient copies it to the cache.
 * Notice checks and deletions queue on noticeWorker, made at first use, while original pictures
 * get one PatientPageFetch per image. Those answers come later, when another patient may be shown.
 * The clearing and closeReady flags hold back commands that arrive during a clear or close.
 * Tear-down stops loads and callbacks first, then deletes children before the model.
 */
#include "Diagnose/DiagnoseInterface.h"

#include <QLayout>
#include <QProcess>
#include <memory>

#include "Diagnose/AiHandOver.h"
#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseInterfacePreview.h"
#include "Diagnose/DiagnoseInterfaceView.h"
#include "Diagnose/DiagnoseTool.h"
#include "Diagnose/DiagnoseTransfers.h"
#include "HVKWidget/imageinformation.h"
#include "Landing/ShellMessage.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientPageFetch.h"
#include "Records/Image.h"
#include "Records/Patients.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/JobQueue.h"
#include "Tools/MyLogger.h"
#include "ui_DiagnoseInterface.h"

namespace {
const char *const kTag = "DiagnoseInterface";
// The listing and the image deletion are compared with this code, and any other value is treated
// as a failure.
constexpr int kServerOk = 1000;
}  // namespace

DiagnoseInterface::DiagnoseInterface(Service *service, Patients *patients, QWidget *parent)
    : QWidget(parent), ui(new Ui::DiagnoseInterface), service(service), patients(patients)
{
    // Has to come first: the lines below put the children into widgets and layouts that setupUi
    // creates.
    ui->setupUi(this);
    // Made before the children because each of them is constructed with it; for the same reason
    // the destructor deletes it after them.
    model = new DiagnoseInfo;
    model->setBoxParent(this);
    tool = new DiagnoseTool(model, ui->widget_tool);
    preview = new DiagnoseInterfacePreview(model, service, this);
    view = new DiagnoseInterfaceView(model, service, this);
    processing = new DiagnoseInterfaceProcessing(model, service, this);
    model->setService(service);
    ui->widget_tool->layout()->addWidget(tool);
    ui->verticalLayout_diagnose_preview->addWidget(preview);
    ui->verticalLayout->addWidget(view);  // in the area's own widget below the tool bar
    ui->verticalLayout__diagnose_processing->addWidget(processing);
    // The panel's sections are laid out tighter to fit the page's fixed column.
    processing->setMinimumWidth(0);
    // findChildren searches the whole widget tree below the panel, so layouts nested at any depth
    // are tightened; the panel's own top layout is left out and keeps its margins.
    for (QLayout *layout : processing->findChildren<QLayout *>())
        if (layout != processing->layout()) {
            layout->setContentsMargins(2, 2, 2, 2);
            layout->setSpacing(3);
        }

    connect(view, &DiagnoseInterfaceView::interfaceViewCommand, this, &DiagnoseInterface::fromUiViewCommand);
    connect(processing, &DiagnoseInterfaceProcessing::interfaceProcessingCommand, this,
            &DiagnoseInterface::fromUiProcessingCommand);
    connect(processing, &DiagnoseInterfaceProcessing::SendUpdateMeasurementFactor, this,
            &DiagnoseInterface::ReceiveUpdateMeasurementFactor);
    connect(preview, &DiagnoseInterfacePreview::interfacePreviewCommand, this, &DiagnoseInterface::fromUiPreviewCommand);
    connect(preview, &DiagnoseInterfacePreview::SendUpdatePatient, this, &DiagnoseInterface::ReceiveUpdatePatient);
    connect(this, &DiagnoseInterface::SendMagnifierFlash, view, &DiagnoseInterfaceView::ReceiveMagnifierFlash);
    connect(tool, &DiagnoseTool::toolCommand, this, &DiagnoseInterface::fromToolCommand);
    connect(this, &DiagnoseInterface::SendImageCorrection, processing, &DiagnoseInterfaceProcessing::ReceiveImageCorrection);
    connect(processing, &DiagnoseInterfaceProcessing::SendRQDPro, view, &DiagnoseInterfaceView::ReceiveRQDPro);
    connect(view, &DiagnoseInterfaceView::SendKPSensorProcessing, this, &DiagnoseInterface::SendKPSensorProcessing);
    connect(view, &DiagnoseInterfaceView::SendSetPreview, this, &DiagnoseInterface::ReceiveSetPreview);

    language = SettingStore().GetLanguageSetting();
    transfer = new DiagnoseTransfers(this, model, service, patients);
    // Hands over the address of the page's member, not a copy. It stays valid because patients are
    // switched by assigning into that same object.
    transfer->setPatient(&patient);
    connect(transfer, &DiagnoseTransfers::thumbnailStored, preview, &DiagnoseInterfacePreview::setPreviewImage);
    aiClient = new QProcess(this);

    // The model reaches the page through these function members instead of signals. They capture
    // this and use the children, so the destructor has to empty them before it deletes anything
    // they touch.
    model->imageDeleted = [this](const QString &imageId) {
        if (DiagnoseView *v = view->view(imageId))
            v->showDeletedElsewhere();
        // A refusal may have been the first word of the patient's deletion (its notice missed).
        if (!model->patientDeleted())
            checkDeletedPatient();
    };
    model->patientChanged = [this] { storePatient(); };
    model->stateReloaded = [this](const QString &imageId) { showReloadedState(imageId); };
    model->thumbnailStale = [this](const QString &imageId) { updateThumbnail(imageId); };
    // Concerns a patient that is no longer shown, so the flag is written to the cache's record and
    // the page's own patient is left alone. An answer of false clears the flag but keeps the guid
    // in leftUnsaved, which does no harm because ReceiveExitApp looks at the flags again.
    model->pendingOfOther = [this](const QString &guid, const QString &imageId, bool pending) {
        Patient left;
        Image image;
        // Written with this-> because the bare name would mean the constructor's parameter, which
        // the lambda does not capture. A patient or image that has left the cache meanwhile ends
        // the call here.
        if (!this->patients || !this->patients->GetPatient(guid, left) || !left.GetImage(imageId, image))
            return;
        image.SetPendingSave(pending);
        this->patients->UpdatePatientImage(guid, image);
        if (pending)
            leftUnsaved.insert(guid);
    };
    model->pictureStored = [this](const QString &guid, const QString &imageId, const cv::Mat &picture) {
        transfer->thumbnailTaken(guid, imageId, picture);
    };
    // After the callers heard the answer: a check of the stored measurements that waited goes now.
    model->measuresSettled = [this](const QString &imageId) {
        // The view is also the receiver of the queued call, so Qt drops the call if the view is
        // destroyed before the event loop gets to it.
        if (DiagnoseView *v = view->view(imageId))
            QMetaObject::invokeMethod(v, &DiagnoseView::checkStoredMeasuresAgain, Qt::QueuedConnection);
    };
    model->factorReloaded = [this](const QString &imageId) {
        if (DiagnoseView *v = view->view(imageId))
            v->storedFactorTaken();
        storePatient();
    };
    if (service) {
        connect(service->changeNotices(), &ChangeNotices::notice, this, &DiagnoseInterface::ReceiveDataUpdate);
        // What changed while the notice socket was down is asked after when it is back.
        connect(service->changeNotices(), &ChangeNotices::connected, this, [this] {
            // Runs before the check for a shown patient, since a state without an answer can
            // belong to a patient shown earlier and has to be settled even when the page is empty
            // now.
            model->settleUnknownStates();
            if (patient.guid.isEmpty())
                return;
            checkDeletedImages();
            checkStoredImages();
        });
    }
}

DiagnoseInterface::~DiagnoseInterface()
{
    // The client's close finishes a save or export it waits for; a QProcess would kill it.
    AiHandOver::endAiClient(aiClient);
    // A listing or an original on its way is not answered any more.
    qDeleteAll(originalLoads);
    originalLoads.clear();
    // A null pointer is fine here: the queue exists only once a notice check or an image deletion
    // was asked for.
    delete noticeWorker;
    // From here on the model can no longer call into the page, so deleting the children below
    // cannot set off a lambda that uses a view or the panel already gone.
    model->imageDeleted = nullptr;
    model->patientChanged = nullptr;
    model->stateReloaded = nullptr;
    model->thumbnailStale = nullptr;
    model->pictureStored = nullptr;
    model->pendingOfOther = nullptr;
    model->factorReloaded = nullptr;
    model->measuresSettled = nullptr;
    // The children use the model until they are gone.
    delete processing;
    delete view;
    delete preview;
    delete tool;
    delete model;
    delete ui;
}

bool DiagnoseInterface::busy() const
{
    // Counts three kinds of work: saves of the model, jobs waiting on noticeWorker (no queue means
    // none were posted) and original pictures still loading. Measurement saves are asked of each
    // view below.
    if (model->saving() || (noticeWorker && noticeWorker->pending() > 0) || !originalLoads.isEmpty())
        return true;
    for (DiagnoseView *v : view->allViews())
        if (v->measureSavePending())
            return true;
    return false;
}

// Adds to the caller's count and leaves the first argument untouched. The ids go into a set: with
// a and b unsaved in the model, and b and c pending for a patient shown before, the count grows by
// 3, not 4.
void DiagnoseInterface::ReceiveExitApp(bool &, int &unsaved)
{
    // An image of a patient shown before may be unsaved there and on its way too: counted once.
    QSet<QString> images = model->unsavedImages();
    for (const QString &guid : leftUnsaved) {
        Patient left;
        // The shown patient is skipped because its images already came from the model. A guid
        // stays in leftUnsaved after its saves went through, so the cache's pending flags decide
        // below, not the membership.
        if (guid == patient.guid || !patients || !patients->GetPatient(guid, left))
            continue;
        for (const Image &image : left.images)
            if (image.IsPendingSave())
                images.insert(image.id);
    }
    unsaved += images.size();
}

// Copies the whole page patient over the cache's record, so a change made only in the cache since
// the last read is overwritten; code that lets others edit the cache must reread it first, as
// showImageDetails does. Without a shown patient nothing is written.
void DiagnoseInterface::storePatient()
{
    if (patients && !patient.guid.isEmpty())
        patients->UpdatePatient(patient);
}

void DiagnoseInterface::enableForCurrentImage()
{
    const bool on = !patient.GetCurrentImageId().isEmpty();
    processing->setProcessingEnabled(on);
    tool->setToolsEnabled(on);
}

// The argument is compared only with "NULL" and otherwise just logged. The patient itself is the
// one the cache calls current, so a caller must make it current there before calling.
void DiagnoseInterface::setCurrentPatient(QString guid)
{
    MyLogger::log_qInfo(kTag, "setCurrentPatient << start ", guid);
    if (guid == QLatin1String("NULL")) {
        model->clearMeasureItems();
        view->forgetMeasureItems();
    }
    const QString current = patients ? patients->GetCurrentPatientGuid() : QString();
    // The patient shown until now keeps its changes not stored yet, counted at the program's end.
    if (!patient.guid.isEmpty() && patient.guid != current && !model->unsavedImages().isEmpty()) {
        storePatient();
        leftUnsaved.insert(patient.guid);
    }
    // The order of the tests matters: without a cache current is empty, and the short circuit
    // keeps the null pointer from being used. An empty Patient then stands for nothing shown.
    if (current.isEmpty() || !patients->GetPatient(current, patient))
        patient = Patient();
    // Remembered here and written back after the children and the model were set up, so the
    // patient's chosen image survives any change they make to the shared object on the way.
    const QString imageId = patient.GetCurrentImageId();
    clearing = false;
    preview->initInterfacePreview(&patient);
    const int count = int(patient.images.size());
    // Setting up the view, the panel and the tool bar again is kept for another patient or another
    // number of images. The same patient going from 4 to 5 images passes; a second call with 5
    // images skips the block, and only the preview and the model are given the patient again.
    if (patient.guid != lastPatientGuid || count != lastImageCount) {
        view->setPatient(&patient);
        processing->initInterfaceProcessing(&patient);
        tool->setPatient(&patient);
        lastPatientGuid = patient.guid;
        lastImageCount = count;
    }
    model->setPatient(&patient);
    patient.SetCurrentImageId(imageId);
    storePatient();
    if (current.isEmpty()) {
        tool->setToolsEnabled(false);
        processing->setProcessingEnabled(false);
    }
    processing->updateAnnotationList();
    MyLogger::log_qInfo(kTag, "setCurrentPatient << end ", patient.guid);
}

bool DiagnoseInterface::loadPatientImages()
{
    const QString imageId = patient.GetCurrentImageId();
    if (imageId.isEmpty())
        return false;
    return preview->openImageIfNotOpened(PREVIEW_OPEN, imageId);
}

void DiagnoseInterface::updateMeasureColor() { view->updateMeasureColor(); }

void DiagnoseInterface::updateToothShow()
{
    preview->updateToothShow();
    view->updateToothShow();
}

void DiagnoseInterface::showAcquiringAnimation() { preview->showAcquiring(true); }

void DiagnoseInterface::hideAcquiringAnimation() { preview->showAcquiring(false); }

// Replaces the page's copy with the cache's current patient. Changes held only in the page are
// lost, so they have to be stored before.
void DiagnoseInterface::updataPatient()
{
    if (patients)
        patients->GetPatient(patients->GetCurrentPatientGuid(), patient);
}

void DiagnoseInterface::ReceiveMagnifierFlash(QStringList values) { emit SendMagnifierFlash(values); }

void DiagnoseInterface::ReceiveUpdateToothLocation(QString imageId, QString patientType, QString toothLocation)
{
    preview->updateToothLocation(imageId, patientType, toothLocation);
    view->updateToothLocation(imageId, patientType, toothLocation);
}

void DiagnoseInterface::ReceiveUpdateMeasurementFactor(float factor, QString unit)
{
    // Only %1 is filled in the text; the unit is passed as the logger's separate last argument.
    MyLogger::log_qInfo(kTag, QStringLiteral("measurementFactor : %1  m_unit: ").arg(double(factor)), unit);
    // The panel hears the answer if it is still there.
    const QPointer<DiagnoseInterfaceProcessing> panel(processing);
    view->updateMeasurementFactor(factor, unit, [panel](bool ok) {
        if (panel)
            panel->calibrationAnswered(ok);
    });
}

// Only sets a flag. The signal arrives while the details dialog runs, and showImageDetails reads
// and resets the flag after the dialog has closed.
void DiagnoseInterface::ReceiveUpdateImageList() { imageListChanged = true; }

// Writes the one image to the cache instead of the whole patient, so the cache's other images keep
// what they hold.
void DiagnoseInterface::ReceiveUpdatePatient(QString imageId)
{
    Image image;
    if (patients && patient.GetImage(imageId, image))
        patients->UpdatePatientImage(patient.guid, image);
}

void DiagnoseInterface::ReceiveUser(Doctor doctor)
{
    user = doctor;
    tool->user = doctor;
    preview->setUser(doctor);
    // Both conditions must hold: an administrator keeps the tool bar and the panel under this
    // setting, and other users keep them under every other setting.
    if (SettingStore().GetOEMSetting() == QLatin1String("3") && !doctor.IsAdministrator()) {
        ui->widget_tool->hide();
        ui->widget_diagnose_processing->hide();
    }
}

void DiagnoseInterface::ReceiveSetPreview() { updateThumbnail(patient.GetCurrentImageId()); }

// The value is the guid of the patient concerned. Notices about other patients end at the second
// test, which is why the settling for them stands before it; an updateImage for the shown patient
// goes to checkStoredImages instead.
void DiagnoseInterface::ReceiveDataUpdate(QString kind, QString value)
{
    // A state sent from here without an answer may have landed, for this patient or one shown before.
    if (kind == QLatin1String("updateImage") && value != patient.guid)
        model->settleUnknownStates();
    if (patient.guid.isEmpty() || value != patient.guid)
        return;
    if (kind == QLatin1String("deleteImageLogic"))
        checkDeletedImages();
    else if (kind == QLatin1String("deletePatientLogic"))
        checkDeletedPatient();
    else if (kind == QLatin1String("updateImage"))
        checkStoredImages();
}

void DiagnoseInterface::checkStoredImages()
{
    model->checkStoredStates();
    model->checkStoredFactors();
    for (DiagnoseView *v : view->allViews())
        v->checkStoredMeasures();
}

void DiagnoseInterface::showReloadedState(const QString &imageId)
{
    storePatient();
    if (imageId == patient.GetCurrentImageId()) {
        Image record;
        ImageData d;
        model->getImageData(imageId, d);
        // Stays 0 when no status matches, so the panel falls back to the first state. With
        // statuses s0, s1, s2 and the stored state s2 the loop gives 2.
        int index = 0;
        if (patient.GetImage(imageId, record))
            for (int i = 0; i < record.StatusCount(); ++i)
                if (record.statuses[size_t(i)].id == d.storedState.id)
                    index = i;
        processing->toolUpdateProcessingWidget(index);
        tool->updateHistoryButtons();
    }
    // Done for any image with an open view, not only the current one, so a reloaded state also
    // shows in a view in the background.
    if (DiagnoseView *v = view->view(imageId))
        v->processing(QString());
    preview->setPreviewImage(imageId);
}

void DiagnoseInterface::checkDeletedPatient()
{
    if (!service || model->patientDeleted())
        return;
    if (!noticeWorker)
        noticeWorker = new JobQueue(this);
    // Copied because the answer comes later: the page may show another patient by then, which must
    // not be marked as deleted.
    const QString guid = patient.guid;
    // The job owns its own service object from forWorker and a copy of the guid, so the worker
    // does not touch the page's members. The second function takes the result.
    noticeWorker->post([worker = service->forWorker(), guid]() mutable { return QVariant(worker.patientExists(guid)); },
                       [this, guid](const QVariant &exists) {
                           // Only the server's word that it no longer holds the patient counts.
                           if (exists.toInt() != 0 || patient.guid != guid)
                               return;
                           model->markPatientDeleted();
                           enableForCurrentImage();
                       });
}

void DiagnoseInterface::checkDeletedImages()
{
    if (!service)
        return;
    // Only images the server held before the question went out: one stored meanwhile may be
    // missing from the answer without being deleted.
    QStringList asked;
    // Images without an id cannot be looked for in the list, and those already marked need no
    // second question.
    for (const Image &image : patient.images)
        if (!image.id.isEmpty() && !model->isDeleted(image.id))
            asked << image.id;
    if (asked.isEmpty())
        return;
    if (!noticeWorker)
        noticeWorker = new JobQueue(this);
    const QString guid = patient.guid;
    noticeWorker->post(
        [worker = service->forWorker(), guid]() mutable {
            QStringList listed;
            // A failed request returns an invalid QVariant, which differs from a valid empty list.
            // The empty list means that the server lists no image any more, so every image asked
            // about counts as deleted; a failure must not be read that way.
            if (worker.listedImageIds(guid, &listed) != kServerOk)
                return QVariant();
            return QVariant(listed);
        },
        [this, guid, asked](const QVariant &result) {
            if (!result.isValid()) {
                MyLogger::log_qWarning(kTag, "no image list after a deletion notice for the patient ", guid);
                return;
            }
            const QStringList listed = result.toStringList();
            // Goes through the ids asked about, not the ones listed. With a, b and c asked and a,
            // c and d listed, only b is handled and d is ignored.
            for (const QString &id : asked) {
                if (listed.contains(id))
                    continue;
                // An image this workstation deleted (on the patient page) goes as a delete here does.
                if (service->deletedHere(id)) {
                    preview->previewClickedDelete(id);
                    enableForCurrentImage();
                } else {
                    model->markDeleted(id);
                }
            }
        });
}

void DiagnoseInterface::updateThumbnail(const QString &imageId)
{
    if (!imageId.isEmpty())
        transfer->updateThumbnail(imageId);
}

// The dialog works on the cache, so the page's copy is stored before it opens and read back after
// it closes. Without the first step the dialog would not see the page's latest changes; without
// the second the next storePatient would overwrite what the dialog changed.
bool DiagnoseInterface::showImageDetails(const QString &imageId)
{
    storePatient();
    auto *dialog = new ImageInformation(service, patients, patient.guid, imageId, this);
    dialog->setWindowTitle(tr("ImageInformation"));
    connect(dialog, &ImageInformation::SendUpdateToothLocation, this, &DiagnoseInterface::ReceiveUpdateToothLocation);
    connect(dialog, &ImageInformation::SendUpdateImageList, this, &DiagnoseInterface::ReceiveUpdateImageList);
    dialog->exec();
    delete dialog;
    updataPatient();
    // Taken and reset in one go, so a change reported by this dialog is not reported again for the
    // next one.
    const bool changed = imageListChanged;
    imageListChanged = false;
    return changed;
}

void DiagnoseInterface::deleteImageOnServer(const QString &imageId)
{
    if (!service) {
        ShellMessage::information(this, tr("Tips"), tr("Server disconnected, deletion failed"));
        return;
    }
    // Asked on the page's worker; the thumbnail goes once the server deleted the image.
    if (!noticeWorker)
        noticeWorker = new JobQueue(this);
    // The answer may come after a switch of patients. The thumbnail is then left alone, because
    // the preview already belongs to the other patient.
    const QString guid = patient.guid;
    noticeWorker->post([worker = service->forWorker(), imageId]() mutable { return QVariant(worker.deleteImage(imageId)); },
                       [this, guid, imageId](const QVariant &code) {
                           if (code.toInt() != kServerOk) {
                               ShellMessage::information(this, tr("Tips"), tr("Server disconnected, deletion failed"));
                               return;
                           }
                           if (patient.guid == guid)
                               preview->previewClickedDelete(imageId);
                           enableForCurrentImage();
                       });
}

void DiagnoseInterface::fromToolCommand(TooLSendCommand command)
{
    MyLogger::log_qInfo(kTag, "fromToolCommand << start ", int(command));
    const QString current = patient.GetCurrentImageId();
    switch (command) {
    case TOOL_BACK:
        processing->toolStepBack();
        updateThumbnail(current);
        break;
    case TOOL_FORWARD:
        processing->toolStepForward();
        updateThumbnail(current);
        break;
    case TOOL_STATE_CHOSEN:
        processing->toolUpdateProcessingWidget(tool->currentStateIndex());
        // During TOOL_CLEAR the state list can change while the views are being closed; the view
        // and the history buttons are then not refreshed for a state that is about to go.
        if (!clearing) {
            view->refreshCurrentView(QStringLiteral("indexChange"));
            tool->updateHistoryButtons();
        }
        break;
    case TOOL_INFORMATION:
        // The page is set up again only when the dialog reported a changed image list; other edits
        // have already been read back into the page's copy.
        if (showImageDetails(current))
            setCurrentPatient(patient.guid);
        break;
    case TOOL_STATE_ADDED:
        processing->toolSyncState();
        view->refreshCurrentView(QStringLiteral("indexChange"));
        break;
    case TOOL_CLEAR:
        // The flag covers just the call that closes the views, and commands arriving meanwhile
        // check it. The controls, the opened thumbnails and the annotation list follow once the
        // views are gone.
        clearing = true;
        view->clearViews();
        clearing = false;
        enableForCurrentImage();
        preview->clearOpenedImages();
        processing->updateAnnotationList();
        break;
    case TOOL_STATE_DELETED:
        view->refreshCurrentView(QString());
        break;
    case TOOL_PRINT:
        emit diagnoseInterfaceCommand(TOOL_PRINT);
        break;
    case TOOL_EXPORT:
        transfer->exportCurrentImage();
        break;
    case TOOL_DELETE_IMAGE:
        if (!current.isEmpty()) {
            auto *box = new CustomizeQMessageBox(this, tr("Delete image"), tr("Are you sure you want to delete the image ?"),
                                                 1, QStringLiteral("DiagnoseInterface"), TCPCliSendCommand(0));
            // Pressing Enter at once answers No, so an image is not deleted by a hasty key.
            box->setDefaultButton(QMessageBox::No);
            connect(box, &CustomizeQMessageBox::SendResult, this, &DiagnoseInterface::ReceiveResult);
            box->exec();
            delete box;
        }
        enableForCurrentImage();
        break;
    case TOOL_PACS:
        transfer->uploadToPacs();
        break;
    case TOOL_AI: {
        Image shown;
        if (!patient.GetImage(current, shown)) {
            AiHandOver::startAiClient(this, patient, current, aiClient);  // tells there is no picture
            break;
        }
        // The picture leaves for the AI client only while the server still holds it.
        transfer->whenHeld(current, [this, current](const QString &gone) {
            if (!gone.isEmpty()) {
                ShellMessage::warning(this, tr("Tips"), gone);
                return;
            }
            AiHandOver::startAiClient(this, patient, current, aiClient);
        });
        break;
    }
    }
    storePatient();
    MyLogger::log_qInfo(kTag, "fromToolCommand << end ", int(command));
}

// Receives the answer of the delete question. Anything but "Yes" leaves the image alone.
void DiagnoseInterface::ReceiveResult(QString result, QString, TCPCliSendCommand)
{
    if (result != QLatin1String("Yes"))
        return;
    deleteImageOnServer(patient.GetCurrentImageId());
}

void DiagnoseInterface::openWhenLoaded(const QString &imageId)
{
    Image image;
    if (!service || !patient.GetImage(imageId, &image))
        return;
    // An original picture already in memory opens at once; otherwise the opening is noted as a
    // wish and happens when the load ends.
    if (!image.GetOriginalMat().empty()) {
        openLoaded(imageId);
        return;
    }
    loadOriginal(imageId, AfterLoad::Open);
}

// Starts at most one load per image. Later requests for the same image only add their wish to
// afterLoads, and the running load serves them all when it ends.
void DiagnoseInterface::loadOriginal(const QString &imageId, AfterLoad after)
{
    Image image;
    if (!service || !patient.GetImage(imageId, &image) || !image.GetOriginalMat().empty())
        return;
    // Each wish is one bit: Open is 1 and sets 2, Redraw is 2 and sets 4, so both together give 6.
    // Keep sets nothing, which later makes a failed load end without a message. This stands before
    // the test for a running load so that a second request is not lost.
    if (after != AfterLoad::Keep)
        afterLoads[imageId] |= 1 << int(after);
    if (originalLoads.contains(imageId))
        return;
    // The worker fills a patient of its own holding just this image, so it does not touch the
    // page's patient, which the GUI thread may change meanwhile. The shared pointer keeps the copy
    // alive until both functions are done with it.
    struct Got {
        Patient copy;
        bool loaded = false;
    };
    auto got = std::make_shared<Got>();
    got->copy.guid = patient.guid;
    got->copy.AppendImage(image);
    auto *load = new PatientPageFetch(this);
    originalLoads.insert(imageId, load);
    load->run(
        *service,
        [got, imageId](Service &worker, const PatientPageFetch::Superseded &) {
            got->loaded = worker.loadOriginalImage(&got->copy, imageId);
        },
        [this, got, imageId, load] {
            // Removed before anything else, so busy() no longer counts this load and a new request
            // for the image can start another, also after a failure.
            originalLoads.remove(imageId);
            // This function is called on behalf of the load object itself, so the object is
            // deleted from the event loop and not while it is still in use.
            load->deleteLater();
            // take() also clears the wishes, so they do not carry over to a later load; without an
            // entry it gives 0, meaning that nobody waits for the picture.
            const int wanted = afterLoads.take(imageId);
            // Another patient shown meanwhile, or the image gone from this one: nothing is done.
            Image loaded, held;
            if (got->copy.guid != patient.guid || !patient.GetImage(imageId, &held))
                return;
            if (!got->loaded || !got->copy.GetImage(imageId, &loaded)) {
                if (wanted)
                    ShellMessage::warning(this, tr("Tips"), tr("The original picture could not be loaded"));
                return;
            }
            // The image was read again from the page's patient, and only the picture is put into
            // it. Writing back the worker's copy would undo changes made to the record during the
            // load.
            held.SetOriginalMat(loaded.GetOriginalMat());
            patient.UpdateImage(&held);
            storePatient();
            // Open goes before Redraw: with both wanted, 6, the image is opened and not redrawn
            // separately. A redraw is dropped when the user has moved on to another image.
            if (wanted & (1 << int(AfterLoad::Open)))
                openLoaded(imageId);
            else if ((wanted & (1 << int(AfterLoad::Redraw))) && imageId == patient.GetCurrentImageId())
                redrawCurrent();
        });
}

void DiagnoseInterface::redrawCurrent()
{
    if (clearing)
        return;
    view->refreshCurrentView(QString());
    tool->updateHistoryButtons();
    followShownState();
}

// The id is made current and stored before the view opens the image, so code reading the current
// image during the opening gets the new one.
void DiagnoseInterface::openLoaded(const QString &imageId)
{
    patient.SetCurrentImageId(imageId);
    storePatient();
    view->openImage(imageId);
}

void DiagnoseInterface::fromUiPreviewCommand(PreviewSendCommand command)
{
    const QString imageId = preview->currentImageId();
    MyLogger::log_qInfo(kTag, "fromUiPreviewCommand << start ", QString::number(int(command)) + " " + imageId);
    if (imageId.isEmpty())
        ShellMessage::show(this, QMessageBox::Critical, tr("Tips"), QStringLiteral("imageId == ") + imageId);
    switch (command) {
    case PREVIEW_LOAD:
        // Only fetches the picture ahead of time: no view opens, and a failure stays silent unless
        // someone else asked for the same image meanwhile.
        loadOriginal(imageId, AfterLoad::Keep);
        break;
    case PREVIEW_OPEN:
        openWhenLoaded(imageId);
        break;
    case PREVIEW_CLOSE:
        model->removeImage(imageId);
        // The panel is reset when closeView returns false. Unlike closeCurrentImage, this path
        // drops the image from the model first and whatever the view answers.
        if (!view->closeView(imageId))
            processing->widgetInit(false);
        tool->setPatient(&patient);
        enableForCurrentImage();
        processing->updateAnnotationList();
        break;
    case PREVIEW_DELETE:
        // Returns before the server has answered, so the image is still there on the next line;
        // the controls are set once more when the answer arrives.
        deleteImageOnServer(imageId);
        enableForCurrentImage();
        break;
    case PREVIEW_REMOVED:
        preview->previewClickedDelete(imageId);
        enableForCurrentImage();
        break;
    case PREVIEW_INFORMATION: {
        const bool changed = showImageDetails(imageId);
        if (patients)
            patients->GetPatient(patient.guid, patient);
        if (changed) {
            // Called before the patient is set up again, which gives the preview a fresh start
            // through initInterfacePreview.
            preview->acceptCommands();
            setCurrentPatient(patient.guid);
        }
        break;
    }
    }
    storePatient();
    MyLogger::log_qInfo(kTag, "fromUiPreviewCommand << end ", int(command));
}

void DiagnoseInterface::fromUiProcessingCommand(UIProcessingSendCommand command)
{
    const QString current = patient.GetCurrentImageId();
    switch (command) {
    case PROCESSING_REFRESH:
        // A picture still to come is asked on a worker; the view redraws again once it came.
        loadOriginal(current, AfterLoad::Redraw);
        // Draws at once with what is in memory, without waiting for the load above. If the
        // original was already there, no load starts and this is the only redraw.
        redrawCurrent();
        break;
    case PROCESSING_SHOW_CURRENT:
        view->maximizeCurrentView();
        break;
    case PROCESSING_SHOW_ALL:
        view->recoverViews();
        break;
    case PROCESSING_RATIO_ZOOM:
        view->zoomCommand(QStringLiteral("setRatioZoom"));
        break;
    case PROCESSING_FIT_ZOOM:
        view->zoomCommand(QStringLiteral("selfAdaptionZoom"));
        break;
    case PROCESSING_MEASURE_LINE:
        view->measurementCommand(QStringLiteral("measurementL"));
        break;
    case PROCESSING_MEASURE_ANGLE:
        view->measurementCommand(QStringLiteral("measurementA"));
        break;
    case PROCESSING_MEASURE_DELETE:
        view->measurementCommand(QStringLiteral("measurementDelete"));
        break;
    case PROCESSING_THUMBNAIL:
        updateThumbnail(current);
        break;
    }
    storePatient();
}

// Looks up the state the model holds for the current image and lets the tool bar select it. The
// view is redrawn only when showState returns true.
void DiagnoseInterface::followShownState()
{
    ImageData d;
    model->getImageData(patient.GetCurrentImageId(), d);
    // A state made from a named one comes with copies of its measurements: the view takes them.
    if (tool->showState(d.storedState.id))
        view->refreshCurrentView(QStringLiteral("indexChange"));
}

void DiagnoseInterface::closeCurrentImage()
{
    // Guards against re-entry: a close command set off while the steps below run skips them and
    // only updates the controls and the annotation list. Without it the nested call could close
    // the next image as well.
    if (closeReady) {
        closeReady = false;
        if (!clearing)
            view->recoverViews();
        // Kept in a copy, because the current id may change during the closing and the preview,
        // the view and the model must all act on the same image.
        const QString imageId = patient.GetCurrentImageId();
        preview->closePreviewImage(imageId);
        // The model lets go of the image only once its view has closed; a view that stays open
        // keeps its data.
        if (view->closeView(imageId))
            model->removeImage(imageId);
        tool->setPatient(&patient);
        closeReady = true;
    }
    enableForCurrentImage();
    processing->updateAnnotationList();
}

void DiagnoseInterface::fromUiViewCommand(UIViewSendCommand command)
{
    const QString current = patient.GetCurrentImageId();
    switch (command) {
    case VIEW_UI_CLOSE:
    case VIEW_UI_CLOSE_CURRENT:
        closeCurrentImage();
        break;
    case VIEW_UI_MAXIMIZE:
        view->maximizeCurrentView();
        break;
    case VIEW_UI_RECOVER:
        view->recoverViews();
        break;
    case VIEW_UI_CURRENT_CHANGED:
        // The panel and the tool bar are moved to the newly current image before the view is
        // refreshed, so the refresh meets controls that already belong to that image.
        processing->reloadImageState();
        tool->setPatient(&patient);
        view->refreshCurrentView(QStringLiteral("indexChange"));
        // The measurement list is the current view's, also when that one has no measurements.
        processing->updateAnnotationList();
        break;
    case VIEW_UI_MEASURE_EDIT_OFF:
        processing->setMeasureEditEnabled(false);
        break;
    case VIEW_UI_MEASURE_EDIT_ON:
        processing->setMeasureEditEnabled(true);
        break;
    case VIEW_UI_MEASURE_DONE:
        processing->stopMeasuring();
        break;
    case VIEW_UI_ZOOM_CHANGED:
        processing->showImageZoom();
        break;
    case VIEW_UI_SET_PREVIEW_IMAGE:
        MyLogger::log_qInfo(kTag, "VIEW_SET_PREVIEW_IMAGE_UI-------------------------------------------", QString());
        preview->setPreviewImage(current);
        break;
    case VIEW_UI_STORED_STATE:
        // The panel takes over the stored state first; the thumbnail, the history buttons and the
        // selected state then follow from it.
        processing->refreshFromStoredState();
        updateThumbnail(current);
        tool->updateHistoryButtons();
        followShownState();
        break;
    case VIEW_UI_APPLY_STEP:
        processing->applyViewStep(6, 3);
        updateThumbnail(current);
        tool->updateHistoryButtons();
        followShownState();
        break;
    case VIEW_UI_MEASURES_CHANGED:
        processing->updateAnnotationList();
        break;
    default:  // 5, 6, 11, 13, 15, 18
        break;
    }
    // Reached after every command, also the ignored ones, so whatever the children changed in the
    // shared patient gets into the cache.
    storePatient();
}
