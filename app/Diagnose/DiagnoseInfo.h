#pragma once
// The model behind the diagnosis page: a working record per open image, the processing of its
// states into pictures, the undo history, the measurement items per image and the calls that
// keep states and measurements on the data server. GUI thread only; its server requests run on
// a save worker of its own, one after another, and their answers come back on the GUI thread
// (dropped once the model is gone).
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>

#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/ImageData.h"
#include "Diagnose/SImageStatus.h"
#include "processing/imagepro.h"

class Image;
class JobQueue;
class NoticeCounts;
class Patient;
class QWidget;
class Service;

class DiagnoseInfo
{
public:
    DiagnoseInfo();
    // Waits for the request on its way (its answer is dropped).
    ~DiagnoseInfo();
    DiagnoseInfo(const DiagnoseInfo &) = delete;
    DiagnoseInfo &operator=(const DiagnoseInfo &) = delete;

    void setPatient(Patient *p);
    void setService(Service *s);

    // Builds the image's working record from the patient's record; out gets its first stored
    // state with magnifier and flashlight off (a rotation that is not a quarter turn becomes 0).
    // False when the image or its original is missing. The calls below that process pictures
    // return false, after telling the user, when the picture cannot be processed.
    bool loadImage(Patient *p, const QString &imageId, SImageStatus *out);
    bool getImageData(const QString &imageId, ImageData *out) const;
    bool getImageData(const QString &imageId, ImageData &out) const { return getImageData(imageId, &out); }
    bool setImageData(const QString &imageId, const ImageData *data);
    bool setImageData(const QString &imageId, const ImageData &data) { return setImageData(imageId, &data); }
    bool removeImage(const QString &imageId);
    // Every picture again from the original with the state; records the state.
    bool reprocessImage(const QString &imageId, SImageStatus state);
    // One processing step. Modes: -1 resume from the kept intermediate picture; 1 and 3 record
    // the state, then process; 2 process; 4 make the state the applied state of the image record;
    // others nothing. False for a state without id or a missing working picture.
    bool applyStep(const QString &imageId, proccType type, SImageStatus *state, int mode, int unused = 0);
    // One step back or forward in the undo history; out gets the rebuilt record, which the caller
    // stores with setImageData. False when there is no step in that direction.
    bool stepHistory(const QString &imageId, bool forward, ImageData *out);
    // The histogram picture of the image's pre-processed picture (the window's input), or of its
    // original before the first processing.
    bool buildHistogramBase(const QString &imageId, cv::Mat &out) const;
    // The processed picture at 200 pixels wide becomes the thumbnail of the patient's image record.
    bool refreshThumbnail(Patient *p, const QString &imageId);

    // A new state created on the server from the current image's stored state; added to the
    // image record only when the server created it. done hears the outcome and the state made
    // (on the GUI thread, only while the model lives); a refusal or an unknown outcome is told
    // after it. False when nothing was asked (no image, or the image is deleted).
    using StateDone = std::function<void(bool made, const SImageStatus &state)>;
    bool addState(Patient *p, SImageStatus *state, StateDone done = {});
    // The state's processing goes to the state shown: "End Status" (the current image's first
    // stored state, whose id it keeps) unless another one was chosen; a named state that is not the
    // first ("Initial Status", "Original Status") stays as it is and a new state is made from it on
    // the server, which then is the one shown. With upload, or while an earlier upload failed, the
    // state is sent to the server on the worker; while a send of the image is on its way, the
    // newest state waits and goes after it (an older waiting one is dropped). False when the
    // image is missing or deleted.
    bool saveState(Patient *p, SImageStatus state, bool upload);
    // Deletes the state on the server and, when the server deleted it, from the image record.
    using Done = std::function<void(bool ok)>;
    bool deleteState(Patient *p, SImageStatus *state, Done done = {});
    // Whether a state request of the image (or of any image) is on its way.
    bool stateSaving(const QString &imageId) const;
    bool saving() const;
    // Whether the server answers (asked on the worker); done gets it after the user was told
    // when it does not.
    void checkServer(std::function<void(bool connected)> done);
    // The second half of checkServer for an answer obtained elsewhere (on a worker).
    bool reportServer(bool connected);
    // The window the model's boxes are about (the page's window).
    void setBoxParent(QWidget *parent) { boxParent = parent; }
    QWidget *boxWindow() const;

