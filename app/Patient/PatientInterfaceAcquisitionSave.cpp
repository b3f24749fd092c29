// The acquisition page's save road: new thumbnails, the big view, the save queue and its retries,
// and the rotation of the shown image.
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <utility>

#include "DICOM/QDICOM.h"
#include "HVKWidget/SaveImageToLocal.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Landing/ShellMessage.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Records/ErrorText.h"
#include "Records/Patients.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/JobQueue.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "processing/matqimage.h"
#include "brixImage.h"
#include "ui_PatientInterfaceAcquisition.h"

namespace {
const char *const kSource = "PatientInterfaceAcquisition.cpp";
constexpr int kSaveInterval = 50;
constexpr int kSaveAttempts = 3;

bool roadWithPreprocessing(const QString &source)
{
    return source == QLatin1String("Sensor") || source == QLatin1String("Kovo") || source == QLatin1String("Ostra");
}

// A quarter of the display image in each dimension, as a deep copy.
cv::Mat quarterPicture(const cv::Mat &display)
{
    const QImage picture = MatQImage::view(display);
    if (picture.isNull())
        return cv::Mat();
    const QImage small = picture.scaled(picture.width() / 4, picture.height() / 4, Qt::KeepAspectRatio,
                                        Qt::SmoothTransformation);
    return MatQImage::QImage2Mat(small).clone();
}
} // namespace

// ---- thumbnails arriving ------------------------------------------------------------------------

void PatientInterfaceAcquisition::fillPreview(PatientCollectionPreview *preview)
{
    auto text = [](double v) { return QString::number(v, 'g', 6); };
    preview->toothCode = toothCode;
    preview->toothLocation = toothLocation;
    // An imported file was not exposed here: it carries none of this page's exposure values.
    if (preview->source != QLatin1String("File Import")) {
        preview->voltage = text(ui->doubleSpinBox_Voltage->value());
        preview->current = text(ui->doubleSpinBox_Electric->value());
        preview->exposureTime = text(ui->doubleSpinBox_exposureTime->value());
        preview->dose = text(ui->doubleSpinBox_dose->value());
    }
    preview->patientType = patientType;
    preview->kpFirstPasses = kpAutoContrast;
    preview->kpSecondPasses = kpAutoSharpen;
}

PatientCollectionPreview *PatientInterfaceAcquisition::findPreview(const QString &localId) const
{
    if (localId.isEmpty())
        return nullptr;
    for (PatientCollectionPreview *p : previews) {
        if (p->itemId == localId)
            return p;
    }
    return nullptr;
}

void PatientInterfaceAcquisition::releaseShownPreview()
{
    PatientCollectionPreview *shown = findPreview(showImageId);
    if (!shown)
        return;
    if (ui->labelAcqImage->mode() != QLatin1String("movie"))
        shown->updateImage(ui->labelAcqImage->getImage());
    else
        shown->setUnselected();
}

void PatientInterfaceAcquisition::GetImage(QString patientId, cv::Mat image, QString source, float measurementFactor,
                                           QString imageTime, bool moreFollow, const SensorInit &libraryInit)
{
    MyLogger::log_qInfo(kSource, "GetImage << start", source);
    if (image.empty() || image.total() == 0) {
        notice(tr("Tips"), tr("Failed to load image"));
        MyLogger::log_qInfo(kSource, "GetImage << end", source);
        return;
    }
    if (patientId.isEmpty() && !newPatientId.isEmpty())
        patientId = newPatientId;
    lastImageId = AcquisitionRules::newLocalImageId();
    auto *preview = new PatientCollectionPreview(patientId, patients, lastImageId, image, imageTime, source,
                                                 toothRegions, ui->scrollAreaWidgetContents_collect_image, libraryInit);
    fillPreview(preview);
    preview->modifyTime = AcquisitionRules::newModifyTime();
    preview->saveMark = Service::newSaveMark();
    preview->moreFollow = moreFollow;
    preview->measurementFactor = measurementFactor;
    preview->setMinimumSize(preview->size());
    addPreview(preview);

    if (showImageId.isEmpty()) {
        preview->setSelected();
    } else if (showImageId != preview->itemId) {
        releaseShownPreview();
        preview->setSelected();
    }
    saveWhenShown(preview);
    MyLogger::log_qInfo(kSource, "GetImage << end", source);
}

PatientCollectionPreview *PatientInterfaceAcquisition::GetImagePre(QString patientId, QString source)
{
    MyLogger::log_qInfo(kSource, "GetImagePre << start", source);
    lastImageId = AcquisitionRules::newLocalImageId();
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    auto *preview = new PatientCollectionPreview(patientId, patients, lastImageId, now, source,
                                                 ui->scrollAreaWidgetContents_collect_image);
    fillPreview(preview);
    preview->modifyTime = AcquisitionRules::newModifyTime();
    preview->saveMark = Service::newSaveMark();
    addPreview(preview);
    if (showImageId.isEmpty())
        preview->setSelected();
    MyLogger::log_qInfo(kSource, "GetImagePre << end", source);
    return preview;
}

