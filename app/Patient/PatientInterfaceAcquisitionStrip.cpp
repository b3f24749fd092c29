// The acquisition page's thumbnail strip, its patient changes and the full-mouth mode.
#include "Patient/PatientInterfaceAcquisition.h"

#include <QDir>
#include <algorithm>
#include <utility>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>
#include <QStandardItemModel>
#include <QThread>
#include <QTimer>

#include "FullMouth/FullMouthType.h"
#include "Global/Global.h"
#include "HVKWidget/adulttooth.h"
#include "HVKWidget/childtooth.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Mask/DeviceState.h"
#include "Patient/CheckKovoVersionThread.h"
#include "Records/Patients.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Twain/QTwain.h"
#include "RQDSensor.h"
#include "TarnControlModeDLL.h"
#include "ui_PatientInterfaceAcquisition.h"

namespace {
const char *const kSource = "PatientInterfaceAcquisition.cpp";
constexpr int kStripLimit = 10;
}

// ---- the thumbnail strip --------------------------------------------------------------------------

void PatientInterfaceAcquisition::addPreview(PatientCollectionPreview *preview)
{
    preview->service = service;
    connect(preview, &PatientCollectionPreview::Sendclicked, this,
            &PatientInterfaceAcquisition::ReceivePatientCollectionPreview_clicked);
    connect(preview, &PatientCollectionPreview::Senddoubleclicked, this,
            &PatientInterfaceAcquisition::ReceivePatientCollectionPreview_doubleclicked);
    connect(preview, &PatientCollectionPreview::SenditemClose, this, &PatientInterfaceAcquisition::ReceiveitemClose);
    connect(preview, &PatientCollectionPreview::SenditemSave, this, &PatientInterfaceAcquisition::ReceiveitemSave);
    connect(this, &PatientInterfaceAcquisition::sendSig_RQDCState, preview,
            &PatientCollectionPreview::receiveSig_RQDCState);
    connect(preview, &PatientCollectionPreview::sendIsSavePACS, this, &PatientInterfaceAcquisition::receiveIsSavePACS);
    previewLayout->addWidget(preview, 0, Qt::Alignment());
    previewIds.append(preview->itemId);
    lastImageId = preview->itemId;
    if (previews.size() >= kStripLimit)
        CloseItem(previews.first()->itemId);
    previews.append(preview);
}

void PatientInterfaceAcquisition::CloseItem(QString localId)
{
    MyLogger::log_qInfo(kSource, "CloseItem << start", localId);
    if (previewIds.size() <= 1) {
        resetCollection(patientId);
        return;
    }
    if (showImageId == localId)
        ChangeLabelAcqImage(localId);
    const int i = previewIds.indexOf(localId);
    if (i >= 0)
        previewIds.removeAt(i);
    const struct
    {
        QList<PatientCollectionPreview *> *list;
        const char *command;
    } waiting[] = {{&tarnPreList, "sensor_clear"},
                   {&kovoPreList, "kovo_clear"},
                   {&ostraPreList, "ostra_clear"},
                   {&kpPreList, "KPSensor_clear"}};
    auto removeFirst = [&localId](QList<PatientCollectionPreview *> &list) {
        for (int k = 0; k < list.size(); ++k) {
            if (list.at(k)->itemId == localId) {
                list.removeAt(k);
                return true;
            }
        }
        return false;
    };
    for (const auto &w : waiting) {
        if (removeFirst(*w.list))
            emit SendJumpIntoDiagnosis(QString::fromLatin1(w.command), patients);
    }
    removeFirst(pendingSaves);
    removeFirst(failedSaves);
    if (i >= 0 && i < previews.size())
        delete previews.takeAt(i);
    MyLogger::log_qInfo(kSource, "CloseItem << end", localId);
}

void PatientInterfaceAcquisition::CloseItems(QList<PatientCollectionPreview *> list, QString device)
{
    bool closed = false;
    for (PatientCollectionPreview *preview : list) {
        if (!previews.contains(preview))
            continue;
        const QString id = preview->itemId;
        CloseItem(id);
        closed = true;
    }
    if (!closed)
        return;
    if (device == "kovo")
        emit SendJumpIntoDiagnosis(QStringLiteral("kovo_clear"), patients);
    else if (device == "sensor")
        emit SendJumpIntoDiagnosis(QStringLiteral("sensor_clear"), patients);
    else if (device == "Ostra")
        emit SendJumpIntoDiagnosis(QStringLiteral("ostra_clear"), patients);
    else if (device == "KPSensor")
        emit SendJumpIntoDiagnosis(QStringLiteral("KPSensor_clear"), patients);
}

