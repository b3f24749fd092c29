#include "Diagnose/DiagnoseInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>

#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/ProcessingRules.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Records/ErrorText.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/Service.h"
#include "Tools/JobQueue.h"
#include "Tools/MyLogger.h"
#include "Tools/PictureWrite.h"

namespace {

const char kTag[] = "DiagnoseInfo";
const int kServerOk = 1000;

QString tr(const char *text) { return QCoreApplication::translate("DiagnoseInfo", text); }

void showTips(QWidget *parent, const QString &title, const QString &text)
{
    // Without its page (gone, or never given) the box is over the window the user is in.
    CustomizeQMessageBox box(parent ? parent : CustomizeQMessageBox::shownOwner(nullptr), title, text, 0,
                             QStringLiteral("DiagnoseInfo"), TCPCLI_QUERY);
    // A notice is taken with OK, not answered with Yes.
    box.setConfirmText(tr("OK"));
    box.exec();
}

// 1 Yes, 0 No, -1 closed without an answer (Escape, the window closed).
int askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    CustomizeQMessageBox box(parent ? parent : CustomizeQMessageBox::shownOwner(nullptr), title, text, 1,
                             QStringLiteral("DiagnoseInfo"), TCPCLI_QUERY);
    box.setCloseAsEscape();
    QString result;
    QObject::connect(&box, &CustomizeQMessageBox::SendResult,
                     [&result](QString answer, QString, TCPCliSendCommand) { result = answer; });
    box.exec();
    return result == QLatin1String("Yes") ? 1 : result == QLatin1String("No") ? 0 : -1;
}

}  // namespace

struct DiagnoseInfo::HeldPictures {
    struct Picture {
        QString guid;
        cv::Mat picture;
        int change = 0;
    };
    // A state sent whose answer did not come: it may be stored (as the server may show later).
    struct Unknown {
        QString guid;
        SImageStatus state;
        int change = 0;
    };
    QMutex lock;
    QMap<QString, Picture> byImage;
    QMap<QString, int> stored;
    QMap<QString, SImageStatus> storedState;  // the state stored last, by image
    QMap<QString, Unknown> unknown;
    // A state request posted and not started yet (the queue drops it at the end): sent there.
    struct Queued {
        QString guid;
        SImageStatus state;
        SImageStatus read;
        int change = 0;
        quint64 ticket = 0;
    };
    QMap<QString, Queued> queued;
    quint64 tickets = 0;
    QMap<QString, Unknown> unknowns()
    {
        QMutexLocker hold(&lock);
        return unknown;
    }
    // The server holds the state whose answer did not come: it is stored (true then).
    bool settle(Service &worker, const QString &imageId, const Unknown &sent)
    {
        SImageStatus onServer;
        onServer.id = sent.state.id;
        if (worker.queryProcessing(&onServer) != 1000 || onServer.id != sent.state.id ||
            !worker.sameStoredProcessing(onServer, sent.state))
            return false;
        QMutexLocker hold(&lock);
        const auto it = unknown.constFind(imageId);
        if (it == unknown.constEnd() || it->change != sent.change)
            return false;
        unknown.remove(imageId);
        stored.insert(imageId, sent.change);
        storedState.insert(imageId, sent.state);
        return true;
    }
    // The held picture whose change the server stored (false when there is none).
    bool due(const QString &imageId, Picture *out)
    {
        QMutexLocker hold(&lock);
        const auto it = byImage.constFind(imageId);
        if (it == byImage.constEnd() || stored.value(imageId, -1) != it->change)
            return false;
        *out = *it;
        return true;
    }
    // Sent: dropped unless a newer picture took its place meanwhile.
    void sent(const QString &imageId, const Picture &picture)
    {
        QMutexLocker hold(&lock);
        const auto it = byImage.constFind(imageId);
        if (it != byImage.constEnd() && it->change == picture.change && it->guid == picture.guid)
            byImage.remove(imageId);
    }
};

DiagnoseInfo::DiagnoseInfo()
    : tipsBox([this](const QString &title, const QString &text) { showTips(boxWindow(), title, text); }),
      askBox([this](const QString &title, const QString &text) { return askYesNo(boxWindow(), title, text); })
{
    held = std::make_shared<HeldPictures>();
}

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
    known.insert(imageId, record.StatusAt(0));
    knownFactor.insert(imageId, record.measurementFactor);
    elsewhere.remove(imageId);
    // A picture of a change still on its way or unsaved here stays held for its state.
    if (!stateSaving(imageId) && !stateMaking.contains(imageId) && !record.IsPendingSave())
        dropHeldPicture(imageId);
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
    if (!data)
        return true;
    // Another stored state chosen to be shown: as the image record holds it, it is what the server
    // holds to this model's knowledge.
    if (images.contains(imageId) && !data->storedState.id.isEmpty() &&
        data->storedState.id != known.value(imageId).id)
        known.insert(imageId, data->storedState);
    images.insert(imageId, *data);
    return true;
}

