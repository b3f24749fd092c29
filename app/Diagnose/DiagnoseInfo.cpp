#include "Diagnose/DiagnoseInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/ProcessingRules.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Records/ErrorText.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "SQLService/Service.h"
#include "Tools/MyLogger.h"

namespace {

const char kTag[] = "DiagnoseInfo";
const int kServerOk = 1000;

QString tr(const char *text) { return QCoreApplication::translate("DiagnoseInfo", text); }

void showTips(const QString &title, const QString &text)
{
    CustomizeQMessageBox box(nullptr, title, text, 0, QStringLiteral("DiagnoseInfo"), TCPCLI_QUERY);
    // A notice is taken with OK, not answered with Yes.
    box.setConfirmText(tr("OK"));
    box.exec();
}

}  // namespace

DiagnoseInfo::DiagnoseInfo() : tipsBox(showTips) {}

bool DiagnoseInfo::guarded(const char *step, const std::function<bool()> &work) const
{
    // The picture work runs in slots: nothing it throws may leave them.
    QString detail;
    try {
        return work();
    } catch (const cv::Exception &e) {
        detail = QString::fromStdString(e.what());
    } catch (const std::exception &e) {
        detail = QString::fromLatin1(e.what());
    }
    MyLogger::log_qCritical(kTag, QString::fromLatin1(step) + ": the picture could not be processed: ", detail);
    if (tipsBox)
        tipsBox(tr("Tips"), tr("This picture cannot be processed."));
    return false;
}

void DiagnoseInfo::setPatient(Patient *p) { patient = p; }

void DiagnoseInfo::setService(Service *s) { service = s; }

bool DiagnoseInfo::loadImage(Patient *p, const QString &imageId, SImageStatus *out)
{
    Image record;
    if (!p || !p->GetImage(imageId, record) || record.GetOriginalMat().empty())
        return false;
    ImageData d;
    d.original = record.GetOriginalMat();
    d.geometryBase = d.original;
    d.thumbnail = record.GetSmallMat();
    d.source = record.source;
    SImageStatus first = record.StatusAt(0);
    if (first.rotate >= 0 && first.rotate <= 359 && first.rotate % 90 != 0) {
        MyLogger::log_qWarning(kTag, "loadImage: a rotation that is not a quarter turn is taken as 0: ", first.rotate);
        first.rotate = 0;
    }
    first.bMagnifyingGlass = false;
    first.bFlashlight = false;
    d.storedState = first;
    if (out)
        *out = first;
    images.insert(imageId, d);
    return true;
}

bool DiagnoseInfo::getImageData(const QString &imageId, ImageData *out) const
{
    if (out)
        *out = images.value(imageId);
    return true;
}

bool DiagnoseInfo::setImageData(const QString &imageId, const ImageData *data)
{
    if (data)
        images.insert(imageId, *data);
    return true;
}

bool DiagnoseInfo::removeImage(const QString &imageId)
{
    images.remove(imageId);
    return true;
}

void DiagnoseInfo::preprocess(ImageData &d, const SImageStatus &state, bool keepScale) const
{
    Pro_ProcessingOrg(d.original, d.preprocessed, state, PROCC_FULL, 0, d.source);
    const float scale = Pro_DisplayResize(d.preprocessed, d.original.rows, d.original.cols, d.source);
    if (!keepScale)
        d.displayScale = scale;
    d.geometryBase = d.preprocessed;
    d.processed = d.preprocessed;
    d.preprocessedCopy = d.preprocessed;
    d.stepSnapshot = d.processed;
}

// The adjustments of the state on the geometry base, then its rotation and flip.
void DiagnoseInfo::runFull(ImageData &d, const SImageStatus &state) const
{
    Pro_Processing(d.geometryBase, d.processed, d.stepSource, d.stepSnapshot, PROCC_FULL, state);
    Pro_Rotate(d.geometryBase, d.geometryBase, state.rotate);
    Pro_Rotate(d.processed, d.processed, state.rotate);
    Pro_Flip(d.geometryBase, d.geometryBase, state.flip);
    Pro_Flip(d.processed, d.processed, state.flip);
}

bool DiagnoseInfo::reprocessImage(const QString &imageId, SImageStatus state)
{
    ImageData d = images.value(imageId);
    if (d.original.empty())
        return false;
    if (!guarded("reprocessImage", [&] {
            preprocess(d, state, false);
            runFull(d, state);
            return true;
        }))
        return false;
    d.workingState = state;
    recordState(imageId, d, state);
    images.insert(imageId, d);
    return true;
}