void PatientInterfaceAcquisition::GetImageLater(cv::Mat image, QString source, float measurementFactor,
                                                const SensorInit &libraryInit)
{
    MyLogger::log_qInfo(kSource, "GetImageLater << start", source);
    if (image.empty()) {
        MyLogger::log_qInfo(kSource, "img.empty()", source);
        return;
    }
    QList<PatientCollectionPreview *> *waiting = nullptr;
    if (source == QLatin1String("Sensor"))
        waiting = &tarnPreList;
    else if (source == QLatin1String("Kovo"))
        waiting = &kovoPreList;
    else if (source == QLatin1String("Ostra"))
        waiting = &ostraPreList;
    else if (source == QLatin1String("KPSensor"))
        waiting = &kpPreList;
    if (!waiting || waiting->isEmpty())
        return;
    PatientCollectionPreview *preview = waiting->takeFirst();
    if (!preview)
        return;
    preview->resetPreview(image, toothRegions, measurementFactor, source, libraryInit);
    if (showImageId != lastImageId)
        releaseShownPreview();
    preview->setSelected();
    saveWhenShown(preview);
    MyLogger::log_qInfo(kSource, "GetImageLater << end", source);
}

namespace {
// Posted behind the events of the turn that posts it, then once more: a new thumbnail is laid out
// by the first round and painted by the paint request its layout posts, ahead of the second.
const QEvent::Type kSaveWhenShown = QEvent::Type(QEvent::registerEventType());

struct SaveWhenShownEvent : QEvent {
    explicit SaveWhenShownEvent(int rounds) : QEvent(kSaveWhenShown), rounds(rounds) {}
    int rounds;
};
}  // namespace

void PatientInterfaceAcquisition::saveWhenShown(PatientCollectionPreview *preview)
{
    if (storageLocation == QLatin1String("1"))
        return;
    savesWhenShown.append(preview);
    if (savesWhenShown.size() == 1)
        QCoreApplication::postEvent(this, new SaveWhenShownEvent(2), Qt::LowEventPriority);
}

void PatientInterfaceAcquisition::customEvent(QEvent *event)
{
    if (event->type() != kSaveWhenShown) {
        QWidget::customEvent(event);
        return;
    }
    if (const int left = static_cast<SaveWhenShownEvent *>(event)->rounds - 1; left > 0) {
        QCoreApplication::postEvent(this, new SaveWhenShownEvent(left), Qt::LowEventPriority);
        return;
    }
    const QList<QPointer<PatientCollectionPreview>> waiting = std::exchange(savesWhenShown, {});
    for (const QPointer<PatientCollectionPreview> &preview : waiting)
        if (preview && previews.contains(preview.data()) && storageLocation != QLatin1String("1"))
            SaveImageToServerEntrance(preview, false, true);
}

// ---- the save road ------------------------------------------------------------------------------

std::vector<SImageStatus> PatientInterfaceAcquisition::processingStates(const PatientCollectionPreview &preview,
                                                                        int enhance)
{
    const int count = preview.source == QLatin1String("File Import") ? 2 : 3;
    const bool preprocessed = roadWithPreprocessing(preview.source);
    std::vector<SImageStatus> states;
    for (int k = 0; k < count; ++k) {
        SImageStatus s;
        s.time = preview.imageTime;
        s.flip = 2;
        s.contrast = k == 0 ? preview.contrast : 50;
        s.luminance = k == 0 ? preview.luminance : 50;
        s.gamma = k == 0 ? preview.gamma : 1.0f;
        s.enhanceEdge = 0;
        s.emboss = 0;
        s.reverse = false;
        s.applyColormap = false;
        s.rotate = preview.rotation;
        s.nbegin = 1;
        s.nend = 254;
        const bool kp = k == 0 && preview.source == QLatin1String("KPSensor");
        s.autoContrast = kp ? preview.kpFirstPasses : 0;
        s.autoSharpen = kp ? preview.kpSecondPasses : 0;
        s.bMagnifyingGlass = false;
        s.bFlashlight = false;
        s.hd = preprocessed && k < 2 ? enhance : 0;
        s.prehandle = preprocessed ? 1 : 0;
        states.push_back(s);
    }
    return states;
}