    // The measurement items of each image; removing them through the model deletes them.
    bool getMeasureItems(const QString &imageId, QList<DiagnoseAnnotation *> &out) const;
    bool setMeasureItems(const QString &imageId, const QList<DiagnoseAnnotation *> &items);
    // Deletes the image's items; mode "remove" also drops the image's entry.
    bool removeMeasureItems(const QString &imageId, const QString &mode);
    bool clearMeasureItems();
    bool removeMeasureItemAt(const QString &imageId, int index);
    int nextMeasureOrder(const QString &imageId) const;
    // The answer to a measurement request: the server's code, whether the outcome is unknown
    // (the request may have been stored without an answer) and the fields as stored (an add's id).
    struct MeasureAnswer {
        int code = 0;
        bool unknown = false;      // the request may have reached the server without an answer
        MeasureFields fields;
        bool maybeStored = false;  // the outcome is not known (no answer, or the question failed)
        bool ok() const { return code == 1000; }
    };
    using MeasureDone = std::function<void(const MeasureAnswer &)>;
    // A new measurement of a state carries a mark; after an add of that state whose outcome was
    // unknown, the next add there asks the server for the measurement of that mark first and
    // takes its place. The measurement calls name the image whose measurement it is; they are
    // sent on the worker and done hears the answer there (never for an image deleted meanwhile,
    // which is refused at once with code 0). An update of a measurement whose update is on its
    // way waits and goes after it; a newer one takes the place of one that waits.
    void addMeasure(const QString &imageId, const MeasureFields &item, MeasureDone done);
    void updateMeasure(const QString &imageId, const MeasureFields &item, MeasureDone done);
    void deleteMeasure(const QString &imageId, const QString &measureId, MeasureDone done);
    // The state's measurements as the server holds them (ok false when the list was not read).
    // After an add of the state whose outcome was unknown, a list that holds the measurement of
    // its mark ends that: the next add is a new measurement.
    using MeasuresDone = std::function<void(bool ok, const QVector<QStringList> &measures)>;
    void queryMeasures(const QString &stateId, MeasuresDone done);
    // The state's measurements changed on the server while no view of the image heard it (the
    // view was closed before the answer came): the next view of the state asks the server.
    void askMeasuresAgain(const QString &imageId, const QString &stateId);
    // The model changed its patient record outside a view (set by the page, which keeps it).
    std::function<void()> patientChanged;
    // The image's last measurement request on its way was answered (before its caller hears it).
    std::function<void(const QString &imageId)> measuresSettled;
    // Whether a measurement request of the image is on its way.
    bool measureSaving(const QString &imageId) const { return measureRequests.value(imageId) > 0; }

