/*
 * Fetches pictures and checks that their patient and image still exist, remembering what the
 * server left unanswered so that one silent server does not slow a whole batch. PictureDownloads
 * tracks the two download roads, and PictureCheck adds a cache of answers per patient, refreshed
 * when the count of deletion notices has moved. Each class guards its state with its own mutex, so
 * downloads and checks do not block each other.
 */
#include "SQLService/PictureCheck.h"

#include <QMutexLocker>

#include "SQLService/ChangeNotices.h"
#include "SQLService/ServiceEndpointHelpers.h"
#include "Tools/MyLogger.h"

PictureCheck::PictureCheck(std::shared_ptr<const NoticeCounts> heard) : heard_(std::move(heard)) {}

bool PictureCheck::unanswered() const
{
    QMutexLocker hold(&lock_);
    return unanswered_;
}

QImage PictureDownloads::picture(const Service &service, const QString &url, bool *noWord)
{
    Service::Unanswered skip;
    {
        // Only the copy is made under the lock. Holding it through the download would force
        // side-by-side downloads to run one after another.
        QMutexLocker hold(&lock_);
        skip = roads_;
    }
    // This value stands if the function returns just below: a picture left out untried has no
    // word, while an empty url is simply no picture.
    if (noWord)
        *noWord = !url.isEmpty();
    if (url.isEmpty() || (skip.get && skip.fallBack))
        return QImage();
    Service::Unanswered unanswered;
    const QImage picture = service.loadImageFromUrl(url, &unanswered, skip);
    // A road left out might have brought it: only the roads tried can say it is missing.
    if (noWord)
        *noWord = picture.isNull() && (unanswered.get || unanswered.fallBack || skip.get || skip.fallBack);
    // Results are merged with "or", as another download may have marked a road meanwhile. The
    // warning appears only for a road not yet marked, so two downloads losing the same road
    // together log it once.
    QMutexLocker hold(&lock_);
    if ((unanswered.get && !roads_.get) || (unanswered.fallBack && !roads_.fallBack))
        MyLogger::log_qWarning("Service", unanswered.fallBack && !roads_.fallBack
                                              ? "the picture fall-back got no word; the other pictures are "
                                                "fetched without it: "
                                              : "a picture download got no word; the other pictures are "
                                                "fetched without it: ",
                               url);
    roads_.get = roads_.get || unanswered.get;
    roads_.fallBack = roads_.fallBack || unanswered.fallBack;
    return picture;
}

cv::Mat PictureDownloads::download(const Service &service, const QString &url, bool *noWord)
{
    return serviceendpoints::imageToMat(picture(service, url, noWord));
}

cv::Mat PictureCheck::download(Service &service, const QString &url)
{
    // The downloads keep their own lock: a check of another picture does not wait for this one.
    return downloads_.download(service, url);
}

QString PictureCheck::check(Service &service, const QString &patientGuid, const QString &imageId, Service::Held *found)
{
    // The lock is held across the server requests, so a second thread asking about the same
    // patient waits and then finds the cached answer.
    QMutexLocker hold(&lock_);
    Service::Held held = Service::Held::Both;
    const auto heardOf = [this, &patientGuid] { return heard_ ? heard_->of(patientGuid) : 0; };
    if (patientGuid.isEmpty()) {
        held = Service::Held::Both;
    } else if (unanswered_) {
        held = Service::Held::NotSaid;
    } else {
        auto it = known_.find(patientGuid);
        // The last condition covers a patient first checked without an image id: the entry says
        // the patient exists but holds no image list, so a later check with an id must ask again.
        const bool stale = it == known_.end() || it->heardAt != heardOf() || (it->exists == 1 && !imageId.isEmpty() && !it->listed);
        if (stale) {
            Known k;
            // Asked once more when a deletion notice of the patient came while its answer was on its way.
            for (int asked = 0; asked < 2; ++asked) {
                k = Known();
                // The count is read before asking. A notice arriving during the request then makes
                // heardAt differ, and even if the second answer is overtaken too, the next check
                // finds the entry stale.
                k.heardAt = heardOf();
                k.exists = service.patientExists(patientGuid);
                if (k.exists == 1 && !imageId.isEmpty())
                    k.listed = service.listedImageIds(patientGuid, &k.ids) == 1000;
                // A "gone" answer is final and an unsaid one is not repeated; only "still there"
                // can be outdated by a notice that came meanwhile.
                const bool gone = k.exists == 0 || (k.listed && !k.ids.contains(imageId));
                const bool said = k.exists == 0 || (k.exists == 1 && (imageId.isEmpty() || k.listed));
                if (gone || !said || heardOf() == k.heardAt)
                    break;
            }
            it = known_.insert(patientGuid, k);
        }
        if (it->exists == 0)
            held = Service::Held::PatientGone;
        else if (it->exists < 0 || (!imageId.isEmpty() && !it->listed))
            held = Service::Held::NotSaid;
        else
            held = imageId.isEmpty() || it->ids.contains(imageId) ? Service::Held::Both : Service::Held::ImageGone;
        if (held == Service::Held::NotSaid) {
            // Nothing resets this, so later checks with a patient id return NotSaid, even for
            // patients already in known_.
            unanswered_ = true;
            MyLogger::log_qWarning("Service", "the data server did not say whether it holds the image; the batch's "
                                              "other pictures are not asked: ", imageId);
        }
    }
    if (found)
        *found = held;
    return Service::heldReason(held);
}