QString PatientInterfaceAcquisition::saveFailureReason(int diskCode, qint64 freeBytes)
{
    if (diskCode != 1000)
        return QStringLiteral(QT_TR_NOOP("server exception"));
    const qint64 freeMiB = freeBytes / 1048576;
    return freeMiB < 100 ? QStringLiteral(QT_TR_NOOP("not enough storage space"))
                         : QStringLiteral(QT_TR_NOOP("unknown exception"));
}

Image PatientInterfaceAcquisition::imageRecord(const PatientCollectionPreview &preview, cv::Mat *thumb)
{
    Image record;
    record.toothType = preview.toothCode;
    record.toothLocation = preview.toothLocation;
    record.voltage = preview.voltage;
    record.current = preview.current;
    record.exposureTime = preview.exposureTime;
    record.dose = preview.dose;
    record.imageTime = preview.imageTime;
    record.modifyTime = preview.modifyTime.isEmpty() ? preview.imageTime : preview.modifyTime;
    record.saveMark = preview.saveMark;
    record.imageType = QStringLiteral("Intraoral");
    record.annotation.clear();
    record.patientType = preview.patientType;
    record.imageAnalysis = QStringLiteral("No Analysis");
    record.source = preview.source;
    record.instructions.clear();
    record.nLuminance = preview.nLuminance;
    record.measurementFactor = preview.measurementFactor;
    if (thumb)
        *thumb = giveThumbnail(record, preview.initImg);
    return record;
}

cv::Mat PatientInterfaceAcquisition::giveThumbnail(Image &record, const cv::Mat &display)
{
    const cv::Mat thumb = quarterPicture(display);
    record.SetLoadedSmallMat(thumb);
    record.SetZoomMat(thumb);
    return thumb;
}

void PatientInterfaceAcquisition::queueSave(PatientCollectionPreview *preview)
{
    pendingSaves.removeOne(preview);
    pendingSaves.append(preview);
}

// The worklist lookup of a save: which patient of the data server the chosen entry names.
struct PatientInterfaceAcquisition::WorklistLookup {
    QString doctor, given, family, id, sex, accession, birthday;
    // The answer.
    int code = 800;
    QString owner;
    Patient record;
};

bool PatientInterfaceAcquisition::needsWorklistLookup(PatientCollectionPreview *preview)
{
    // The entry chosen when the image came is its patient's, whatever is chosen by a retry.
    if (!preview->worklistTaken) {
        preview->worklistTaken = true;
        const int index = ui->comboBox_worklist->currentIndex();
        if (index >= 0 && index < worklist.size())
            preview->worklistEntry = worklist.at(index);
    }
    return !preview->worklistEntry.patientName.empty() && service;
}

void PatientInterfaceAcquisition::lookUpWorklistPatient(QPointer<PatientCollectionPreview> guard, bool showTips,
                                                        bool requeue)
{
    const DICOMData &entry = guard->worklistEntry;
    auto lookup = std::make_shared<WorklistLookup>();
    const QStringList user = SettingStore().GetCurrentUserSetting();
    lookup->doctor = user.size() >= 3 ? user.at(1) : QString();
    // Family and given name apart, as the worklist shows them.
    QDICOM::splitPersonName(QDICOM::recordText(entry, entry.patientName), language, &lookup->family, &lookup->given);
    lookup->id = QDICOM::recordText(entry, entry.patientID);
    lookup->sex = AcquisitionRules::worklistSex(QDICOM::recordText(entry, entry.patientSex));
    lookup->accession = QDICOM::recordText(entry, entry.accessionNumber);
    lookup->birthday = AcquisitionRules::worklistBirthday(QDICOM::recordText(entry, entry.patientBirthDate));
    // The request waits on the save worker, the thumbnail marked as saving meanwhile (its save
    // refused), the page going on.
    guard->isSaving = true;
    if (!saveWorker)
        saveWorker = new JobQueue(this);
    Service worker = service->forWorker();
    saveWorker->post(
        [worker, lookup]() mutable {
            Patients found;
            std::vector<QString> ids;
            lookup->code = worker.queryPatientCmdline(found, ids, lookup->doctor, lookup->given, lookup->family,
                                                      lookup->id, lookup->sex, lookup->accession, lookup->birthday);
            if (lookup->code == 1000 && !ids.empty()) {
                lookup->owner = ids.back();
                found.GetPatient(lookup->owner, lookup->record);
            }
            return QVariant();
        },
        [this, guard, lookup, showTips, requeue](const QVariant &) {
            if (!guard) {
                // Closed meanwhile: nothing left to save.
                finishSave(guard, cv::Mat());
                return;
            }
            // A failed lookup leaves the image with its patient.
            if (!lookup->owner.isEmpty()) {
                guard->patientId = lookup->owner;
                guard->lookedUpOwner = lookup->record;
                guard->lookedUpOwner.guid = lookup->owner;
                guard->worklistEntry = DICOMData();
            }
            saveNow(guard, showTips, requeue);
        });
}

