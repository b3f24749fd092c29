#pragma once
// What the diagnosis page does with its current image outside the workspace: save it as a file,
// send it to the PACS storage host, and store its new thumbnail on the data server.
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>

#include "HVKWidget/PacsUpload.h"
#include "Tools/JobQueue.h"

class DiagnoseInfo;
class Patient;
class Patients;
class QWidget;
class Service;

class DiagnoseTransfers : public QObject
{
    Q_OBJECT

public:
    DiagnoseTransfers(QWidget *page, DiagnoseInfo *model, Service *service, Patients *patients);

    // The page's patient record; its current image is the one that leaves.
    void setPatient(Patient *p) { patient = p; }
    QString imagePath() const { return imagePath_; }
    PacsUpload *pacs() const { return pacs_; }
    bool isPacsIdle() const { return pacs_->isIdle(); }

    // Through the save dialog and the one export writer, which writes on its worker;
    // "Save Succeed" / "Save Fail" titled "Title" once written. False when cancelled or refused
    // (nothing is written then).
    bool exportCurrentImage();
    // One upload at a time, until its result arrives ("Saving, please wait" meanwhile). An image
    // stored on the PACS before asks first whether to send it again; sent again unchanged it is the
    // same instance there.
    PacsUpload::Outcome uploadToPacs();
    // Why a picture the server no longer holds is not sent or written out.
    QString goneReason() const;
    // Before the image of the page's patient leaves by another road (the AI client): then gets, on
    // the page's thread, the reason the server no longer holds the patient or the image (asked on a
    // worker, as a deletion notice may have been missed), or an empty one when it does or did not
    // say. Not called when the page's patient changed meanwhile or the transfers went. Asked again
    // for an image whose question is on its way, nothing is asked: that answer goes on alone.
    void whenHeld(const QString &imageId, std::function<void(const QString &gone)> then);
    // A question of whenHeld is on its way.
    bool askingWhetherHeld() const { return asks.pending() > 0; }
    // The model's 200-pixel thumbnail of the image goes to the server on a worker; the page goes on
    // at once. On success the cached image takes the thumbnail and thumbnailStored follows; a
    // refusal leaves the cache alone (thumbnailRefused). While an image's upload waits for its
    // turn, a newer thumbnail of it replaces the waiting one. False when there is nothing to send.
    bool updateThumbnail(const QString &imageId);
    // A thumbnail the server stored (sent here or with its state): the cached image takes it.
    void thumbnailTaken(const QString &guid, const QString &imageId, const cv::Mat &picture);
    // Thumbnail uploads sent and not yet answered.
    int thumbnailsPending() const { return uploads.pending(); }

signals:
    void thumbnailStored(QString imageId);
    void thumbnailRefused(QString imageId);

private:
    QWidget *page;
    DiagnoseInfo *model;
    Service *service;
    Patients *patients;
    Patient *patient = nullptr;
    QString imagePath_;
    QString language;
    PacsUpload *pacs_;

    // The newest thumbnail per image id that waits for its upload, shared with the worker.
    struct Waiting {
        QMutex lock;
        QHash<QString, QPair<QString, cv::Mat>> thumbnails;  // image id -> (patient guid, picture)
    };
    std::shared_ptr<Waiting> waiting = std::make_shared<Waiting>();
    JobQueue uploads;
    JobQueue asks;
    QSet<QString> asking;  // patient guid and image id of each whenHeld question on its way
};
