// The acquisition page's offline store: an image the data server did not take is kept on this
// computer, and the next successful connection offers to upload what is kept.
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include "HVKWidget/SaveImageToLocal.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/BatchRun.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "ui_PatientInterfaceAcquisition.h"

namespace {
const char *const kSource = "PatientInterfaceAcquisition.cpp";

// The store's own copy of a thumbnail's data, so that closing the thumbnail loses nothing.
PatientCollectionPreview *copyForStore(const PatientCollectionPreview &from, QWidget *store)
{
    auto *to = new PatientCollectionPreview(from.patientId, store);
    to->hide();
    to->itemId = from.itemId;
    to->toothCode = from.toothCode;
    to->toothLocation = from.toothLocation;
    to->voltage = from.voltage;
    to->current = from.current;
    to->exposureTime = from.exposureTime;
    to->dose = from.dose;
    to->source = from.source;
    to->patientType = from.patientType;
    to->imageTime = from.imageTime;
    to->nLuminance = from.nLuminance;
    to->measurementFactor = from.measurementFactor;
    to->rotation = from.rotation;
    to->contrast = from.contrast;
    to->luminance = from.luminance;
    to->gamma = from.gamma;
    to->kpFirstPasses = from.kpFirstPasses;
    to->kpSecondPasses = from.kpSecondPasses;
    to->img = from.img;
    to->initImg = from.initImg;
    return to;
}
}  // namespace

void PatientInterfaceAcquisition::openOfflineStore()
{
    offlineStore = new SaveImageToLocal(this);
    offlineStore->hide();
    offlineStore->ReadCollectionPreviewJson();
}

bool PatientInterfaceAcquisition::isKeptOffline(const QString &itemId) const
{
    for (const PatientCollectionPreview *p : offlineStore->collectionPreviews()) {
        if (p->itemId == itemId)
            return true;
    }
    return false;
}

bool PatientInterfaceAcquisition::keepOffline(PatientCollectionPreview *preview)
{
    if (!preview || preview->img.empty() || preview->initImg.empty())
        return false;
    if (isKeptOffline(preview->itemId))
        return true;
    QList<PatientCollectionPreview *> list = offlineStore->collectionPreviews();
    PatientCollectionPreview *copy = copyForStore(*preview, offlineStore);
    list.append(copy);
    if (offlineStore->setCollectionPreviews(list)) {
        MyLogger::log_qInfo(kSource, "kept in the offline store ", preview->itemId);
        return true;
    }
    MyLogger::log_qWarning(kSource, "the offline store did not take the image ", preview->itemId);
    list.removeOne(copy);
    delete copy;
    offlineStore->setCollectionPreviews(list);
    return false;
}

void PatientInterfaceAcquisition::forgetOffline(const QString &itemId)
{
    QList<PatientCollectionPreview *> list = offlineStore->collectionPreviews();
    PatientCollectionPreview *kept = nullptr;
    for (PatientCollectionPreview *p : list) {
        if (p->itemId == itemId)
            kept = p;
    }
    if (!kept)
        return;
    list.removeOne(kept);
    offlineStore->setCollectionPreviews(list);
    SaveImageToLocal::removePictures(itemId);
    delete kept;
}

QList<PatientCollectionPreview *> PatientInterfaceAcquisition::offlineImagesToOffer() const
{
    // Thumbnails still waiting in the strip's own retries are saved by them.
    QList<PatientCollectionPreview *> out;
    for (PatientCollectionPreview *kept : offlineStore->collectionPreviews()) {
        if (!findPreviewIn(pendingSaves, kept->itemId))
            out << kept;
    }
    return out;
}

PatientCollectionPreview *PatientInterfaceAcquisition::findPreviewIn(const QList<PatientCollectionPreview *> &list,
                                                                      const QString &itemId)
{
    for (PatientCollectionPreview *p : list) {
        if (p->itemId == itemId)
            return p;
    }
    return nullptr;
}