    // Images deleted on another workstation: the server holds them no more. Their saves (states,
    // measurements) are refused with that reason before anything is sent; a save the server
    // refused because its image is gone marks the image too. imageDeleted (set by the page) hears
    // each image marked, once.
    void markDeleted(const QString &imageId);
    bool isDeleted(const QString &imageId) const { return patientDeleted() || deleted.contains(imageId); }
    // The patient is no longer on the server (deleted on another workstation): every image of
    // the patient is taken as deleted, each heard through imageDeleted once more.
    void markPatientDeleted();
    bool patientDeleted() const { return !deletedPatient_.isEmpty() && guidOf(patient) == deletedPatient_; }
    // What a refused save of the image tells: its patient's deletion or its own.
    QString deletedText(const QString &imageId) const;
    static QString deletedPatientText();
    std::function<void(const QString &imageId)> imageDeleted;
    // What a refused save of a deleted image tells.
    static QString deletedImageText();
    // Stores the image's millimetre factors of one calibration (one a ticked length, sent in
    // order on the worker; the last one stored stays); the model's patient record takes the
    // factor the server stored last. done gets the code (the first failure, else the server's
    // "ok"), the factor stored last and whether the server refused because the image is deleted
    // (marked so then). The server is asked once first for the factor it holds: without an
    // answer nothing is sent (done gets that code); one stored on another workstation since it
    // was read here is asked about once, as a changed state is (Yes stores; No takes the
    // server's, Escape keeps nothing; both end with kNotSent). A factor sent without an answer
    // after the server answered the question (or to a server that still takes connections) may be
    // stored: done gets kMaybeStored, and the next calibration takes that factor on the server as
    // this workstation's, not as a change made elsewhere.
    using FactorDone = std::function<void(int code, float stored, bool deleted)>;
    void storeMeasureFactors(const QString &imageId, const QVector<float> &factors, FactorDone done);
    static constexpr int kNotSent = -1;
    static constexpr int kMaybeStored = -2;
    // Calibrations changed on another workstation: asks the server (on the worker) for the factor
    // of each open image; one it holds otherwise than last read or stored here, with nothing of the
    // image's measurements on its way, becomes the record's (heard through factorReloaded).
    void checkStoredFactors();
    std::function<void(const QString &imageId)> factorReloaded;

    // States changed on another workstation. Asks the server (on the save worker) for the state
    // shown of each open image; one the server holds otherwise than it was last stored or read here
    // was changed elsewhere. An image with nothing unsaved here takes the server's state (heard
    // through stateReloaded, set by the page); one with an unsaved change keeps it, and its next
    // save asks first whether to save over the other workstation's change (No takes the server's).
    void checkStoredStates();
    // States sent here whose answer did not come (of any patient, the image open or not): one the
    // server holds by now is stored, and its held picture goes.
    void settleUnknownStates();
    bool changedElsewhere(const QString &imageId) const { return elsewhere.contains(imageId); }
    std::function<void(const QString &imageId)> stateReloaded;
    // The picture sent for a change the user then dropped for the server's state goes again (set by the page).
    std::function<void(const QString &imageId)> thumbnailStale;
    // The image's picture goes to the server with its state: while a state request of the image
    // is on its way, or its state here is not stored (refused, unanswered, or waiting for the
    // question about another workstation's change), true, and the picture (the image record's small
    // picture now) is held and sent on the worker once the state of that change is stored, also
    // when the image was closed or another patient shown meanwhile; at the model's end a picture
    // whose state was stored without its answer heard goes before it ends. A picture dropped with
    // the change is not sent.
    bool holdPicture(const QString &imageId);
    // A held picture the server stored (patient guid, image id, the picture; set by the page).
    std::function<void(const QString &, const QString &, const cv::Mat &)> pictureStored;
    // The images whose change the server has not stored: of the model's patient, and of any patient
    // a state request on its way or waiting.
    QSet<QString> unsavedImages() const;
    // A change of an image of another patient than the one shown now was not stored (pending, to be
    // sent with the next save), or was stored (answered after the switch, or found stored after all)
    // or its image deleted elsewhere (not pending): its record there says so (set by the page).
    std::function<void(const QString &guid, const QString &imageId, bool pending)> pendingOfOther;
    // How many times a server's state was taken in place of the one here.
    int reloadCount() const { return reloads; }
    // Expires with the model: a caller whose save asked the user a question checks it afterwards.
    std::weak_ptr<int> lifetime() const { return life; }
    static QString changedElsewhereText();

    bool maximized = false;  // one image view fills the image area