void PatientInterfaceAcquisition::ChangeLabelAcqImage(QString localId)
{
    MyLogger::log_qInfo(kSource, "ChangeLabelAcqImage << start", localId);
    if (previewIds.size() < 2) {
        showImageId.clear();
    } else {
        const int i = previewIds.indexOf(localId);
        if (i >= 0) {
            const int next = i + 1 < previews.size() ? i + 1 : i - 1;
            if (next >= 0 && next < previews.size()) {
                showImageId = previews.at(next)->itemId;
                previews.at(next)->setSelected();
            }
        }
    }
    MyLogger::log_qInfo(kSource, "ChangeLabelAcqImage << end", localId);
}

void PatientInterfaceAcquisition::showAcqState(QString text, QString device)
{
    if (device == "Kovo" || currentSensorType.isEmpty() || currentSensorType == device)
        emit SendAcqState(text, device);
}

void PatientInterfaceAcquisition::clearAllPreviews()
{
    while (!previews.isEmpty())
        delete previews.takeFirst();
    tarnPreList.clear();
    kovoPreList.clear();
    ostraPreList.clear();
    kpPreList.clear();
    pendingSaves.clear();
    failedSaves.clear();
}

void PatientInterfaceAcquisition::deleteAllitemsOfLayout(QLayout *layout)
{
    MyLogger::log_qInfo(kSource, "deleteAllitemsOfLayout << start ", " ");
    if (!layout)
        return;
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->setParent(nullptr);
        if (QLayout *inner = item->layout())
            deleteAllitemsOfLayout(inner); // the item is the layout itself
        else
            delete item;
    }
    delete layout;
    MyLogger::log_qInfo(kSource, "deleteAllitemsOfLayout << endl ", " ");
}

void PatientInterfaceAcquisition::PLayoutIsNull()
{
    MyLogger::log_qInfo(kSource, "PLayoutIsNull << start", "");
    previewLayout = new QHBoxLayout(ui->scrollAreaWidgetContents_collect_image);
    previewLayout->setDirection(QBoxLayout::RightToLeft);
    previewLayout->setContentsMargins(4, 4, 4, 4);
    previewLayout->setSpacing(20);
    previewLayout->addStretch();
    MyLogger::log_qInfo(kSource, "PLayoutIsNull << end", "");
}

void PatientInterfaceAcquisition::resetCollection(const QString &id)
{
    patientId = id;
    if (lastImageId.isEmpty())
        return;
    ui->labelAcqImage->clearImage();
    // A collecting animation narrowed the view; the empty view fills its box again.
    fitView(QStringLiteral("image"));
    lastImageId.clear();
    showImageId.clear();
    clearAllPreviews();
    previewIds.clear();
    toothSyncEnabled = false;
    if (patientType == "Adult")
        emit SendToothLocationAdult(QString());
    else if (patientType == "Child")
        emit SendToothLocationChild(QString());
    toothSyncEnabled = true;
    toothLocation.clear();
    deleteAllitemsOfLayout(previewLayout);
    PLayoutIsNull();
    emit SendJumpIntoDiagnosis(QStringLiteral("kovo_clear"), patients);
}

// ---- patient changes, full-mouth mode and the patient page's questions ------------------------

bool PatientInterfaceAcquisition::stripUnsettled() const
{
    return saveUnderWay() || !pendingSaves.isEmpty() || !failedSaves.isEmpty() || !tarnPreList.isEmpty() ||
           !kovoPreList.isEmpty() || !ostraPreList.isEmpty() || !kpPreList.isEmpty();
}