bool DiagnoseInfo::removeImage(const QString &imageId)
{
    images.remove(imageId);
    known.remove(imageId);
    knownFactor.remove(imageId);
    elsewhere.remove(imageId);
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
    record.SetLoadedSmallMat(thumb);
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

// ---- the save worker ----------------------------------------------------------------------------

struct DiagnoseInfo::QueuedSave {
    std::atomic<int> phase{0};  // queued, started by the queue, or taken by the page's end
    std::function<void()> work;
    EndSave atEnd;
};

namespace {
// A kept save: queued, started by the queue, ran, its answer heard, or taken by the page's end.
enum { kQueued, kStarted, kRan, kAnswered, kTaken };
}

DiagnoseInfo::~DiagnoseInfo()
{
    // Saves the queue has not started go on after the page, one after another, on the program's
    // end writer (which its end waits for); what was not stored is said there.
    QVector<std::shared_ptr<QueuedSave>> left, unheard;
    QSet<QueuedSave *> making;
    for (const MakingState &m : makingNext)
        making.insert(m.save.get());
    for (const auto &save : endSaves) {
        int queued = kQueued;
        if (save->phase.compare_exchange_strong(queued, kTaken))
            left << save;
        else if (save->phase != kAnswered && !making.contains(save.get()))
            unheard << save;
    }
    // Nothing queued runs any more and no answer comes; the request on its way is not waited for
    // here but on the end's writer, within the program's end bound.
    const std::function<void()> running = JobQueue::release(std::move(saves));
    if (!service)
        return;
    PictureWrite::run(
        nullptr,
        [running](QString *) {
            running();
            return true;
        },
        {}, PictureWrite::Lane::PageEnd);
    // A state made whose answer was not heard: the newest change goes to it.
    for (auto it = makingNext.cbegin(); it != makingNext.cend(); ++it) {
        *it->change = changes.value(it.key());
        if (it->save->phase == kTaken || it->save->phase == kQueued)
            continue;
        auto save = std::make_shared<QueuedSave>();
        save->work = it->sendAfterMade;
        save->atEnd = {it->save->atEnd.what, {}, it->save->atEnd.notStored};
        left << save;
    }
    // An update waiting for the one on its way goes after it.
    for (const WaitingUpdate &waiting : measureWaiting) {
        auto save = std::make_shared<QueuedSave>();
        auto out = std::make_shared<MeasureAnswer>();
        out->fields = waiting.item;
        save->work = [out, worker = service->forWorker()]() mutable {
            out->code = worker.updateMeasure(out->fields);
            out->unknown = worker.answerLost(out->code);
        };
        save->atEnd = measureEnd(QStringLiteral("the change of measurement %1").arg(waiting.item.id), out);
        left << save;
    }
    for (const auto &save : left)
        PictureWrite::run(
            nullptr,
            [save](QString *reason) {
                (save->atEnd.work ? save->atEnd.work : save->work)();
                *reason = save->atEnd.notStored();
                return reason->isEmpty();
            },
            {}, PictureWrite::Lane::PageEnd, save->atEnd.what);
    // The states go last, so that the picture of a state stored by a save above goes with them.
    QMap<QString, HeldPictures::Queued> notStarted;
    {
        QMutexLocker hold(&held->lock);
        notStarted = held->queued;
        held->queued.clear();
    }
    QMap<QString, QString> guids;
    for (auto it = sendWaiting.cbegin(); it != sendWaiting.cend(); ++it)
        guids.insert(it.key(), waitingFor.value(it.key(), guidOf(patient)));
    QStringList images;
    {
        QMutexLocker hold(&held->lock);
        images = held->byImage.keys();
    }
    if (notStarted.isEmpty() && sendWaiting.isEmpty() && images.isEmpty()) {
        sayUnheard(unheard);
        return;
    }
    // Named by the images whose states it sends (a picture follows its state, which is said itself).
    QStringList named = QStringList(notStarted.keys()) + sendWaiting.keys();
    named.removeDuplicates();
    PictureWrite::run(
        nullptr,
        [worker = service->forWorker(), pictures = held, notStarted, waiting = sendWaiting, guids, known = known,
         changes = changes](QString *reason) mutable {
            QStringList failed;
            // A request posted and never started goes as it would have (unless a newer change waits for it).
            for (auto it = notStarted.cbegin(); it != notStarted.cend(); ++it) {
                if (waiting.contains(it.key()))
                    continue;
                if (!it->read.id.isEmpty()) {
                    SImageStatus onServer;
                    onServer.id = it->read.id;
                    if (worker.queryProcessing(&onServer) != kServerOk ||
                        (onServer.id == it->read.id && !worker.sameStoredProcessing(onServer, it->read))) {
                        failed << it.key();
                        continue;
                    }
                }
                SImageStatus sent = it->state;
                if (worker.updataProInformation(&sent, it->guid, it.key()) == kServerOk) {
                    QMutexLocker hold(&pictures->lock);
                    pictures->stored.insert(it.key(), it->change);
                } else {
                    failed << it.key();
                }
            }
            // A state sent whose answer did not come and that the server holds by now is stored
            // (so that the newest change waiting for it is not taken for another workstation's).
            const auto unknown = pictures->unknowns();
            for (auto it = unknown.cbegin(); it != unknown.cend(); ++it)
                pictures->settle(worker, it.key(), it.value());
            // The newest change waiting for the request that was on its way goes too, unless the
            // server holds another workstation's state by now (nobody is left to ask).
            for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
                SImageStatus read;
                {
                    QMutexLocker hold(&pictures->lock);
                    read = pictures->storedState.value(it.key(), known.value(it.key()));
                }
                SImageStatus onServer;
                onServer.id = read.id;
                if (read.id != it->id || worker.queryProcessing(&onServer) != kServerOk ||
                    !worker.sameStoredProcessing(onServer, read)) {
                    failed << it.key();
                    continue;
                }
                SImageStatus sent = *it;
                if (worker.updataProInformation(&sent, guids.value(it.key()), it.key()) == kServerOk) {
                    QMutexLocker hold(&pictures->lock);
                    pictures->stored.insert(it.key(), changes.value(it.key()));
                } else {
                    failed << it.key();
                }
            }
            // The picture of each state stored by now.
            QStringList images;
            {
                QMutexLocker hold(&pictures->lock);
                images = pictures->byImage.keys();
            }
            for (const QString &imageId : images) {
                HeldPictures::Picture due;
                if (!pictures->due(imageId, &due))
                    continue;
                const int code = worker.updateZoomImage(due.guid, imageId, due.picture);
                if (code != kServerOk)
                    MyLogger::log_qWarning(kTag, "the picture of a stored state was not stored at the end, code ", code);
            }
            failed.removeDuplicates();
            if (!failed.isEmpty())
                *reason = QStringLiteral("the change of image %1 was not stored").arg(failed.join(QStringLiteral(", ")));
            return failed.isEmpty();
        },
        {}, PictureWrite::Lane::PageEnd,
        named.isEmpty() ? QString() : QStringLiteral("the states of image %1").arg(named.join(QStringLiteral(", "))));
    sayUnheard(unheard);
}

void DiagnoseInfo::sayUnheard(const QVector<std::shared_ptr<QueuedSave>> &unheard)
{
    // A save whose answer was not heard (the one on its way, or one answered just now) is said
    // when it was not stored, once everything before it is done.
    for (const auto &save : unheard)
        PictureWrite::run(
            nullptr,
            [save](QString *reason) {
                *reason = save->atEnd.notStored();
                return reason->isEmpty();
            },
            {}, PictureWrite::Lane::PageEnd, save->atEnd.what);
}

DiagnoseInfo::EndSave DiagnoseInfo::measureEnd(const QString &what, const std::shared_ptr<MeasureAnswer> &out)
{
    return {what, {}, [out] { return endReason(out->code, out->unknown); }};
}

QString DiagnoseInfo::askedWhenTheEndCame()
{
    return QStringLiteral("the program ended while it asked about the change made on another workstation");
}

QString DiagnoseInfo::endReason(int code, bool unknown)
{
    if (code == kServerOk)
        return {};
    if (unknown || Service::outcomeUnknown(code))
        return QStringLiteral("the data server did not answer (code %1); it may have been stored").arg(code);
    return QStringLiteral("the data server refused it (code %1)").arg(code);
}

std::shared_ptr<DiagnoseInfo::QueuedSave> DiagnoseInfo::post(std::function<void()> work, std::function<void()> done,
                                                              EndSave atEnd)
{
    if (!saves)
        saves = std::make_unique<JobQueue>();
    std::shared_ptr<QueuedSave> kept;
    if (atEnd.notStored) {
        endSaves.erase(std::remove_if(endSaves.begin(), endSaves.end(),
                                      [](const std::shared_ptr<QueuedSave> &s) { return s->phase == kAnswered; }),
                       endSaves.end());
        auto save = std::make_shared<QueuedSave>();
        save->work = std::move(work);
        save->atEnd = std::move(atEnd);
        endSaves << save;
        kept = save;
        work = [save] {
            int queued = kQueued;
            if (!save->phase.compare_exchange_strong(queued, kStarted))
                return;
            save->work();
            save->phase = kRan;
        };
    }
    saves->post(
        [work = std::move(work)]() {
            work();
            return QVariant();
        },
        [kept, done = std::move(done)](const QVariant &) {
            if (kept)
                kept->phase = kAnswered;
            done();
        });
    return kept;
}

bool DiagnoseInfo::saving() const { return saves && saves->pending() > 0; }

bool DiagnoseInfo::stateSaving(const QString &imageId) const { return stateRequests.value(imageId) > 0; }

int DiagnoseInfo::refusedAsDeletedOn(Service &worker, int code, const QString &patientGuid, const QString &imageId)
{
    if (code == kServerOk || Service::outcomeUnknown(code) || patientGuid.isEmpty() || imageId.isEmpty())
        return 0;
    return worker.refusedAsDeleted(code, patientGuid, imageId);
}

