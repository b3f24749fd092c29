#pragma once
// The diagnosis page: the thumbnail column, the tool bar, the image area and the processing
// panel over one diagnosis model. The children never call each other: each sends a command and
// the page's dispatchers decide what every child and the model do next, then write the page's
// copy of the current patient back into the patient cache. GUI thread only.
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "Diagnose/PreviewSendCommand.h"
#include "Diagnose/TooLSendCommand.h"
#include "Diagnose/UIViewSendCommand.h"
#include "Diagnose/DiagnoseInterfaceProcessing.h"
#include "Records/Doctor.h"
#include "Records/Patient.h"
#include "Wifi/TCPCliSendCommand.h"

class DiagnoseInfo;
class DiagnoseInterfacePreview;
class DiagnoseInterfaceView;
class DiagnoseTool;
class DiagnoseTransfers;
class JobQueue;
class PatientPageFetch;
class Patients;
class QProcess;
class Service;

namespace Ui {
class DiagnoseInterface;
}

class DiagnoseInterface : public QWidget
{
    Q_OBJECT
public:
    DiagnoseInterface(Service *service, Patients *patients, QWidget *parent = nullptr);
    ~DiagnoseInterface() override;

    // The cache's current patient; "NULL" first deletes every measurement item.
    void setCurrentPatient(QString guid);
    // The current image of the page's patient; empty when none.
    QString getCurrentPatientId() const { return patient.GetCurrentImageId(); }
    // Opens the patient's current image unless it is open already; true when it did.
    bool loadPatientImages();
    void updateMeasureColor();
    void updateToothShow();
    void showAcquiringAnimation();
    void hideAcquiringAnimation();

    // For the main window's checks and the tests.
    DiagnoseInfo *diagnoseModel() const { return model; }
    // A request of the page is on its way (a save, a list, a delete).
    bool busy() const;
    DiagnoseTool *toolBar() const { return tool; }
    DiagnoseInterfacePreview *thumbnails() const { return preview; }
    DiagnoseInterfaceView *imageArea() const { return view; }
    DiagnoseInterfaceProcessing *processingPanel() const { return processing; }
    DiagnoseTransfers *transfers() const { return transfer; }
    const Patient &shownPatient() const { return patient; }
    QProcess *aiProcess() const { return aiClient; }

signals:
    void diagnoseInterfaceCommand(TooLSendCommand command);
    void SendMagnifierFlash(QStringList values);
    void SendImageCorrection(bool &on);
    void SendKPSensorProcessing(QStringList values);

public slots:
    void fromToolCommand(TooLSendCommand command);
    void fromUiPreviewCommand(PreviewSendCommand command);
    void fromUiProcessingCommand(UIProcessingSendCommand command);
    void fromUiViewCommand(UIViewSendCommand command);
    void updataPatient();
    void ReceiveMagnifierFlash(QStringList values);
    void ReceiveUpdateToothLocation(QString imageId, QString patientType, QString toothLocation);
    void ReceiveUpdateMeasurementFactor(float factor, QString unit);
    void ReceiveResult(QString result, QString source, TCPCliSendCommand command);
    void ReceiveUpdateImageList();
    void ReceiveUpdatePatient(QString imageId);
    void ReceiveUser(Doctor doctor);
    void ReceiveSetPreview();
    // A change notice of the data server: images of the shown patient deleted on another
    // workstation are marked so, and their saves are refused; a state changed there is shown or,
    // over an unsaved change here, asked about at the next save.
    void ReceiveDataUpdate(QString kind, QString value);
    // The program's end counts the images whose change the server has not stored as unsaved.
    void ReceiveExitApp(bool &idle, int &unsaved);

private:
    void storePatient();
    // The panel's controls and the tool bar's buttons follow whether an image is current.
    void enableForCurrentImage();
    void updateThumbnail(const QString &imageId);
    // The image details dialog for the image; true when it reported a changed image list.
    bool showImageDetails(const QString &imageId);
    void deleteImageOnServer(const QString &imageId);
    // The tool bar's list shows the state the work goes to (a new one after a named state).
    void followShownState();
    void closeCurrentImage();
    // Asks the server which of the shown patient's images it still lists and marks the others.
    void checkDeletedImages();
    // Opens the image in a view once its original picture came (asked on a worker).
    void openWhenLoaded(const QString &imageId);
    void openLoaded(const QString &imageId);
    // What is done once an image's original picture came from the worker.
    enum class AfterLoad { Keep, Open, Redraw };
    // Asks the server for the image's original picture on a worker, when it is not here yet.
    void loadOriginal(const QString &imageId, AfterLoad after);
    void redrawCurrent();
    // A state the model took from the server (changed on another workstation) is shown.
    void showReloadedState(const QString &imageId);
    // After the server's notice of a patient deletion: whether the shown patient is gone.
    void checkDeletedPatient();
    // After a change notice of the shown patient's images: their states, calibrations and the
    // open views' measurements as the server holds them.
    void checkStoredImages();

    Ui::DiagnoseInterface *ui;
    DiagnoseInfo *model;
    DiagnoseTool *tool;
    DiagnoseInterfacePreview *preview;
    DiagnoseInterfaceView *view;
    DiagnoseInterfaceProcessing *processing;
    DiagnoseTransfers *transfer;
    QProcess *aiClient;
    JobQueue *noticeWorker = nullptr;
    QMap<QString, PatientPageFetch *> originalLoads;  // images whose originals are on the way
    QMap<QString, int> afterLoads;                    // for each, the AfterLoad bits wanted
    Service *service;
    Patients *patients;
    Patient patient;
    QString lastPatientGuid;
    // Patients shown before whose change of an image the server has not stored.
    QSet<QString> leftUnsaved;
    int lastImageCount = 0;
    bool clearing = false;
    bool closeReady = true;
    bool imageListChanged = false;
    QString language;
    Doctor user;
};
