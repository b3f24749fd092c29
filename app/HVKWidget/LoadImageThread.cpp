/*
 * Fetches one thumbnail in run() and writes it to the patient record unless an atomic flag has
 * been cleared meanwhile. Each object enters a mutex-guarded set when constructed and leaves it
 * when destroyed; a Qt post routine waits for those still in the set.
 */
#include "HVKWidget/LoadImageThread.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSet>
#include <processing/matqimage.h>

#include "Records/Image.h"
#include "Records/Patient.h"
#include "SQLService/PictureCheck.h"
#include "SQLService/Service.h"
#include "Tools/MyLogger.h"

namespace {
QMutex loadersLock;
QSet<LoadImageThread *> loaders;

// Runs when the application object goes: loaders whose caller went away first may still be
// downloading, and must end before the program's globals do.
void waitForLoaders()
{
    // Held through all the waits: a destructor blocks on this lock, so no pointer in the set goes
    // stale during the loop.
    QMutexLocker lock(&loadersLock);
    for (LoadImageThread *loader : qAsConst(loaders))
        loader->wait();
}
}  // namespace

LoadImageThread::LoadImageThread(Service *service, Patient *patient, QString imageId)
    : QThread(nullptr),
      service_(service ? std::make_unique<const Service>(*service) : nullptr),
      patient_(patient),
      imageId_(std::move(imageId))
{
    QMutexLocker lock(&loadersLock);
    // Without the removal, every loader made would add one more call of the routine.
    qRemovePostRoutine(waitForLoaders);  // once per application object
    qAddPostRoutine(waitForLoaders);
    loaders.insert(this);
}

LoadImageThread::~LoadImageThread()
{
    QMutexLocker lock(&loadersLock);
    loaders.remove(this);
}

LoadImageThread::LoadImageThread(Service *service, std::shared_ptr<Patient> patient, QString imageId)
    : LoadImageThread(service, patient.get(), std::move(imageId))
{
    keepAlive_ = std::move(patient);
}

void LoadImageThread::patientOver()
{
    writeBack_.store(false);
}

void LoadImageThread::run()
{
    bool written = false;
    Image image;
    // The flag is read again after the download, since patientOver() may come while it runs; the
    // picture is then dropped without a signal.
    if (writeBack_.load() && patient_ && service_ && patient_->GetImage(imageId_, &image) &&
        !image.thumbnailUrl.isEmpty()) {
        const cv::Mat picture = MatQImage::QImage2Mat(downloads_ ? downloads_->picture(*service_, image.thumbnailUrl)
                                                                 : service_->loadImageFromUrl(image.thumbnailUrl));
        if (picture.data && picture.total() > 0) {
            image.SetLoadedSmallMat(picture);
            if (writeBack_.load()) {
                patient_->UpdateImage(&image);
                written = true;
            } else {
                MyLogger::log_qInfo("LoadImageThread", "reflush is false", false);
                return;
            }
        }
    }
    if (!written)
        MyLogger::log_qInfo("LoadImageThread", "loadSmallZoomImage result ", false);
    // Reached after a failed download too, so a caller still there is not left waiting.
    if (writeBack_.load())
        emit threadOver();
}