void PatientInterfaceAcquisition::offerOfflineUpload()
{
    if (offerOpen || !service || storageLocation == QLatin1String("1") || batch.running())
        return;
    const QList<PatientCollectionPreview *> kept = offlineImagesToOffer();
    if (kept.isEmpty())
        return;
    // The question comes with the window (after the login, when the main window shows).
    if (!window()->isVisible()) {
        window()->installEventFilter(this);
        return;
    }
    offerOpen = true;
    const bool upload = askYesNo(
        tr("Tips"), tr("Images kept on this computer while the data server could not be reached: %1.\n"
                       "Upload them now?")
                        .arg(kept.size()));
    offerOpen = false;
    if (upload)
        uploadOffline();
}

void PatientInterfaceAcquisition::uploadOffline()
{
    const QList<PatientCollectionPreview *> kept = offlineImagesToOffer();
    if (kept.isEmpty() || !service || batch.running())
        return;
    BatchRun *run = batch.begin(this, tr("Uploading the kept images..."));
    Service worker = service->forWorker();
    const int enhance = SettingStore().GetEnhanceSetting();
    auto failed = std::make_shared<int>(0);
    auto uploaded = std::make_shared<int>(0);
    for (PatientCollectionPreview *entry : kept) {
        cv::Mat thumb;
        const Image record = imageRecord(*entry, &thumb);
        const std::vector<SImageStatus> states = processingStates(*entry, enhance);
        const QString owner = entry->patientId;
        const QString itemId = entry->itemId;
        const cv::Mat img = entry->img;
        auto saved = std::make_shared<std::pair<Image, std::vector<SImageStatus>>>(record, states);
        run->add(
            [worker, owner, img, thumb, saved]() mutable {
                if (owner.isEmpty() || img.empty() || thumb.empty())
                    return QVariant(0);
                return QVariant(worker.addImage(owner, &saved->first, img, thumb, &saved->second));
            },
            [this, owner, itemId, saved, failed, uploaded](const QVariant &code) {
                if (code.toInt() != 1000) {
                    MyLogger::log_qWarning(kSource, "a kept image was not uploaded, code ", code.toInt());
                    ++*failed;
                    return true;
                }
                ++*uploaded;
                forgetOffline(itemId);
                noteStored(owner, saved->first, saved->second);
                // The strip's thumbnail of the same image (if still there) is saved now.
                if (PatientCollectionPreview *shown = findPreview(itemId)) {
                    shown->setSaved(true);
                    shown->setServerImageId(saved->first.id);
                    pendingSaves.removeOne(shown);
                    failedSaves.removeOne(shown);
                }
                return true;
            });
    }
    connect(run, &BatchRun::finished, this, [this, failed, uploaded](bool cancelled) {
        if (*uploaded > 0 && !lastSavedImageId.isEmpty()) {
            emit SendSaveImagesToServer(lastSavedImageId);
            lastSavedImageId.clear();
        }
        if (*failed > 0)
            notice(tr("Tips"), tr("Kept images not uploaded: %1. They stay on this computer.").arg(*failed));
        else if (!cancelled)
            notice(tr("Tips"), tr("The kept images were uploaded."));
    });
    run->start();
}

void PatientInterfaceAcquisition::noteStored(const QString &owner, Image &record, const std::vector<SImageStatus> &states)
{
    if (owner != patientId)
        return;
    for (const SImageStatus &s : states) {
        record.AddStatus(s);
        record.statusIds.append(s.id);
    }
    Patient patient;
    if (patients && patients->GetPatient(patientId, patient)) {
        patient.InsertImage(record);
        ++patient.imageTotal;
        patients->UpdatePatient(patient);
    }
    lastSavedImageId = record.id;
}

bool PatientInterfaceAcquisition::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && event->type() == QEvent::Show) {
        window()->removeEventFilter(this);
        QTimer::singleShot(0, this, &PatientInterfaceAcquisition::offerOfflineUpload);
    }
    return QWidget::eventFilter(watched, event);
}