// One save attempt as the save worker runs it, on copies of what the page holds.
struct PatientInterfaceAcquisition::SaveAttempt {
    QString owner;
    Image record;
    std::vector<SImageStatus> states;
    cv::Mat img;
    cv::Mat thumb;
    QString mark;           // the save's own mark
    bool askFirst = false;  // an earlier attempt got no answer: the server may hold the image
    bool showTips = false;
    // What the offline store needs should the save fail: the pictures are written on the worker.
    bool keepPictures = false;
    QString itemId;
    QString storeFolder;
    cv::Mat initImg;
    // The answer.
    int code = 800;
    bool maybeStored = false;
    bool unanswered = false;  // no answer from a server that takes connections: it may hold the image
    bool patientGone = false;
    int diskCode = 0;
    qint64 freeBytes = 0;
};

void PatientInterfaceAcquisition::runSaveAttempt(Service &worker, SaveAttempt &attempt)
{
    attempt.code = worker.addImageUnlessStored(attempt.owner, &attempt.record, attempt.img, attempt.thumb,
                                               &attempt.states, attempt.mark, attempt.askFirst, kStoredSettleMs,
                                               &attempt.maybeStored);
    // The server refuses the image of a patient it no longer holds (deleted on another workstation).
    if (attempt.code == 1002)
        attempt.patientGone = worker.patientExists(attempt.owner) == 0;
    // The free space explains a refusal; a save without an answer is told as such.
    attempt.unanswered = attempt.maybeStored && attempt.showTips && attempt.code == 800;
    if (attempt.code != 1000 && attempt.code != Service::kSavedRecordDeleted && attempt.showTips &&
        !attempt.patientGone && !attempt.unanswered)
        attempt.diskCode = worker.checkDisk(&attempt.freeBytes);
}

void PatientInterfaceAcquisition::SaveImageToServerEntrance(PatientCollectionPreview *preview, bool showTips,
                                                            bool requeue)
{
    if (storageLocation != QLatin1String("0") && storageLocation != QLatin1String("2"))
        return;
    if (!saveIdle || !preview || preview->img.empty() || preview->initImg.empty()) {
        if (preview)
            queueSave(preview);
        if (!saveTimer->isActive())
            saveTimer->start(kSaveInterval);
        MyLogger::log_qInfo(kSource, "SaveImagesToServer << end", "");
        return;
    }
    MyLogger::log_qInfo(kSource, "SaveImagesToServer << start", preview->itemId);
    saveIdle = false;
    // With both stores the image is saved for the patient its worklist entry names, asked first.
    if (storageLocation == QLatin1String("2") && needsWorklistLookup(preview)) {
        lookUpWorklistPatient(preview, showTips, requeue);
        return;
    }
    saveNow(preview, showTips, requeue);
}

void PatientInterfaceAcquisition::saveNow(QPointer<PatientCollectionPreview> guard, bool showTips, bool requeue)
{
    PatientCollectionPreview *preview = guard.data();
    // One automatic patient for the images of a transfer that came without one: once its
    // creation has failed, the rest of the transfer does not ask again. It is made on a worker;
    // the save goes on with its answer.
    if (preview->patientId.isEmpty() && !automaticPatientFailed &&
        isSignalConnected(QMetaMethod::fromSignal(&PatientInterfaceAcquisition::sendCreateAutomaticPatient))) {
        const QPointer<PatientInterfaceAcquisition> self(this);
        preview->isSaving = true;  // its own save waits for the patient too
        automaticPatientAsked = true;
        emit sendCreateAutomaticPatient([self, guard, showTips, requeue](const QString &id, bool toldWhy) {
            if (!self)
                return;
            self->automaticPatientAsked = false;
            self->newPatientId = id;
            self->saveFor(guard, showTips, requeue, toldWhy);
        });
        return;
    }
    if (preview->patientId.isEmpty() && !automaticPatientFailed)
        newPatientId.clear();
    saveFor(guard, showTips, requeue, false);
}

