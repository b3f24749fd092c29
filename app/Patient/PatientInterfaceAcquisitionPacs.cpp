// The acquisition page's PACS tools: the worklist query, the chosen entry's patient fields and
// the store chain of the shown image or of every thumbnail, with its progress bar.
#include <algorithm>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

#include "DICOM/PacsJobs.h"
#include "DICOM/QDICOM.h"
#include "HVKWidget/ImageExport.h"
#include "HVKWidget/PacsUpload.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Landing/ShellMessage.h"
#include "Patient/AcquisitionRules.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Records/Clinic.h"
#include "Records/Patients.h"
#include "Setting/SettingStore.h"
#include "Records/ErrorText.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/PictureCheck.h"
#include "SQLService/Service.h"
#include "Tools/JobQueue.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "ui_PatientInterfaceAcquisition.h"

namespace {
const char *const kSource = "PatientInterfaceAcquisition.cpp";
}

void PatientInterfaceAcquisition::initPacsTools()
{
    pacsSaveIdle = true;
    pacsSearchIdle = true;
    ui->lineEdit_name->setPlaceholderText(tr("Patient name"));
    ui->lineEdit_id->setPlaceholderText(tr("Patient ID"));
    ui->lineEdit_AccessionNumber->setPlaceholderText(tr("Serial number"));
    ui->lineEdit_birthday->setPlaceholderText(tr("Birthday"));

    SettingStore store;
    const QStringList worklistSetting = store.GetDICOMWorklistSetting();
    if (worklistSetting.size() > 2) {
        worklistHost = worklistSetting.at(0);
        worklistPort = worklistSetting.at(1);
        worklistAETitle = worklistSetting.at(2);
    }
    const QStringList local = store.GetDICOMLocalHostSetting();
    if (local.size() > 2)
        localAETitle = local.at(2);
    ui->widget_tools->setVisible(storageLocation != "0");
    ui->widget_progressBar->hide();

    const QStringList time = store.GetPACSTimeSetting();
    if (!time.isEmpty()) {
        pacsTime = time.first().toInt();
        if (pacsTime <= 0)
            pacsTime = 3;
    }
    uploadMethod = store.GetDICOMUploadMethodSetting();
    if (uploadMethod.isEmpty())
        uploadMethod = QStringLiteral("1");

    pacsProgressTimer = new QTimer(this);
    pacsProgressTimer->setObjectName(QStringLiteral("pacsProgressTimer"));
    connect(pacsProgressTimer, &QTimer::timeout, this, &PatientInterfaceAcquisition::processBar_TimerTimeOut);
    pacsSecondsLeft = 0;
}

void PatientInterfaceAcquisition::startPacsProgress(int mode)
{
    if (mode == 0) {
        ui->widget_progressBar->hide();
        ui->progressBar_PACS->setValue(0);
        pacsProgressTimer->stop();
    } else if (mode == 1 || mode == 2) {
        ui->widget_progressBar->show();
        ui->progressBar_PACS->setValue(0);
        pacsSecondsLeft = mode == 1 ? pacsPending * pacsTime : pacsTime;
        pacsProgressTimer->start(1000);
    }
}

void PatientInterfaceAcquisition::processBar_TimerTimeOut()
{
    if (pacsSecondsLeft > 0)
        ui->progressBar_PACS->setValue(qMin(100, ui->progressBar_PACS->value() + 100 / pacsSecondsLeft));
}

