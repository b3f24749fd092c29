#pragma once
// What the diagnosis page does with its current image outside the workspace: save it as a file,
// send it to the PACS storage host, and store its new thumbnail on the data server.
#include <QObject>
#include <QString>

#include "HVKWidget/PacsUpload.h"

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
    bool isPacsIdle() const { return pacsIdle; }

    // Through the save dialog and the one export writer; "Save Succeed" / "Save Fail" titled "Title".
    // False when cancelled or failed.
    bool exportCurrentImage();
    // One upload at a time, until its result arrives ("Saving, please wait" meanwhile).
    PacsUpload::Outcome uploadToPacs();
    // The model's 200-pixel thumbnail of the image to the server; on success the cache takes the
    // page's patient and thumbnailStored follows.
    bool updateThumbnail(const QString &imageId);

signals:
    void thumbnailStored(QString imageId);

private:
    QWidget *page;
    DiagnoseInfo *model;
    Service *service;
    Patients *patients;
    Patient *patient = nullptr;
    QString imagePath_;
    QString language;
    PacsUpload *pacs_;
    bool pacsIdle = true;
};
