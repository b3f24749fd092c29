#include "HVKWidget/PacsUpload.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "DICOM/PacsJobs.h"
#include "DICOM/QDICOM.h"
#include "HVKWidget/ImageExport.h"
#include "Landing/ShellMessage.h"
#include "Mask/AcqImageState.h"
#include "Records/Clinic.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/JobQueue.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "Tools/BackgroundWrite.h"
#include "Tools/SafeWrite.h"

namespace {
const QString kTag = QStringLiteral("PacsUpload.cpp");

// What the PACS told this program it stored, kept in the data folder so that it outlives the run:
// "copies", the identity of each copy at its target (hexadecimal), and "images", per image at a
// target, the patient and study (empty for a copy made without a worklist entry) of its last copy
// stored there.
QString bookPath() { return QTools::getDataRoot() + QStringLiteral("/DICOM/pacsSent.json"); }

// As the book's writer will leave it: what is on disk with the notes not yet written.
QJsonObject readBook()
{
    return QJsonDocument::fromJson(BackgroundWrite::withChanges(bookPath(), [] {
               QFile file(bookPath());
               return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
           })).object();
}

// A second program may keep the book in the same data folder (another instance, or another
// workstation on a shared profile): each change is made by the book's writer on what the disk holds,
// under the book's lock, so that no program's note is lost to another's write; readers of this
// program see it at once.
void updateBook(const std::function<void(QJsonObject &)> &change)
{
    BackgroundWrite::change(
        bookPath(),
        [change](const QByteArray &now) {
            QJsonObject book = QJsonDocument::fromJson(now).object();
            change(book);
            return QJsonDocument(book).toJson(QJsonDocument::Compact);
        },
        bookPath() + QStringLiteral(".lock"));
}

// Where copies are made: making one asks the data server for the clinic, and runs the picture
// through the processing chain. It lives as long as the program, so an owner gone meanwhile does
// not wait for it.
JobQueue *copyMaker()
{
    static QPointer<JobQueue> worker;
    if (!worker)
        worker = new JobQueue(QCoreApplication::instance());
    return worker;
}

// The patient fields a copy's file takes.
const std::initializer_list<std::pair<const char *, QString Patient::*>> kPatientFields = {
    {"guid", &Patient::guid},       {"surname", &Patient::surname},   {"name", &Patient::name},
    {"sex", &Patient::sex},         {"birthday", &Patient::birthday}, {"accessionNumber", &Patient::accessionNumber},
    {"idCard", &Patient::idCard},   {"age", &Patient::age},           {"doctor", &Patient::doctor},
    {"patientId", &Patient::patientId}};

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
// The key of an image's entry at a target in the book.
QString imageAt(const PacsTarget &target, const QString &key)
{
    return QString::fromLatin1(atTarget(target, key.toUtf8()).toHex());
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

cv::Mat PacsUpload::picture(Image image)
{
    return image.getExportImage();
}

QString PacsUpload::copyKey(const Image &image)
{
    if (!image.modifyTime.isEmpty())
        return QStringLiteral("mark ") + image.modifyTime;
    if (!image.id.isEmpty())
        return QStringLiteral("image ") + image.id;
    return QString();
}

namespace {

// The image record a copy's file is made of: what the DICOM record takes from the image.
Image fileRecord(const Image &image)
{
    Image record;
    record.id = image.id;
    record.source = image.source;
    record.imageTime = image.imageTime;
    record.measurementFactor = image.measurementFactor;
    record.toothLocation = image.toothLocation;
    record.patientType = image.patientType;
    return record;
}

// What the bridge derives the copy's UIDs from (its key, the patient ID the file carries, its
// study and its picture as the BMP the file is built from), at the target.
QByteArray identityOf(const PacsCopy &copy, const PacsTarget &target, const QByteArray &bmp)
{
    const QString key = PacsUpload::copyKey(copy.image);
    if (key.isEmpty() || bmp.isEmpty())
        return QByteArray();
    QDICOM dicom;
    dicom.m_pat = copy.patient;
    dicom.m_image = fileRecord(copy.image);
    DICOMData record;
    dicom.fillDICOMData(record, Clinic());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &part : {key, QString::fromStdString(record.patientID), copy.studyInstanceUID})
        addPart(hash, part.toUtf8());
    addPart(hash, bmp);
    return atTarget(target, hash.result());
}

}  // namespace

PacsCopy PacsUpload::asSentBefore(const PacsCopy &copy, const PacsTarget &target)
{
    const QString key = copyKey(copy.image);
    if (key.isEmpty() || !copy.studyInstanceUID.isEmpty())
        return copy;
    PacsCopy same = copy;
    if (!storedAs(copy.image, target, &same.patient, &same.studyInstanceUID) || same.studyInstanceUID.isEmpty())
        return copy;
    return same;
}

bool PacsUpload::storedAs(const Image &image, const PacsTarget &target, Patient *patient, QString *study)
{
    const QString key = copyKey(image);
    if (key.isEmpty())
        return false;
    const QJsonObject sent = readBook().value("images").toObject().value(imageAt(target, key)).toObject();
    if (sent.isEmpty())
        return false;
    const QJsonObject fields = sent.value("patient").toObject();
    for (const auto &field : kPatientFields)
        patient->*field.second = fields.value(QLatin1String(field.first)).toString();
    *study = sent.value("study").toString();
    return true;
}

QByteArray PacsUpload::identity(const PacsCopy &given, const PacsTarget &target)
{
    const PacsCopy copy = asSentBefore(given, target);
    QByteArray bmp;
    const cv::Mat shown = picture(copy.image);
    if (shown.empty() || !QTools::encodeNormalized(QStringLiteral("bmp"), shown, &bmp))
        return QByteArray();
    return identityOf(copy, target, bmp);
}

bool PacsUpload::storedBefore(const QByteArray &identity)
{
    return !identity.isEmpty() &&
           readBook().value("copies").toArray().contains(QString::fromLatin1(identity.toHex()));
}

void PacsUpload::noteStored(const QByteArray &identity, const PacsCopy &copy, const PacsTarget &target)
{
    const QString hex = QString::fromLatin1(identity.toHex());
    const QString key = copyKey(copy.image);
    QJsonObject patient;
    for (const auto &field : kPatientFields)
        patient.insert(QLatin1String(field.first), copy.patient.*field.second);
    const QString study = copy.studyInstanceUID;
    // Made later by the book's writer (and again on a reader's view): everything it needs is its own.
    updateBook([hex, key, patient, target, study](QJsonObject &book) {
        QJsonArray copies = book.value("copies").toArray();
        if (!copies.contains(hex))
            copies.append(hex);
        book.insert("copies", copies);
        if (!key.isEmpty()) {
            QJsonObject images = book.value("images").toObject();
            images.insert(imageAt(target, key), QJsonObject{{"patient", patient}, {"study", study}});
            book.insert("images", images);
        }
    });
}

bool PacsUpload::makeCopy(const PacsCopy &given, const PacsTarget &target, QByteArray *bytes, QByteArray *sent,
                          QString *reason)
{
    const PacsCopy copy = asSentBefore(given, target);
    const cv::Mat shown = picture(copy.image);
    if (shown.empty()) {
        if (reason)
            *reason = tr("The original picture could not be loaded");
        return false;
    }
    QByteArray bmp;
    QString why;
    if (!ImageExport::dicomBytes(shown, copy.patient, fileRecord(copy.image), bytes, &why, copyKey(copy.image),
                                 copy.studyInstanceUID, &bmp)) {
        if (reason)
            *reason = why;
        return false;
    }
    if (sent)
        *sent = identityOf(copy, target, bmp);
    return true;
}

bool PacsUpload::writeCopy(const QByteArray &bytes, QString *reason)
{
    QString why;
    if (SafeWrite::folder(QFileInfo(generatedFile()).absolutePath(), &why) &&
        SafeWrite::bytes(generatedFile(), bytes, &why))
        return true;
    if (reason)
        *reason = why;
    return false;
}

bool PacsUpload::generatePacsDicom(const PacsCopy &copy, const PacsTarget &target, QByteArray *sent, QString *reason)
{
    QByteArray bytes;
    return makeCopy(copy, target, &bytes, sent, reason) && writeCopy(bytes, reason);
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

void PacsUpload::tell(const QString &text)
{
    if (!quiet_)
        ShellMessage::information(owner_, tr("Tips"), text);
}

PacsUpload::Outcome PacsUpload::fail(const QString &reason)
{
    // A copy that could not be made here is no fault of the PACS: the user hears the local reason.
    failure_ = reason.isEmpty() ? tr("Failed to save, please check the PACS system")
                                : tr("The copy could not be made: %1").arg(reason);
    MyLogger::log_qWarning(kTag, "UploadToPACS() not sent: ", failure_);
    idle_ = true;
    tell(failure_);
    return Failed;
}

PacsUpload::Outcome PacsUpload::upload(const Prepare &prepare)
{
    if (!idle_) {
        tell(tr("Saving, please wait"));
        MyLogger::log_qDebug(kTag, "UploadToPACS()", "");
        return Busy;
    }
    // Down until the store job reports: a request meanwhile is told to wait.
    idle_ = false;
    failure_.clear();
    // prepare and the boxes run nested event loops, in which the owner may go.
    QPointer<PacsUpload> self(this);
    PacsCopy copy;
    QString reason;
    const bool prepared = prepare && prepare(&copy, &reason);
    if (!self)
        return Failed;
    if (!prepared)
        return fail(reason.isEmpty() ? tr("The original picture could not be loaded") : reason);
    if (!target_.complete())
        return fail(QString());
    if (copy.image.GetOriginalMat().empty())
        return fail(tr("The original picture could not be loaded"));
    // What the server is asked about: the patient the picture is stored for, whoever it goes as.
    const QString storedFor = copy.patient.guid;
    // An image stored here for a worklist entry goes again under that entry's patient and study:
    // one picture is one instance at the PACS, whichever road sends it.
    copy = asSentBefore(copy, target_);
    // Asked before the file is made: while the box is open another road may make its own file,
    // and what is sent must be the file of this copy.
    const int boxesBefore = ShellMessage::shownCount();
    if (askAgain_ && storedBefore(identity(copy, target_)) &&
        ShellMessage::show(owner_, QMessageBox::Question, tr("Tips"),
                           tr("The image has been uploaded successfully, do you want to upload it again"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        if (!self)
            return Declined;
        idle_ = true;
        MyLogger::log_qDebug(kTag, "UploadToPACS()", "not sent again");
        return Declined;
    }
    if (!self)
        return Failed;
    // The copy is made on the worker (it asks the data server for the clinic); the request is
    // busy until its store job reports, or the copy failed.
    struct Made {
        bool ok = false;
        QByteArray sent;
        QString staged, reason;
    };
    auto made = std::make_shared<Made>();
    const PacsTarget target = target_;
    const bool quiet = quiet_;
    const bool askAgain = askAgain_;
    const QPointer<QWidget> window(owner_ ? owner_->window() : nullptr);
    std::shared_ptr<Service> asked;
    std::shared_ptr<const NoticeCounts> heard;
    Service *ask = askFirst_ ? askFirst_ : ShellMessage::shownCount() != boxesBefore ? askAfterQuestion_ : nullptr;
    if (ask) {
        asked = std::make_shared<Service>(ask->forWorker());
        heard = ask->changeNotices()->deletionCounts();
    }
    copyMaker()->post(
        [copy, target, made, asked, heard, storedFor] {
            if (asked)
                made->reason = asked->deletedElsewhereChecked(storedFor, copy.image.id, heard.get());
            // Made, written and staged here: the disk's syncs never hold the GUI thread.
            QByteArray bytes;
            if (made->reason.isEmpty() && makeCopy(copy, target, &bytes, &made->sent, &made->reason) && writeCopy(bytes, &made->reason))
                made->staged = SaveImageToPACS::stage(bytes, &made->reason);
            made->ok = !made->staged.isEmpty();
            return QVariant();
        },
        [self, window, copy, target, quiet, askAgain, made](const QVariant &) {
            PacsUpload *upload = self.data();
            if (!upload) {
                // The owner went meanwhile: its window sends and tells.
                if (!window) {
                    if (!made->staged.isEmpty())
                        QFile::remove(made->staged);
                    return;
                }
                upload = new PacsUpload(window);
                upload->setTarget(target);
                upload->setQuiet(quiet);
                upload->setAskBeforeSendingAgain(askAgain);
                upload->idle_ = false;
                connect(upload, &PacsUpload::uploadOver, upload, &QObject::deleteLater);
            }
            upload->copyMade(copy, made->ok, made->staged, made->sent, made->reason);
        });
    MyLogger::log_qDebug(kTag, "UploadToPACS()", "the copy is being made");
    return Started;
}

void PacsUpload::copyMade(const PacsCopy &copy, bool ok, const QString &staged, const QByteArray &sent,
                          QString reason)
{
    QPointer<PacsUpload> self(this);
    if (!ok) {
        fail(reason);
        if (self)
            emit uploadOver(SaveImageToPACS::FileNotPrepared);
        return;
    }
    sending_ = sent;
    sendingCopy_ = copy;
    sendingTarget_ = target_;
    // The command names the file by its absolute path: the job reads it from any folder.
    if (!startPacsStore(storageCommand(target_, QFileInfo(generatedFile()).absoluteFilePath()), staged, &reason)) {
        sending_.clear();
        fail(reason);
        if (self)
            emit uploadOver(SaveImageToPACS::FileNotPrepared);
        return;
    }
    MyLogger::log_qDebug(kTag, "UploadToPACS()", "");
}

bool PacsUpload::startPacsStore(const QString &command, const QString &staged, QString *reason)
{
    auto *job = new SaveImageToPACS(pacsParameter(target_), command, target_.seconds, staged);
    if (job->stagedFile().isEmpty()) {
        *reason = job->stagingError();
        delete job;
        return false;
    }
    // What the PACS stored is kept, and the outcome told, also when the sender has gone meanwhile
    // (a thumbnail the image browser built anew): this connection lives as long as the job.
    const QByteArray identity = sending_;
    const PacsCopy copy = sendingCopy_;
    const PacsTarget target = sendingTarget_;
    const QPointer<PacsUpload> self(this);
    const QPointer<QWidget> window(owner_ ? owner_->window() : nullptr);
    const bool quiet = quiet_;
    // The note is on disk before anything is told: a program ended once the user read "saved" never
    // sends the same copy again as a second one. Made on the job's thread as the PACS answered,
    // ahead of the answers queued to this one.
    connect(
        job, &SaveImageToPACS::threadOver, job,
        [identity, copy, target](int code) {
            if (code < 0 || identity.isEmpty())
                return;
            noteStored(identity, copy, target);
            BackgroundWrite::waitFile(bookPath());
        },
        Qt::DirectConnection);
    connect(job, &SaveImageToPACS::threadOver, job, [self, window, quiet](int code) {
        if (!self && !quiet && window)
            ShellMessage::information(window, tr("Tips"),
                                      code < 0 ? tr("Failed to save, please check the PACS system")
                                               : tr("Saved successfully"));
    });
    connect(job, &SaveImageToPACS::threadOver, this, &PacsUpload::saveImageToPACSOver);
    connect(job, &QThread::finished, job, &QObject::deleteLater);
    job->start(QThread::InheritPriority);
    if (!quiet_)
        showProgress(QStringLiteral("pacs"));
    return true;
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
    // Only a copy the PACS said it stored counts as sent (the job's own connection keeps it): after
    // a lost answer it goes again unasked.
    sending_.clear();
    sendingCopy_ = PacsCopy();
    failure_ = code < 0 ? tr("Failed to save, please check the PACS system") : QString();
    idle_ = true;
    QPointer<PacsUpload> self(this);
    tell(code < 0 ? failure_ : tr("Saved successfully"));
    MyLogger::log_qInfo(kTag, "saveImageToPACSOver end ", SaveImageToPACS::uploadErrorText(code));
    if (self)
        emit uploadOver(code);
}
