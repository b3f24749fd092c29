#pragma once
// One thumbnail of the diagnosis page: the image's small picture, its time, the exposure bar of
// sensor images, the tooth numbers, information and delete buttons and, in selection mode, a
// check box. A click asks the page to open the image, or to close it when it is the selected one.
#include <QString>
#include <QWidget>
#include <memory>
#include <opencv2/core.hpp>

#include "Diagnose/PreviewSendCommand.h"
#include "Records/Doctor.h"
#include "Wifi/TCPCliSendCommand.h"

class DiagnoseInfo;
class Image;
class Patient;
class PictureDownloads;
class QTimer;
class Service;

namespace Ui {
class DiagnosePreview;
}

class DiagnosePreview : public QWidget
{
    Q_OBJECT

public:
    // downloads: the page's memory of its thumbnail downloads (none: this one's own).
    DiagnosePreview(DiagnoseInfo *model, const QString &imageId, Patient *patient, Service *service, Doctor user,
                    QWidget *parent = nullptr, std::shared_ptr<PictureDownloads> downloads = nullptr);
    ~DiagnosePreview() override;

    // The exposure bar: level clamped to 2..99, at least 51 rows; empty for other sources.
    static int clampedLevel(int nLuminance);
    static int barHeight(int labelHeight);

    void clickState();
    void clearClickState();
    bool isSelected() const { return selected; }
    void setPreview();
    void reloadPicture();
    void setToothLabels(const QString &showFlag, const QString &patientType, const QString &toothLocation);
    void refreshToothLabels(const QString &showFlag);
    bool isLoading() const { return loaderRunning; }
    // The patient is shown again: a picture still missing may be fetched once more.
    void allowNewLoad() { loadTried = false; }

    Doctor user;  // the logged-in user; the list overwrites it

signals:
    void previewCommand(PreviewSendCommand command, QString imageID);
    void SendChoiceId(QString imageId, bool checked);
    void SendUpdatePatient(QString imageId);
    void SendPatientOver();

public slots:
    void ReceiveMultiple_choice(int type);
    void ReceiveResult(QString result, QString source, TCPCliSendCommand command);
    void deleteThread();
    void on_checkBox_stateChanged(int state);
    void on_pushButton_delete_clicked();
    void on_pushButton_information_clicked();
    void slotTimerOut();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // A double click opens the image and leaves it open (its first click has opened it already).
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void initDiagnosePreview(const Image &image);
    void startSmallImageLoad(const Image &image);
    void showPicture(const cv::Mat &picture);
    void choiceHide();
    void choiceShow();
    void setSelectedLook(bool on);

    Ui::DiagnosePreview *ui;
    bool pressed = false;
    bool selected = false;
    int clickCount = 0;
    QTimer *clickTimer;
    DiagnoseInfo *model;
    bool emitGuard = true;
    bool choiceNotify = true;
    QWidget *parentWidget;
    Patient *patient;
    Service *service;
    bool loaderRunning = false;
    // A loader ran for this thumbnail; a picture still missing then starts no further loader
    // until the patient is shown again (a new thumbnail).
    bool loadTried = false;
    // The loader fills this copy of the patient; its picture enters the page's record here,
    // on the GUI thread, when the loader reports.
    std::shared_ptr<Patient> loaderPatient;
    std::shared_ptr<PictureDownloads> downloads;
};