void PatientInterfaceAcquisition::on_pushButton_Search_clicked()
{
    if (!pacsSearchIdle) {
        notice(tr("Title"), tr("Querying, please wait"));
        return;
    }
    pacsSearchIdle = false;
    ui->comboBox_worklist->clear();
    worklist.clear();
    if (worklistHost.isEmpty() || worklistPort.isEmpty() || worklistAETitle.isEmpty() || localAETitle.isEmpty()) {
        pacsSearchIdle = true;
        notice(tr("Title"), tr("Please configure PACS system parameters"));
        return;
    }
    PacsParameter parameter;
    parameter.callingAETitle = localAETitle.toStdString();
    parameter.calledAETitle = worklistAETitle.toStdString();
    parameter.peerHost = worklistHost.toUtf8().toStdString();
    bool number = false;
    const uint port = worklistPort.toUInt(&number, 10);
    parameter.peerPort = number ? int(port) : 0;
    auto *search = new SearchPACSPatient(parameter, DICOMData());
    connect(search, SIGNAL(threadOver(int, vector<DICOMData>)), this,
            SLOT(searchPACSPatientOver(int, std::vector<DICOMData>)));
    connect(search, &QThread::finished, search, &QObject::deleteLater);
    search->start(QThread::InheritPriority);
    startPacsProgress(2);
}

void PatientInterfaceAcquisition::searchPACSPatientOver(int result, std::vector<DICOMData> entries)
{
    startPacsProgress(0);
    if (result < 0) {
        notice(tr("Title"), tr("Query failed, please check the PACS system"));
    } else {
        worklist = QList<DICOMData>(entries.begin(), entries.end());
        fillWorklistCombo();
        if (worklist.isEmpty())
            notice(tr("Title"), tr("No eligible patients were found"));
    }
    pacsSearchIdle = true;
    MyLogger::log_qInfo(kSource, "searchPACSPatientOver ", ErrorText().PacsErrorText(result));
}

void PatientInterfaceAcquisition::fillWorklistCombo()
{
    // Each entry is read by its own character set; one that names none by the program's setting.
    for (const DICOMData &entry : worklist)
        ui->comboBox_worklist->addItem(QDICOM::shownPersonName(QDICOM::recordText(entry, entry.patientName), language));
}

DICOMData PatientInterfaceAcquisition::currentWorklistEntry() const
{
    const int i = ui->comboBox_worklist->currentIndex();
    return i < 0 || i >= worklist.size() ? DICOMData() : worklist.at(i);
}

bool PatientInterfaceAcquisition::storedOwner(const PatientCollectionPreview &preview, Patient *owner) const
{
    if (preview.patientId.isEmpty())
        return false;
    if (patients && patients->GetPatient(preview.patientId, owner))
        return true;
    if (preview.lookedUpOwner.guid != preview.patientId)
        return false;
    *owner = preview.lookedUpOwner;
    return true;
}

Image PatientInterfaceAcquisition::storedImage(const PatientCollectionPreview &preview) const
{
    cv::Mat thumb;
    Image image = imageRecord(preview, &thumb);
    image.id = preview.getServerImageId();
    SImageStatus applied = processingStates(preview, SettingStore().GetEnhanceSetting()).front();
    Patient owner;
    Image cached;
    if (!image.id.isEmpty() && patients && patients->GetPatient(preview.patientId, owner) &&
        owner.GetImage(image.id, cached) && !cached.statuses.empty())
        applied = cached.statuses.front();
    image.SetOriginalMat(preview.img);
    image.SetAppliedStatus(applied);
    return image;
}

bool PatientInterfaceAcquisition::pacsCopy(const PatientCollectionPreview &preview, PacsCopy *copy) const
{
    copy->image = storedImage(preview);
    if (!pacsEntry.patientName.empty() || !pacsEntry.patientID.empty()) {
        copy->patient = PatientCollectionPreview::patientOfEntry(pacsEntry);
        // The copies made for a worklist entry join the study it names.
        copy->studyInstanceUID = QString::fromLatin1(pacsEntry.studyInstanceUID.c_str());
    } else if (!storedOwner(preview, &copy->patient)) {
        return false;
    }
    return !copy->patient.name.trimmed().isEmpty() && !copy->patient.guid.trimmed().isEmpty();
}