void PatientInterfaceAcquisition::saveFor(QPointer<PatientCollectionPreview> guard, bool showTips, bool requeue,
                                          bool creationSaidWhy)
{
    // Closed while its patient was made (the patient stays).
    if (!guard) {
        finishSave(guard, cv::Mat());
        return;
    }
    PatientCollectionPreview *preview = guard.data();
    if (preview->patientId.isEmpty())
        preview->patientId = newPatientId;
    preview->isSaving = true;

    if (preview->patientId.isEmpty()) {
        preview->setSaved(false);
        if (creationSaidWhy || automaticPatientFailed) {
            // The creation has told why it failed: the save stops there, and the images stay in
            // the strip as not saved until the user saves them again (no retry makes another
            // patient or another box).
            automaticPatientFailed = preview->moreFollow;
            pendingSaves.removeOne(preview);
            if (!failedSaves.contains(preview))
                failedSaves.append(preview);
        } else {
            notice(tr("Tips"), tr("Save image failed,Please select a patient"));
            if (guard && requeue)
                queueSave(preview);
        }
        finishSave(guard, cv::Mat());
        return;
    }
    automaticPatientFailed = false;
    auto attempt = std::make_shared<SaveAttempt>();
    attempt->record = imageRecord(*preview, &attempt->thumb);
    attempt->states = processingStates(*preview, SettingStore().GetEnhanceSetting());
    if (preview->img.empty() || attempt->record.GetSmallMat().empty()) {
        if (showTips)
            notice(tr("Tips"), tr("The image is empty, image save failed"));
        MyLogger::log_qInfo(kSource, "collectionPreview->img.empty() || img.GetThumb().empty()", "");
        if (guard)
            preview->setSaved(false);
        finishSave(guard, attempt->thumb);
        return;
    }
    attempt->owner = preview->patientId;
    attempt->img = preview->img.clone();
    attempt->mark = preview->saveMark;
    attempt->askFirst = maybeStoredIds.contains(preview->itemId);
    attempt->showTips = showTips;
    if (!isKeptOffline(preview->itemId) && SaveImageToLocal::usableId(preview->itemId) && !preview->initImg.empty()) {
        attempt->keepPictures = true;
        attempt->itemId = preview->itemId;
        attempt->storeFolder = SaveImageToLocal::folder();
        attempt->initImg = preview->initImg.clone();
    }
    if (!service) {
        saveAnswered(guard, *attempt, requeue);
        return;
    }
    // The request, and the question whether the server holds the image already, wait on the save
    // worker: the page goes on meanwhile, however long the server takes.
    if (!saveWorker)
        saveWorker = new JobQueue(this);
    Service worker = service->forWorker();
    saveWorker->post(
        [worker, attempt]() mutable {
            runSaveAttempt(worker, *attempt);
            // A save that failed keeps its image on this computer: the pictures' encoding and
            // writing (the bulk of that) run here, the store's index on the GUI thread.
            QString why;
            if (attempt->keepPictures && attempt->code != 1000 &&
                SaveImageToLocal::writePictures(attempt->storeFolder, attempt->itemId, attempt->img, attempt->initImg,
                                                &why))
                return QVariant(true);
            return QVariant(false);
        },
        [this, guard, attempt, requeue](const QVariant &written) {
            if (written.toBool()) {
                if (guard && !isKeptOffline(attempt->itemId))
                    offlineStore->notePictures(attempt->itemId);
                else if (!guard)
                    offlineStore->removePictures(attempt->itemId);  // closed meanwhile: nothing keeps it
            }
            saveAnswered(guard, *attempt, requeue);
        });
}