QString DiagnoseInfo::guidOf(const Patient *p) const { return p ? p->guid : QString(); }

QWidget *DiagnoseInfo::boxWindow() const { return boxParent ? boxParent->window() : nullptr; }

// ---- states ---------------------------------------------------------------------------------------

DiagnoseInfo::PendingSave DiagnoseInfo::stateMark(const QString &imageId, const QString &fromId) const
{
    PendingSave pending = pendingStates.value(imageId);
    // Only a making from the same state is the same save again.
    if (pending.mark.isEmpty() || pending.from != fromId)
        pending = PendingSave{fromId, Service::newSaveMark(), false};
    return pending;
}

void DiagnoseInfo::keepStateMark(const QString &imageId, const PendingSave &pending, bool unknown)
{
    if (unknown) {
        PendingSave kept = pending;
        kept.maybeStored = true;
        pendingStates.insert(imageId, kept);
    } else {
        pendingStates.remove(imageId);
    }
}

bool DiagnoseInfo::addState(Patient *p, SImageStatus *state, StateDone done)
{
    Image record;
    if (!p || !state || !p->GetImage(p->GetCurrentImageId(), record))
        return false;
    if (refuseDeleted(record.id, false))
        return false;
    if (!service) {
        if (done)
            done(false, *state);
        return true;
    }
    const ImageData d = images.value(record.id);
    state->time = QDateTime::currentDateTime().toString("yyyy.MM.dd hh:mm:ss");
    state->id.clear();
    const PendingSave pending = stateMark(record.id, d.storedState.id);
    struct Out {
        int code = 0;
        bool unknown = false;
        bool lost = false;
        int deleted = 0;
        SImageStatus state;
    };
    auto out = std::make_shared<Out>();
    out->state = *state;
    const QString guid = p->guid;
    const QString imageId = record.id;
    Image asked = record;
    ++stateRequests[imageId];
    post(
        [out, worker = service->forWorker(), pending, guid, asked]() mutable {
            out->code = worker.addTempStateUnlessStored(pending.from, &out->state, guid, asked, pending.mark,
                                                        pending.maybeStored, -1, &out->unknown);
            out->lost = out->unknown && out->code == 800;
            if (out->lost) {
                // The answer was lost: the server's word on the mark is what is shown.
                SImageStatus found;
                if (worker.findStateByMark(guid, asked, pending.mark, &found) == kServerOk && !found.id.isEmpty()) {
                    out->state = found;
                    out->code = kServerOk;
                    out->unknown = out->lost = false;
                }
            }
            if (out->code != kServerOk && !out->unknown)
                out->deleted = refusedAsDeletedOn(worker, out->code, guid, asked.id);
        },
        [this, out, pending, guid, imageId, p, done]() {
            stateAnswered(imageId);
            keepStateMark(imageId, pending, out->unknown);
            const bool made = out->code == kServerOk;
            if (made) {
                out->state.savedOnServer = true;
                Image now;
                // Kept on the server whatever the page shows now; the record follows while it is open.
                if (guidOf(patient ? patient : p) == guid && p->guid == guid && p->GetImage(imageId, now)) {
                    addStatusKeepingShown(now, out->state);
                    p->UpdateImage(&now);
                }
            } else {
                MyLogger::log_qWarning(kTag, "addState: the server did not create the state, code ", out->code);
                if (out->deleted == 1)
                    markDeleted(imageId);
            }
            if (done)
                done(made, out->state);
            // Told last: the box waits for the user, and nothing of the answer is used after it.
            if (!made && tipsBox)
                tipsBox(tr("Tips"), out->deleted == 1 ? deletedText(imageId) : stateFailureText(out->code, out->lost));
        },
        EndSave{QStringLiteral("a new state of image %1").arg(imageId), {},
                [out] { return endReason(out->code, out->unknown); }});
    return true;
}

bool DiagnoseInfo::holdPicture(const QString &imageId)
{
    Image record;
    const bool unstored = patient && patient->GetImage(imageId, record) && record.IsPendingSave();
    if (!stateSaving(imageId) && !stateMaking.contains(imageId) && !elsewhere.contains(imageId) && !unstored)
        return false;
    QMutexLocker hold(&held->lock);
    held->byImage.insert(imageId, {guidOf(patient), record.GetSmallMat(), changes.value(imageId)});
    return true;
}

bool DiagnoseInfo::dropHeldPicture(const QString &imageId)
{
    QMutexLocker hold(&held->lock);
    return held->byImage.remove(imageId) > 0;
}

void DiagnoseInfo::sendHeldPicture(const QString &imageId)
{
    HeldPictures::Picture due;
    if (stateSaving(imageId) || !service || !held->due(imageId, &due))
        return;
    auto code = std::make_shared<int>(0);
    post(
        [code, worker = service->forWorker(), pictures = held, imageId, due]() mutable {
            *code = worker.updateZoomImage(due.guid, imageId, due.picture);
            if (*code == kServerOk)
                pictures->sent(imageId, due);
        },
        [this, code, imageId, due]() {
            if (*code != kServerOk) {
                MyLogger::log_qWarning(kTag, "the picture of a stored state was not stored, code ", *code);
                return;
            }
            if (pictureStored)
                pictureStored(due.guid, imageId, due.picture);
        });
}

QSet<QString> DiagnoseInfo::unsavedImages() const
{
    QSet<QString> unsaved;
    for (const QString &imageId :
         sendWaiting.keys() + stateWaiting.keys() + stateRequests.keys() + measureRequests.keys())
        unsaved.insert(imageId);
    if (patient)
        for (const Image &image : patient->images)
            if (image.IsPendingSave() && !isDeleted(image.id))
                unsaved.insert(image.id);
    return unsaved;
}