void PatientInterfaceAcquisition::askAboutOtherPatients(QList<QPointer<PatientCollectionPreview>> &queue)
{
    if (pacsEntry.patientName.empty() && pacsEntry.patientID.empty())
        return;
    // The thumbnails stored for patients the entry does not name, by patient.
    QStringList owners;
    QMap<QString, Patient> records;
    QMap<QString, int> counts;
    for (const QPointer<PatientCollectionPreview> &preview : queue) {
        // A picture taken with no patient open belongs to nobody yet: the entry is its patient.
        if (!preview || preview->patientId.isEmpty())
            continue;
        Patient owner;
        if (!storedOwner(*preview, &owner))
            owner.guid = preview->patientId;
        if (AcquisitionRules::worklistNamesPatient(pacsEntry, owner, language))
            continue;
        if (!owners.contains(owner.guid))
            owners << owner.guid;
        records.insert(owner.guid, owner);
        counts[owner.guid] += 1;
    }
    const QString entry = AcquisitionRules::worklistPatientText(pacsEntry, language);
    for (const QString &guid : owners) {
        const Patient &owner = records[guid];
        QString shown = ImageExport::personName(language, owner.name, owner.surname).trimmed();
        if (shown.isEmpty())
            shown = guid;
        const int n = counts.value(guid);
        const QString text =
            n == 1 ? tr("The worklist entry is for %1, but the image is stored for %2. Send it to the PACS as %1?")
                         .arg(entry, shown)
                   : tr("The worklist entry is for %1, but %3 images are stored for %2. Send them to the PACS as %1?")
                         .arg(entry, shown)
                         .arg(n);
        QPointer<PatientInterfaceAcquisition> self(this);
        const bool send = ShellMessage::show(this, QMessageBox::Question, tr("Tips"), text,
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
        if (!self)
            return;
        MyLogger::log_qInfo(kSource, send ? "PACS copy under another patient's entry, agreed: "
                                          : "PACS copy under another patient's entry, kept back: ",
                            guid);
        if (send)
            continue;
        for (int i = queue.size() - 1; i >= 0; --i)
            if (!queue.at(i) || queue.at(i)->patientId == guid)
                queue.removeAt(i);
    }
}

// An image the PACS holds under another patient or study already would be a second instance of the
// picture there: sent for the entry only on the user's word.
void PatientInterfaceAcquisition::askAboutEarlierCopies(QList<QPointer<PatientCollectionPreview>> &queue)
{
    if (pacsEntry.patientName.empty() && pacsEntry.patientID.empty())
        return;
    const QString entry = AcquisitionRules::worklistPatientText(pacsEntry, language);
    for (int i = queue.size() - 1; i >= 0; --i) {
        const QPointer<PatientCollectionPreview> preview = queue.at(i);
        PacsCopy copy;
        Patient before;
        QString study;
        if (!preview || !pacsCopy(*preview, &copy) || !preview->storedAs(copy, &before, &study) ||
            (before.guid == copy.patient.guid && study == copy.studyInstanceUID))
            continue;
        const QString shown = AcquisitionRules::sentPatientText(before, language);
        QPointer<PatientInterfaceAcquisition> self(this);
        const bool send =
            ShellMessage::show(this, QMessageBox::Question, tr("Tips"),
                               tr("The image is on the PACS as %1 already. Send it as %2 as well?").arg(shown, entry),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
        if (!self)
            return;
        if (!send)
            queue.removeAt(i);
    }
}

void PatientInterfaceAcquisition::on_comboBox_worklist_currentIndexChanged(int)
{
    const DICOMData e = currentWorklistEntry();
    auto text = [&e](const std::string &bytes) { return QDICOM::recordText(e, bytes).trimmed(); };
    ui->lineEdit_name->setText(QDICOM::shownPersonName(text(e.patientName), language));
    ui->lineEdit_id->setText(text(e.patientID));
    QString sex = text(e.patientSex);
    if (language == "CH") {
        if (sex == "M" || sex == "m")
            sex = QString(QChar(0x7537));
        else if (sex == "F" || sex == "f")
            sex = QString(QChar(0x5973));
    }
    ui->label_sex->setText(sex);
    ui->lineEdit_AccessionNumber->setText(text(e.accessionNumber));
    ui->lineEdit_birthday->setText(text(e.patientBirthDate));
    if (ui->label_sex->text().isEmpty())
        ui->label_sex->setText(QStringLiteral("O"));
}

void PatientInterfaceAcquisition::on_pushButton_savePacs_clicked()
{
    if (!pacsSaveIdle) {
        notice(tr("Title"), tr("Saving, please wait"));
        return;
    }
    pacsSaveIdle = false;
    pacsQueue.clear();
    pacsFailed = 0;
    pacsSent = 0;
    pacsFailures.clear();
    // The entry of this press, for every image of the chain.
    pacsEntry = currentWorklistEntry();
    QList<QPointer<PatientCollectionPreview>> chosen;
    if (uploadMethod == "0") {
        const int i = showImageId.isEmpty() ? -1 : previewIds.indexOf(showImageId);
        if (i >= 0 && i < previews.size())
            chosen << previews.at(i);
    } else if (!showImageId.isEmpty()) {
        for (PatientCollectionPreview *preview : previews)
            chosen << preview;
    }
    if (chosen.isEmpty()) {
        notice(tr("Title"), tr("Please select the image to send"));
        pacsSaveIdle = true;
        return;
    }
    // Every picture's patient (and stored image) is asked about before anything is sent for it, also
    // when no deletion notice came: the notice may have been missed.
    if (!service) {
        pacsCheckedAtBox = -1;
        sendChosenToPacs(chosen);
        return;
    }
    checkPacsPictures(chosen, [this, chosen](bool) { sendChosenToPacs(chosen); });
}

void PatientInterfaceAcquisition::checkPacsPictures(const QList<QPointer<PatientCollectionPreview>> &chosen,
                                                    std::function<void(bool said)> then)
{
    QList<QStringList> asked;  // item id, patient, stored image id
    const std::shared_ptr<const NoticeCounts> heard = service->changeNotices()->deletionCounts();
    QHash<QString, quint64> heardAt;
    for (const QPointer<PatientCollectionPreview> &preview : chosen)
        if (preview) {
            asked << QStringList{preview->itemId, preview->patientId, preview->getServerImageId()};
            heardAt.insert(preview->patientId, heard ? heard->of(preview->patientId) : 0);
        }
    if (!saveWorker)
        saveWorker = new JobQueue(this);
    saveWorker->post(
        [worker = service->forWorker(), asked, heard]() mutable {
            QVariantMap gone;  // item id -> the reason, and what it is about
            // A patient is asked once for all its pictures; a server that gave no word (one not
            // answering waits out every ask) is not asked about the others: they go as with no answer.
            PictureCheck check(heard);
            for (const QStringList &picture : asked) {
                Service::Held found = Service::Held::Both;
                const QString reason = check.check(worker, picture.at(1), picture.at(2), &found);
                if (!reason.isEmpty())
                    gone.insert(picture.at(0), QVariantList{reason, int(found)});
            }
            return QVariant(QVariantList{gone, check.unanswered()});
        },
        [this, heardAt, then = std::move(then)](const QVariant &answer) {
            pacsHeardAtCheck = heardAt;
            pacsNoticeSinceCheck = false;
            const QVariantMap gone = answer.toList().value(0).toMap();
            const bool said = !answer.toList().value(1).toBool();
            for (auto it = gone.begin(); it != gone.end(); ++it) {
                const QVariantList reason = it.value().toList();
                if (Service::Held(reason.value(1).toInt()) == Service::Held::ImageGone) {
                    goneImages.insert(it.key(), reason.value(0).toString());
                    continue;
                }
                for (const PatientCollectionPreview *preview : previews)
                    if (preview->itemId == it.key())
                        for (const PatientCollectionPreview *same : previews)
                            if (same->patientId == preview->patientId)
                                orphanedIds.insert(same->itemId);
            }
            // A box shown from here on was answered after the server's word: it is asked again
            // before anything goes (a server that gave none is not).
            pacsCheckedAtBox = said ? ShellMessage::shownCount() : -1;
            then(said);
        });
}

bool PatientInterfaceAcquisition::leaveOutGone(QList<QPointer<PatientCollectionPreview>> &chosen)
{
    QStringList reasons;
    for (int i = chosen.size() - 1; i >= 0; --i) {
        const QPointer<PatientCollectionPreview> preview = chosen.at(i);
        if (!preview) {
            chosen.removeAt(i);
            continue;
        }
        const QString gone = orphanedIds.contains(preview->itemId)
                                 ? tr("The patient no longer exists on the data server")
                                 : goneImages.value(preview->itemId);
        if (gone.isEmpty())
            continue;
        MyLogger::log_qInfo(kSource, "PACS upload leaves out what the data server no longer holds: ",
                            preview->itemId + " " + gone);
        chosen.removeAt(i);
        if (!reasons.contains(gone))
            reasons.prepend(gone);
    }
    if (!reasons.isEmpty()) {
        notice(tr("Title"), reasons.join("\n"));
        pacsNoticeSinceCheck = true;
    }
    return !chosen.isEmpty();
}

bool PatientInterfaceAcquisition::deletionHeardSinceCheck() const
{
    const std::shared_ptr<const NoticeCounts> heard = service ? service->changeNotices()->deletionCounts() : nullptr;
    if (!heard)
        return false;
    for (const QPointer<PatientCollectionPreview> &preview : pacsQueue)
        if (preview && heard->of(preview->patientId) != pacsHeardAtCheck.value(preview->patientId))
            return true;
    return false;
}

void PatientInterfaceAcquisition::followStoredStates()
{
    QList<QPointer<PatientCollectionPreview>> chosen = pacsQueue;
    // The first state of each stored image chosen, as this workstation knows it.
    QMap<QString, SImageStatus> known;
    for (const QPointer<PatientCollectionPreview> &preview : chosen) {
        Patient owner;
        Image cached;
        if (!preview || !patients || !patients->GetPatient(preview->patientId, owner) ||
            !owner.GetImage(preview->getServerImageId(), cached) || cached.statuses.empty())
            continue;
        const SImageStatus first = cached.statuses.front();
        if (!first.id.isEmpty() && first.id != QLatin1String("NULL"))
            known.insert(cached.id, first);
    }
    if (known.isEmpty() || !service) {
        startPacsChain();
        return;
    }
    if (!saveWorker)
        saveWorker = new JobQueue(this);
    // Behind the page's own saves of these images (its turns) on the same worker.
    saveWorker->post(
        [worker = service->forWorker(), known]() mutable {
            QVariantMap held;
            for (auto it = known.cbegin(); it != known.cend(); ++it) {
                SImageStatus state;
                state.id = it->id;
                if (worker.queryProcessing(&state) == 1000 && state.id == it->id)
                    held.insert(it.key(), QVariant::fromValue(state));
            }
            return QVariant(held);
        },
        [this, chosen, known](const QVariant &answer) mutable {
            const QVariantMap held = answer.toMap();
            QPointer<PatientInterfaceAcquisition> self(this);
            for (auto it = held.cbegin(); it != held.cend(); ++it) {
                const SImageStatus theirs = it.value().value<SImageStatus>();
                if (service->sameStoredProcessing(theirs, known.value(it.key())))
                    continue;
                MyLogger::log_qInfo(kSource, "the image was changed on another workstation", it.key());
                if (turnsUnsaved.contains(it.key())) {
                    const bool asShown =
                        ShellMessage::show(this, QMessageBox::Question, tr("Tips"),
                                           tr("This image was changed on another workstation. Send it as shown "
                                              "here?"),
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
                    if (!self)
                        return;
                    if (asShown)
                        continue;
                    for (QPointer<PatientCollectionPreview> &preview : chosen)
                        if (preview && preview->getServerImageId() == it.key())
                            preview = nullptr;
                    continue;
                }
                // Nothing of it unsaved here: the copy is made with the state the server holds.
                for (const QPointer<PatientCollectionPreview> &preview : chosen) {
                    Patient owner;
                    Image cached;
                    if (!preview || preview->getServerImageId() != it.key() || !patients ||
                        !patients->GetPatient(preview->patientId, owner) || !owner.GetImage(it.key(), cached))
                        continue;
                    SImageStatus state = theirs;
                    state.measures = cached.statuses.front().measures;
                    state.savedOnServer = cached.statuses.front().savedOnServer;
                    cached.UpdataStatus(state);
                    owner.UpdateImage(&cached);
                    patients->UpdatePatient(owner);
                    break;
                }
            }
            chosen.removeAll(QPointer<PatientCollectionPreview>());
            pacsQueue = chosen;
            startPacsChain();
        });
}

void PatientInterfaceAcquisition::startPacsChain()
{
    if (pacsQueue.isEmpty()) {
        pacsSaveIdle = true;  // nothing the user wants sent
        return;
    }
    // The user answered a box since the server was asked, maybe long after, or a deletion of one
    // of the patients was heard meanwhile: what is still to go is asked about again, and nothing
    // goes that the server says is gone by now.
    const bool answeredSince =
        pacsCheckedAtBox >= 0 && (ShellMessage::shownCount() != pacsCheckedAtBox || pacsNoticeSinceCheck);
    if (service && (answeredSince || deletionHeardSinceCheck())) {
        checkPacsPictures(pacsQueue, [this](bool) {
            QPointer<PatientInterfaceAcquisition> self(this);
            const bool left = leaveOutGone(pacsQueue);
            if (!self)
                return;
            if (!left) {
                pacsSaveIdle = true;
                return;
            }
            startPacsChain();
        });
        return;
    }
    pacsPending = pacsQueue.size();
    startPacsProgress(1);
    sendNextToPacs();
}

void PatientInterfaceAcquisition::sendChosenToPacs(QList<QPointer<PatientCollectionPreview>> chosen)
{
    chosen.removeAll(QPointer<PatientCollectionPreview>());
    if (chosen.isEmpty()) {
        notice(tr("Title"), tr("Please select the image to send"));
        pacsSaveIdle = true;
        return;
    }
    // A picture of a patient the data server no longer holds is not sent under that patient, nor
    // a picture the server no longer holds: those are left out with their reason, the rest go.
    QPointer<PatientInterfaceAcquisition> self(this);
    const bool left = leaveOutGone(chosen);
    if (!self)
        return;
    if (!left) {
        pacsSaveIdle = true;
        return;
    }
    const bool withEntry = !pacsEntry.patientName.empty() || !pacsEntry.patientID.empty();
    for (const QPointer<PatientCollectionPreview> &preview : chosen) {
        PacsCopy copy;
        if (withEntry ? !PatientCollectionPreview::namesAPatient(pacsEntry) : !pacsCopy(*preview, &copy)) {
            // A copy without the patient's name and ID would be filed under nobody at the PACS.
            notice(tr("Title"),
                   tr("The image has no patient to be sent for: open a patient or choose a worklist entry"));
            pacsSaveIdle = true;
            return;
        }
    }
    // Never a picture under another patient's identity without the user's word.
    askAboutOtherPatients(chosen);
    if (!self)
        return;
    askAboutEarlierCopies(chosen);
    if (!self)
        return;
    // What the PACS holds already (sent from here or another road) goes again only when the user
    // says so: the shown image is asked for; of all the strip, those held are left out unless all
    // are.
    QList<QPointer<PatientCollectionPreview>> held;
    for (const QPointer<PatientCollectionPreview> &preview : chosen) {
        PacsCopy copy;
        if (preview && pacsCopy(*preview, &copy) && preview->heldByPacs(copy))
            held << preview;
        else if (preview)
            pacsQueue << preview;
    }
    if (uploadMethod == "0" && !held.isEmpty()) {
        PacsCopy copy;
        const bool declined = pacsCopy(*held.first(), &copy) && held.first()->isUploadedToPACS(copy);
        if (!self)
            return;
        if (!declined && held.first())
            pacsQueue = held;
    } else if (!held.isEmpty() && pacsQueue.isEmpty()) {
        const bool again = ShellMessage::show(this, QMessageBox::Question, tr("Tips"),
                                              tr("The image has been uploaded successfully, do you want to upload it again"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
        if (!self)
            return;
        if (again)
            pacsQueue = held;
    }
    if (pacsQueue.isEmpty()) {
        pacsSaveIdle = true;  // nothing the user wants sent
        return;
    }
    followStoredStates();
}

void PatientInterfaceAcquisition::uploadPreviewToPacs(PatientCollectionPreview *preview)
{
    PacsCopy copy;
    if (!pacsCopy(*preview, &copy)) {
        receiveIsSavePACS(false, preview->itemId);
        return;
    }
    preview->UploadToPACS(copy, pacsTime);
}

// Each queued thumbnail is sent once; one closed meanwhile counts as not stored.
void PatientInterfaceAcquisition::sendNextToPacs()
{
    // A deletion of a queued picture's patient heard while the chain runs: what is still to go is
    // asked about again, and what the server no longer holds is left out with its reason.
    if (service && deletionHeardSinceCheck()) {
        checkPacsPictures(pacsQueue, [this](bool) {
            QPointer<PatientInterfaceAcquisition> self(this);
            // A thumbnail closed meanwhile is told as closed, as the chain tells it.
            const int closed = int(std::count(pacsQueue.begin(), pacsQueue.end(), nullptr));
            const int before = pacsQueue.size();
            leaveOutGone(pacsQueue);
            if (!self)
                return;
            pacsPending -= before - pacsQueue.size();
            pacsFailed += closed;
            if (closed > 0 && !pacsFailures.contains(tr("An image was closed before it was sent")))
                pacsFailures << tr("An image was closed before it was sent");
            if (pacsPending > 0)
                sendNextToPacs();
            else
                endPacsChain();
        });
        return;
    }
    while (!pacsQueue.isEmpty()) {
        QPointer<PatientCollectionPreview> next = pacsQueue.first();
        if (next && previews.contains(next.data())) {
            uploadPreviewToPacs(next);
            return;
        }
        pacsQueue.removeFirst();
        receiveIsSavePACS(false, QString());
        return;
    }
}

void PatientInterfaceAcquisition::receiveIsSavePACS(bool ok, QString localId)
{
    if (pacsSaveIdle || pacsPending <= 0)
        return;
    if (!localId.isEmpty()) {
        if (pacsQueue.isEmpty() || !pacsQueue.first() || pacsQueue.first()->itemId != localId)
            return; // not the thumbnail the chain waits for
        pacsQueue.removeFirst();
    }
    PatientCollectionPreview *preview = findPreview(localId);
    if (ok && preview) {
        ++pacsSent;
        if (storageLocation == "1")
            preview->setSaved(true);
        // With both stores, a thumbnail the data server has not saved yet stays to be saved.
        if (storageLocation != "2" || preview->isSaved) {
            CloseItem(localId);
            MyLogger::log_qInfo(kSource, "ReceiveitemClose << end", localId);
        }
    } else {
        ++pacsFailed;
        // Each image's own reason: one that could not be made here is never hidden behind the PACS.
        const QString reason = localId.isEmpty() ? tr("An image was closed before it was sent")
                               : preview && !preview->pacsFailure().isEmpty()
                                   ? preview->pacsFailure()
                                   : tr("Failed to save, please check the PACS system");
        if (!pacsFailures.contains(reason))
            pacsFailures << reason;
    }
    --pacsPending;
    if (pacsPending > 0) {
        sendNextToPacs();
        return;
    }
    endPacsChain();
}

void PatientInterfaceAcquisition::endPacsChain()
{
    pacsSaveIdle = true;
    startPacsProgress(0);
    if (pacsFailed == 0 && pacsSent == 0)
        return;  // everything was left out, and the reasons said
    if (pacsFailed > 0)
        MyLogger::log_qWarning(kSource, "PACS store failures", pacsFailed);
    // A copy that could not be made here is told with its local reason, not as the PACS's fault.
    notice(tr("Title"), pacsFailed == 0 ? tr("Saved successfully") : pacsFailures.join('\n'));
}
