// Saves of new records that a retry recognises by their mark: the question whether the server holds
// the record an unanswered request made, and the add that asks it first.
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <QUuid>

#include <algorithm>

#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/SImageStatus.h"
#include "FullMouthData.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "Report/ReportRecord.h"
#include "SQLService/HTTPJSON.h"
#include "SQLService/Service.h"
#include "SQLService/ServiceEndpointHelpers.h"
#include "Tools/MyLogger.h"

using namespace serviceendpoints;

namespace {

// Used both as the requested page size and in the test for further pages, so the two must stay the
// same number.
constexpr int kMarkPageSize = 50;

// A record without a mark, or a value that is no object, gives an empty string. The searches
// therefore reject an empty mark before comparing, or it would match the first unmarked record.
QString markOf(const QJsonValue &record) { return record.toObject().value("saveMark").toString(); }

}  // namespace

// The mark has to stay the same over all tries of one save, so it is made once and kept with the
// record, not made anew for a retry.
QString Service::newSaveMark() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Code 800 alone does not tell whether the request left; lastSent_ adds that. It describes the
// latest request, so this has to be asked before another one is made.
bool Service::answerLost(int code) const { return code == 800 && lastSent_; }

// Runs the look once or twice and stops at the first hit. With settleMs -1 there is one look, with
// 0 two looks without a pause, with 500 two looks half a second apart. The pause blocks the
// calling thread. Code 1000 with *found false means that the looks were answered and the record
// was not there.
int Service::askStored(const std::function<int(bool *)> &look, int settleMs, bool *found)
{
    *found = false;
    // A request that timed out may still be taken by the server (it can sit in its input until
    // the server goes on); the second look, a while later, sees one that was still on its way.
    const int looks = settleMs >= 0 ? 2 : 1;
    int code = 1000;
    for (int n = 0; n < looks && !*found; ++n) {
        if (n > 0)
            QThread::msleep(ulong(std::max(0, settleMs)));
        // A failed look ends the question at once, and its code must not be taken for "not
        // stored".
        code = look(found);
        if (code != 1000)
            return code;
    }
    return code;
}

// The common course of the saves below. look searches by mark, found completes the save on the
// record the server already holds, and add creates a new one. The callbacks share a captured id or
// record: look or add fills it and found reads it, so found runs only after one of them has
// reported a hit. *maybeStored tells the caller that the record may be on the server although the
// save did not finish, which is when a retry should ask first.
int Service::saveUnlessStored(bool ask, int settleMs, bool *maybeStored, const std::function<int(bool *)> &look,
                              const std::function<int()> &found, const std::function<int(bool *)> &add)
{
    *maybeStored = false;
    if (ask) {
        bool hit = false;
        const int code = askStored(look, settleMs, &hit);
        // Without an answer to the question the earlier request is still open. Adding now could
        // make a second record, so the save ends here and stays marked as possibly stored.
        if (code != 1000) {
            *maybeStored = true;
            return code;
        }
        // The record exists, so no add is sent. Whether the outcome is known now depends on the
        // request that found makes.
        if (hit) {
            const int taken = found();
            *maybeStored = outcomeUnknown(taken);
            return taken;
        }
    }
    bool held = false;
    // Reached when no question was wanted or when it found nothing.
    const int code = add(&held);
    // The server held the record of the mark already (a request of this save that got no answer
    // reached it after the question): that record is this save's.
    if (code == 1000 && held) {
        // The add callback has already put the id of the held record where found reads it.
        const int taken = found();
        *maybeStored = outcomeUnknown(taken);
        return taken;
    }
    // An add that went out without a whole answer may be stored; one whose connection was refused
    // sent nothing.
    *maybeStored = code == 0 || answerLost(code);
    return code;
}

// ---- the questions ------------------------------------------------------------------------------

int Service::findReportByMark(const QString &patientGuid, const QString &mark, QString *id)
{
    // Cleared first, so that an empty id together with code 1000 means that no report has the
    // mark.
    id->clear();
    std::vector<Report> reports;
    const int code = queryReportByPatientId(patientGuid, reports);
    if (code != 1000)
        return code;
    for (const Report &r : reports) {
        // Reports saved without a mark have an empty saveMark, so an empty mark must match
        // nothing.
        if (!mark.isEmpty() && r.saveMark == mark) {
            *id = r.id;
            break;
        }
    }
    return code;
}

