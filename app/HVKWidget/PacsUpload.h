#pragma once
// The one road of a picture to the storage PACS, for the viewer, the stored-image thumbnails and
// the acquisition row: the copy is built of the image as stored (its original with its applied
// state, the picture the viewer exports) into the DICOM file <data root>/DICOM/Source/generate/
// generate.dcm, a store job sends it with DCMTK's storage tool, and a progress window advances
// once a second over the expected duration until the job reports. The owner widget parents the
// progress window and the message boxes.
//
// A copy is one instance at the PACS however often and from whichever road it is sent: the same
// image (its save mark, else its id), patient, study and picture give the same UIDs, so a send
// repeated after a lost answer, or from another road, replaces the first instead of adding a
// second study. A new image or a changed picture is a new instance. What the PACS said it stored
// is remembered for the whole program, so that every road can ask before sending it again.
#include <QByteArray>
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
class Service;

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

// What a copy is made of.
struct PacsCopy {
    Patient patient;  // whose identity the copy carries
    // The image as stored: its original (GetOriginalMat) and applied state (GetAppliedStatus), its
    // id, save mark (modifyTime), source, time, measurement factor, tooth location and patient type.
    Image image;
    QString studyInstanceUID;  // the study a worklist entry schedules, else empty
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
    // Tells that a send is under way, as a request made meanwhile is told.
    void tellBusy() { tell(tr("Saving, please wait")); }
    // Asks "The image has been uploaded successfully, do you want to upload it again" before a copy
    // this program has stored on the PACS already is sent again; No sends nothing (Declined).
    void setAskBeforeSendingAgain(bool ask) { askAgain_ = ask; }
    // The copy's worker first asks that client's server (GUI thread; it outlives this) whether it
    // still holds the patient and the image, for a road that may have missed a deletion notice;
    // nothing is sent when it does not, and the reason is told as the copy's.
    void setAskServerFirst(Service *service) { askFirst_ = service; }
    // The same only after the user answered the question about sending again: the road asked the
    // server before, but the answer may come long after.
    void setAskServerAfterQuestion(Service *service) { askAfterQuestion_ = service; }
    // The owner tells the outcome itself: no progress window and no message box.
    void setQuiet(bool quiet) { quiet_ = quiet; }
    AcqImageState *progressWindow() const;
    // The text that told (or, quiet, would have told) why the last request failed: the local reason
    // when the copy could not be made ("The copy could not be made: No space left on device"),
    // else "Failed to save, please check the PACS system"; empty after a success.
    QString failureText() const { return failure_; }

    // One upload. prepare fills in the copy (it may wait for a download; a second request meanwhile
    // shows "Saving, please wait" and gives Busy), or says why it cannot, which is no fault of the
    // PACS ("The original picture could not be loaded" when it gives none). Any failure before the
    // job starts is told. Started: the copy is made on a worker, then sent; a copy that could not
    // be made is told then and ends with uploadOver and a negative code.
    using Prepare = std::function<bool(PacsCopy *copy, QString *reason)>;
    Outcome upload(const Prepare &prepare);

    // Path of the DICOM file an upload sends.
    static QString generatedFile();
    // The picture of a copy: the original run through the processing chain with the applied state.
    static cv::Mat picture(Image image);
    // What tells an image's copies from another image's: "mark " and its save mark (the record's
    // modification time, set once when the image came), else "image " and its id; empty for neither.
    static QString copyKey(const Image &image);
    // What tells this copy at this target from every other: empty when it cannot be made, or is no
    // copy that may be made again (an image without key).
    static QByteArray identity(const PacsCopy &copy, const PacsTarget &target);
    // Whether the PACS of the target told this program (in this run or an earlier one) that it
    // stored that copy.
    static bool storedBefore(const QByteArray &identity);
    // The copy as it goes to the target: a copy made without a worklist entry of an image this
    // program stored there for one takes the patient and study it was stored under, so that it is
    // the same instance; every other copy as given. identity() and generatePacsDicom() make this.
    static PacsCopy asSentBefore(const PacsCopy &copy, const PacsTarget &target);
    // Whether the target stored a copy of the image; the patient and study (empty without a
    // worklist entry) of the last one then.
    static bool storedAs(const Image &image, const PacsTarget &target, Patient *patient, QString *study);
    // Writes the copy as generatedFile() (the image record carries only its id, source, time,
    // measurement factor, teeth and patient type); an older file is replaced. sent, when given,
    // receives the copy's identity at target. False with the system's reason when a file could not
    // be written.
    static bool generatePacsDicom(const PacsCopy &copy, const PacsTarget &target, QByteArray *sent = nullptr,
                                  QString *reason = nullptr);
    // The bytes of that file, on any thread (it asks the data server for the clinic).
    static bool makeCopy(const PacsCopy &copy, const PacsTarget &target, QByteArray *bytes, QByteArray *sent,
                         QString *reason);
    // Puts the bytes down as generatedFile().
    static bool writeCopy(const QByteArray &bytes, QString *reason);
    // storescu.exe <host> <port> "<file>" -aec "<storage title>" -aet "<own title>", ending in a line feed.
    static QString storageCommand(const PacsTarget &target, const QString &file);
    static PacsParameter pacsParameter(const PacsTarget &target);
    // Keeps, in the data folder, that the target stored the copy of that identity, and the patient
    // and study the image went under; programs sharing the folder take turns.
    static void noteStored(const QByteArray &identity, const PacsCopy &copy, const PacsTarget &target);

signals:
    void SendSetText(QString text);
    void SendSetprogressBarValue(int value);
    // The store job's code: 0 sent, negative failed.
    void uploadOver(int code);

public slots:
    void processBar_TimerTimeOut();
    void saveImageToPACSOver(int code);

private:
    // The copy made, written as the generated file and staged for its job on the worker: sent, or
    // the failure told (and uploadOver with a negative code).
    void copyMade(const PacsCopy &copy, bool ok, const QString &staged, const QByteArray &sent, QString reason);
    // Sends the staged copy of the generated file; false (reason set) when the job could not take it.
    bool startPacsStore(const QString &command, const QString &staged, QString *reason);
    void showProgress(const QString &kind);
    void tell(const QString &text);
    Outcome fail(const QString &reason);

    QWidget *owner_;
    PacsTarget target_;
    bool idle_ = true;
    bool askAgain_ = false;
    Service *askFirst_ = nullptr;
    Service *askAfterQuestion_ = nullptr;
    bool quiet_ = false;
    QString failure_;

    QByteArray sending_;  // the copy the running job sends, at its target
    PacsCopy sendingCopy_;
    PacsTarget sendingTarget_;
    QPointer<AcqImageState> progressWindow_;
    QTimer *progressTimer_;
    int progressStep_ = 0;
    int progressValue_ = 0;
};
