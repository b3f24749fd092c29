#pragma once
// The model behind the diagnosis page: a working record per open image, the processing of its
// states into pictures, the undo history, the measurement items per image and the calls that
// keep states and measurements on the data server. GUI thread only.
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <opencv2/core.hpp>

#include "Diagnose/ImageData.h"
#include "Diagnose/SImageStatus.h"
#include "processing/imagepro.h"

class DiagnoseAnnotation;
class Image;
class Patient;
class Service;

class DiagnoseInfo
{
public:
    DiagnoseInfo();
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
    // image record only when the server created it.
    bool addState(Patient *p, SImageStatus *state);
    // The state's processing goes to the state shown: "End Status" (the current image's first
    // stored state, whose id it keeps) unless another one was chosen; a named state that is not the
    // first ("Initial Status", "Original Status") stays as it is and a new state is made from it on
    // the server, which then is the one shown. With upload, or while an earlier upload failed, the
    // state is sent to the server. False when the new state or the upload failed.
    bool saveState(Patient *p, SImageStatus state, bool upload);
    // Deletes the state on the server and, when the server deleted it, from the image record.
    bool deleteState(Patient *p, SImageStatus *state);
    // Whether the server answers; tells the user when it does not.
    bool checkServer();
    // The second half of checkServer for an answer obtained elsewhere (on a worker).
    bool reportServer(bool connected);

    // The measurement items of each image; removing them through the model deletes them.
    bool getMeasureItems(const QString &imageId, QList<DiagnoseAnnotation *> &out) const;
    bool setMeasureItems(const QString &imageId, const QList<DiagnoseAnnotation *> &items);
    // Deletes the image's items; mode "remove" also drops the image's entry.
    bool removeMeasureItems(const QString &imageId, const QString &mode);
    bool clearMeasureItems();
    bool removeMeasureItemAt(const QString &imageId, int index);
    int nextMeasureOrder(const QString &imageId) const;
    // A new measurement of a state carries a mark; after an add of that state whose answer was
    // lost, the next add there asks the server for the measurement of that mark first and takes
    // its place (the view dropped the one it could not store). The measurement calls name the
    // image whose measurement it is.
    bool addMeasure(const QString &imageId, DiagnoseAnnotation *item);
    bool updateMeasure(const QString &imageId, DiagnoseAnnotation *item);
    // The last measurement add or update may have reached the server without an answer.
    bool lastSaveUnanswered() const { return lastSaveUnanswered_; }
    bool deleteMeasure(const QString &imageId, const QString &measureId);
    bool queryMeasures(const QString &stateId, QVector<QStringList> &out);

    // Images deleted on another workstation: the server holds them no more. Their saves (states,
    // measurements) are refused with that reason before anything is sent; a save the server
    // refused because its image is gone marks the image too. imageDeleted (set by the page) hears
    // each image marked, once.
    void markDeleted(const QString &imageId);
    bool isDeleted(const QString &imageId) const { return deleted.contains(imageId); }
    std::function<void(const QString &imageId)> imageDeleted;
    // What a refused save of a deleted image tells.
    static QString deletedImageText();
    // After a save of the patient's image got code: marks the image when the refusal says it is
    // deleted; true then.
    bool learnDeleted(const QString &patientGuid, const QString &imageId, int code);

    bool maximized = false;  // one image view fills the image area

    // Shows a notice to the user (title, text); tests replace it.
    std::function<void(const QString &, const QString &)> tipsBox;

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
    bool saveShownState(Patient *p, Patient *owner, Image &record, int shown, SImageStatus state, bool upload);
    bool sendState(Patient *p, Patient *owner, Image &record, SImageStatus &state, bool upload);
    void addStatusKeepingShown(Image &record, const SImageStatus &state) const;
    // A state made on the server from the state fromId of the record's image. After a request of
    // the same making whose answer was lost, the server is asked for the state it may hold first.
    // *unknown: the outcome is not known.
    int makeState(Patient *p, const Image &record, const QString &fromId, SImageStatus *state, bool *unknown);
    // The text of a state save the server did not take.
    static QString stateFailureText(int code, bool unknown);
    // A save refused before sending because its image is deleted, told once per image for the
    // saves the user did not ask for by name (processing changes); true when refused.
    bool refuseDeleted(const QString &imageId, bool tellOnce);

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
    bool lastSaveUnanswered_ = false;
    QSet<QString> deleted;
    QSet<QString> deletedTold;  // told once for the processing saves
};
