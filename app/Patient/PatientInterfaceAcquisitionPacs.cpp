// The acquisition page's PACS tools: the worklist query, the chosen entry's patient fields and
// the store chain of the shown image or of every thumbnail, with its progress bar.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include "DICOM/PacsJobs.h"
#include "DICOM/QDICOM.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Records/Clinic.h"
#include "Records/Patients.h"
#include "Setting/SettingStore.h"
#include "Records/ErrorText.h"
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

DICOMData PatientInterfaceAcquisition::pacsPatientEntry() const
{
    const int i = ui->comboBox_worklist->currentIndex();
    if (i >= 0 && i < worklist.size())
        return worklist.at(i);
    // No worklist entry: the copy names the open patient, as a copy sent from the patient's images.
    Patient open;
    if (patientId.isEmpty() || !patients || !patients->GetPatient(patientId, open))
        return DICOMData();
    QDICOM dicom;
    dicom.m_pat = open;
    DICOMData data;
    dicom.fillDICOMData(data, Clinic());
    data.specificCharacterSet = "ISO_IR 192";
    return data;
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
    const DICOMData entry = pacsPatientEntry();
    if (!showImageId.isEmpty() && !PatientCollectionPreview::namesAPatient(entry)) {
        // A copy without the patient's name and ID would be filed under nobody at the PACS.
        notice(tr("Title"), tr("The image has no patient to be sent for: open a patient or choose a worklist entry"));
        pacsSaveIdle = true;
        return;
    }
    if (uploadMethod == "0") {
        const int i = showImageId.isEmpty() ? -1 : previewIds.indexOf(showImageId);
        if (i >= 0 && i < previews.size() && !previews.at(i)->isUploadedToPACS(entry))
            pacsQueue << previews.at(i);
        else if (i >= 0 && i < previews.size()) {
            pacsSaveIdle = true; // stored before and not to be sent again
            return;
        }
    } else if (!showImageId.isEmpty()) {
        // Thumbnails kept for the data server after the PACS took them are not sent again.
        bool held = false;
        for (PatientCollectionPreview *preview : previews) {
            if (preview->heldByPacs(entry))
                held = true;
            else
                pacsQueue << preview;
        }
        if (pacsQueue.isEmpty() && held) {
            pacsSaveIdle = true;
            return;
        }
    }
    if (pacsQueue.isEmpty()) {
        notice(tr("Title"), tr("Please select the image to send"));
        pacsSaveIdle = true;
        return;
    }
    pacsPending = pacsQueue.size();
    startPacsProgress(1);
    sendNextToPacs();
}

void PatientInterfaceAcquisition::uploadPreviewToPacs(const DICOMData &entry, PatientCollectionPreview *preview)
{
    preview->UploadToPACS(entry, pacsTime);
}

// Each queued thumbnail is sent once; one closed meanwhile counts as not stored.
void PatientInterfaceAcquisition::sendNextToPacs()
{
    while (!pacsQueue.isEmpty()) {
        QPointer<PatientCollectionPreview> next = pacsQueue.first();
        if (next && previews.contains(next.data())) {
            uploadPreviewToPacs(pacsPatientEntry(), next);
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
        if (storageLocation == "1")
            preview->setSaved(true);
        // With both stores, a thumbnail the data server has not saved yet stays to be saved.
        if (storageLocation != "2" || preview->isSaved) {
            CloseItem(localId);
            MyLogger::log_qInfo(kSource, "ReceiveitemClose << end", localId);
        }
    } else {
        ++pacsFailed;
    }
    --pacsPending;
    if (pacsPending > 0) {
        sendNextToPacs();
        return;
    }
    pacsSaveIdle = true;
    startPacsProgress(0);
    if (pacsFailed > 0)
        MyLogger::log_qWarning(kSource, "PACS store failures", pacsFailed);
    notice(tr("Title"), pacsFailed == 0 ? tr("Saved successfully") : tr("Failed to save, please check the PACS system"));
}
