#pragma once
// The check a batch of pictures makes before each leaves (an export, a PACS upload): the server is
// asked about a patient once, and what it said holds for the patient's other pictures until a
// deletion notice of the patient comes. After an ask without the server's word (no answer, an error
// page, a reply about another record) the rest of the batch is not asked: a server that does not
// answer would hold each picture for a whole request wait, and they go as with no answer.
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>

#include "SQLService/Service.h"

// What one loop of picture downloads learnt of the server (a strip's thumbnails, a report list's
// covers, a series' slots), with the batch's rule: a road the server left without its word once
// (held, refused, an error page) is not tried for the loop's other pictures; after both roads
// went so, the rest are left out at once. Downloads run side by side; any thread.
class PictureDownloads
{
public:
    // The picture at url (Service::loadImageFromUrl); null when it did not come. noWord tells
    // that the server gave no word about it (a road unanswered, or left out untried), so a later
    // ask may still bring it.
    QImage picture(const Service &service, const QString &url, bool *noWord = nullptr);
    cv::Mat download(const Service &service, const QString &url, bool *noWord = nullptr);

private:
    mutable QMutex lock_;
    Service::Unanswered roads_;
};

class PictureCheck
{
public:
    // heard counts the deletion notices this client hears (none: no notice asks again).
    explicit PictureCheck(std::shared_ptr<const NoticeCounts> heard = {});

    // Service::deletedElsewhereChecked for one picture of the batch: the reason the patient or the
    // image is gone, empty when the server holds both or did not say; found tells which. Any
    // thread.
    QString check(Service &service, const QString &patientGuid, const QString &imageId,
                  Service::Held *found = nullptr);
    // Whether an ask got no word: the rest are not asked.
    bool unanswered() const;
    // The picture at url for one picture of the batch (Service::downloadPicture). A road the
    // server left without its word once (held, refused, an error page) is not tried for the rest:
    // after such a GET they come by the fall-back alone, after such a fall-back by the GET alone,
    // after both they come empty at once.
    cv::Mat download(Service &service, const QString &url);

private:
    struct Known {
        quint64 heardAt = 0;  // the notices of the patient heard before the answer was asked
        int exists = -1;      // Service::patientExists
        bool listed = false;  // the image list was read whole
        QStringList ids;
    };
    std::shared_ptr<const NoticeCounts> heard_;
    mutable QMutex lock_;
    QHash<QString, Known> known_;
    bool unanswered_ = false;
    PictureDownloads downloads_;
};