    // Shows a notice to the user (title, text); tests replace it.
    std::function<void(const QString &, const QString &)> tipsBox;
    // Asks a Yes/No question (title, text): 1 Yes, 0 No, -1 closed unanswered. Tests replace it.
    std::function<int(const QString &, const QString &)> askBox;

    // After the add on its way that stores sent, its measurement takes now's fields (points drawn
    // on it meanwhile); the measurement is the state's one of sent's kind, order and points.
    void updateAddedMeasure(const QString &imageId, const MeasureFields &sent, const MeasureFields &now);

private:
    // Runs picture work; what OpenCV or the allocator throws is logged, told to the user and
    // turned into false.
    bool guarded(const char *step, const std::function<bool()> &work) const;
    bool runStep(const QString &imageId, proccType type, SImageStatus *state, int mode);
    bool runHistoryStep(const QString &imageId, bool forward, ImageData *out);
    void recordState(const QString &imageId, ImageData &d, const SImageStatus &state);
    void redoPreprocessing(const SImageStatus &now, const SImageStatus &before, ImageData &d) const;
    void preprocess(ImageData &d, const SImageStatus &state, bool keepScale) const;
    void runFull(ImageData &d, const SImageStatus &state) const;
    bool setApplied(const QString &imageId, const SImageStatus &state);
    bool saveShownState(Patient *owner, Image &record, int shown, SImageStatus state, bool upload);
    bool storeState(Patient *owner, Image &record, const SImageStatus &state, bool upload);
    void addStatusKeepingShown(Image &record, const SImageStatus &state) const;
    // The mark of a state made from the state fromId of the record's image. After a request of
    // the same making whose outcome was unknown, the same mark, and the server is asked for the
    // state it may hold first.
    struct PendingSave;
    PendingSave stateMark(const QString &imageId, const QString &fromId) const;
    void keepStateMark(const QString &imageId, const PendingSave &pending, bool unknown);
    // The text of a state save the server did not take.
    static QString stateFailureText(int code, bool unknown);
    // A save refused before sending because its image is deleted, told once per image for the
    // saves the user did not ask for by name (processing changes); true when refused.
    bool refuseDeleted(const QString &imageId, bool tellOnce);

    // A save that still goes to the server when the page ends before it started: what it is (for
    // the log), the work to do then (the posted work when empty), and afterwards why it was not
    // stored (empty when it was).
    struct EndSave {
        QString what;
        std::function<void()> work;
        std::function<QString()> notStored;
    };
    // Posts work to the save worker; done runs on the GUI thread with the model alive. With
    // atEnd, work the page's end finds not started goes on after the page, without done (and the
    // save kept for it is returned).
    struct QueuedSave;
    std::shared_ptr<QueuedSave> post(std::function<void()> work, std::function<void()> done, EndSave atEnd = {});
    // Why a save answered code was not stored, for the log at the end (empty when it was).
    static QString endReason(int code, bool unknown);
    static QString askedWhenTheEndCame();
    static EndSave measureEnd(const QString &what, const std::shared_ptr<MeasureAnswer> &out);
    // Hands the page end's word on the saves whose answers it did not hear to the end's writer.
    static void sayUnheard(const QVector<std::shared_ptr<QueuedSave>> &unheard);
    // The worker's part of a refusal: 1 when the server refused the change because the image is
    // deleted (the state and measurement roads ask there, never on the GUI thread).
    static int refusedAsDeletedOn(Service &worker, int code, const QString &patientGuid, const QString &imageId);
    // The server holds a state stored elsewhere since it was read here: asked before it is overwritten.
    void overChangedElsewhere(Patient *owner, const QString &guid, const QString &imageId, const SImageStatus &state,
                              const SImageStatus &theirs);
    // Sent for the patient guid (the owner's when empty).
    void sendState(Patient *owner, const QString &imageId, const SImageStatus &state, QString guid = {});
    void stateAnswered(const QString &imageId);
    void sendHeldPicture(const QString &imageId);
    // The held picture of the image is dropped (its change was dropped or the image deleted).
    bool dropHeldPicture(const QString &imageId);
    void takeStoredFactor(const QString &imageId, float factor);
    void measureAnswered(const QString &imageId);
    // The image change notices heard by patient (none without a service).
    std::shared_ptr<const NoticeCounts> changeCounts() const;
    void sendMeasureUpdate(const QString &imageId, const MeasureFields &item, MeasureDone done);
    // The server's state of the image becomes the one shown here.
    void takeStoredState(const QString &imageId, SImageStatus state);
    // Whether two states hold the same processing as the server keeps it.
    bool sameStored(const SImageStatus &a, const SImageStatus &b) const;
    // The patient's guid while p is the model's patient (answers for another are not applied).
    QString guidOf(const Patient *p) const;