void PatientInterfaceAcquisition::saveAnswered(QPointer<PatientCollectionPreview> guard, SaveAttempt &attempt,
                                               bool requeue)
{
    PatientCollectionPreview *preview = guard.data();
    if (!preview) {
        // Closed meanwhile: a stored image still reaches the patient's list.
        if (attempt.code == 1000)
            noteStored(attempt.owner, attempt.record, attempt.states);
        finishSave(guard, attempt.thumb);
        return;
    }
    if (attempt.maybeStored)
        maybeStoredIds.insert(preview->itemId);
    else
        maybeStoredIds.remove(preview->itemId);
    if (attempt.code == 1000) {
        if (preview->patientId == patientId) {
            noteStored(preview->patientId, attempt.record, attempt.states);
            preview->rotationId = attempt.record.id;
            MyLogger::log_qDebug(kSource, "newId = img.guid; ", attempt.record.id);
        }
        forgetOffline(preview->itemId);
        preview->setSaved(true);
        pendingSaves.removeOne(preview);
        failedSaves.removeOne(preview);
        preview->setServerImageId(attempt.record.id);
        if (showImageId == preview->itemId)
            ui->labelAcqImage->setShownImageId(attempt.record.id);
    } else if (attempt.patientGone) {
        // No retry can succeed: the image is kept on this computer and the user is told why.
        preview->setSaved(false);
        pendingSaves.removeOne(preview);
        if (!failedSaves.contains(preview))
            failedSaves.append(preview);
        orphanedIds.insert(preview->itemId);
        const QString text = tr("save image failed") + QStringLiteral(",") +
                             tr("the patient no longer exists on the data server");
        keepOffline(preview, [this, text](bool kept) {
            notice(tr("Tips"), kept ? text + QStringLiteral("\n") + tr("The image is kept on this computer.") : text);
        });
    } else if (attempt.code == Service::kSavedRecordDeleted) {
        // An earlier request of this save stored the image and it was deleted on another
        // workstation since: it is not saved again unasked; a save the user asks for is a new image.
        preview->setSaved(false);
        preview->saveMark = Service::newSaveMark();
        maybeStoredIds.remove(preview->itemId);
        pendingSaves.removeOne(preview);
        if (!failedSaves.contains(preview))
            failedSaves.append(preview);
        const QString text = tr("save image failed") + QStringLiteral(",") +
                             ErrorText().ServerErrorText(Service::kSavedRecordDeleted);
        keepOffline(preview, [this, text](bool kept) {
            notice(tr("Tips"), kept ? text + QStringLiteral("\n") + tr("The image is kept on this computer.") : text);
        });
    } else {
        preview->setSaved(false);
        QString text;
        if (attempt.unanswered) {
            // No answer: the server may have the image. The next save asks it first.
            text = tr("The data server did not answer; the image may have been saved. Saving again will not "
                      "make a second one");
        } else {
            const QString reason = saveFailureReason(attempt.diskCode, attempt.freeBytes);
            text = tr("save image failed") + QStringLiteral(",") + tr(reason.toUtf8().constData());
        }
        // Until the server takes it, the image is kept on this computer as well; the failure is told
        // once the store's write is answered.
        const bool tell = attempt.showTips;
        keepOffline(preview, [this, text, tell](bool kept) {
            if (tell)
                notice(tr("Tips"), kept ? text + QStringLiteral("\n") +
                                              tr("The image is kept on this computer for a later upload.")
                                        : text);
        });
        if (guard && requeue) {
            queueSave(preview);
            if (!saveTimer->isActive())
                saveTimer->start(kSaveInterval);
        }
    }
    finishSave(guard, attempt.thumb);
}

void PatientInterfaceAcquisition::finishSave(QPointer<PatientCollectionPreview> guard, const cv::Mat &thumb)
{
    if (guard && pendingSaves.isEmpty() && !guard->moreFollow && !lastSavedImageId.isEmpty()) {
        emit SendSaveImagesToServer(lastSavedImageId);
        if (fullMouthOpen)
            emit SendImage(lastSavedImageId, thumb);
        lastSavedImageId.clear();
    }
    saveIdle = true;
    if (guard) {
        guard->isSaving = false;
        guard->changeSaveFailures(QStringLiteral("+"));
    }
    MyLogger::log_qInfo(kSource, "SaveImagesToServer << end", "");
    emit saveFinished();
    dropOthersOnceSettled();
}

void PatientInterfaceAcquisition::Save_TimerTimeOut()
{
    if (!saveIdle || !serverConnected)
        return;
    if (pendingSaves.isEmpty()) {
        saveTimer->stop();
        return;
    }
    PatientCollectionPreview *first = pendingSaves.first();
    const int attempts = first->getSaveFailures();
    if (attempts < kSaveAttempts) {
        savingPreview = first;
        SaveImageToServerEntrance(first, attempts > 1, true);
    } else {
        failedSaves.append(first);
        pendingSaves.removeFirst();
    }
}

void PatientInterfaceAcquisition::ReceiveitemSave(QString localId, bool &accepted)
{
    if (saveUnderWay()) {
        accepted = false;
        return;
    }
    for (PatientCollectionPreview *p : pendingSaves) {
        if (p->itemId == localId) {
            p->changeSaveFailures(QStringLiteral("-"));
            SaveImageToServerEntrance(p, true, false);
            return;
        }
    }
    const QList<PatientCollectionPreview *> failed = failedSaves;
    for (PatientCollectionPreview *p : failed) {
        if (p->itemId == localId && failedSaves.contains(p))
            SaveImageToServerEntrance(p, true, false);
    }
}

void PatientInterfaceAcquisition::ReceiveitemClose(QString localId)
{
    CloseItem(localId);
    dropOthersOnceSettled();
    MyLogger::log_qInfo(kSource, "ReceiveitemClose << end", localId);
}

// ---- the big view -------------------------------------------------------------------------------

