#pragma once
// The thumbnail of one newly acquired image on the acquisition page: a device animation (or the
// KP sensor's exposure countdown) while collecting, then the processed image with its dose bar.
// It holds the image as delivered (img) and processed (initImg) with the metadata the page writes
// into it, and offers Save and Export while the image is unsaved.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <opencv2/core.hpp>

#include <BRIXDCMDLL.h>

#include "OstraDecoder.h"
#include "processing/ArrivalProcessing.h"
#include "processing/matqimage.h"

#include "Records/Patient.h"

class PacsUpload;
struct PacsCopy;
struct PacsTarget;
class Patients;
class Service;
class QMovie;
class QTimer;
class SImageStatus;
namespace Ui {
class PatientCollectionPreview;
}

class PatientCollectionPreview : public QWidget
{
    Q_OBJECT

public:
    // Collecting: shows the device's animation until resetPreview hands over the image.
    PatientCollectionPreview(QString patientId, Patients *patients, const QString &itemId, QString imageTime,
                             QString source, QWidget *parent = nullptr);
    // Arrived: processes the image at once.
    PatientCollectionPreview(QString patientId, Patients *patients, const QString &itemId, cv::Mat image,
                             QString imageTime, QString source, QStringList regions, QWidget *parent = nullptr,
                             const SensorInit &libraryInit = {});
    // Restored by the offline image store, which fills the fields itself.
    PatientCollectionPreview(QString patientId, QWidget *parent = nullptr);
    ~PatientCollectionPreview() override;

    void setSelected();
    void setUnselected();
    // Shows the matrix as the picture; initImg stays as it is.
    void updateImage(cv::Mat image);
    void resetPreview(cv::Mat image, QStringList regions, float measurementFactor, QString source,
                      const SensorInit &libraryInit = {});
    cv::Mat rotateImage(int degrees);
    QString getServerImageId() const { return serverImageId; }
    void setServerImageId(const QString &id) { serverImageId = id; }
    void setSaved(bool saved);
    int getSaveFailures() const { return saveFailures; }
    void changeSaveFailures(const QString &op);
    // The device's animation while the thumbnail still waits for its image, else none.
    QMovie *collectingAnimation() const { return gotImage ? nullptr : collectingMovie; }

    // True when the PACS of the settings told this program that it stored the copy, sent from any
    // road (the viewer, the stored-image thumbnails, this strip).
    bool heldByPacs(const PacsCopy &copy) const;
    // Whether that PACS stored a copy of the copy's image, and the patient and study it went under.
    bool storedAs(const PacsCopy &copy, Patient *patient, QString *study) const;
    // The same, after asking "The image has been uploaded successfully, do you want to upload it
    // again": true means the user declined sending it again.
    bool isUploadedToPACS(const PacsCopy &copy);
    // Sends the copy (of this thumbnail's image as stored) to the storage PACS; the end (or a failure
    // to start) comes back as sendIsSavePACS, and pacsFailure() then tells why it failed. A copy
    // whose patient has no name and ID is refused: such a copy is never sent. Sent again for the
    // same patient and study, the picture is the same instance (a retry after a lost answer stores no
    // second copy); a worklist entry's Study Instance UID is the copy's study.
    void UploadToPACS(const PacsCopy &copy, int seconds);
    // Why the last send failed: the local reason of a copy that could not be made, else the PACS's.
    QString pacsFailure() const;
    // True when the record holds a patient name and a patient ID.
    static bool namesAPatient(const DICOMData &data);
    // The patient a DICOM record (a worklist entry) names, as a copy carries it.
    static Patient patientOfEntry(const DICOMData &data);

    // The turn for the held mouth regions, kept in rotation.
    int regionRotation();
    // The exposure bar picture; the diagnosis thumbnails draw theirs with the same function.
    static cv::Mat makeDoseBar(int level, int width, int height);

    Patients *patients = nullptr;
    // The page's data-server client: the export asks it whether the picture's patient and stored
    // image are still held. None: the export asks nothing.
    Service *service = nullptr;
    QString patientId;
    QString language;
    QString itemId;
    QString toothCode;
    QString toothLocation;
    QString voltage;
    QString current;
    QString exposureTime;
    QString dose;
    QString source;
    QString patientType;
    QString imageTime;
    int nLuminance = -1;
    float measurementFactor = 0.0f;
    int rotation = 0;
    int luminance = 50;
    int contrast = 50;
    float gamma = 1.0f;
    cv::Mat img;
    cv::Mat initImg;
    double aspectRatio = 1.0;
    SImageStatus *imageStatus = nullptr;
    bool pageFlag = false;
    bool isSaving = false;
    bool gotImage = false;
    QStringList regions;
    bool isSaved = false;
    bool moreFollow = false;  // more images of the same transfer follow
    QString rotationId;       // server id the page's rotate buttons update
    QString imagePath;
    QString dataPath;
    QString storageHost, storagePort, storageAETitle;
    QString localHost, localPort, localAETitle;
    // The patient the data server holds the image for as the worklist lookup answered it (that
    // patient may be in no cache of the page); empty until then.
    Patient lookedUpOwner;
    // With both stores: the worklist entry chosen when the image came (read at its first save),
    // until the data server named that entry's patient.
    bool worklistTaken = false;
    DICOMData worklistEntry;
    // Set once when the image arrives: the record's modification time (that moment to the
    // millisecond), which its PACS copies are known by, and the save's own mark, a UUID by which the
    // data server knows another request of this save (a workstation saving at the same moment has
    // its own).
    QString modifyTime;
    QString saveMark;
    int exposeCountdown = 25;
    int kpFirstPasses = 2;
    int kpSecondPasses = 1;

signals:
    void Sendclicked(QString itemId);
    void Senddoubleclicked(QString imageId);
    void SenditemClose(QString itemId);
    void SenditemSave(QString itemId, bool &accepted);
    void sendIsSavePACS(bool ok, QString itemId);

public slots:
    void on_pushButton_delete_clicked();
    void on_PatientCollectionPreview_customContextMenuRequested(const QPoint &pos);
    void saveClicked();
    void exportClicked();
    void receiveSig_RQDCState(int state, QString itemId);
    void expose_TimerTimeOut();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    // A stored image opens in the viewer (Senddoubleclicked with its server id); an unsaved or
    // still collecting one says so.
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void construct(const QString &patientId, bool withId);
    void startCollectingMovie();
    void InitPatientCollectionPreview(cv::Mat image, QStringList regions, const SensorInit &libraryInit = {});
    void showProcessedImage(cv::Mat image);
    void initDiagnosePreview();
    void saveDebugPng(cv::Mat image);
    void setBorderSelected(bool selected);
    void setPreviewLook(const QString &look);
    void showTip(const QString &text);
    PacsTarget pacsTarget() const;

    Ui::PatientCollectionPreview *ui;
    MatQImage converter;
    QMovie *collectingMovie = nullptr;
    OstraDecoder ostraDecoder;
    QTimer *exposeTimer = nullptr;
    QString serverImageId;
    int saveFailures = 0;
    PacsUpload *pacs_ = nullptr;
};