void DiagnoseInfo::redoPreprocessing(const SImageStatus &now, const SImageStatus &before, ImageData &d) const
{
    if (d.original.empty() || (now.hd == before.hd && now.prehandle == before.prehandle))
        return;
    preprocess(d, now, true);
    Pro_Rotate(d.geometryBase, d.geometryBase, now.rotate);
    Pro_Rotate(d.processed, d.processed, now.rotate);
    Pro_Flip(d.geometryBase, d.geometryBase, now.flip);
    Pro_Flip(d.processed, d.processed, now.flip);
}

bool DiagnoseInfo::applyStep(const QString &imageId, proccType type, SImageStatus *state, int mode, int)
{
    if (!state || state->id.isEmpty())
        return false;
    return guarded("applyStep", [&] { return runStep(imageId, type, state, mode); });
}

bool DiagnoseInfo::runStep(const QString &imageId, proccType type, SImageStatus *state, int mode)
{
    ImageData d = images.value(imageId);
    redoPreprocessing(*state, d.workingState, d);
    d.workingState = *state;
    if (d.geometryBase.empty() || d.stepSource.empty() || d.processed.empty())
        return false;
    switch (mode) {
    case -1:
        Pro_ProcessingResume(d.stepSource, d.processed, d.stepSnapshot, type, *state);
        break;
    case 1:
    case 3:
        recordState(imageId, d, *state);
        Pro_Processing(d.geometryBase, d.processed, d.stepSource, d.stepSnapshot, type, *state);
        break;
    case 2:
        Pro_Processing(d.geometryBase, d.processed, d.stepSource, d.stepSnapshot, type, *state);
        break;
    default:
        break;
    }
    // What leaves the page (export, PACS, report) is the picture shown.
    if (mode == -1 || mode == 2)
        setApplied(imageId, *state);
    if (type == PROCC_ROTATE) {
        Pro_Rotate(d.geometryBase, d.geometryBase, d.stepRotate);
        Pro_Rotate(d.processed, d.processed, d.stepRotate);
    } else if (type == PROCC_FLIP) {
        Pro_Flip(d.geometryBase, d.geometryBase, d.stepFlip);
        Pro_Flip(d.processed, d.processed, d.stepFlip);
    }
    if (mode == 4)
        setApplied(imageId, *state);
    images.insert(imageId, d);
    return true;
}

bool DiagnoseInfo::stepHistory(const QString &imageId, bool forward, ImageData *out)
{
    return guarded("stepHistory", [&] { return runHistoryStep(imageId, forward, out); });
}

bool DiagnoseInfo::runHistoryStep(const QString &imageId, bool forward, ImageData *out)
{
    ImageData d = images.value(imageId);
    if (forward) {
        if (d.historyPos >= d.history.size())
            return false;
        ++d.historyPos;
    } else {
        if (d.historyPos <= 1)
            return false;
        --d.historyPos;
    }
    const SImageStatus state = d.history.at(d.historyPos - 1);
    redoPreprocessing(state, d.workingState, d);
    d.workingState = state;
    if (!d.preprocessed.empty()) {
        Pro_DisplayResize(d.preprocessed, d.original.rows, d.original.cols, d.source);
        d.geometryBase = d.preprocessed;
        d.processed = d.preprocessed;
        d.preprocessedCopy = d.preprocessed;
        d.stepSnapshot = d.processed;
        runFull(d, state);
    }
    setApplied(imageId, state);
    refreshThumbnail(patient, imageId);
    if (out)
        *out = d;
    return true;
}

bool DiagnoseInfo::buildHistogramBase(const QString &imageId, cv::Mat &out) const
{
    ImageData d = images.value(imageId);
    // The histogram of the picture the window works on: the pre-processed one (normalisation and
    // preset done), so that a normal picture spreads over the window's scale.
    SImageStatus state = d.workingState;
    cv::Mat base = d.original;
    if (!d.preprocessed.empty()) {
        base = d.preprocessed;
        state.prehandle = 0;
    }
    if (!guarded("buildHistogramBase", [&] { return Pro_Histogram(base, d.histogramBase, state, d.source); }))
        return false;
    out = d.histogramBase;
    return true;
}

bool DiagnoseInfo::refreshThumbnail(Patient *p, const QString &imageId)
{
    const cv::Mat processed = images.value(imageId).processed;
    if (processed.empty() || processed.cols <= 0)
        return false;
    const int height = std::max(1, static_cast<int>(processed.rows * 200.0 / processed.cols));
    cv::Mat thumb;
    if (!guarded("refreshThumbnail", [&] {
            cv::resize(processed, thumb, cv::Size(200, height), 0, 0, cv::INTER_LINEAR);
            return true;
        }))
        return false;
    Image record;
    if (!p || !p->GetImage(imageId, record))
        return false;
    record.SetSmallMat(thumb);
    return p->UpdateImage(&record);
}

