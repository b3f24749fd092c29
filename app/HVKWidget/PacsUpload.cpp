#include "HVKWidget/PacsUpload.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "DICOM/PacsJobs.h"
#include "DICOM/QDICOM.h"
#include "Landing/ShellMessage.h"
#include "Mask/AcqImageState.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"

namespace {
const QString kTag = QStringLiteral("PacsUpload.cpp");

// The copies this program has stored on a PACS, each with its target.
QSet<QByteArray> &storedCopies()
{
    static QSet<QByteArray> copies;
    return copies;
}

void addPart(QCryptographicHash &hash, const QByteArray &part)
{
    const qint64 size = part.size();
    hash.addData(reinterpret_cast<const char *>(&size), sizeof size);
    hash.addData(part);
}

QByteArray atTarget(const PacsTarget &target, const QByteArray &copy)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &part : {target.storageHost, target.storagePort, target.storageAETitle})
        addPart(hash, part.toUtf8());
    addPart(hash, copy);
    return hash.result();
}
}  // namespace

bool PacsTarget::complete() const
{
    return !storageHost.isEmpty() && !storagePort.isEmpty() && !storageAETitle.isEmpty() && !localAETitle.isEmpty();
}

PacsTarget PacsTarget::fromSettings(const QStringList &storageHost, const QStringList &localHost,
                                    const QStringList &pacsTime)
{
    PacsTarget t;
    if (storageHost.size() >= 3) {
        t.storageHost = storageHost.at(0);
        t.storagePort = storageHost.at(1);
        t.storageAETitle = storageHost.at(2);
    }
    if (localHost.size() >= 3) {
        t.localHost = localHost.at(0);
        t.localPort = localHost.at(1);
        t.localAETitle = localHost.at(2);
    }
    t.seconds = pacsTime.isEmpty() ? 0 : pacsTime.first().toInt();
    if (t.seconds <= 0)
        t.seconds = 3;
    return t;
}

PacsTarget PacsTarget::stored()
{
    SettingStore store;
    return fromSettings(store.GetDICOMStorageHostSetting(), store.GetDICOMLocalHostSetting(),
                        store.GetPACSTimeSetting());
}

PacsUpload::PacsUpload(QWidget *owner) : QObject(owner), owner_(owner), progressTimer_(new QTimer(this))
{
    connect(progressTimer_, &QTimer::timeout, this, &PacsUpload::processBar_TimerTimeOut);
}

PacsUpload::~PacsUpload()
{
    delete progressWindow_.data();
}

AcqImageState *PacsUpload::progressWindow() const
{
    return progressWindow_.data();
}

QString PacsUpload::generatedFile()
{
    return QTools::getDataRoot() + "/DICOM/Source/generate/generate.dcm";
}

QString PacsUpload::copyKey(const Image &image)
{
    if (!image.modifyTime.isEmpty())
        return QStringLiteral("mark ") + image.modifyTime;
    if (!image.id.isEmpty())
        return QStringLiteral("image ") + image.id;
    return QString();
}

bool PacsUpload::generatePacsDicom(const Patient &patient, const Image &image, const cv::Mat &picture,
                                   const QString &copyKey, const QString &studyInstanceUID, QByteArray *fingerprint)
{
    const QString temp = QTools::getDataRoot() + "/DICOM/temp/";
    QTools::makeDir(temp);
    const QString bmp = temp + "temp.bmp";
    if (!QTools::imwriteNormalized(QFile::encodeName(bmp).constData(), picture))
        return false;
    if (fingerprint) {
        QFile written(bmp);
        if (!written.open(QIODevice::ReadOnly))
            return false;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const QString &part : {copyKey, patient.guid, patient.idCard, studyInstanceUID})
            addPart(hash, part.toUtf8());
        addPart(hash, written.readAll());
        *fingerprint = hash.result();
    }
    QDICOM dicom;
    dicom.m_pat = patient;
    dicom.m_image = Image();
    dicom.m_image.id = image.id;
    dicom.m_image.source = image.source;
    dicom.m_image.imageTime = image.imageTime;
    dicom.m_image.measurementFactor = image.measurementFactor;
    dicom.m_image.toothLocation = image.toothLocation;
    dicom.m_image.patientType = image.patientType;
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return false;
    const QString built = scratch.filePath("export.dcm");
    if (!dicom.generateDICOM(bmp.toLocal8Bit().toStdString(), built.toLocal8Bit().toStdString(),
                             copyKey.toUtf8().toStdString(), studyInstanceUID.toStdString()))
        return false;
    QTools::removeFile(generatedFile());
    return QTools::moveFile(built, generatedFile());
}

