// Images deleted on another workstation: the patient's listed images, the reading of a refused
// change of an image, and the hub of the change notices the client's notice socket hears.
#include <functional>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include "SQLService/ChangeNotices.h"
#include "SQLService/Service.h"
#include "SQLService/ServiceEndpointHelpers.h"
#include "Tools/MyLogger.h"

using namespace serviceendpoints;

namespace {

// One page holds every image of a patient in practice; a list that shifts between pages while it
// is read could otherwise leave one out.
constexpr int kListPageSize = 1000;

}  // namespace

// Every image record of the patient, page by page, each once: 1000, or the failing page's code.
int Service::walkImagePages(const QString &patientGuid, const std::function<void(const QJsonObject &)> &take)
{
    PageWalk walk(kListPageSize, kMostListed);
    for (int page = 1;; ++page) {
        QJsonObject o;
        const int code = imagePage(patientGuid, page, kListPageSize, QString(), QString(), QString(), QString(),
                                   QString(), QString(), "ASC", &o);
        if (code != 1000)
            return code;
        // A page that is not a list of records with ids is no answer about the patient's images.
        const QJsonValue list = o.value("list");
        if (!list.isArray() || !o.value("total").isDouble())
            return 0;
        for (const QJsonValue &v : list.toArray())
            if (!v.toObject().value("id").isDouble())
                return 0;
        QStringList got;
        for (const QJsonValue &v : walk.taken(list.toArray())) {
            const QJsonObject image = v.toObject();
            got << idText(image.value("id"));
            take(image);
        }
        const qint64 total = qint64(o.value("total").toDouble());
        if (!walk.next(got, qint64(page) * kListPageSize < total, total))
            return 1000;
    }
}

int Service::listedImageIds(const QString &patientGuid, QStringList *ids)
{
    ids->clear();
    const int code = walkImagePages(patientGuid, [ids](const QJsonObject &image) { *ids << idText(image.value("id")); });
    ids->removeDuplicates();
    return code;
}

int Service::storedMeasureFactors(const QString &patientGuid, QMap<QString, float> *factors)
{
    factors->clear();
    return walkImagePages(patientGuid, [factors](const QJsonObject &image) {
        factors->insert(idText(image.value("id")), image.value("measurementFactor").toString().trimmed().toFloat());
    });
}

int Service::refusedAsDeleted(int code, const QString &patientGuid, const QString &imageId)
{
    if (code == 1000)
        return 0;
    if (code == kImageDeleted)
        return 1;
    // No answer: the server cannot be asked either.
    if (code == 800 || patientGuid.isEmpty() || imageId.isEmpty())
        return -1;
    QStringList ids;
    if (listedImageIds(patientGuid, &ids) != 1000)
        return -1;
    const bool gone = !ids.contains(imageId);
    if (gone)
        MyLogger::log_qWarning("Service", "a refused change of an image the server no longer lists: ", imageId);
    return gone ? 1 : 0;
}

QString Service::deletedElsewhere(const QString &patientGuid, const QString &imageId)
{
    return deletedElsewhereChecked(patientGuid, imageId, nullptr);
}

QString Service::deletedElsewhereChecked(const QString &patientGuid, const QString &imageId,
                                         const NoticeCounts *heard, Held *found)
{
    Held held = Held::Both;
    QString reason;
    if (!patientGuid.isEmpty()) {
        for (int asked = 0; asked < 2; ++asked) {
            const quint64 before = heard ? heard->of(patientGuid) : 0;
            // Only the server's word that it no longer holds the record counts as gone; no word
            // at all (or one about another record) is neither gone nor a reason to stop.
            const int exists = patientExists(patientGuid);
            QStringList ids;
            const int listed = exists == 1 && !imageId.isEmpty() ? listedImageIds(patientGuid, &ids) : 1000;
            if (exists == 0)
                held = Held::PatientGone;
            else if (exists < 0 || listed != 1000)
                held = Held::NotSaid;
            else
                held = imageId.isEmpty() || ids.contains(imageId) ? Held::Both : Held::ImageGone;
            if (held != Held::Both || !heard || heard->of(patientGuid) == before)
                break;
        }
    }
    if (held == Held::NotSaid)
        // As with no answer at all: the copy needs no data server, so it goes, and nothing is
        // taken as deleted.
        MyLogger::log_qWarning("Service", "the data server did not say whether it holds the image: ", imageId);
    reason = heldReason(held);
    if (found)
        *found = held;
    return reason;
}

QString Service::heldReason(Held held)
{
    switch (held) {
    case Held::PatientGone:
        return QCoreApplication::translate("Service", "The patient no longer exists on the data server");
    case Held::ImageGone:
        return QCoreApplication::translate("Service", "This image was deleted on another workstation");
    case Held::Both:
    case Held::NotSaid:
        break;
    }
    return QString();
}

struct Service::DeletedHere
{
    mutable QMutex mutex;
    QSet<QString> ids;
};

std::shared_ptr<Service::DeletedHere> Service::makeDeletedHere() { return std::make_shared<DeletedHere>(); }

int Service::deleteImage(QString imageId)
{
    // Noted before the request goes: the server's notice of it may come before its answer.
    {
        QMutexLocker lock(&deletedHere_->mutex);
        deletedHere_->ids.insert(imageId);
    }
    const int code = request("/image/delete", jsonText(QJsonObject{{"id", imageId}, {"updateby", doctor.name}}));
    // A delete without an answer may have been done; one the server refused was not.
    if (code != 1000 && code != 800) {
        QMutexLocker lock(&deletedHere_->mutex);
        deletedHere_->ids.remove(imageId);
    }
    // Refused because the server holds the image as deleted (by another workstation): it is gone.
    if (code == kImageDeleted) {
        MyLogger::log_qInfo("Service", "a refused delete of an image deleted elsewhere: ", imageId);
        return 1000;
    }
    return code;
}

bool Service::deletedHere(const QString &imageId) const
{
    if (!deletedHere_)
        return false;
    QMutexLocker lock(&deletedHere_->mutex);
    return deletedHere_->ids.contains(imageId);
}

ChangeNotices *Service::changeNotices()
{
    if (!notices_)
        notices_ = std::make_shared<ChangeNotices>();
    return notices_.get();
}