void DiagnoseInfo::stateAnswered(const QString &imageId)
{
    if (--stateRequests[imageId] <= 0)
        stateRequests.remove(imageId);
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

QString DiagnoseInfo::deletedPatientText()
{
    return tr("The patient no longer exists on the data server; the change is not saved");
}

QString DiagnoseInfo::deletedText(const QString &imageId) const
{
    Q_UNUSED(imageId);
    // The patient's deletion is the word for all its images, also those found deleted before.
    return patientDeleted() ? deletedPatientText() : deletedImageText();
}

void DiagnoseInfo::markPatientDeleted()
{
    if (!patient || patient->guid.isEmpty() || patientDeleted())
        return;
    MyLogger::log_qWarning(kTag, "the patient is no longer on the server: ", patient->guid);
    deletedPatient_ = patient->guid;
    pendingStates.clear();
    pendingMeasures.clear();
    QStringList ids;
    for (const Image &image : patient->images)
        ids << image.id;
    for (const QString &id : ids)
        if (imageDeleted)
            imageDeleted(id);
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

namespace {
// Factors travel as text: one read back equals the one sent to six digits.
bool sameFactor(float a, float b) { return std::abs(a - b) <= 1e-5f * std::max(std::abs(a), std::abs(b)); }
}  // namespace

std::shared_ptr<const NoticeCounts> DiagnoseInfo::changeCounts() const
{
    return service ? service->changeNotices()->changeCounts() : std::shared_ptr<const NoticeCounts>();
}

void DiagnoseInfo::storeMeasureFactors(const QString &imageId, const QVector<float> &factors, FactorDone done)
{
    if (!service || isDeleted(imageId) || factors.isEmpty()) {
        if (done)
            done(0, 0, isDeleted(imageId));
        return;
    }
    const QString guid = guidOf(patient);
    struct Out {
        int code = 0;
        int gone = 0;
        bool stored = false;
        float last = 0;        // the factor stored last
        bool changed = false;  // the server holds a factor stored elsewhere since it was read here
        float theirs = 0;
        bool lost = false;     // a factor sent and no answer: the server may hold it
        float tried = 0;
    };
    auto out = std::make_shared<Out>();
    // What this workstation last read or stored: the server is asked first whether it still holds it.
    const bool read = knownFactor.contains(imageId);
    const float readFactor = knownFactor.value(imageId);
    const bool sentBefore = unansweredFactor.contains(imageId);
    const float sentFactor = unansweredFactor.value(imageId);
    ++measureRequests[imageId];
    post(
        [out, worker = service->forWorker(), guid, imageId, factors, read, readFactor, sentBefore, sentFactor,
         heard = changeCounts()]() mutable {
            for (int ask = 0; read; ++ask) {
                const quint64 before = heard ? heard->of(guid) : 0;
                QMap<QString, float> held;
                const int asked = worker.storedMeasureFactors(guid, &held);
                // Without an answer what the server holds is not known: nothing is sent blind.
                if (Service::outcomeUnknown(asked) || asked == 900) {
                    out->code = asked;
                    return;
                }
                // A factor of this workstation's whose answer was lost is no change made elsewhere.
                if (asked == kServerOk && held.contains(imageId) && !sameFactor(held.value(imageId), readFactor) &&
                    !(sentBefore && sameFactor(held.value(imageId), sentFactor))) {
                    out->changed = true;
                    out->theirs = held.value(imageId);
                    return;
                }
                // A change notice heard while the answer was on its way: the answer may be older.
                if (!heard || heard->of(guid) == before || ask >= 2)
                    break;
            }
            for (const float factor : factors) {
                out->code = worker.updateMeasureFactor(imageId, factor);
                // Sent without an answer (also to a server gone since) the factor may be stored; a
                // connection refused sent nothing.
                out->lost = worker.answerLost(out->code);
                // The answer was lost on a server that takes requests: the factor it holds tells.
                if (out->lost) {
                    QMap<QString, float> held;
                    if (worker.storedMeasureFactors(guid, &held) == kServerOk && held.contains(imageId) &&
                        sameFactor(held.value(imageId), factor)) {
                        out->code = kServerOk;
                        out->lost = false;
                    }
                }
                if (out->lost) {
                    out->tried = factor;
                    return;
                }
                if (out->code != kServerOk) {
                    out->gone = refusedAsDeletedOn(worker, out->code, guid, imageId);
                    return;
                }
                out->stored = true;
                out->last = factor;
            }
        },
        [this, out, guid, imageId, factors, done]() {
            measureAnswered(imageId);
            if (out->changed && guidOf(patient) == guid) {
                MyLogger::log_qInfo(kTag, "the calibration was changed on another workstation, image ", imageId);
                const std::weak_ptr<int> alive = life;
                const int over = askBox ? askBox(tr("Tips"), changedElsewhereText()) : 0;
                if (alive.expired()) {
                    // The page went while the question was open.
                    PictureWrite::sayNotStored(QStringLiteral("the calibration of image %1").arg(imageId),
                                               askedWhenTheEndCame());
                    return;
                }
                if (over > 0) {
                    knownFactor.insert(imageId, out->theirs);
                    storeMeasureFactors(imageId, factors, done);
                    return;
                }
                // No takes the other workstation's; unanswered keeps nothing and stores nothing.
                if (over == 0)
                    takeStoredFactor(imageId, out->theirs);
                if (done)
                    done(kNotSent, 0, false);
                return;
            }
            if (out->gone == 1)
                markDeleted(imageId);
            if (out->lost)
                unansweredFactor.insert(imageId, out->tried);
            else if (out->code == kServerOk)
                unansweredFactor.remove(imageId);
            // A factor stored before a later one failed is what the server holds.
            Image image;
            if (out->stored && patient && patient->guid == guid && patient->GetImage(imageId, image)) {
                image.measurementFactor = out->last;
                patient->UpdateImage(&image);
                knownFactor.insert(imageId, out->last);
            }
            if (done)
                done(out->lost ? kMaybeStored : out->code, out->stored ? out->last : 0, out->gone == 1);
        },
        EndSave{QStringLiteral("the calibration of image %1").arg(imageId), {}, [out] {
                    if (out->changed)
                        return QStringLiteral("it was changed on another workstation");
                    return endReason(out->code, out->lost);
                }});
}

void DiagnoseInfo::checkStoredFactors()
{
    if (!service || !patient)
        return;
    QMap<QString, float> asked;
    for (auto it = knownFactor.cbegin(); it != knownFactor.cend(); ++it)
        if (images.contains(it.key()) && !isDeleted(it.key()) && !measureSaving(it.key()))
            asked.insert(it.key(), it.value());
    if (asked.isEmpty())
        return;
    auto held = std::make_shared<QMap<QString, float>>();
    auto code = std::make_shared<int>(0);
    const QString guid = patient->guid;
    post([held, code, worker = service->forWorker(), guid]() mutable { *code = worker.storedMeasureFactors(guid, held.get()); },
         [this, held, code, asked, guid]() {
             if (*code != kServerOk || guidOf(patient) != guid)
                 return;
             for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
                 const QString &id = it.key();
                 // A calibration here since the question was asked has its own answer.
                 if (!held->contains(id) || measureSaving(id) || !knownFactor.contains(id) ||
                     knownFactor.value(id) != it.value() || sameFactor(held->value(id), it.value()))
                     continue;
                 takeStoredFactor(id, held->value(id));
             }
         });
}

void DiagnoseInfo::takeStoredFactor(const QString &imageId, float factor)
{
    knownFactor.insert(imageId, factor);
    Image image;
    if (patient && patient->GetImage(imageId, image)) {
        image.measurementFactor = factor;
        patient->UpdateImage(&image);
    }
    if (factorReloaded)
        factorReloaded(imageId);
}

bool DiagnoseInfo::refuseDeleted(const QString &imageId, bool tellOnce)
{
    if (!isDeleted(imageId))
        return false;
    MyLogger::log_qWarning(kTag, "a save of an image deleted on another workstation is refused: ", imageId);
    const bool tell = !tellOnce || !deletedTold.contains(imageId);
    if (tellOnce)
        deletedTold.insert(imageId);
    // Told last: the model may be gone once the box is answered.
    if (tell && tipsBox)
        tipsBox(tr("Tips"), deletedText(imageId));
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
    if (!resaving)
        ++changes[imageId];
    Patient *owner = patient ? patient : p;
    Image record;
    if (!owner->GetImage(imageId, record))
        return false;
    // The processing of an image gone from the server is kept nowhere (told once).
    if (refuseDeleted(imageId, true))
        return false;
    // Sending over a change made on another workstation only when the user says so.
    if (elsewhere.contains(imageId) && (upload || record.IsPendingSave())) {
        const SImageStatus theirs = elsewhere.take(imageId);
        const std::weak_ptr<int> alive = life;
        const QString asked = imageId;
        const int over = askBox ? askBox(tr("Tips"), changedElsewhereText()) : 0;
        if (alive.expired()) {
            // The page went while the question was open.
            PictureWrite::sayNotStored(QStringLiteral("the change of image %1").arg(asked), askedWhenTheEndCame());
            return false;
        }
        if (over < 0) {
            // Not answered: nothing stored, the change here stays, asked again at the next save.
            if (!elsewhere.contains(imageId))
                elsewhere.insert(imageId, theirs);
            if (owner->GetImage(imageId, record)) {
                if (upload)
                    record.SetPendingSave(true);
                owner->UpdateImage(&record);
            }
            return false;
        }
        if (over == 0) {
            takeStoredState(imageId, theirs);
            return false;
        }
        // Answered about their change: one heard again while the box was open is that one, and a
        // newer one is asked about when the send finds it on the server.
        known.insert(imageId, theirs);
        elsewhere.remove(imageId);
        if (!owner->GetImage(imageId, record))
            return false;
    }
    // A state of the image is being made on the server: the newest change goes to it afterwards.
    if (stateMaking.contains(imageId)) {
        stateWaiting.insert(imageId, state);
        if (makingNext.contains(imageId))
            *makingNext[imageId].next = state;
        if (upload)
            record.SetPendingSave(true);
        owner->UpdateImage(&record);
        return true;
    }
    auto open = images.find(imageId);
    // The work goes to the state shown; "End Status" (the first) unless another one was chosen.
    int shown = -1;
    if (open != images.end()) {
        for (int i = 1; i < record.StatusCount(); ++i)
            if (record.statuses[size_t(i)].id == open->storedState.id)
                shown = i;
    }
    if (shown > 0)
        return saveShownState(owner, record, shown, state, upload);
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
    return storeState(owner, record, state, upload);
}

bool DiagnoseInfo::saveShownState(Patient *owner, Image &record, int shown, SImageStatus state, bool upload)
{
    const QString imageId = record.id;
    SImageStatus target = record.statuses[size_t(shown)];
    if (shown >= ProcessingRules::namedStateCount(record.source)) {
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
        return storeState(owner, record, target, upload);
    }
    owner->UpdateImage(&record);
    if (!service)
        return false;
    // A named state ("Initial Status", "Original Status") stays as it was: the work makes a new
    // state from it, with its measurements, and goes on there once the server made it.
    SImageStatus made;
    made.time = QDateTime::currentDateTime().toString("yyyy.MM.dd hh:mm:ss");
    const PendingSave pending = stateMark(imageId, target.id);
    struct Out {
        int code = 0;
        bool unknown = false;
        bool lost = false;
        int deleted = 0;
        SImageStatus made;
    };
    auto out = std::make_shared<Out>();
    out->made = made;
    const QString guid = owner->guid;
    ++stateRequests[imageId];
    stateMaking.insert(imageId);
    auto make = [out, pending, guid, record](Service &worker) {
        out->code = worker.addTempStateUnlessStored(pending.from, &out->made, guid, record, pending.mark,
                                                    pending.maybeStored, -1, &out->unknown);
        out->lost = out->unknown && out->code == 800;
        if (out->code != kServerOk && !out->unknown)
            out->deleted = refusedAsDeletedOn(worker, out->code, guid, record.id);
    };
    // Made after the page ended, or answered and not heard before it, the state gets the newest
    // change at once, and its picture is due (nobody is left to send them).
    auto next = std::make_shared<SImageStatus>(state);
    auto change = std::make_shared<int>(changes.value(imageId));
    std::function<void()> sendAfterMade = [out, next, change, guid, imageId, pictures = held,
                                           worker = service->forWorker()]() mutable {
        if (out->code != kServerOk)
            return;
        SImageStatus sent = *next;
        sent.id = out->made.id;
        sent.time = out->made.time;
        sent.measures = out->made.measures;
        sent.savedOnServer = true;
        out->code = worker.updataProInformation(&sent, guid, imageId);
        out->unknown = worker.answerLost(out->code);
        if (out->code != kServerOk)
            return;
        QMutexLocker hold(&pictures->lock);
        pictures->stored.insert(imageId, *change);
        pictures->storedState.insert(imageId, sent);
        pictures->unknown.remove(imageId);
    };
    EndSave atEnd{QStringLiteral("the change of image %1").arg(imageId),
                  [make, sendAfterMade, worker = service->forWorker()]() mutable {
                      make(worker);
                      sendAfterMade();
                  },
                  [out] { return endReason(out->code, out->unknown); }};
    const auto save = post(
        [make, worker = service->forWorker()]() mutable { make(worker); },
        [this, out, pending, guid, imageId, owner, state, upload]() {
            stateAnswered(imageId);
            stateMaking.remove(imageId);
            makingNext.remove(imageId);
            keepStateMark(imageId, pending, out->unknown);
            Image now;
            const bool here = owner->guid == guid && owner->GetImage(imageId, now);
            if (out->code != kServerOk) {
                // Nothing is known to be stored; the next save tries again (told once, as a failed
                // upload is), and finds a state the server made without an answer.
                MyLogger::log_qWarning(kTag, "saveState: no new state from the one shown, code ", out->code);
                const bool toldBefore = here && now.IsPendingSave();
                if (here) {
                    now.SetPendingSave(true);
                    owner->UpdateImage(&now);
                }
                if (out->deleted == 1) {
                    markDeleted(imageId);
                    refuseDeleted(imageId, true);
                } else if (!toldBefore && tipsBox) {
                    tipsBox(tr("Tips"), stateFailureText(out->code, out->lost));
                }
                return;
            }
            if (!here)
                return;
            out->made.savedOnServer = true;
            known.insert(imageId, out->made);
            addStatusKeepingShown(now, out->made);
            owner->UpdateImage(&now);
            // The made state is the one shown now: the change (and the newest one waiting) goes there.
            if (images.contains(imageId)) {
                images[imageId].storedState = out->made;
                images[imageId].workingState.id = out->made.id;
            }
            SImageStatus next = stateWaiting.contains(imageId) ? stateWaiting.take(imageId) : state;
            resaving = true;
            saveState(owner, next, upload || now.IsPendingSave());
            resaving = false;
        },
        std::move(atEnd));
    makingNext.insert(imageId, {next, change, sendAfterMade, save});
    return true;
}

bool DiagnoseInfo::storeState(Patient *owner, Image &record, const SImageStatus &state, bool upload)
{
    const bool send = upload || record.IsPendingSave();
    owner->UpdateImage(&record);
    if (!send)
        return true;
    // A request of the image is on its way: the newest state goes after it (an older one waiting is dropped).
    if (stateSaving(record.id)) {
        sendWaiting.insert(record.id, state);
        waitingFor.insert(record.id, owner->guid);
    }
    else
        sendState(owner, record.id, state);
    return true;
}

void DiagnoseInfo::sendState(Patient *owner, const QString &imageId, const SImageStatus &state, QString guid)
{
    if (!service) {
        Image now;
        if (owner->GetImage(imageId, now)) {
            now.SetPendingSave(true);
            owner->UpdateImage(&now);
        }
        return;
    }
    struct Out {
        int code = 0;
        bool lost = false;
        int deleted = 0;
        bool changed = false;  // the server holds a state another workstation stored since it was read here
        bool unasked = false;  // the question for the stored state got no answer: nothing was sent
        SImageStatus theirs;
        bool ran = false;
    };
    auto out = std::make_shared<Out>();
    if (guid.isEmpty())
        guid = owner->guid;
    // What this workstation last read or stored of the state: the server is asked first whether it still holds it.
    const SImageStatus read = known.value(imageId).id == state.id ? known.value(imageId) : SImageStatus();
    const int change = changes.value(imageId);
    ++stateRequests[imageId];
    quint64 ticket = 0;
    {
        QMutexLocker hold(&held->lock);
        ticket = ++held->tickets;
        held->queued.insert(imageId, {guid, state, read, change, ticket});
    }
    post(
        [out, worker = service->forWorker(), state, read, guid, imageId, heard = changeCounts(), pictures = held,
         change, ticket]() mutable {
            out->ran = true;
            {
                QMutexLocker hold(&pictures->lock);
                const auto it = pictures->queued.constFind(imageId);
                if (it != pictures->queued.constEnd() && it->ticket == ticket)
                    pictures->queued.remove(imageId);
            }
            for (int ask = 0; !read.id.isEmpty(); ++ask) {
                const quint64 before = heard ? heard->of(guid) : 0;
                SImageStatus held;
                held.id = read.id;
                const int asked = worker.queryProcessing(&held);
                // A server that did not answer the question would hold the state as long, and
                // what it holds is not known: nothing is sent blind over it.
                if (Service::outcomeUnknown(asked) || asked == 900) {
                    out->code = asked;
                    out->unasked = true;
                    return;
                }
                if (asked == kServerOk && held.id == read.id && !worker.sameStoredProcessing(held, read)) {
                    out->changed = true;
                    out->theirs = held;
                    return;
                }
                // A change notice heard while the answer was on its way: the answer may be older.
                if (!heard || heard->of(guid) == before || ask >= 2)
                    break;
            }
            SImageStatus sent = state;
            out->code = worker.updataProInformation(&sent, guid, imageId);
            // Sent without an answer (also to a server gone since) the state may be stored; a
            // connection refused sent nothing.
            out->lost = worker.answerLost(out->code);
            // The answer was lost on a server that takes requests: what it holds now tells. This
            // state there is this save's, never another workstation's change to ask about.
            if (out->lost) {
                SImageStatus held;
                held.id = sent.id;
                if (worker.queryProcessing(&held) == kServerOk && held.id == sent.id &&
                    worker.sameStoredProcessing(held, sent)) {
                    out->code = kServerOk;
                    out->lost = false;
                }
            }
            {
                QMutexLocker hold(&pictures->lock);
                if (out->code == kServerOk) {
                    pictures->stored.insert(imageId, change);
                    pictures->storedState.insert(imageId, sent);
                    pictures->unknown.remove(imageId);
                } else if (!out->unasked && (out->lost || out->code == 0)) {
                    pictures->unknown.insert(imageId, {guid, sent, change});
                }
            }
            if (out->code != kServerOk) {
                out->deleted = refusedAsDeletedOn(worker, out->code, guid, imageId);
            }
        },
        [this, out, guid, imageId, owner, state]() {
            stateAnswered(imageId);
            if (out->changed) {
                overChangedElsewhere(owner, guid, imageId, state, out->theirs);
                return;
            }
            const bool sent = out->code == kServerOk;
            Image now;
            const bool here = owner->guid == guid && owner->GetImage(imageId, now);
            const bool toldBefore = here && now.IsPendingSave() && !sent;
            // The newest state waiting goes now (the whole state: stored once more, never twice).
            if (here) {
                now.SetPendingSave(!sent);
                owner->UpdateImage(&now);
            }
            // Also for a patient shown before: what the server holds now is this state.
            if (!sent)
                MyLogger::log_qWarning(kTag, "saveState: the server did not store the state, code ", out->code);
            else
                known.insert(imageId, state);
            // A patient shown before: its record says whether the change is still to be stored (not
            // once the image is deleted; a newer one still to go says so with its own answer).
            if (!here && pendingOfOther && !(sent && sendWaiting.contains(imageId)))
                pendingOfOther(guid, imageId, !sent && out->deleted != 1);
            if (out->deleted == 1) {
                stateWaiting.remove(imageId);
                sendWaiting.remove(imageId);
                dropHeldPicture(imageId);
                markDeleted(imageId);
                refuseDeleted(imageId, true);
                return;
            }
            // Nothing went: the newest state is the record's, sent with the next save.
            if (out->unasked)
                sendWaiting.remove(imageId);
            // Also with the image closed or another patient shown: the newest change goes, and
            // the picture of the change stored.
            if (sendWaiting.contains(imageId))
                sendState(owner, imageId, sendWaiting.take(imageId), guid);
            else if (sent)
                sendHeldPicture(imageId);
            // Told once; the state is sent again with the next save.
            if (!sent && !toldBefore && tipsBox)
                tipsBox(tr("Tips"), out->unasked ? tr("The data server did not answer; the state was not saved")
                                                 : stateFailureText(out->code, out->lost));
        },
        // Not started, the page's end sends it with the states; sent, it is said unless a change as
        // new was stored by the end.
        EndSave{QStringLiteral("the change of image %1").arg(imageId), [] {},
                [out, pictures = held, imageId, change] {
                    if (!out->ran)
                        return QString();
                    {
                        QMutexLocker hold(&pictures->lock);
                        if (pictures->stored.value(imageId, -1) >= change)
                            return QString();
                    }
                    if (out->changed)
                        return QStringLiteral("it was changed on another workstation");
                    return endReason(out->code, out->lost || out->unasked);
                }});
}

void DiagnoseInfo::overChangedElsewhere(Patient *owner, const QString &guid, const QString &imageId,
                                        const SImageStatus &state, const SImageStatus &theirs)
{
    Image now;
    if (owner->guid != guid || !owner->GetImage(imageId, now)) {
        // Another patient is shown now: the change stays unsaved there, and its next save asks.
        if (pendingOfOther)
            pendingOfOther(guid, imageId, true);
        return;
    }
    now.SetPendingSave(true);
    owner->UpdateImage(&now);
    const SImageStatus next = sendWaiting.contains(imageId) ? sendWaiting.take(imageId) : state;
    MyLogger::log_qInfo(kTag, "the state was changed on another workstation before the save, image ", imageId);
    const std::weak_ptr<int> alive = life;
    const QString asked = imageId;
    const int over = askBox ? askBox(tr("Tips"), changedElsewhereText()) : 0;
    if (alive.expired()) {
        // The page went while the question was open.
        PictureWrite::sayNotStored(QStringLiteral("the change of image %1").arg(asked), askedWhenTheEndCame());
        return;
    }
    if (over < 0) {
        // Not answered: nothing stored, the change here stays, asked again at the next save.
        elsewhere.insert(imageId, theirs);
        return;
    }
    if (over == 0) {
        // A picture of the change here that went before the question is followed by the one of theirs.
        const bool ours = !dropHeldPicture(imageId);
        takeStoredState(imageId, theirs);
        if (ours && thumbnailStale)
            thumbnailStale(imageId);
        return;
    }
    known.insert(imageId, theirs);
    elsewhere.remove(imageId);
    if (stateSaving(imageId))
        sendWaiting.insert(imageId, next);
    else
        sendState(owner, imageId, next);
}

bool DiagnoseInfo::deleteState(Patient *p, SImageStatus *state, Done done)
{
    Image record;
    if (!p || !state || state->id.isEmpty() || !p->GetImage(p->GetCurrentImageId(), record))
        return false;
    if (refuseDeleted(record.id, false))
        return false;
    if (!service) {
        if (done)
            done(false);
        return true;
    }
    struct Out {
        int code = 0;
        int deleted = 0;
    };
    auto out = std::make_shared<Out>();
    const QString guid = p->guid;
    const QString imageId = record.id;
    const QString stateId = state->id;
    ++stateRequests[imageId];
    post(
        [out, worker = service->forWorker(), stateId, guid, imageId]() mutable {
            out->code = worker.deleteProcessing(stateId);
            if (out->code != kServerOk)
                out->deleted = refusedAsDeletedOn(worker, out->code, guid, imageId);
        },
        [this, out, p, guid, imageId, stateId, done]() {
            stateAnswered(imageId);
            const bool ok = out->code == kServerOk;
            Image now;
            if (ok && p->guid == guid && p->GetImage(imageId, now)) {
                now.RemoveStatus(stateId);
                p->UpdateImage(&now);
            }
            if (!ok) {
                MyLogger::log_qWarning(kTag, "deleteState: the server did not delete the state, code ", out->code);
                if (out->deleted == 1)
                    markDeleted(imageId);
            }
            if (done)
                done(ok);
            if (!ok && out->deleted == 1 && tipsBox)
                tipsBox(tr("Tips"), deletedText(imageId));
        },
        EndSave{QStringLiteral("the deletion of state %1").arg(stateId), {},
                [out] { return endReason(out->code, false); }});
    return true;
}

void DiagnoseInfo::checkServer(std::function<void(bool connected)> done)
{
    if (!service) {
        const bool connected = reportServer(false);
        if (done)
            done(connected);
        return;
    }
    auto connected = std::make_shared<bool>(false);
    post([connected, worker = service->forWorker()]() mutable { *connected = worker.isConnected(); },
         [this, connected, done]() {
             // The box comes first here: done goes on with what the user answered to.
             reportServer(*connected);
             if (done)
                 done(*connected);
         });
}

bool DiagnoseInfo::reportServer(bool connected)
{
    if (!connected && tipsBox)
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

void DiagnoseInfo::askMeasuresAgain(const QString &imageId, const QString &stateId)
{
    Image record;
    if (!patient || stateId.isEmpty() || !patient->GetImage(imageId, record))
        return;
    bool changed = false;
    for (SImageStatus &state : record.statuses) {
        if (state.id == stateId && state.savedOnServer) {
            state.savedOnServer = false;
            changed = true;
        }
    }
    if (changed) {
        patient->UpdateImage(&record);
        if (patientChanged)
            patientChanged();
    }
    auto open = images.find(imageId);
    if (open != images.end() && open->storedState.id == stateId)
        open->storedState.savedOnServer = false;
}

void DiagnoseInfo::measureAnswered(const QString &imageId)
{
    if (--measureRequests[imageId] <= 0) {
        measureRequests.remove(imageId);
        if (measuresSettled)
            measuresSettled(imageId);
    }
}

void DiagnoseInfo::addMeasure(const QString &imageId, const MeasureFields &item, MeasureDone done)
{
    if (!service || isDeleted(imageId)) {
        if (done)
            done(MeasureAnswer{0, false, item});
        return;
    }
    PendingSave pending = pendingMeasures.value(item.processingId);
    if (pending.mark.isEmpty())
        pending.mark = Service::newSaveMark();
    auto out = std::make_shared<MeasureAnswer>();
    out->fields = item;
    auto deleted = std::make_shared<int>(0);
    const QString guid = guidOf(patient);
    ++measureRequests[imageId];
    post(
        [out, deleted, worker = service->forWorker(), pending, guid, imageId]() mutable {
            out->code = worker.addMeasureUnlessStored(&out->fields, pending.mark, pending.maybeStored, -1,
                                                      &out->maybeStored);
            out->unknown = out->maybeStored && out->code == 800;
            if (out->maybeStored)
                out->fields.id.clear();
            else if (out->code != kServerOk)
                *deleted = refusedAsDeletedOn(worker, out->code, guid, imageId);
        },
        [this, out, deleted, pending, imageId, done]() {
            measureAnswered(imageId);
            // An outcome not known (an answer lost, or a question that could not be asked) keeps
            // the mark: the next add of the state asks for it first.
            if (out->maybeStored) {
                PendingSave kept = pending;
                kept.maybeStored = true;
                pendingMeasures.insert(out->fields.processingId, kept);
            } else {
                pendingMeasures.remove(out->fields.processingId);
            }
            if (*deleted == 1)
                markDeleted(imageId);
            if (done)
                done(*out);
        },
        measureEnd(QStringLiteral("a new measurement of image %1").arg(imageId), out));
}

void DiagnoseInfo::updateMeasure(const QString &imageId, const MeasureFields &item, MeasureDone done)
{
    if (!service || isDeleted(imageId)) {
        if (done)
            done(MeasureAnswer{0, false, item});
        return;
    }
    if (measureUpdating.contains(item.id)) {
        measureWaiting.insert(item.id, WaitingUpdate{imageId, item, std::move(done)});
        return;
    }
    sendMeasureUpdate(imageId, item, std::move(done));
}

void DiagnoseInfo::sendMeasureUpdate(const QString &imageId, const MeasureFields &item, MeasureDone done)
{
    auto out = std::make_shared<MeasureAnswer>();
    out->fields = item;
    auto deleted = std::make_shared<int>(0);
    const QString guid = guidOf(patient);
    measureUpdating.insert(item.id);
    ++measureRequests[imageId];
    post(
        [out, deleted, worker = service->forWorker(), guid, imageId]() mutable {
            // The whole measurement: sent again, it is stored once more, never twice.
            out->code = worker.updateMeasure(out->fields);
            out->unknown = worker.answerLost(out->code);
            if (out->code != kServerOk && !out->unknown)
                *deleted = refusedAsDeletedOn(worker, out->code, guid, imageId);
        },
        [this, out, deleted, imageId, done]() {
            measureAnswered(imageId);
            const QString id = out->fields.id;
            measureUpdating.remove(id);
            if (*deleted == 1) {
                measureWaiting.remove(id);
                markDeleted(imageId);
            } else if (measureWaiting.contains(id)) {
                WaitingUpdate next = measureWaiting.take(id);
                updateMeasure(next.imageId, next.item, std::move(next.done));
            }
            if (done)
                done(*out);
        },
        measureEnd(QStringLiteral("the change of measurement %1").arg(item.id), out));
}

void DiagnoseInfo::deleteMeasure(const QString &imageId, const QString &measureId, MeasureDone done)
{
    MeasureFields item;
    item.id = measureId;
    if (!service || isDeleted(imageId)) {
        if (done)
            done(MeasureAnswer{0, false, item});
        return;
    }
    // An update waiting for the measurement is not sent any more.
    measureWaiting.remove(measureId);
    auto out = std::make_shared<MeasureAnswer>();
    out->fields = item;
    auto deleted = std::make_shared<int>(0);
    const QString guid = guidOf(patient);
    ++measureRequests[imageId];
    post(
        [out, deleted, worker = service->forWorker(), guid, imageId, measureId]() mutable {
            out->code = worker.deleteMeasure(measureId);
            out->unknown = worker.answerLost(out->code);
            if (out->code != kServerOk && !out->unknown)
                *deleted = refusedAsDeletedOn(worker, out->code, guid, imageId);
        },
        [this, out, deleted, imageId, done]() {
            measureAnswered(imageId);
            if (*deleted == 1)
                markDeleted(imageId);
            if (done)
                done(*out);
        },
        measureEnd(QStringLiteral("the deletion of measurement %1").arg(measureId), out));
}

void DiagnoseInfo::queryMeasures(const QString &stateId, MeasuresDone done)
{
    if (!service) {
        if (done)
            done(false, {});
        return;
    }
    const PendingSave pending = pendingMeasures.value(stateId);
    struct Out {
        bool ok = false;
        bool markFound = false;
        QVector<QStringList> measures;
    };
    auto out = std::make_shared<Out>();
    post(
        [out, worker = service->forWorker(), stateId, pending]() mutable {
            out->ok = worker.queryMeasureList(stateId, out->measures) == kServerOk;
            if (out->ok && pending.maybeStored) {
                QString id;
                out->markFound = worker.findMeasureByMark(stateId, pending.mark, &id) == kServerOk && !id.isEmpty();
            }
        },
        [this, out, stateId, pending, done]() {
            // The list holds the add whose outcome was unknown: the next add is a new measurement.
            if (out->markFound && pendingMeasures.value(stateId).mark == pending.mark)
                pendingMeasures.remove(stateId);
            if (done)
                done(out->ok, out->measures);
        });
}

// ---- states changed on another workstation -------------------------------------------------------

QString DiagnoseInfo::changedElsewhereText()
{
    return tr("This image was changed on another workstation. Save your change over it?");
}

bool DiagnoseInfo::sameStored(const SImageStatus &a, const SImageStatus &b) const
{
    return !service || service->sameStoredProcessing(a, b);
}

void DiagnoseInfo::checkStoredStates()
{
    // A state of this workstation that landed late is its own, never a change made elsewhere.
    settleUnknownStates();
    if (!service || !patient)
        return;
    QMap<QString, SImageStatus> asked;
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        const QString &id = it.key();
        // A request of the image on its way: its answer tells what the server holds.
        if (it->id.isEmpty() || !images.contains(id) || isDeleted(id) || stateSaving(id) || stateMaking.contains(id))
            continue;
        if (images.value(id).storedState.id == it->id)
            asked.insert(id, *it);
    }
    if (asked.isEmpty())
        return;
    auto held = std::make_shared<QMap<QString, SImageStatus>>();
    const QString guid = patient->guid;
    post(
        [held, asked, worker = service->forWorker()]() mutable {
            for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
                SImageStatus state;
                state.id = it->id;
                if (worker.queryProcessing(&state) == kServerOk && state.id == it->id)
                    held->insert(it.key(), state);
            }
        },
        [this, held, asked, guid]() {
            if (guidOf(patient) != guid)
                return;
            for (auto it = held->cbegin(); it != held->cend(); ++it) {
                const QString &id = it.key();
                // What was asked about is still what is known, and nothing of the image is on its way.
                if (!images.contains(id) || isDeleted(id) || stateSaving(id) || stateMaking.contains(id) ||
                    !known.contains(id) || known.value(id).id != it->id || !sameStored(known.value(id), asked.value(id)))
                    continue;
                if (sameStored(known.value(id), *it)) {
                    elsewhere.remove(id);
                    continue;
                }
                MyLogger::log_qInfo(kTag, "the state was changed on another workstation, image ", id);
                Image record;
                const bool unsaved = !patient->GetImage(id, record) || record.IsPendingSave() ||
                                     !sameStored(images.value(id).workingState, known.value(id));
                if (unsaved)
                    elsewhere.insert(id, *it);
                else
                    takeStoredState(id, *it);
            }
        });
}