QString PacsUpload::storageCommand(const PacsTarget &target, const QString &file)
{
    return QString("storescu.exe %1 %2 \"%3\" -aec \"%4\" -aet \"%5\"\n")
        .arg(target.storageHost, target.storagePort, file, target.storageAETitle, target.localAETitle);
}

PacsParameter PacsUpload::pacsParameter(const PacsTarget &target)
{
    PacsParameter p;
    p.callingAETitle = target.localAETitle.toLocal8Bit().toStdString();
    p.calledAETitle = target.storageAETitle.toLocal8Bit().toStdString();
    p.peerHost = target.storageHost.toLocal8Bit().toStdString();
    bool ok = false;
    const uint port = target.storagePort.toUInt(&ok, 10);
    p.peerPort = ok ? int(port) : 0;
    return p;
}

PacsUpload::Outcome PacsUpload::upload(const Prepare &prepare)
{
    if (!idle_) {
        ShellMessage::information(owner_, tr("Tips"), tr("Saving, please wait"));
        MyLogger::log_qDebug(kTag, "UploadToPACS()", "");
        return Busy;
    }
    // Down until the store job reports: a request meanwhile is told to wait.
    idle_ = false;
    Patient patient;
    Image image;
    cv::Mat picture;
    QByteArray copy;
    const bool ready = prepare && prepare(&patient, &image, &picture) && !picture.empty() && target_.complete() &&
                       generatePacsDicom(patient, image, picture, copyKey(image), QString(), &copy);
    if (!ready) {
        ShellMessage::information(owner_, tr("Tips"), tr("Failed to save, please check the PACS system"));
        idle_ = true;
        MyLogger::log_qDebug(kTag, "UploadToPACS()", "");
        return Failed;
    }
    const QByteArray sending = atTarget(target_, copy);
    if (askAgain_ && storedCopies().contains(sending) &&
        ShellMessage::show(owner_, QMessageBox::Question, tr("Tips"),
                           tr("The image has been uploaded successfully, do you want to upload it again"),
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        idle_ = true;
        MyLogger::log_qDebug(kTag, "UploadToPACS()", "not sent again");
        return Declined;
    }
    sending_ = sending;
    // The command names the file by its absolute path: the job reads it from any folder.
    startPacsStore(storageCommand(target_, QFileInfo(generatedFile()).absoluteFilePath()));
    MyLogger::log_qDebug(kTag, "UploadToPACS()", "");
    return Started;
}

void PacsUpload::startPacsStore(const QString &command)
{
    auto *job = new SaveImageToPACS(pacsParameter(target_), command, target_.seconds);
    connect(job, &SaveImageToPACS::threadOver, this, &PacsUpload::saveImageToPACSOver);
    connect(job, &QThread::finished, job, &QObject::deleteLater);
    job->start(QThread::InheritPriority);
    showProgress(QStringLiteral("pacs"));
}

void PacsUpload::showProgress(const QString &kind)
{
    if (kind == QLatin1String("pacs")) {
        delete progressWindow_.data();
        progressWindow_ = new AcqImageState(owner_);
        connect(this, &PacsUpload::SendSetText, progressWindow_.data(), &AcqImageState::ReceiveSetText);
        connect(this, &PacsUpload::SendSetprogressBarValue, progressWindow_.data(),
                &AcqImageState::ReceiveSetprogressBarValue);
        if (owner_ && owner_->isVisible())
            progressWindow_->show();
        emit SendSetText(tr("Upload to PACS"));
        emit SendSetprogressBarValue(0);
        progressValue_ = 0;
        progressStep_ = target_.seconds;
        progressTimer_->start(1000);
    } else if (kind == QLatin1String("endPacs")) {
        progressTimer_->stop();
        delete progressWindow_.data();
    }
}

void PacsUpload::processBar_TimerTimeOut()
{
    if (progressStep_ <= 0)
        return;
    progressValue_ += 100 / progressStep_;
    emit SendSetprogressBarValue(progressValue_ > 100 ? 100 : progressValue_);
}

void PacsUpload::saveImageToPACSOver(int code)
{
    MyLogger::log_qInfo(kTag, "saveImageToPACSOver start ", code);
    showProgress(QStringLiteral("endPacs"));
    // Only a copy the PACS said it stored counts as sent: after a lost answer it goes again unasked.
    if (code >= 0 && !sending_.isEmpty())
        storedCopies().insert(sending_);
    sending_.clear();
    ShellMessage::information(owner_, tr("Tips"),
                              code < 0 ? tr("Failed to save, please check the PACS system") : tr("Saved successfully"));
    idle_ = true;
    MyLogger::log_qInfo(kTag, "saveImageToPACSOver end ", SaveImageToPACS::uploadErrorText(code));
    emit uploadOver(code);
}
