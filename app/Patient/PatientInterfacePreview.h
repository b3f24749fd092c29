#pragma once
// The thumbnails page of the patient screen: one page of the current patient's stored images
// as thumbnails, with filters by date, source, analysis and tooth, and paging.
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "Records/Doctor.h"
#include "Records/Patient.h"
#include "Wifi/TCPCliSendCommand.h"
#include "Mask/BatchRun.h"

class CustomizeQMessageBox;
class FlowLayout;
class PatientPageFetch;
class PatientPreview;
class Patients;
class QCalendarWidget;
class QLabel;
class QTimer;
class ScreenTooth;
class Service;
namespace Ui {
class PatientInterfacePreview;
}

class PatientInterfacePreview : public QWidget
{
    Q_OBJECT
public:
    PatientInterfacePreview(Service *service, Patients *patients, QWidget *parent = nullptr);
    ~PatientInterfacePreview() override;

    QString currentPatientId() const { return currentPatientId_; }
    int currentPage() const { return currentPage_; }
    int pageCount() const { return pageCount_; }
    bool isLoading() const;
    // The image list is on its way (the pictures load after it).
    bool imagesLoading() const;
    QStringList shownImageIds() const { return previews_.keys(); }
    PatientPreview *preview(const QString &imageId) const { return previews_.value(imageId); }
    QStringList selectedIds() const { return selectedIds_; }
    QString selectPath() const { return selectPath_; }
    // The deletion or export run in progress on a worker, if any.
    BatchRun *runningBatch() const { return batch_.current(); }

signals:
    void SendJumpIntoDiagnosis(QString command, Patients *patients);
    void SendPrint(QString imageId);
    void SendSaveImagesToServer();
    void SendGetType(QString &page);
    void SendMultiple_choice(int mode);
    void SendSetText(QString text);
    void SendSetprogressBarValue(int value);
    void SendRefreshZoom();
    // False while the thumbnails load: the patient list takes no press meanwhile.
    void SendChangePatient(bool enabled);
    void SendImagePrint(QString imageId);

public slots:
    // Asks for a page of the patient's images on a worker; the page shows it is loading (and the
    // patient list takes no press) until they are in. A newer load supersedes one under way.
    void ReceiveLoadImages(Patient &patient, int newCurrentPage, int type, bool flag, bool setCheckBox = false);
    void on_pushButton_refresh_clicked();
    void on_pushButton_allImage_clicked();
    void ReceiveDataUpdate(QString notice, QString patientId);
    // The image list still on its way at a sign-out is dropped: nothing of it is told over the
    // login page.
    void ReceiveSignOut();
    void ReceiveUpdatePreviewPixture(QString patientId);
    void ReceiveAddImagesToServer(QString imageId);
    void ReceiveRefreshPatient();
    void RefreshImageList();
    void ReceiveRefreshImageList();
    void ReceiveToothLocation_patientType(QString toothLocation, QString patientType);
    void on_comboBox_source_currentIndexChanged(int index);
    void on_comboBox_analysis_currentIndexChanged(int index);
    void on_comboBox_tooth_activated(int index);
    void on_comboBox_imageSize_currentTextChanged(const QString &text);
    void on_checkBox_time_stateChanged(int state);
    void ReceiveClickedStart();
    void ReceiveClickedEnd();
    void setDataSlotStart();
    void setDataSlotEnd();
    void on_toolButton_Previous_clicked();
    void on_toolButton_next_clicked();
    void slot_itemClicked(QString imageId);
    void slot_itemDoubleClicked(QString imageId);
    void ReceivePrint(QString imageId);
    void ReceiveClose(QString imageId);
    void ReceiveGetSelectPath(QString &path);
    void ReceiveSetSelectPath(QString path);
    void ReceiveUser(Doctor doctor);
    void ReceivePos(bool allowed);
    void ReceiveUpdateImage();
    void on_pushButton_select_clicked();
    void on_checkBox_select_stateChanged(int state);
    void ReceiveChoiceId(QString imageId, bool checked);
    void on_pushButton_delete_clicked();
    void ReceiveResult(QString result, QString source, TCPCliSendCommand command);
    void on_pushButton_export_clicked();
    void ReceiveExportChoice(QString exportPath, QString fullName, QString format);
    void DeletePreview_TimerTimeOut();
    void loadImage_TimerTimeOut();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void InitPatientInterfacePreview();
    QStringList GetFilterCondition() const;
    void ResetFilters();
    void ResetSelection();
    void UpdateSelectionButtons(bool enabled, bool alsoSelectAll);
    void DeleteSelectedImages();
    void setSelectAllChecked(bool checked);
    // One run at a time: a new one only while none runs.
    BatchRun *newBatch(const QString &text);
    void UpdatePageInfo();
    void SetDateRangeFromImages();
    void ClearPreviews();
    void loadImageOver(bool allCame);
    // What a load of the image list brought back (images, total and entries that were no image).
    struct ImagePage {
        int code = 0;
        int total = 0;
        int failures = 0;
        Patient patient;
    };
    void imagesArrived(const ImagePage &page, bool flag);
    // No load under way any more: the page and the patient list take input again.
    void endImageLoad();
    void boundDates();
    int pageSize() const;
    bool currentPatient(Patient *out) const;

    Ui::PatientInterfacePreview *ui;
    QCalendarWidget *calendarStart_ = nullptr;
    QCalendarWidget *calendarEnd_ = nullptr;
    FlowLayout *flow_ = nullptr;
    bool initialised_ = false;
    QMap<QString, PatientPreview *> previews_;
    QString selectPath_;
    Service *service_;
    Patients *patients_;
    QString currentPatientId_;
    ScreenTooth *toothChart_ = nullptr;
    int lastToothIndex_ = 0;
    QString toothSelection_;
    QString chartPatientType_;
    QString closingId_;
    int total_ = 0;
    int currentPage_ = 1;
    int pageCount_ = 1;
    QLabel *loadingLabel_ = nullptr;
    PatientPageFetch *imageFetch_ = nullptr;
    QString language_;
    Doctor currentDoctor_;
    int selectMode_ = 0;
    QStringList selectedIds_;
    bool selectAllGuard_ = true;
    QList<QPointer<PatientPreview>> pendingDeletion_;
    QTimer *deleteTimer_ = nullptr;
    int loadedCount_ = 0;
    QTimer *loadTimer_ = nullptr;
    int loadTimeoutSeconds_ = 120;
    bool dataUpdateAllowed_ = true;
    QString edition_;
    BatchSlot batch_;
    CustomizeQMessageBox *confirmBox_ = nullptr;
};