void DiagnoseInfo::recordState(const QString &imageId, ImageData &d, const SImageStatus &state)
{
    if (d.historyPos < d.historyEnd && d.historyPos < d.history.size())
        d.history.erase(d.history.begin() + d.historyPos, d.history.end());
    d.history.append(state);
    d.historyEnd = d.history.size();
    d.historyPos = d.history.size();
    setApplied(imageId, state);
}

bool DiagnoseInfo::setApplied(const QString &imageId, const SImageStatus &state)
{
    Image record;
    if (!patient || !patient->GetImage(imageId, record))
        return false;
    record.SetAppliedStatus(state);
    return patient->UpdateImage(&record);
}

bool DiagnoseInfo::addState(Patient *p, SImageStatus *state)
{
    Image record;
    if (!p || !state || !p->GetImage(p->GetCurrentImageId(), record))
        return false;
    if (refuseDeleted(record.id, false))
        return false;
    const ImageData d = images.value(record.id);
    state->time = QDateTime::currentDateTime().toString("yyyy.MM.dd hh:mm:ss");
    state->id.clear();
    bool unknown = false;
    const int code = service ? makeState(p, record, d.storedState.id, state, &unknown) : 0;
    if (code != kServerOk) {
        MyLogger::log_qWarning(kTag, "addState: the server did not create the state, code ", code);
        if (service && !unknown && learnDeleted(p->guid, record.id, code))
            tipsBox(tr("Tips"), deletedImageText());
        else if (service)
            tipsBox(tr("Tips"), stateFailureText(code, unknown && service->answerLost(code)));
        return false;
    }
    state->savedOnServer = true;
    addStatusKeepingShown(record, *state);
    return p->UpdateImage(&record);
}

int DiagnoseInfo::makeState(Patient *p, const Image &record, const QString &fromId, SImageStatus *state,
                           bool *unknown)
{
    PendingSave pending = pendingStates.value(record.id);
    // Only a making from the same state is the same save again.
    if (pending.mark.isEmpty() || pending.from != fromId)
        pending = PendingSave{fromId, Service::newSaveMark(), false};
    const int code = service->addTempStateUnlessStored(fromId, state, p->guid, record, pending.mark,
                                                       pending.maybeStored, -1, unknown);
    if (*unknown) {
        pending.maybeStored = true;
        pendingStates.insert(record.id, pending);
    } else {
        pendingStates.remove(record.id);
    }
    return code;
}

QString DiagnoseInfo::stateFailureText(int code, bool unknown)
{
    if (unknown && code == 800)
        return tr("The data server did not answer; the state may have been saved. Saving again will not make a "
                  "second one");
    // An answer without a result (an HTTP error page, a cut reply) is a refusal, not a lost connection.
    if (code == 0)
        return tr("The data server refused the request");
    return ErrorText().ServerErrorText(code);
}

QString DiagnoseInfo::deletedImageText()
{
    return tr("This image was deleted on another workstation; the change is not saved");
}

void DiagnoseInfo::markDeleted(const QString &imageId)
{
    if (imageId.isEmpty() || deleted.contains(imageId))
        return;
    MyLogger::log_qWarning(kTag, "the image was deleted on another workstation: ", imageId);
    deleted.insert(imageId);
    pendingStates.remove(imageId);
    if (imageDeleted)
        imageDeleted(imageId);
}

bool DiagnoseInfo::learnDeleted(const QString &patientGuid, const QString &imageId, int code)
{
    if (!service || code == kServerOk || service->refusedAsDeleted(code, patientGuid, imageId) != 1)
        return false;
    markDeleted(imageId);
    return true;
}

bool DiagnoseInfo::refuseDeleted(const QString &imageId, bool tellOnce)
{
    if (!isDeleted(imageId))
        return false;
    MyLogger::log_qWarning(kTag, "a save of an image deleted on another workstation is refused: ", imageId);
    if (!tellOnce || !deletedTold.contains(imageId))
        tipsBox(tr("Tips"), deletedImageText());
    if (tellOnce)
        deletedTold.insert(imageId);
    return true;
}

