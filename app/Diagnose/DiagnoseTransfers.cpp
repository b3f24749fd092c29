#include "Diagnose/DiagnoseTransfers.h"

#include <QPointer>

#include <QCoreApplication>
#include <QDir>

#include "Diagnose/DiagnoseInfo.h"
#include "HVKWidget/ImageExport.h"
#include "Landing/ShellMessage.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "Records/Patients.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"

namespace {
const char *const kTag = "DiagnoseTransfers";
constexpr int kServerOk = 1000;
}  // namespace

DiagnoseTransfers::DiagnoseTransfers(QWidget *page, DiagnoseInfo *model, Service *service, Patients *patients)
    : QObject(page), page(page), model(model), service(service), patients(patients), pacs_(new PacsUpload(page))
{
    SettingStore settings;
    language = settings.GetLanguageSetting();
    const QStringList base = settings.GetBaseSetting();
    imagePath_ = base.isEmpty() ? QString() : base.first();
    if (imagePath_.isEmpty())
        imagePath_ = QTools::getDataRoot();
    pacs_->setTarget(PacsTarget::stored());
    // An image stored on the PACS before is sent again only when the user says so.
    pacs_->setAskBeforeSendingAgain(true);
    // Its notice may have been missed: the server is asked before a picture leaves.
    pacs_->setAskServerFirst(service);
}

QString DiagnoseTransfers::goneReason() const
{
    return model && model->patientDeleted()
               ? QCoreApplication::translate("DiagnoseTransfers", "The patient no longer exists on the data server")
               : QCoreApplication::translate("DiagnoseTransfers", "This image was deleted on another workstation");
}

void DiagnoseTransfers::whenHeld(const QString &imageId, std::function<void(const QString &gone)> then)
{
    if (!patient)
        return;
    if (model && model->isDeleted(imageId)) {
        then(goneReason());
        return;
    }
    if (!service) {
        then(QString());
        return;
    }
    const QString guid = patient->guid;
    const QString asked = guid + QLatin1Char('/') + imageId;
    if (asking.contains(asked))
        return;
    asking.insert(asked);
    asks.post(
        [worker = service->forWorker(), guid, imageId, heard = service->changeNotices()->deletionCounts()]() mutable {
            return QVariant(worker.deletedElsewhereChecked(guid, imageId, heard.get()));
        },
        [this, guid, asked, then = std::move(then)](const QVariant &gone) {
            asking.remove(asked);
            if (patient && patient->guid == guid)
                then(gone.toString());
        });
}

bool DiagnoseTransfers::exportCurrentImage()
{
    Image image;
    if (!patient || !patient->GetImage(patient->GetCurrentImageId(), image))
        return false;
    // A picture the server no longer holds is not written out from here either, also when that
    // is heard while the file dialog is open.
    auto gone = [&] {
        if (!model || !model->isDeleted(image.id))
            return false;
        ShellMessage::information(page, QCoreApplication::translate("DiagnoseTransfers", "Title"),
                                  QCoreApplication::translate("DiagnoseTransfers", "Save Fail") + "\n" +
                                      goneReason());
        return true;
    };
    if (gone())
        return false;
    const cv::Mat picture = image.getExportImage();
    const QString suffix = ImageExport::storedFormat().toLower();
    const QString proposed = imagePath_ + "/" + ImageExport::proposedName(language, *patient) + "." + suffix;
    const QString chosen = ImageExport::askSaveFile(page, QCoreApplication::translate("DiagnoseTransfers", "Save File"),
                                                    proposed, ImageExport::saveFilter(), "*." + suffix);
    if (chosen.isEmpty() || gone())
        return false;
    imagePath_ = chosen.left(chosen.lastIndexOf('/'));
    ImageExport::rememberFormat(chosen);
    const QPointer<QWidget> shown(page);
    const auto tell = [shown](bool saved, const QString &reason) {
        if (!shown)
            return;
        ShellMessage::information(shown, QCoreApplication::translate("DiagnoseTransfers", "Title"),
                                  saved ? QCoreApplication::translate("DiagnoseTransfers", "Save Succeed")
                                        : QCoreApplication::translate("DiagnoseTransfers", "Save Fail") + "\n" +
                                              reason);
    };
    // Written on the worker (a DICOM file asks the data server for the clinic) once the server said
    // it still holds the picture (a deletion notice may have been missed); told when written.
    ImageExport::writeImageOnWorker(this, picture, chosen, *patient, image, ImageExport::Existing::Replace, tell,
                                    service);
    return true;
}

PacsUpload::Outcome DiagnoseTransfers::uploadToPacs()
{
    return pacs_->upload([this](PacsCopy *copy, QString *reason) {
        if (!patient || !patient->GetImage(patient->GetCurrentImageId(), copy->image))
            return false;
        // A picture deleted on another workstation is not put into the archive from here.
        if (model && model->isDeleted(copy->image.id)) {
            *reason = goneReason();
            return false;
        }
        copy->patient = *patient;
        return true;
    });
}

bool DiagnoseTransfers::updateThumbnail(const QString &imageId)
{
    if (!patient || !model || !service)
        return false;
    model->refreshThumbnail(patient, imageId);
    // An image deleted on another workstation keeps its thumbnail here only.
    if (model->isDeleted(imageId))
        return false;
    // No picture: nothing to send, now or with the state.
    Image image;
    if (!patient->GetImage(imageId, image) || image.GetSmallMat().empty())
        return false;
    // Never a picture of a state the server does not hold (yet): it goes once the state is stored.
    if (model->holdPicture(imageId))
        return true;
    bool queued;
    {
        QMutexLocker hold(&waiting->lock);
        queued = waiting->thumbnails.contains(imageId);
        waiting->thumbnails.insert(imageId, {patient->guid, image.GetSmallMat()});
    }
    if (queued)
        return true;
    auto sent = std::make_shared<QPair<QString, cv::Mat>>();
    uploads.post(
        [worker = service->forWorker(), shared = waiting, sent, imageId]() mutable {
            {
                QMutexLocker hold(&shared->lock);
                *sent = shared->thumbnails.take(imageId);
            }
            return QVariant(worker.updateZoomImage(sent->first, imageId, sent->second));
        },
        [this, sent, imageId](const QVariant &code) {
            if (code.toInt() != kServerOk) {
                MyLogger::log_qWarning(kTag, "the thumbnail was not stored, code ", code.toInt());
                emit thumbnailRefused(imageId);
                return;
            }
            thumbnailTaken(sent->first, imageId, sent->second);
        });
    return true;
}

void DiagnoseTransfers::thumbnailTaken(const QString &guid, const QString &imageId, const cv::Mat &picture)
{
    Patient cached;
    Image image;
    if (patients && patients->GetPatient(guid, cached) && cached.GetImage(imageId, image)) {
        image.SetLoadedSmallMat(picture);
        patients->UpdatePatientImage(guid, image);
    }
    emit thumbnailStored(imageId);
}