// Goes through the patient list page by page until the mark is met. A failed page returns its
// code; a list that ends without a match returns 1000 with an empty guid.
int Service::findPatientByMark(const Patient &patient, const QString &mark, QString *guid)
{
    guid->clear();
    // The patient's own name narrows the list to a few; the mark tells which of them it is.
    const QString content = patient.name.trimmed().isEmpty() ? patient.surname.trimmed() : patient.name.trimmed();
    PageWalk walk(kMarkPageSize, kMostListed);
    // Page numbers start at 1. The loop has no condition of its own and ends through the returns,
    // the last of them when the walk allows no further page.
    for (int page = 1;; ++page) {
        const QJsonObject body{{"content", content},  {"sortName", "newDate"}, {"sortType", "DESC"},
                               {"searchType", "0"},   {"newDateFrom", ""},     {"newDateTo", ""},
                               {"ageFrom", ""},       {"ageTo", ""},           {"sex", ""},
                               {"doctor", doctor.name}, {"pageNow", page},     {"pageSize", kMarkPageSize}};
        QJsonValue data;
        const int code = request("/patient/page", jsonText(body, true), &data);
        if (code != 1000)
            return code;
        const QJsonObject o = data.toObject();
        const QJsonArray list = walk.taken(o.value("list").toArray());
        for (const QJsonValue &v : list) {
            if (!mark.isEmpty() && markOf(v) == mark) {
                *guid = idText(v.toObject().value("id"));
                return code;
            }
        }
        if (!walk.next(entryIds(list), o.value("hasNextPage").toBool(false)))
            return code;
    }
}

// The mark belongs to the series and not to the image, so each listed full-mouth image needs a
// request of its own for its series. The newest images come first, which keeps the search short
// for a record that was just made.
int Service::findFullMouthByMark(const QString &patientId, const QString &mark, FullMouthData *found)
{
    found->id.clear();
    PageWalk walk(kMarkPageSize, kMostListed);
    for (int page = 1;; ++page) {
        QJsonObject o;
        const int code = imagePage(patientId, page, kMarkPageSize, QString(), QString(), "Full Mouth", QString(),
                                   QString(), QString(), "DESC", &o);
        if (code != 1000)
            return code;
        const QJsonArray list = walk.taken(o.value("list").toArray());
        for (const QJsonValue &v : list) {
            const QJsonObject image = v.toObject();
            const QString imageId = idText(image.value("id"));
            QJsonValue series;
            const int asked = request("/fullMouth/query", jsonText(QJsonObject{{"imageId", imageId}}), &series);
            // A failed query ends the whole search, because the skipped image could be the one
            // with the mark.
            if (asked != 1000)
                return asked;
            for (const QJsonValue &s : series.toArray()) {
                if (mark.isEmpty() || markOf(s) != mark)
                    continue;
                found->id = idText(s.toObject().value("id"));
                found->imageId = imageId;
                // The preview path comes from the listed image, not from the series. An empty path
                // stays empty, so that it does not become the bare server URL.
                const QString zoom = image.value("zoomImage").toString();
                found->zoomImage = zoom.isEmpty() ? QString() : serverUrl(baseUrl, zoom);
                return 1000;
            }
        }
        // The total counts all pages. With 120 images, page 2 gives 100 < 120 and there is more,
        // while page 3 gives 150 < 120, which is false, and the walk ends.
        const qint64 total = qint64(o.value("total").toDouble());
        if (!walk.next(entryIds(list), qint64(page) * kMarkPageSize < total, total))
            return code;
    }
}