void DiagnoseInfo::addStatusKeepingShown(Image &record, const SImageStatus &state) const
{
    // Adding makes the first state current and applied: the state shown stays both.
    const SImageStatus current = record.GetCurrentStatus();
    const SImageStatus applied = record.GetAppliedStatus();
    record.AddStatus(state);
    record.statusIds.append(state.id);
    if (!current.id.isEmpty()) {
        SImageStatus keep = current;
        record.UpdataStatus(&keep, false);
    }
    if (!applied.id.isEmpty())
        record.SetAppliedStatus(applied);
}

bool DiagnoseInfo::saveState(Patient *p, SImageStatus state, bool upload)
{
    if (!p)
        return false;
    const QString imageId = p->GetCurrentImageId();
    Patient *owner = patient ? patient : p;
    Image record;
    if (!owner->GetImage(imageId, record))
        return false;
    // The processing of an image gone from the server is kept nowhere (told once).
    if (refuseDeleted(imageId, true))
        return false;
    auto open = images.find(imageId);
    // The work goes to the state shown; "End Status" (the first) unless another one was chosen.
    int shown = -1;
    if (open != images.end()) {
        for (int i = 1; i < record.StatusCount(); ++i)
            if (record.statuses[size_t(i)].id == open->storedState.id)
                shown = i;
    }
    if (shown > 0)
        return saveShownState(p, owner, record, shown, state, upload);
    // The measurements of the stored state are the view's (it stores them itself): a processing
    // change keeps them as they are.
    if (record.StatusCount() > 0) {
        const SImageStatus &kept = record.statuses.front();
        state.measures = kept.measures;
        state.savedOnServer = kept.savedOnServer;
    }
    record.StatusAt(0);  // the first stored state is the one replaced, whatever was current
    record.UpdataStatus(&state, true);
    // The open image's view state follows the stored one, so that what the view stores next
    // (its measurements) carries this processing and not the one it was opened with.
    if (open != images.end() && open->storedState.id == state.id) {
        open->storedState = state;
    }
    return sendState(p, owner, record, state, upload);
}

bool DiagnoseInfo::saveShownState(Patient *p, Patient *owner, Image &record, int shown, SImageStatus state,
                                  bool upload)
{
    const QString imageId = record.id;
    SImageStatus target = record.statuses[size_t(shown)];
    if (shown < ProcessingRules::namedStateCount(record.source)) {
        // A named state ("Initial Status", "Original Status") stays as it was: the work makes a
        // new state from it, with its measurements, and goes on there.
        SImageStatus made;
        made.time = QDateTime::currentDateTime().toString("yyyy.MM.dd hh:mm:ss");
        bool unknown = false;
        const int code = service ? makeState(p, record, target.id, &made, &unknown) : 0;
        if (code != kServerOk) {
            // Nothing is known to be stored; the next save tries again (told once, as a failed
            // upload is), and finds a state the server made without an answer.
            MyLogger::log_qWarning(kTag, "saveState: no new state from the one shown, code ", code);
            if (!unknown && learnDeleted(p->guid, imageId, code))
                refuseDeleted(imageId, true);
            else if (!record.IsPendingSave())
                tipsBox(tr("Tips"), stateFailureText(code, unknown && service && service->answerLost(code)));
            record.SetPendingSave(true);
            owner->UpdateImage(&record);
            return false;
        }
        made.savedOnServer = true;
        addStatusKeepingShown(record, made);
        target = made;
    }
    // The processing of the change; the state keeps its id, time and measurements.
    const QString id = target.id;
    const QString time = target.time;
    const QVector<QStringList> measures = target.measures;
    const bool fetched = target.savedOnServer;
    target = state;
    target.id = id;
    target.time = time;
    target.measures = measures;
    target.savedOnServer = fetched;
    record.UpdataStatus(target);
    record.UpdataStatus(&target, false);
    record.SetAppliedStatus(target);
    images[imageId].storedState = target;
    images[imageId].workingState.id = target.id;
    return sendState(p, owner, record, target, upload);
}

bool DiagnoseInfo::sendState(Patient *p, Patient *owner, Image &record, SImageStatus &state, bool upload)
{
    bool sent = true;
    if (upload || record.IsPendingSave()) {
        const int code = service ? service->updataProInformation(&state, p->guid, record.id) : 0;
        sent = code == kServerOk;
        if (!sent) {
            MyLogger::log_qWarning(kTag, "saveState: the server did not store the state, code ", code);
            if (learnDeleted(p->guid, record.id, code)) {
                refuseDeleted(record.id, true);
                owner->UpdateImage(&record);
                return false;
            }
            // Told once; the state is sent again with the next save (the whole state: stored once
            // more, never twice).
            if (!record.IsPendingSave())
                tipsBox(tr("Tips"), stateFailureText(code, service && service->answerLost(code)));
        }
        record.SetPendingSave(!sent);
    }
    owner->UpdateImage(&record);
    return sent;
}