void PatientInterfaceAcquisition::ReceivePatientChanged(QString id)
{
    MyLogger::log_qInfo(kSource, "ReceivePatientChanged << start", id);
    const bool discard = std::exchange(switchAnswered, false);
    if (takingMadePatient && patientId.isEmpty() && !id.isEmpty()) {
        patientId = id;
        for (PatientCollectionPreview *p : previews)
            if (p->patientId.isEmpty())
                p->patientId = id;
        closeFullMouth(false);
        MyLogger::log_qInfo(kSource, "ReceivePatientChanged << end, strip kept", id);
        return;
    }
    // Each image keeps the patient it was taken for: images still being received or saved, or
    // that the server did not take, stay in the strip until their save is answered (a refusal
    // keeps them on this computer), whichever road made another patient current or none. Only
    // the user's own answer to the switch question discards them.
    if (!discard && stripUnsettled() && id != patientId) {
        const bool told = othersInStrip;
        patientId = id;
        // With no patient current they stay until the next one comes. Images still waiting for
        // the patient made for them belong to no one before.
        bool others = false;
        for (const PatientCollectionPreview *p : previews)
            others = others || (!p->patientId.isEmpty() && p->patientId != id);
        othersInStrip = !id.isEmpty() && others;
        closeFullMouth(false);
        if (!told && !id.isEmpty())
            QTimer::singleShot(0, this, [this] {
                if (othersInStrip)
                    notice(tr("Tips"), tr("The images of the previous patient are still being saved for that "
                                          "patient; they stay in the strip until they are saved."));
            });
        MyLogger::log_qInfo(kSource, "ReceivePatientChanged << end, strip kept", id);
        return;
    }
    // The current patient chosen again (its list refreshed): its images not yet saved stay.
    if (!discard && id == patientId && stripUnsettled()) {
        closeFullMouth(false);
        MyLogger::log_qInfo(kSource, "ReceivePatientChanged << end, strip kept", id);
        return;
    }
    othersInStrip = false;
    resetCollection(id);
    closeFullMouth(false);
    MyLogger::log_qInfo(kSource, "ReceivePatientChanged << end", id);
}

void PatientInterfaceAcquisition::dropOthersOnceSettled()
{
    if (!othersInStrip || stripUnsettled())
        return;
    othersInStrip = false;
    QStringList others;
    for (const PatientCollectionPreview *p : previews)
        if (p->patientId != patientId)
            others << p->itemId;
    if (others.size() == previews.size()) {
        resetCollection(patientId);
        return;
    }
    for (const QString &id : others)
        CloseItem(id);
}

void PatientInterfaceAcquisition::ReceiveChangePatient(int row, QString id, QString action)
{
    MyLogger::log_qInfo(kSource, "ReceiveChangePatient << start", id);
    const bool receiving = !tarnPreList.isEmpty() || !kovoPreList.isEmpty() || !ostraPreList.isEmpty() ||
                           !kpPreList.isEmpty();
    // The patient current already (the patient made for the images, its notice heard first) is
    // no switch.
    if (!id.isEmpty() && id == patientId) {
        emit SendChangePatient(true, row, id, action);
        MyLogger::log_qInfo(kSource, "ReceiveChangePatient << end, current already", id);
        return;
    }
    // The patient made for the images taken without one becomes current with them, their save
    // still on its way.
    if (action == QLatin1String("AddPatient") && automaticPatientAsked && patientId.isEmpty()) {
        takingMadePatient = true;
        emit SendChangePatient(true, row, id, action);
        takingMadePatient = false;
        MyLogger::log_qInfo(kSource, "ReceiveChangePatient << end, the patient made for the images", id);
        return;
    }
    if (saveUnderWay() || receiving) {
        if (patients && patients->Count() > 1) {
            CustomizeQMessageBox box(this, tr("Tips"), tr("Image acquisition in progress, patient cannot be switched."),
                                     0, QStringLiteral("Acquisition"), TCPCLI_QUERY);
            box.setConfirmText(tr("Yes"));
            box.exec();
        }
        emit SendChangePatient(false, row, id, action);
        return;
    }
    QString question;
    const int unsaved = unsavedImages();
    if (unsaved > 0)
        question = QString::number(unsaved) + tr(" images are not saved. Do you want to discard ") +
                   (unsaved > 1 ? tr("them") : tr("it")) + tr(" and switch patient") + tr("?");
    else if (!previews.isEmpty())
        question = tr("Do you want to switch patient?");
    if (question.isEmpty()) {
        emit SendChangePatient(true, row, id, action);
    } else {
        CustomizeQMessageBox box(this, tr("Tips"), question, 1, QStringLiteral("Acquisition"), TCPCLI_QUERY);
        bool yes = false;
        connect(&box, &CustomizeQMessageBox::SendResult, this,
                [&yes](QString answer, QString, TCPCliSendCommand) { yes = answer == "Yes"; });
        box.exec();
        // Escape stays with this patient as No does: the list shows it again. The switch the user
        // agreed to discards the strip as asked.
        switchAnswered = yes;
        emit SendChangePatient(yes, row, id, action);
        switchAnswered = false;
    }
    MyLogger::log_qInfo(kSource, "ReceiveChangePatient << end", id);
}

