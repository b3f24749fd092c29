// The acquisition page's offline store: an image the data server did not take is kept on this
// computer, and the next successful connection offers to upload what is kept.
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <opencv2/imgcodecs.hpp>

#include "HVKWidget/SaveImageToLocal.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/BatchRun.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/JobQueue.h"
#include "Tools/MyLogger.h"
#include "Tools/PictureWrite.h"
#include "Tools/SafeWrite.h"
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
    to->modifyTime = from.modifyTime;
    to->saveMark = from.saveMark;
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
    // Read on the store's writer: a large store never holds the page. What it keeps is offered
    // once it is in.
    connect(offlineStore, &SaveImageToLocal::indexIn, this, &PatientInterfaceAcquisition::offerOfflineUpload);
    offlineStore->readInBackground();
}

bool PatientInterfaceAcquisition::isKeptOffline(const QString &itemId) const
{
    return inOfflineList(itemId) && !keeping.contains(itemId);
}

bool PatientInterfaceAcquisition::inOfflineList(const QString &itemId) const
{
    for (const PatientCollectionPreview *p : offlineStore->collectionPreviews()) {
        if (p->itemId == itemId)
            return true;
    }
    return false;
}

void PatientInterfaceAcquisition::keepOffline(PatientCollectionPreview *preview, std::function<void(bool kept)> then)
{
    if (!then)
        then = [](bool) {};
    if (!preview || preview->img.empty() || preview->initImg.empty()) {
        then(false);
        return;
    }
    const QString itemId = preview->itemId;
    if (keeping.contains(itemId)) {
        keeping[itemId].append(std::move(then));
        return;
    }
    if (inOfflineList(itemId)) {
        then(true);
        return;
    }
    QList<PatientCollectionPreview *> list = offlineStore->collectionPreviews();
    PatientCollectionPreview *copy = copyForStore(*preview, offlineStore);
    list.append(copy);
    keeping[itemId].append(std::move(then));
    // Kept once the store's write is answered: until then the image counts as not kept.
    const QPointer<PatientCollectionPreview> kept(copy);
    const QPointer<PatientInterfaceAcquisition> self(this);
    offlineStore->setCollectionPreviews(list, [this, self, itemId, kept](bool complete, const QString &reason) {
        const QVector<std::function<void(bool)>> waiting = keeping.take(itemId);
        if (complete) {
            MyLogger::log_qInfo(kSource, "kept in the offline store ", itemId);
        } else {
            MyLogger::log_qWarning(kSource, "the offline store did not take the image ", itemId + ": " + reason);
            if (kept) {
                QList<PatientCollectionPreview *> without = offlineStore->collectionPreviews();
                without.removeOne(kept.data());
                delete kept.data();
                offlineStore->setCollectionPreviews(without);
                offlineStore->removePictures(itemId);
                tellNotKept(itemId, reason);
            }
        }
        // A box told here runs its own loop: the page may go meanwhile.
        const bool stays = complete && kept;
        for (const auto &then : waiting)
            if (self)
                then(stays);
    });
}

void PatientInterfaceAcquisition::tellNotKept(const QString &itemId, const QString &reason)
{
    if (notKeptIds.contains(itemId))
        return;
    notKeptIds.insert(itemId);
    notice(tr("Tips"), tr("The image could not be kept on this computer (%1):\n%2\n"
                          "It stays here, not saved, until the data server takes it.")
                           .arg(reason, QDir::toNativeSeparators(SaveImageToLocal::folder())));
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
    offlineStore->removePictures(itemId);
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
    if (offerOpen || offerChecking || !service || storageLocation == QLatin1String("1") || batch.running() ||
        offlineStore->readingIndex())
        return;
    const QList<PatientCollectionPreview *> kept = offlineImagesToOffer();
    if (kept.isEmpty())
        return;
    // The question comes with the window (after the login, when the main window shows).
    if (!window()->isVisible()) {
        window()->installEventFilter(this);
        return;
    }
    // Whose patients the server still holds is asked on the save worker first.
    QStringList owners;
    for (const PatientCollectionPreview *p : kept)
        if (!owners.contains(p->patientId))
            owners << p->patientId;
    offerChecking = true;
    if (!saveWorker)
        saveWorker = new JobQueue(this);
    Service worker = service->forWorker();
    auto gone = std::make_shared<QSet<QString>>();
    saveWorker->post(
        [worker, owners, gone]() mutable {
            for (const QString &owner : owners)
                if (!owner.isEmpty() && worker.patientExists(owner) == 0)
                    gone->insert(owner);
            return QVariant();
        },
        [this, gone](const QVariant &) {
            offerChecking = false;
            askAboutKept(*gone);
        });
}