// Finds the listed entry of the image first and then looks for the mark in its processing list.
// The first ten characters of the image time serve as both ends of the day range, with dashes
// turned into slashes as the listing is asked for them.
int Service::findStateByMark(const QString &patientId, const Image &image, const QString &mark, SImageStatus *found)
{
    found->id.clear();
    // The image is listed on the day of its acquisition time, under its source.
    const QString day = image.imageTime.left(10).replace('-', '/');
    PageWalk walk(kMarkPageSize, kMostListed);
    for (int page = 1;; ++page) {
        QJsonObject o;
        const int code =
            imagePage(patientId, page, kMarkPageSize, day, day, image.source, QString(), QString(), QString(), "DESC", &o);
        if (code != 1000)
            return code;
        const QJsonArray list = walk.taken(o.value("list").toArray());
        for (const QJsonValue &v : list) {
            const QJsonObject listed = v.toObject();
            if (idText(listed.value("id")) != image.id)
                continue;
            for (const QJsonValue &s : listed.value("processingList").toArray()) {
                if (mark.isEmpty() || markOf(s) != mark)
                    continue;
                // The state is built in a local and copied out only once its measurements are
                // read. If that query fails, found->id stays empty and the caller sees the error
                // code, not half a state.
                SImageStatus state;
                statusFromJson(s.toObject(), &state);
                // A made state comes with the measurements it was made with.
                const int measures = queryMeasureList(state.id, state.measures);
                if (measures != 1000)
                    return measures;
                *found = state;
                return 1000;
            }
            // The image was found and none of its states has the mark. Further pages need not be
            // read, and code 1000 with an empty id says "not stored".
            return code;
        }
        const qint64 total = qint64(o.value("total").toDouble());
        if (!walk.next(entryIds(list), qint64(page) * kMarkPageSize < total, total))
            return code;
    }
}

// One request brings the whole list of the processing, so no paging is needed here. An empty id
// with code 1000 means that no measurement has the mark.
int Service::findMeasureByMark(const QString &processingId, const QString &mark, QString *id)
{
    id->clear();
    QJsonValue data;
    const int code = request("/measure/queryList", jsonText(QJsonObject{{"processingId", processingId}}, true), &data);
    if (code != 1000)
        return code;
    for (const QJsonValue &v : data.toArray()) {
        if (!mark.isEmpty() && markOf(v) == mark) {
            *id = idText(v.toObject().value("id"));
            break;
        }
    }
    return code;
}

// ---- the saves ----------------------------------------------------------------------------------

int Service::addReportUnlessStored(QString patientGuid, Report &report, bool askFirst, int settleMs,
                                   bool *maybeStored)
{
    // Written by the look and by the add, read by the step that takes over a held record.
    QString id;
    return saveUnlessStored(
        askFirst && !report.saveMark.isEmpty(), settleMs, maybeStored,
        [&](bool *hit) {
            // The search clears id before it asks, so a hit of an earlier look cannot remain.
            const int asked = findReportByMark(patientGuid, report.saveMark, &id);
            *hit = !id.isEmpty();
            return asked;
        },
        [&] {
            MyLogger::log_qInfo("Service", "the server holds the report already, id ", id);
            report.id = id;
            // The stored record came from an earlier try and may differ from the report as it is
            // now, so the present content is sent over it.
            return updateReport(patientGuid, report);
        },
        [&](bool *held) {
            const int added = addReportMarked(patientGuid, report, held);
            // The add writes the id into the report; it is copied because the takeover step reads
            // id when the server held the record.
            id = report.id;
            return added;
        });
}

// Same course as for a report, but the mark comes as an argument. With an empty mark the server is
// not asked first, even if askFirst is set.
int Service::addPatientUnlessStored(Patient &patient, const QString &mark, bool askFirst, int settleMs,
                                    bool *maybeStored)
{
    QString guid;
    return saveUnlessStored(
        askFirst && !mark.isEmpty(), settleMs, maybeStored,
        [&](bool *hit) {
            const int asked = findPatientByMark(patient, mark, &guid);
            *hit = !guid.isEmpty();
            return asked;
        },
        [&] {
            MyLogger::log_qInfo("Service", "the server holds the patient already, id ", guid);
            patient.guid = guid;
            // Needs patient.guid from the line before, as the update is for the patient already
            // stored.
            return updatePatient(patient);
        },
        [&](bool *held) {
            const int added = addPatientMarked(patient, mark, held);
            guid = patient.guid;
            return added;
        });
}

