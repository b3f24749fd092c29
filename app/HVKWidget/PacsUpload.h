#pragma once
// The one road of a picture to the storage PACS: the picture becomes the DICOM file
// <data root>/DICOM/Source/generate/generate.dcm, a store job sends it with DCMTK's storage
// tool, and a progress window advances once a second over the expected duration until the job
// reports. The owner widget parents the progress window and the message boxes.
//
// A copy is one instance at the PACS however often it is sent: the same image (its save mark,
// else its id), patient, study and picture give the same UIDs, so a send repeated after a lost
// answer replaces the first instead of adding a second study. A new image or a changed picture
// is a new instance.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <opencv2/core.hpp>

#include <BRIXDCMDLL.h>

#include "Records/Image.h"
#include "Records/Patient.h"

class AcqImageState;
class QTimer;
class QWidget;

struct PacsTarget {
    QString storageHost, storagePort, storageAETitle;
    QString localHost, localPort, localAETitle;
    int seconds = 3;  // expected duration of one upload

    // The storage address, port and title and the own title are all set.
    bool complete() const;
    // The three setting lists ([StorageHost], [LocalHost], [PACSTime]); short lists leave
    // fields empty, a duration of 0 or less (or unreadable) becomes 3.
    static PacsTarget fromSettings(const QStringList &storageHost, const QStringList &localHost,
                                   const QStringList &pacsTime);
    // The same from the stored settings.
    static PacsTarget stored();
};

class PacsUpload : public QObject
{
    Q_OBJECT
public:
    enum Outcome { Started, Busy, Failed, Declined };

    explicit PacsUpload(QWidget *owner);
    ~PacsUpload() override;

    void setTarget(const PacsTarget &target) { target_ = target; }
    const PacsTarget &target() const { return target_; }
    // False from a request until its store job has reported (or the request ended before one).
    bool isIdle() const { return idle_; }
    // Asks "The image has been uploaded successfully, do you want to upload it again" before a copy
    // this program has stored on the PACS already is sent again; No sends nothing (Declined).
    void setAskBeforeSendingAgain(bool ask) { askAgain_ = ask; }
    AcqImageState *progressWindow() const;

    // One upload. prepare fills in the patient, the image and the picture to send (it may wait
    // for a download; a second request meanwhile shows "Saving, please wait" and gives Busy).
    // Any failure before the job starts shows "Failed to save, please check the PACS system".
    using Prepare = std::function<bool(Patient *patient, Image *image, cv::Mat *picture)>;
    Outcome upload(const Prepare &prepare);

    // Path of the DICOM file an upload sends.
    static QString generatedFile();
    // What tells an image's copies from another image's: "mark " and its save mark (the record's
    // modification time, set once when the image came), else "image " and its id; empty for neither.
    static QString copyKey(const Image &image);
    // Writes the picture of an image as that file (the image record carries only its id,
    // source, time and measurement factor); an older file is replaced. A copy with a key is the
    // same instance whenever it is made again of the same key, patient, study and picture; a valid
    // studyInstanceUID (a worklist entry's) is its study. fingerprint, when given, receives what
    // tells this copy from any other.
    static bool generatePacsDicom(const Patient &patient, const Image &image, const cv::Mat &picture,
                                  const QString &copyKey = QString(), const QString &studyInstanceUID = QString(),
                                  QByteArray *fingerprint = nullptr);
    // storescu.exe <host> <port> "<file>" -aec "<storage title>" -aet "<own title>", ending in a line feed.
    static QString storageCommand(const PacsTarget &target, const QString &file);
    static PacsParameter pacsParameter(const PacsTarget &target);

signals:
    void SendSetText(QString text);
    void SendSetprogressBarValue(int value);
    // The store job's code: 0 sent, negative failed.
    void uploadOver(int code);

public slots:
    void processBar_TimerTimeOut();
    void saveImageToPACSOver(int code);

private:
    void startPacsStore(const QString &command);
    void showProgress(const QString &kind);

    QWidget *owner_;
    PacsTarget target_;
    bool idle_ = true;
    bool askAgain_ = false;
    QByteArray sending_;  // the copy the running job sends, at its target
    QPointer<AcqImageState> progressWindow_;
    QTimer *progressTimer_;
    int progressStep_ = 0;
    int progressValue_ = 0;
};