void DiagnoseInfo::settleUnknownStates()
{
    if (!service || held->unknowns().isEmpty())
        return;
    auto settled = std::make_shared<QMap<QString, HeldPictures::Unknown>>();
    auto pictures = std::make_shared<QMap<QString, HeldPictures::Picture>>();
    post(
        [settled, pictures, shared = held, worker = service->forWorker()]() mutable {
            const auto unknown = shared->unknowns();
            for (auto it = unknown.cbegin(); it != unknown.cend(); ++it) {
                if (!shared->settle(worker, it.key(), *it))
                    continue;
                settled->insert(it.key(), *it);
                HeldPictures::Picture due;
                if (shared->due(it.key(), &due) && worker.updateZoomImage(due.guid, it.key(), due.picture) == kServerOk) {
                    shared->sent(it.key(), due);
                    pictures->insert(it.key(), due);
                }
            }
        },
        [this, settled, pictures]() {
            for (auto it = settled->cbegin(); it != settled->cend(); ++it) {
                const QString &id = it.key();
                MyLogger::log_qInfo(kTag, "a state sent without an answer is stored, image ", id);
                Image record;
                if (guidOf(patient) == it->guid && patient->GetImage(id, record) && !stateSaving(id) &&
                    !sendWaiting.contains(id) && changes.value(id) == it->change) {
                    record.SetPendingSave(false);
                    patient->UpdateImage(&record);
                    known.insert(id, it->state);
                    elsewhere.remove(id);
                    if (patientChanged)
                        patientChanged();
                } else if (guidOf(patient) != it->guid && pendingOfOther) {
                    pendingOfOther(it->guid, id, false);
                }
            }
            for (auto it = pictures->cbegin(); it != pictures->cend(); ++it)
                if (pictureStored)
                    pictureStored(it->guid, it.key(), it->picture);
        });
}