int Service::addFullMouthUnlessStored(QImage preview, FullMouthData *data, const QString &mark, bool askFirst,
                                      int settleMs, bool *maybeStored)
{
    // Holds the ids and the preview path of the series found by the look or returned by the add.
    FullMouthData stored;
    return saveUnlessStored(
        askFirst && !mark.isEmpty(), settleMs, maybeStored,
        [&](bool *hit) {
            const int asked = findFullMouthByMark(data->patientId, mark, &stored);
            *hit = !stored.id.isEmpty();
            return asked;
        },
        [&] {
            MyLogger::log_qInfo("Service", "the server holds the full-mouth series already, id ", stored.id);
            // Id, image id and preview path are taken from the server before the update; the other
            // fields of data remain the caller's and are what the update sends.
            data->id = stored.id;
            data->imageId = stored.imageId;
            data->zoomImage = stored.zoomImage;
            return updateFullMouth(*data, preview);
        },
        [&](bool *held) {
            const int added = addFullMouthMarked(preview, data, mark, held);
            // After an add, data itself carries the server's values. Copying it lets the takeover
            // step assign the same values back without loss.
            stored = *data;
            return added;
        });
}

// Unlike the other saves, taking over a held state sends no update. stored.id tells the two ways
// into that step apart: it is filled after a look and empty after an add.
int Service::addTempStateUnlessStored(QString fromId, SImageStatus *status, const QString &patientId,
                                      const Image &image, const QString &mark, bool askFirst, int settleMs,
                                      bool *maybeStored)
{
    SImageStatus stored;
    return saveUnlessStored(
        askFirst && !mark.isEmpty(), settleMs, maybeStored,
        [&](bool *hit) {
            // Each look starts from an empty state, so nothing of the first look is left in the
            // second.
            stored = SImageStatus();
            const int asked = findStateByMark(patientId, image, mark, &stored);
            *hit = !stored.id.isEmpty();
            return asked;
        },
        [&] {
            // The state made then is the one asked for now: a copy of the same state. An add
            // answered with it has taken it, with its measurements, already.
            MyLogger::log_qInfo("Service", "the server holds the state already, id ",
                                stored.id.isEmpty() ? status->id : stored.id);
            // The hit came from the add, which works on status directly. Assigning the empty
            // stored here would wipe it.
            if (stored.id.isEmpty())
                return 1000;
            // Kept aside because the assignment below replaces the whole status. Two measurements
            // held and three stored give five, the held ones first.
            const QVector<QStringList> held = status->measures;
            *status = stored;
            status->measures = held + stored.measures;
            return 1000;
        },
        [&](bool *held) {
            // Emptied so that the takeover step can see that the hit came from the add and not
            // from a look.
            stored = SImageStatus();
            return addTempStateMarked(fromId, status, mark, held);
        });
}

// Works on a copy of the annotation's fields. Only the id is written back, whatever the code, so
// the other fields of the annotation do not change.
int Service::addMeasureUnlessStored(DiagnoseAnnotation *measure, const QString &mark, bool askFirst, int settleMs,
                                    bool *maybeStored)
{
    MeasureFields fields = measure->fields();
    const int code = addMeasureUnlessStored(&fields, mark, askFirst, settleMs, maybeStored);
    measure->id = fields.id;
    return code;
}

// Does the work for both overloads. processingId must be set, because the search by mark covers
// just the measurements of that processing.
int Service::addMeasureUnlessStored(MeasureFields *measure, const QString &mark, bool askFirst, int settleMs,
                                    bool *maybeStored)
{
    QString id;
    return saveUnlessStored(
        askFirst && !mark.isEmpty(), settleMs, maybeStored,
        [&](bool *hit) {
            const int asked = findMeasureByMark(measure->processingId, mark, &id);
            *hit = !id.isEmpty();
            return asked;
        },
        [&] {
            MyLogger::log_qInfo("Service", "the server holds the measurement already, id ", id);
            measure->id = id;
            return updateMeasure(*measure);
        },
        [&](bool *held) {
            const int added = addMeasureMarked(measure, mark, held);
            // Copied for the takeover step, which assigns it back to the measurement and then
            // updates it.
            id = measure->id;
            return added;
        });
}