void PatientInterfaceAcquisition::on_pushButton_fullMouth_clicked()
{
    if (patientId.isEmpty())
        return;
    if (fullMouthOpen) {
        closeFullMouth(true);
        return;
    }
    delete fullMouth;
    fullMouth = new FullMouthType(service, patients, patientId, QStringLiteral("insert"), this);
    connect(this, &PatientInterfaceAcquisition::SendImage, fullMouth, &FullMouthType::ReceiveImage);
    connect(fullMouth, &FullMouthType::fullmouthClose, this, &PatientInterfaceAcquisition::ReceiveClose);
    // The button takes no press while the series is on its way to the server.
    connect(fullMouth, &FullMouthType::savePendingChanged, ui->pushButton_fullMouth,
            [this](bool pending) { ui->pushButton_fullMouth->setEnabled(!pending); });
    fullMouth->setLayoutArea(fullMouthArea());
    fullMouth->setAskBeforeClose(true);
    fullMouth->show();
    fullMouthOpen = true;
    ui->pushButton_fullMouth->setText(tr("Close full mouth mode"));
}

QRect PatientInterfaceAcquisition::fullMouthArea() const
{
    // The series fills beside the device list, which stays in reach to acquire its images.
    const QWidget *devices = ui->widget_5;
    const QScreen *screen = window()->screen();
    if (!screen)
        return QRect();
    const QRect available = screen->availableGeometry();
    const int left = devices->mapToGlobal(QPoint(devices->width(), 0)).x() + kFullMouthGap;
    return QRect(QPoint(std::clamp(left, available.left(), available.right()), available.top()),
                 available.bottomRight());
}

void PatientInterfaceAcquisition::closeFullMouth(bool refresh)
{
    if (!fullMouthOpen || !fullMouth)
        return;
    if (refresh && !fullMouth->fullMouthData().type.isEmpty()) {
        // The series is stored on the save worker; its answer ends the mode (ReceiveClose) or
        // keeps the series open after a failure the user chose to keep.
        fullMouth->saveFullImage();
        return;
    }
    fullMouthOpen = false;
    ui->pushButton_fullMouth->setText(tr("Open full mouth mode"));
    ui->pushButton_fullMouth->setEnabled(true);
    FullMouthType *window = fullMouth;
    fullMouth = nullptr;
    disconnect(window, nullptr, this, nullptr);
    disconnect(window, nullptr, ui->pushButton_fullMouth, nullptr);
    // Another patient: the series ends for good; what changed is stored and the host goes once
    // that is done.
    window->endSeries();
}

void PatientInterfaceAcquisition::ReceiveClose(bool refresh)
{
    fullMouthOpen = false;
    ui->pushButton_fullMouth->setText(tr("Open full mouth mode"));
    ui->pushButton_fullMouth->setEnabled(true);
    if (refresh)
        emit SendFreshImage();
}

void PatientInterfaceAcquisition::ReceiveExitApp(bool &idle, int &unsaved)
{
    // A save on its way to the server counts as work in progress too, a full-mouth series' as well.
    if (!tarnPreList.isEmpty() || !kovoPreList.isEmpty() || !ostraPreList.isEmpty() || !kpPreList.isEmpty() ||
        saveUnderWay() || FullMouthType::savesPending() > 0)
        idle = false;
    // Device images that could not be kept are lost with the program too: the user is asked.
    unsaved += unsavedImages() + kovoImagesNotKept;
}

int PatientInterfaceAcquisition::unsavedImages() const
{
    // An image kept in the offline store is not lost with its thumbnail.
    int count = 0;
    for (const QList<PatientCollectionPreview *> *list : {&pendingSaves, &failedSaves})
        for (const PatientCollectionPreview *p : *list)
            if (!isKeptOffline(p->itemId))
                ++count;
    // A new image whose save waits for its thumbnail's paint.
    for (const QPointer<PatientCollectionPreview> &p : savesWhenShown)
        if (p && !pendingSaves.contains(p) && !failedSaves.contains(p) && !isKeptOffline(p->itemId))
            ++count;
    return count;
}

void PatientInterfaceAcquisition::ReceiveGetShowImageId(QString &id)
{
    if (storageLocation != "1")
        id = showImageId;
}

void PatientInterfaceAcquisition::ReceiveGetSensor(QString &name) { name = currentSensorType; }

void PatientInterfaceAcquisition::ReceiveServiceDisConnect(bool connected)
{
    // Back after a loss (not a confirmation of a connection that never went away).
    const bool back = connected && !serverConnected;
    serverConnected = connected;
    if (!connected) {
        saveTimer->stop();
        // The question about kept images is asked again once the server is back, not left open
        // under the lost-server box.
        closeOffer();
    }
    else if (!pendingSaves.isEmpty() && !saveTimer->isActive())
        saveTimer->start(50);
    if (back)
        QTimer::singleShot(0, this, &PatientInterfaceAcquisition::offerOfflineUpload);
}