void PatientInterfaceAcquisition::askAboutKept(const QSet<QString> &goneOwners)
{
    if (offerOpen || !serverConnected || batch.running())
        return;
    QList<PatientCollectionPreview *> orphans;
    QStringList uploads;
    for (PatientCollectionPreview *p : offlineImagesToOffer()) {
        if (goneOwners.contains(p->patientId) || orphanedIds.contains(p->itemId))
            orphans << p;
        else
            uploads << p->itemId;
    }
    // Images of patients deleted on the server: offered once a run, to be saved as files.
    QStringList orphanIds;
    for (const PatientCollectionPreview *p : orphans) {
        orphanedIds.insert(p->itemId);
        if (!orphansOffered.contains(p->itemId))
            orphanIds << p->itemId;
    }
    auto offerUploads = [this, uploads] {
        if (uploads.isEmpty())
            return;
        askOffer(tr("Images kept on this computer while the data server could not be reached: %1.\n"
                    "Upload them now?")
                     .arg(uploads.size()),
                 [this, uploads] { uploadOffline(uploads); });
    };
    if (orphanIds.isEmpty()) {
        offerUploads();
        return;
    }
    for (const QString &id : orphanIds)
        orphansOffered.insert(id);
    askOffer(tr("Kept images whose patient no longer exists on the data server: %1.\nSave them to a folder?")
                 .arg(orphanIds.size()),
             [this, orphanIds] { saveKeptToFolder(orphanIds); }, offerUploads);
}

void PatientInterfaceAcquisition::askOffer(const QString &text, std::function<void()> onYes,
                                           std::function<void()> afterwards)
{
    // The question runs without an event loop of its own: the page, and a return or loss of the
    // server, go on while it is open.
    auto *box = new CustomizeQMessageBox(this, tr("Tips"), text, 1, QStringLiteral("Acquisition"), TCPCLI_QUERY);
    box->setDefaultButton(QMessageBox::Yes);
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto accepted = std::make_shared<bool>(false);
    connect(box, &CustomizeQMessageBox::SendResult, box,
            [accepted](QString answer, QString, TCPCliSendCommand) { *accepted = answer == "Yes"; });
    connect(box, &QDialog::finished, this, [this, accepted, onYes, afterwards] {
        offerOpen = false;
        offerBox = nullptr;
        // A server lost while the question was open: nothing is done now; the next return asks.
        if (!serverConnected)
            return;
        // After the box has gone: what follows may ask again or open a dialog of its own.
        const bool yes = *accepted;
        QTimer::singleShot(0, this, [this, yes, onYes, afterwards] {
            if (!serverConnected)
                return;
            if (yes && onYes)
                onYes();
            if (afterwards)
                afterwards();
        });
    });
    offerOpen = true;
    offerBox = box;
    box->open();
}

void PatientInterfaceAcquisition::closeOffer()
{
    if (offerBox)
        offerBox->on_pushButton_no_clicked();
}