    // A save of a new record whose request may have been stored without an answer.
    struct PendingSave {
        QString from;  // the state a made state is made from
        QString mark;
        bool maybeStored = false;
    };

    Patient *patient = nullptr;
    Service *service = nullptr;
    QMap<QString, ImageData> images;
    QMap<QString, QList<DiagnoseAnnotation *>> measureItems;
    QMap<QString, PendingSave> pendingStates;    // by image id
    QMap<QString, PendingSave> pendingMeasures;  // by state id
    QSet<QString> deleted;
    // By image: the shown state as the server last held it to this model's knowledge (read or
    // stored); the server's state of an image changed elsewhere while a change here is unsaved.
    QMap<QString, SImageStatus> known;
    QMap<QString, SImageStatus> elsewhere;
    QMap<QString, float> knownFactor;  // by image: the factor as last read or stored here
    QMap<QString, float> unansweredFactor;  // by image: a factor sent here whose answer never came
    int reloads = 0;
    // Goes with the model: a question answered after it is gone leaves it alone.
    std::shared_ptr<int> life = std::make_shared<int>(0);
    QString deletedPatient_;  // the guid of the patient the server no longer holds
    QSet<QString> deletedTold;  // told once for the processing saves
    QPointer<QWidget> boxParent;

    // The state requests on their way by image; the images whose shown state is being made on the
    // server, with the newest change waiting for it; the newest state to send after the request
    // on its way.
    QMap<QString, int> stateRequests;
    QSet<QString> stateMaking;
    QMap<QString, SImageStatus> stateWaiting;
    QMap<QString, SImageStatus> sendWaiting;
    QMap<QString, QString> waitingFor;  // the patient guid of each state waiting
    // By image: the pictures waiting for their state to be stored, each with the change it shows
    // (counted by changes), and the change whose state the server stored last. Shared with the worker.
    struct HeldPictures;
    std::shared_ptr<HeldPictures> held;
    QMap<QString, int> changes;  // the user's changes by image
    bool resaving = false;       // a change saved again by the model itself (not a new change)
    QMap<QString, int> measureRequests;  // by image
    // Measurement updates on their way by measurement id, and the newest one waiting behind.
    struct WaitingUpdate {
        QString imageId;
        MeasureFields item;
        MeasureDone done;
    };
    QSet<QString> measureUpdating;
    QMap<QString, WaitingUpdate> measureWaiting;
    // The saves posted with an end save, until the queue starts them.
    QVector<std::shared_ptr<QueuedSave>> endSaves;
    // By image, while a state is being made: the newest change for it (and its count of changes),
    // sent after it when the page ends first, and the make's save.
    struct MakingState {
        std::shared_ptr<SImageStatus> next;
        std::shared_ptr<int> change;
        std::function<void()> sendAfterMade;
        std::shared_ptr<QueuedSave> save;
    };
    QMap<QString, MakingState> makingNext;
    // Last: goes first, so that no answer comes to a model being taken apart.
    std::unique_ptr<JobQueue> saves;
};