bool DiagnoseInfo::deleteState(Patient *p, SImageStatus *state)
{
    Image record;
    if (!p || !state || state->id.isEmpty() || !p->GetImage(p->GetCurrentImageId(), record))
        return false;
    if (refuseDeleted(record.id, false))
        return false;
    const int code = service ? service->deleteProcessing(state->id) : 0;
    if (code != kServerOk) {
        MyLogger::log_qWarning(kTag, "deleteState: the server did not delete the state, code ", code);
        if (learnDeleted(p->guid, record.id, code))
            tipsBox(tr("Tips"), deletedImageText());
        return false;
    }
    record.RemoveStatus(state->id);
    return p->UpdateImage(&record);
}

bool DiagnoseInfo::checkServer()
{
    return reportServer(service && service->isConnected());
}

bool DiagnoseInfo::reportServer(bool connected)
{
    if (!connected)
        tipsBox(tr("Tips"), tr("Server disconnected, deletion failed"));
    return connected;
}

bool DiagnoseInfo::getMeasureItems(const QString &imageId, QList<DiagnoseAnnotation *> &out) const
{
    out = measureItems.value(imageId);
    return true;
}

bool DiagnoseInfo::setMeasureItems(const QString &imageId, const QList<DiagnoseAnnotation *> &items)
{
    measureItems.insert(imageId, items);
    return true;
}

bool DiagnoseInfo::removeMeasureItems(const QString &imageId, const QString &mode)
{
    auto it = measureItems.find(imageId);
    if (it != measureItems.end()) {
        qDeleteAll(*it);
        it->clear();
        if (mode == QLatin1String("remove"))
            measureItems.erase(it);
    }
    return true;
}

bool DiagnoseInfo::clearMeasureItems()
{
    for (QList<DiagnoseAnnotation *> &items : measureItems)
        qDeleteAll(items);
    measureItems.clear();
    return true;
}

bool DiagnoseInfo::removeMeasureItemAt(const QString &imageId, int index)
{
    auto it = measureItems.find(imageId);
    if (it != measureItems.end() && index >= 0 && index < it->size())
        delete it->takeAt(index);
    return true;
}

int DiagnoseInfo::nextMeasureOrder(const QString &imageId) const
{
    const QList<DiagnoseAnnotation *> items = measureItems.value(imageId);
    return items.isEmpty() ? 0 : items.first()->order + 1;
}

bool DiagnoseInfo::addMeasure(const QString &imageId, DiagnoseAnnotation *item)
{
    lastSaveUnanswered_ = false;
    if (!service || !item || isDeleted(imageId))
        return false;
    PendingSave pending = pendingMeasures.value(item->processingId);
    if (pending.mark.isEmpty())
        pending.mark = Service::newSaveMark();
    bool unknown = false;
    const int code = service->addMeasureUnlessStored(item, pending.mark, pending.maybeStored, -1, &unknown);
    if (unknown) {
        pending.maybeStored = true;
        pendingMeasures.insert(item->processingId, pending);
    } else {
        pendingMeasures.remove(item->processingId);
    }
    lastSaveUnanswered_ = unknown && service->answerLost(code);
    if (!unknown)
        learnDeleted(patient ? patient->guid : QString(), imageId, code);
    return code == kServerOk;
}

bool DiagnoseInfo::updateMeasure(const QString &imageId, DiagnoseAnnotation *item)
{
    lastSaveUnanswered_ = false;
    if (!service || !item || isDeleted(imageId))
        return false;
    // The whole measurement: sent again, it is stored once more, never twice.
    const int code = service->updateMeasure(item);
    lastSaveUnanswered_ = service->answerLost(code);
    learnDeleted(patient ? patient->guid : QString(), imageId, code);
    return code == kServerOk;
}

bool DiagnoseInfo::deleteMeasure(const QString &imageId, const QString &measureId)
{
    if (!service || isDeleted(imageId))
        return false;
    const int code = service->deleteMeasure(measureId);
    learnDeleted(patient ? patient->guid : QString(), imageId, code);
    return code == kServerOk;
}

bool DiagnoseInfo::queryMeasures(const QString &stateId, QVector<QStringList> &out)
{
    return service && service->queryMeasureList(stateId, out) == kServerOk;
}