void PatientInterfaceAcquisition::ReceivePatientCollectionPreview_clicked(QString localId)
{
    MyLogger::log_qDebug(kSource, "showImageId = ", showImageId);
    MyLogger::log_qInfo(kSource, "ReceivePatientCollectionPreview_clicked << start", localId);
    if (localId != showImageId)
        releaseShownPreview();
    PatientCollectionPreview *preview = findPreview(localId);
    if (!preview) {
        MyLogger::log_qInfo(kSource, "ReceivePatientCollectionPreview_clicked << end", localId);
        return;
    }
    if (!preview->initImg.empty()) {
        showImageId = localId;
        zoomFactor = preview->aspectRatio;
        ui->labelAcqImage->clearImage();
        SetLabelAcqImage(preview->initImg, nullptr, preview->getServerImageId(), preview->patientType,
                         preview->toothLocation);
    } else if (QMovie *movie = preview->collectingAnimation()) {
        showImageId = localId;
        zoomFactor = preview->aspectRatio;
        ui->labelAcqImage->clearImage();
        SetLabelAcqImage(cv::Mat(), movie, QString(), preview->patientType, preview->toothLocation);
    } else {
        CustomizeQMessageBox box(this, tr("Tips"), tr("Current image error, will be deleted"), 0,
                                 QStringLiteral("Acquisition"), TCPCLI_QUERY);
        box.setConfirmText(tr("OK"));
        box.exec();
        if (findPreview(localId)) {
            preview->close();
            CloseItem(localId);
        }
    }
    MyLogger::log_qInfo(kSource, "ReceivePatientCollectionPreview_clicked << end", localId);
}

void PatientInterfaceAcquisition::SetLabelAcqImage(cv::Mat picture, QMovie *movie, QString imageId,
                                                   QString type, QString location)
{
    MyLogger::log_qInfo(kSource, "SetLabelAcqImage << start", imageId);
    if (movie) {
        fitView(QStringLiteral("movie"));
        ui->labelAcqImage->showMovie(movie);
        ui->labelAcqImage->setShownImageId(QStringLiteral("movie"));
    } else {
        fitView(QStringLiteral("image"));
        ui->labelAcqImage->showImageWithState(picture, nullptr, type, location);
        ui->labelAcqImage->setShownImageId(imageId);
    }
    MyLogger::log_qInfo(kSource, "SetLabelAcqImage << end", imageId);
}

void PatientInterfaceAcquisition::fitView(const QString &mode)
{
    const QWidget *box = ui->widget_collect_image;
    PatientView *view = ui->labelAcqImage;
    const int w = box->width();
    const int h = box->height();
    if (mode == QLatin1String("movie")) {
        const int width = int(h * zoomFactor);
        view->setGeometry(w / 2 - width / 2, 0, width, h);
    } else {
        view->setGeometry(5, 0, w - 10, h);
    }
    ui->pushButton_export->raise();
    ui->pushButton_choose->raise();
    view->placeToothCross();
}

void PatientInterfaceAcquisition::ReceiveQWidgetResize() { fitView(ui->labelAcqImage->mode()); }

void PatientInterfaceAcquisition::ReceivePatientCollectionPreview_doubleclicked(QString id)
{
    MyLogger::log_qInfo(kSource, "ReceivePatientCollectionPreview_doubleclicked << start", id);
    // A thumbnail left of the patient before is not opened as the current one's.
    const PatientCollectionPreview *preview = findPreview(id);
    if (preview && preview->patientId != patientId) {
        notice(tr("Tips"), tr("This image belongs to the previous patient; it is not opened for the current one."));
        return;
    }
    Patient patient;
    if (!patients || !patients->GetPatient(patientId, patient))
        return;
    patient.SetCurrentImageId(id);
    MyLogger::log_qDebug(kSource, "pat.SetClickImageId(guid) = ", id);
    patients->UpdatePatient(patient);
    emit SendJumpIntoDiagnosis(QStringLiteral("Double"), patients);
    MyLogger::log_qInfo(kSource, "ReceivePatientCollectionPreview_doubleclicked << end", id);
}

// ---- rotating the shown image -------------------------------------------------------------------

namespace {
int normalTurn(int degrees)
{
    degrees %= 360;
    return degrees < 0 ? degrees + 360 : degrees;
}
}  // namespace

bool PatientInterfaceAcquisition::savesPending() const { return saveWorker && saveWorker->pending() > 0; }

