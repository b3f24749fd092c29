#pragma once
// Thumbnail of one image the data server stores: its small picture (downloaded in the
// background when the record holds none yet), a caption, the tooth cross, a selection check box,
// a drag source, and on the patient screen ("preview" host) a context menu.
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>

#include "Records/Doctor.h"
#include "Records/Patient.h"
#include "Wifi/TCPCliSendCommand.h"

class FullMouthType;
class PacsUpload;
class PatientPageFetch;
class Patients;
class PictureDownloads;
class Service;
namespace Ui {
class PatientPreview;
}

class PatientPreview : public QWidget
{
    Q_OBJECT
public:
    PatientPreview(Service *service, Patients *patients, const QString &imageId, QString caption, cv::Mat thumbnail,
                   QString source, QString patientType, QString toothLocation, QString toothShowOnImage,
                   Doctor currentDoctor, QWidget *parent = nullptr,
                   std::shared_ptr<PictureDownloads> downloads = nullptr);
    ~PatientPreview() override;

    bool isSelected() const { return selected_; }
    void setUnselected();
    void setHostKind(QString kind) { hostKind_ = std::move(kind); }
    void setCurrentDoctor(const Doctor &doctor) { currentDoctor_ = doctor; }
    bool isLoading() const { return loading_; }
    // A delete, or the original picture of an export or upload, is on its way from the server.
    bool isAsking() const;
    QString imageId() const { return imageId_; }
    // The PACS settings ([StorageHost], [LocalHost], [PACSTime]); a thumbnail never given them
    // cannot upload.
    void setPacsSettings(const QStringList &storageHost, const QStringList &localHost, const QStringList &pacsTime);
    PacsUpload *pacsUpload() const { return pacs_; }

    // The context menu's entries for an image source and the stored storage settings;
    // "Upload to PACS" only when the storage location (first value) is set and not "0".
    static QStringList menuEntries(const QString &source, const QStringList &storageSetting);
    // The drag payload: the mime format and its bytes for a host kind.
    static QString dragFormat(const QString &hostKind);
    static QByteArray dragPayload(const QString &hostKind, const QString &patientGuid, const QString &imageId);

signals:
    void SendDoubleClicked(QString imageId);
    void SendClicked(QString imageId);
    void SendRefreshImageList();
    void SendPrint(QString imageId);
    void SendClose(QString imageId);
    void SendGetSelectPath(QString &path);
    void SendSetSelectPath(QString path);
    void SendChoiceId(QString imageId, bool checked);
    void SendInit(QString imageId);
    void fullmouthDoubleClick(QString imageId);
    void SendUpdateImageList();
    void SendPatientOver();
    void SendSetText(QString text);
    void SendSetprogressBarValue(int value);
    void SendUpdateImage();
    void SendPos(bool released);

public slots:
    void on_PatientPreview_customContextMenuRequested(const QPoint &pos);
    void printClicked();
    void deleteClicked();
    void informationClicked();
    void exportClicked();
    void UploadToPACS();
    void ReceiveUpdateToothLocation(QString imageId, QString patientType, QString toothLocation);
    void ReceiveMultiple_choice(int mode);
    void on_checkBox_select_stateChanged(int state);
    void ReceiveResult(QString result, QString source, TCPCliSendCommand command);
    void ReceiveClose(bool flag);
    void ReceiveUpdateImageList();
    void deleteThread();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;

private:
    void showThumbnail(const cv::Mat &picture, bool allowLoad);
    // Said in place of a picture the server did not give.
    void showMissing();
    void updateToothLabels(const QString &patientType, const QString &toothLocation);
    void setBorder(bool selected);
    void removeImage();
    // The current patient with the original picture of this image, loaded on the worker by ask;
    // got runs on its answer (false when either is missing; gone says why the server no longer
    // holds the patient or the image), not after ask went.
    using StoredImageAnswer =
        std::function<void(bool found, const Patient &patient, const Image &image, const QString &gone)>;
    void askStoredImage(PatientPageFetch *ask, StoredImageAnswer got);
    // The stored picture of an export or a send is on its way.
    bool pictureAsked() const;
    void writeExport(const QString &chosen, bool found, const Patient &patient, const Image &image,
                     const QString &gone);

    // The picture loader writes into this copy while loading_ is set; it shares the record so
    // a thumbnail deleted meanwhile leaves the loader a live one.
    std::shared_ptr<Patient> patient_ = std::make_shared<Patient>();
    bool loading_ = false;
    // The thumbnail downloads of the strip this one is in; none: its own.
    std::shared_ptr<PictureDownloads> downloads_;
    bool listUpdatePending_ = false;
    bool deleteIdle_ = true;
    Ui::PatientPreview *ui;
    Service *service_;
    Patients *patients_;
    bool selected_ = false;
    QString imageId_;
    cv::Mat thumbnail_;
    QPoint pressPos_;
    QString hostKind_;
    QString patientGuid_;
    QString toothShowOnImage_;
    QString source_;
    Doctor currentDoctor_;
    bool choiceSignals_ = true;
    FullMouthType *fullMouthEditor_ = nullptr;
    QString language_;
    PacsUpload *pacs_ = nullptr;
    PatientPageFetch *deleteAsk_ = nullptr;
    PatientPageFetch *originalAsk_ = nullptr;
    // The stored picture of a send: it outlives the thumbnail (a list landing builds the
    // thumbnails anew), and the send goes and is told all the same.
    QPointer<PatientPageFetch> sendAsk_;
};