void PatientInterfaceAcquisition::saveKeptToFolder(const QStringList &itemIds)
{
    QFileDialog dialog(this, tr("Choose a folder for the kept images"), imagePath);
    dialog.setObjectName(QStringLiteral("keptImagesFolder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString folder = dialog.selectedFiles().first();
    struct Kept {
        QString itemId, name;
        cv::Mat picture;
    };
    QVector<Kept> kept;
    for (const QString &itemId : itemIds)
        if (const PatientCollectionPreview *p = findPreviewIn(offlineStore->collectionPreviews(), itemId))
            kept.append({itemId, QDir(folder).filePath(keptFileName(*p)), p->img});  // a kept picture never changes
    // Written on the picture writer: a slow disk never holds the page. The images leave the store
    // only once their files are whole on disk; a page gone meanwhile keeps them (offered again).
    struct Written {
        QStringList ids, failed;
    };
    auto outcome = std::make_shared<Written>();
    PictureWrite::run(
        this,
        [kept, outcome](QString *) {
            for (const Kept &k : kept) {
                std::vector<uchar> png;
                QString reason;
                bool encoded = false;
                try {
                    encoded = !k.picture.empty() && cv::imencode(".png", k.picture, png);
                } catch (const cv::Exception &) {
                    encoded = false;
                }
                if (encoded && SafeWrite::bytes(k.name, QByteArray(reinterpret_cast<const char *>(png.data()),
                                                                   int(png.size())), &reason))
                    outcome->ids << k.itemId;
                else
                    outcome->failed << (reason.isEmpty() ? QFileInfo(k.name).fileName()
                                                         : QFileInfo(k.name).fileName() + ": " + reason);
            }
            return true;
        },
        [this, folder, outcome](bool, const QString &) {
            for (const QString &itemId : outcome->ids) {
                forgetOffline(itemId);
                orphanedIds.remove(itemId);
            }
            QString text = tr("Kept images saved to %1: %2.").arg(QDir::toNativeSeparators(folder)).arg(outcome->ids.size());
            if (!outcome->failed.isEmpty())
                text += QStringLiteral("\n") + tr("Not written (they stay on this computer):") + QStringLiteral("\n") +
                        outcome->failed.join(QLatin1Char('\n'));
            notice(tr("Tips"), text);
        });
}

QString PatientInterfaceAcquisition::keptFileName(const PatientCollectionPreview &kept)
{
    QString time = kept.imageTime;
    time.replace(QRegularExpression(QStringLiteral("[^0-9]")), QString());
    return QStringLiteral("patient%1_%2_%3.png").arg(kept.patientId, time, kept.itemId.left(8));
}

void PatientInterfaceAcquisition::uploadOffline(const QStringList &itemIds)
{
    QList<PatientCollectionPreview *> kept;
    for (PatientCollectionPreview *p : offlineImagesToOffer())
        if (itemIds.contains(p->itemId))
            kept << p;
    if (kept.isEmpty() || !service || batch.running())
        return;
    BatchRun *run = batch.begin(this, tr("Uploading the kept images..."));
    Service worker = service->forWorker();
    const int enhance = SettingStore().GetEnhanceSetting();
    auto failed = std::make_shared<int>(0);
    auto uploaded = std::make_shared<int>(0);
    auto gone = std::make_shared<int>(0);
    auto unanswered = std::make_shared<int>(0);
    // A kept image may be one whose request got no answer: the server is asked before each post,
    // and a second time once the first look is kStoredSettleMs old.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    for (PatientCollectionPreview *entry : kept) {
        // The thumbnail is made on the worker: hundreds of kept images never hold the page.
        const Image record = imageRecord(*entry, nullptr);
        const std::vector<SImageStatus> states = processingStates(*entry, enhance);
        const QString owner = entry->patientId;
        const QString itemId = entry->itemId;
        const cv::Mat img = entry->img;
        const cv::Mat display = entry->initImg;
        const QString mark = entry->saveMark;
        auto saved = std::make_shared<std::pair<Image, std::vector<SImageStatus>>>(record, states);
        auto orphan = std::make_shared<bool>(false);
        auto lost = std::make_shared<bool>(false);
        run->add(
            [worker, owner, img, display, mark, saved, clock, orphan, lost]() mutable {
                const cv::Mat thumb = giveThumbnail(saved->first, display);
                if (owner.isEmpty() || img.empty() || thumb.empty())
                    return QVariant(0);
                bool unknown = false;
                const int settle = int(std::max<qint64>(0, kStoredSettleMs - clock->elapsed()));
                const int code = worker.addImageUnlessStored(owner, &saved->first, img, thumb, &saved->second, mark,
                                                             true, settle, &unknown);
                // Sent without an answer: the server may hold it (the next upload asks first).
                *lost = unknown && worker.answerLost(code);
                if (code == 1002)
                    *orphan = worker.patientExists(owner) == 0;
                return QVariant(code);
            },
            [this, owner, itemId, saved, failed, uploaded, gone, unanswered, orphan, lost](const QVariant &code) {
                if (code.toInt() != 1000) {
                    MyLogger::log_qWarning(kSource, "a kept image was not uploaded, code ", code.toInt());
                    if (*orphan) {
                        orphanedIds.insert(itemId);
                        ++*gone;
                    } else if (*lost) {
                        ++*unanswered;
                    } else {
                        ++*failed;
                    }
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
                maybeStoredIds.remove(itemId);
                return true;
            });
    }
    connect(run, &BatchRun::finished, this, [this, failed, uploaded, gone, unanswered](bool cancelled) {
        if (*uploaded > 0 && !lastSavedImageId.isEmpty()) {
            emit SendSaveImagesToServer(lastSavedImageId);
            lastSavedImageId.clear();
        }
        QStringList lines;
        if (*failed > 0)
            lines << tr("Kept images not uploaded: %1. They stay on this computer.").arg(*failed);
        if (*unanswered > 0)
            lines << tr("Kept images the data server did not answer for: %1. They may have been saved; they stay on "
                        "this computer, and uploading again will not make a second one.")
                         .arg(*unanswered);
        if (*gone > 0)
            lines << tr("Kept images not uploaded, their patient no longer exists on the data server: %1.")
                         .arg(*gone);
        if (!lines.isEmpty())
            notice(tr("Tips"), lines.join(QLatin1Char('\n')));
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
