#pragma once
// The thumbnail column of the diagnosis page: one DiagnosePreview per image of the shown patient
// (full-mouth series are not listed), the filters, the opened and chosen images, and the
// multiple-choice runs (open, delete and export the chosen images). Loading, opening, closing and
// deleting are commands the page carries out.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <list>
#include <opencv2/core.hpp>

#include "Diagnose/PreviewSendCommand.h"
#include "Records/Doctor.h"
#include "Wifi/TCPCliSendCommand.h"
#include "Mask/BatchRun.h"

class CustomizeQMessageBox;
class DiagnoseInfo;
class DiagnoseInterfacePreChoice;
class DiagnosePreview;
class Image;
class Patient;
class QLabel;
class ScreenTooth;
class Service;

namespace Ui {
class DiagnoseInterfacePreview;
}

// The filters of the column as plain functions over a patient's image list (ids in list order).
namespace PreviewFilter {
// The time read as "yyyy-MM-dd hh:mm:ss"; an unreadable or empty time counts as inside; both bounds inclusive.
bool isInDateRange(const QString &time, const QString &start, const QString &end);
// "No Tooth", "All Images", "imageAnalysis" with a grade, "source" with a source (empty: all),
// otherwise a and b are the start and end days.
QStringList choose(const std::list<Image> &images, const QString &a, const QString &b);
// The images of the patient type whose teeth include every chosen tooth; an empty choice takes all.
QStringList withTeeth(const std::list<Image> &images, const QString &location, const QString &patientType);
}  // namespace PreviewFilter

class DiagnoseInterfacePreview : public QWidget
{
    Q_OBJECT

public:
    DiagnoseInterfacePreview(DiagnoseInfo *model, Service *service, QWidget *parent = nullptr);
    ~DiagnoseInterfacePreview() override;

    void initInterfacePreview(Patient *p);
    QString currentImageId() const { return currentId; }
    bool openImageIfNotOpened(PreviewSendCommand command, const QString &imageId);
    void previewClickedDelete(const QString &imageId);
    void closePreviewImage(const QString &imageId);
    void setPreviewImage(const QString &imageId);
    void clearOpenedImages();
    void setUser(const Doctor &doctor);
    void updateToothLocation(const QString &imageId, const QString &patientType, const QString &toothLocation);
    void updateToothShow();
    // The animated placeholder while a device acquires.
    void showAcquiring(bool on);
    bool acquiringShown() const;
    // Commands are taken again (after a dialog that changed the image list).
    void acceptCommands() { idle = true; }

    QStringList openedIds() const { return opened; }
    QStringList chosenIds() const { return chosen; }
    // The thumbnails from top to bottom.
    QList<DiagnosePreview *> previews() const;
    DiagnosePreview *preview(const QString &imageId) const;
    DiagnoseInterfacePreChoice *filterChooser() const { return chooser; }
    QString selectedPath() const { return selectPath; }
    // The multiple-choice run in progress (adding, deleting or exporting on a worker), if any.
    BatchRun *runningBatch() const { return batch.current(); }

signals:
    void interfacePreviewCommand(PreviewSendCommand command);
    // The text and value of a multiple-choice run's progress window.
    void SendSetText(QString text);
    void SendSetprogressBarValue(int value);
    void SendMultiple_choice(int type);
    void SendUpdatePatient(QString text);

public slots:
    void fromPreviewCommand(PreviewSendCommand command, QString imageId);
    void choiceDataSolt(QString a, QString b);
    void testScreenToothSolt(QString preLocation, QString prePatientType);
    void ReceiveChoiceId(QString itemId, bool state);
    void ReceiveExportChoice(QString exportPath, QString fileName, QString format);
    void ReceiveResult(QString result, QString source, TCPCliSendCommand command);
    void on_comboBox_filter_currentIndexChanged(int index);
    void on_pushButton_date_clicked();
    void on_pushButton_mulChoice_clicked();
    void on_checkBox_select_stateChanged(int state);
    void on_pushButton_mulAdd_clicked();
    void on_pushButton_mulDelete_clicked();
    void on_pushButton_mulExport_clicked();

private:
    void syncPreviews();
    void addPreviews(const QStringList &ids);
    void showPreviews(const QStringList &ids);
    void exitMultipleChoice();
    void updateMultipleButtons(bool enable, bool includeCheckBox, bool refreshAdd);
    void updateAddButton();
    // One multiple-choice run at a time: a new one only while none runs.
    BatchRun *newBatch(const QString &text);
    Service workerService() const;
    // An original fetched by a run becomes the record's, unless the record got one meanwhile.
    void keepOriginal(const QString &imageId, const cv::Mat &original);
    void placePopup(QWidget *popup);

    QStringList opened;
    bool idle = true;
    Ui::DiagnoseInterfacePreview *ui;
    QString patientGuid;
    ScreenTooth *toothPopup;
    DiagnoseInterfacePreChoice *chooser;
    QString currentId;
    Patient *patient = nullptr;
    bool multipleChoice = false;
    QStringList chosen;
    DiagnoseInfo *model;
    QLabel *loadingLabel;
    BatchSlot batch;
    QString language;
    QString selectPath;
    bool selectAllGuard = true;
    CustomizeQMessageBox *confirmBox = nullptr;
    Service *service;
    Doctor user;
};