void PatientInterfaceAcquisition::rotateShown(int degrees, int delta)
{
    PatientCollectionPreview *preview = findPreview(showImageId);
    if (!preview)
        return;
    const cv::Mat rotated = preview->rotateImage(degrees);
    rotateImageId = preview->rotationId;
    ui->labelAcqImage->showImage(rotated);
    preview->updateImage(rotated);
    preview->setSelected();

    // The turn is stored for the patient the picture was taken for, which need not be current.
    const QString owner = preview->patientId.isEmpty() ? patientId : preview->patientId;
    Patient patient;
    const bool cached = patients && patients->GetPatient(owner, patient);
    Image image;
    const bool known = cached && patient.GetImage(rotateImageId, image);
    SImageStatus state = image.StatusAt(0);
    state.rotate += delta;
    if (state.rotate > 270)
        state.rotate -= 360;
    else if (state.rotate < 0)
        state.rotate += 360;
    image.UpdataStatus(&state, true);
    if (known)
        patient.UpdateImage(&image);
    if (service) {
        // Sent on the save worker after the image's own save; the page goes on meanwhile. The turn
        // goes onto the state the server holds, which another workstation may have changed.
        if (!saveWorker)
            saveWorker = new JobQueue(this);
        const QString imageId = rotateImageId;
        const cv::Mat zoom = rotated.clone();
        const SImageStatus shown = state;  // as this workstation shows it after the turn
        turnsOnTheirWay[imageId] += delta;
        saveWorker->post(
            [worker = service->forWorker(), shown, delta, owner, imageId, zoom,
             heard = service->changeNotices()->changeCounts()]() mutable {
                SImageStatus sent = shown;
                SImageStatus theirs;
                int asked = 1000;
                for (int ask = 0; !shown.id.isEmpty(); ++ask) {
                    const quint64 before = heard->of(owner);
                    theirs = SImageStatus();
                    theirs.id = shown.id;
                    asked = worker.queryProcessing(&theirs);
                    // A change notice heard while the answer was on its way: the answer may be older.
                    if (asked != 1000 || heard->of(owner) == before || ask >= 2)
                        break;
                }
                const bool held = !shown.id.isEmpty() && asked == 1000 && theirs.id == shown.id;
                if (held) {
                    sent = theirs;
                    sent.measures = shown.measures;
                    sent.savedOnServer = shown.savedOnServer;
                    sent.rotate = normalTurn(theirs.rotate + delta);
                }
                // Without an answer to the question what the server holds is not known (a server
                // that did not answer it would hold the turn as long): the turn is not sent blind,
                // and stays unsaved here.
                const bool unknown = Service::outcomeUnknown(asked) || asked == 900;
                const int code = unknown ? asked : worker.updataProInformation(&sent, owner, imageId);
                // A state the server did not answer: the picture would wait as long.
                const int off = normalTurn(sent.rotate - shown.rotate);
                const int zoomCode = unknown || code == 800
                                         ? code
                                         : worker.updateZoomImage(owner, imageId, off ? brix_rotate(zoom, off) : zoom);
                QVariantMap answer;
                answer.insert(QStringLiteral("code"), code != 1000 ? code : zoomCode);
                if (held && code == 1000)
                    answer.insert(QStringLiteral("stored"), QVariant::fromValue(sent));
                return QVariant(answer);
            },
            [this, owner, imageId, delta](const QVariant &reply) {
                const QVariantMap answer = reply.toMap();
                const int code = answer.value(QStringLiteral("code")).toInt();
                const int after = (turnsOnTheirWay[imageId] -= delta);
                if (!after)
                    turnsOnTheirWay.remove(imageId);
                if (answer.contains(QStringLiteral("stored")))
                    followStoredTurn(owner, imageId, answer.value(QStringLiteral("stored")).value<SImageStatus>(),
                                     after);
                if (code == 1000) {
                    turnsUnsaved.remove(imageId);
                    return;
                }
                turnsUnsaved.insert(imageId);
                MyLogger::log_qWarning(kSource, "the rotation was not stored, code " + QString::number(code), imageId);
            });
    }
    if (cached)
        patients->UpdatePatient(patient);
    emit SendResresh();
}

void PatientInterfaceAcquisition::followStoredTurn(const QString &owner, const QString &imageId,
                                                   const SImageStatus &stored, int later)
{
    Patient patient;
    Image image;
    if (!patients || !patients->GetPatient(owner, patient) || !patient.GetImage(imageId, image))
        return;
    SImageStatus state = image.StatusAt(0);
    // Turns pressed since stay on top of what the server now holds.
    const int off = normalTurn(stored.rotate + later - state.rotate);
    SImageStatus next = stored;
    next.measures = state.measures;
    next.savedOnServer = state.savedOnServer;
    next.rotate = normalTurn(stored.rotate + later);
    image.UpdataStatus(&next, true);
    patient.UpdateImage(&image);
    patients->UpdatePatient(patient);
    if (!off)
        return;
    for (PatientCollectionPreview *preview : previews) {
        if (preview->rotationId != imageId && preview->getServerImageId() != imageId)
            continue;
        const cv::Mat turned = preview->rotateImage(off);
        preview->updateImage(turned);
        if (preview->itemId == showImageId)
            ui->labelAcqImage->showImage(turned);
    }
    emit SendResresh();
}

void PatientInterfaceAcquisition::on_pushButton_left_clicked() { rotateShown(90, 90); }

void PatientInterfaceAcquisition::on_pushButton_right_clicked() { rotateShown(270, -90); }