void DiagnoseInfo::takeStoredState(const QString &imageId, SImageStatus state)
{
    Image record;
    if (!patient || !patient->GetImage(imageId, record))
        return;
    // The measurements are the view's own (they have their own road).
    for (const SImageStatus &held : record.statuses)
        if (held.id == state.id) {
            state.measures = held.measures;
            state.savedOnServer = held.savedOnServer;
        }
    record.UpdataStatus(state);
    if (record.GetCurrentStatus().id == state.id) {
        SImageStatus current = state;
        record.UpdataStatus(&current, false);
    }
    record.SetAppliedStatus(state);
    record.SetPendingSave(false);
    patient->UpdateImage(&record);
    known.insert(imageId, state);
    elsewhere.remove(imageId);
    sendWaiting.remove(imageId);
    dropHeldPicture(imageId);
    ++reloads;
    if (images.contains(imageId)) {
        images[imageId].storedState = state;
        reprocessImage(imageId, state);
        refreshThumbnail(patient, imageId);
    }
    if (stateReloaded)
        stateReloaded(imageId);
}

// ---- the points drawn on a new measurement after its add went out ------------------------------

void DiagnoseInfo::updateAddedMeasure(const QString &imageId, const MeasureFields &sent, const MeasureFields &now)
{
    if (!service || isDeleted(imageId))
        return;
    auto out = std::make_shared<MeasureAnswer>();
    out->fields = now;
    auto found = std::make_shared<bool>(false);
    ++measureRequests[imageId];
    post(
        [out, found, sent, worker = service->forWorker()]() mutable {
            QVector<QStringList> listed;
            out->code = worker.queryMeasureList(sent.processingId, listed);
            out->unknown = worker.answerLost(out->code);
            const QString points = Service::pointsToString(sent.points);
            for (const QStringList &r : qAsConst(listed))
                if (r.value(1) == sent.type && r.value(5) == QString::number(sent.order) && r.value(6) == points)
                    out->fields.id = r.value(0);
            *found = !out->fields.id.isEmpty();
            if (out->code == kServerOk && *found) {
                out->code = worker.updateMeasure(out->fields);
                out->unknown = worker.answerLost(out->code);
            }
        },
        [this, out, found, imageId] {
            measureAnswered(imageId);
            if (out->code != kServerOk || !*found)
                MyLogger::log_qWarning(kTag, "the points drawn on a new measurement were not stored, code ", out->code);
        },
        EndSave{QStringLiteral("the points drawn on a new measurement of image %1").arg(imageId), {}, [out, found] {
                    return out->code == kServerOk && !*found ? QStringLiteral("the server holds no such measurement")
                                                             : endReason(out->code, out->unknown);
                }});
}
