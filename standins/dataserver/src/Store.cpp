#include "Store.h"

#include "Routes.h"
#include "StoreSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace dataserver {
namespace {

// Every theme of endpoints, in the order their routes are registered.
std::vector<Route> (*const kThemes[])() = {smallRoutes,  patientRoutes,    staffRoutes,    reportRoutes,
                                           imageRoutes, processingRoutes, fullMouthRoutes};

// The tables whose rows the test hook counts.
const char *const kCountedTables[] = {"patient", "image", "processing", "measure", "report", "fullmouth"};

// Where the record an add made is named in the add's answer, and the query that finds it live:
// its own row, and every row it belongs to (a record of a deleted patient or image is gone with it).
struct MarkedRecord {
    const char *path;
    const char *member;  // "a.b" names member b of member a
    const char *live;    // one row when the record with id ?1 is live
};
#define LIVE_PATIENT "IFNULL(patient.deleted, 0)=0"
#define LIVE_IMAGE "image.deleted=0 AND " LIVE_PATIENT
const MarkedRecord kMarkedRecords[] = {
    {"/patient/add", "newPatientId", "SELECT 1 FROM patient WHERE id=?1 AND deleted=0"},
    {"/report/add", "newReportId",
     "SELECT 1 FROM report LEFT JOIN patient ON patient.id=report.patient_id WHERE report.id=?1 AND " LIVE_PATIENT},
    {"/fullMouth/add", "newFullMouthId",
     "SELECT 1 FROM fullmouth LEFT JOIN patient ON patient.id=fullmouth.patient_id"
     " WHERE fullmouth.id=?1 AND " LIVE_PATIENT},
    {"/processing/addTempState", "processing.id",
     "SELECT 1 FROM processing JOIN image ON image.id=processing.image_id"
     " LEFT JOIN patient ON patient.id=image.patient_id WHERE processing.id=?1 AND processing.deleted=0 AND " LIVE_IMAGE},
    {"/measure/add", "newMeasureId",
     "SELECT 1 FROM measure JOIN processing ON processing.id=measure.processing_id"
     " JOIN image ON image.id=processing.image_id LEFT JOIN patient ON patient.id=image.patient_id"
     " WHERE measure.id=?1 AND processing.deleted=0 AND " LIVE_IMAGE},
    {"/image/addImage", "newImageId",
     "SELECT 1 FROM image LEFT JOIN patient ON patient.id=image.patient_id WHERE image.id=?1 AND " LIVE_IMAGE},
};
#undef LIVE_IMAGE
#undef LIVE_PATIENT

Reply failure(int code, const QString &message)
{
    Reply r;
    r.code = code;
    r.message = message;
    return r;
}

// The values named by one required key: the body itself, or every element of an array.
void lacking(const QJsonValue &value, const QString &key, const QString &name, QStringList &missing)
{
    const int bracket = key.indexOf("[].");
    if (bracket < 0) {
        if (!value.toObject().contains(key) && !missing.contains(name))
            missing << name;
        return;
    }
    const QString list = key.left(bracket);
    const QJsonValue elements = list.isEmpty() ? value : value.toObject().value(list);
    for (const QJsonValue &element : elements.toArray())
        lacking(element, key.mid(bracket + 3), name, missing);
}

}  // namespace

QStringList missingKeys(const QStringList &required, const QJsonValue &body)
{
    QStringList missing;
    for (const QString &key : required)
        lacking(body, key, key, missing);
    return missing;
}

Store::Store(const QString &dataDir, const QString &address, bool strict)
    : dataDir_(dataDir), strict_(strict),
      db_((QDir().mkpath(dataDir), QDir(dataDir).absoluteFilePath("dataserver.sqlite").toStdString())),
      files_(dataDir), context_(std::make_unique<StoreContext>(dataDir, address, db_, files_))
{
    createSchema();
    for (auto theme : kThemes) {
        for (Route &route : theme())
            routes_[QString::fromLatin1(route.path)] = std::make_unique<Route>(std::move(route));
    }
}

Store::~Store() = default;

void Store::createSchema()
{
    db_.exec(
        "CREATE TABLE IF NOT EXISTS patient(id INTEGER PRIMARY KEY AUTOINCREMENT, deleted INTEGER NOT NULL DEFAULT 0,"
        " body TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS image(id INTEGER PRIMARY KEY AUTOINCREMENT, patient_id INTEGER NOT NULL,"
        " deleted INTEGER NOT NULL DEFAULT 0, body TEXT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS image_patient ON image(patient_id);"
        "CREATE TABLE IF NOT EXISTS processing(id INTEGER PRIMARY KEY AUTOINCREMENT, image_id INTEGER NOT NULL,"
        " deleted INTEGER NOT NULL DEFAULT 0, body TEXT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS processing_image ON processing(image_id);"
        "CREATE TABLE IF NOT EXISTS measure(id INTEGER PRIMARY KEY AUTOINCREMENT, processing_id INTEGER NOT NULL,"
        " body TEXT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS measure_processing ON measure(processing_id);"
        "CREATE TABLE IF NOT EXISTS doctor(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,"
        " body TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS question(question INTEGER PRIMARY KEY, answer TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS report(id INTEGER PRIMARY KEY AUTOINCREMENT, patient_id INTEGER NOT NULL,"
        " body TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS fullmouth(id INTEGER PRIMARY KEY AUTOINCREMENT, image_id INTEGER NOT NULL,"
        " patient_id INTEGER NOT NULL, body TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS client_info(id INTEGER PRIMARY KEY AUTOINCREMENT, body TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS setting(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS save_mark(path TEXT NOT NULL, scope TEXT NOT NULL, mark TEXT NOT NULL,"
        " reply TEXT NOT NULL, PRIMARY KEY(path, scope, mark));"
        "CREATE TABLE IF NOT EXISTS superseded_change(path TEXT NOT NULL, mark TEXT NOT NULL,"
        " PRIMARY KEY(path, mark));");
    patientListSchema(db_);
}

Reply Store::handle(const QString &path, const QByteArray &body)
{
    const auto it = routes_.find(path);
    if (it == routes_.end())
        return failure(1002, "unknown path");
    QJsonValue value;
    if (!body.trimmed().isEmpty()) {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
        if (err.error != QJsonParseError::NoError)
            return failure(1002, "body is not JSON");
        value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    if (strict_) {
        const QStringList missing = missingKeys(it->second->required, value);
        if (!missing.isEmpty())
            return failure(1002, "missing keys: " + missing.join(", "));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        const Route &route = *it->second;
        const QString mark = route.markScope && value.isObject() ? text(value.toObject(), "saveMark") : QString();
        if (!mark.isEmpty())
            return addOnce(route, value, mark);
        if (value.isObject() && value.toObject().contains("updateMark"))
            return changeUnlessSuperseded(route, value.toObject());
        return route.handler(*context_, value);
    } catch (const BadInput &bad) {
        return failure(1002, bad.what);
    } catch (const ImageDeleted &gone) {
        return failure(kImageDeletedCode, QString("the image %1 has been deleted").arg(gone.imageId));
    } catch (const PatientDeleted &gone) {
        return failure(kImageDeletedCode, QString("the patient %1 has been deleted").arg(gone.patientId));
    } catch (const std::exception &e) {
        return failure(700, QString::fromUtf8(e.what()));
    }
}

// The mark is the add's idempotency key: the first add of a mark runs and its answer is kept with
// the mark, in the same transaction; every later add of that mark (a retry, or its first request
// arriving late) is answered with that answer and stores nothing. Adds run one at a time, so two
// adds of one mark at once are one record as well.
Reply Store::addOnce(const Route &route, const QJsonValue &body, const QString &mark)
{
    const QString path = QString::fromLatin1(route.path);
    const QString scope = *route.markScope ? textOf(body.toObject().value(route.markScope)) : QString();
    Transaction tx(db_);
    {
        Statement held(db_.handle(), "SELECT reply FROM save_mark WHERE path=? AND scope=? AND mark=?");
        held.bind(1, path).bind(2, scope).bind(3, mark);
        if (held.step()) {
            QJsonObject data = parseBody(held.text(0));
            data.insert("alreadyStored", true);
            // The record the mark made may have been deleted since (on another workstation).
            if (!markedRecordLive(path, data))
                data.insert("deleted", true);
            return ok(data);
        }
    }
    Reply r = route.handler(*context_, body);
    if (r.code == 1000) {
        Statement keep(db_.handle(), "INSERT INTO save_mark(path, scope, mark, reply) VALUES(?, ?, ?, ?)");
        keep.bind(1, path).bind(2, scope).bind(3, mark).bind(4, compact(r.data.toObject())).run();
    }
    tx.commit();
    return r;
}

// A change with an "updateMark" that a later change of the same client named in its "supersedes"
// (its answer was lost, the later one was answered) arrived late: it would undo the later change,
// so it stores nothing. The marks a change supersedes are kept in the change's transaction.
Reply Store::changeUnlessSuperseded(const Route &route, QJsonObject body)
{
    const QString path = QString::fromLatin1(route.path);
    const QString mark = textOf(body.take("updateMark"));
    const QJsonArray supersedes = body.take("supersedes").toArray();
    Transaction tx(db_);
    if (!mark.isEmpty()) {
        Statement late(db_.handle(), "SELECT 1 FROM superseded_change WHERE path=? AND mark=?");
        late.bind(1, path).bind(2, mark);
        if (late.step())
            return ok(QJsonObject{{"superseded", true}});
    }
    Reply r = route.handler(*context_, body);
    if (r.code == 1000) {
        for (const QJsonValue &earlier : supersedes) {
            Statement keep(db_.handle(), "INSERT OR IGNORE INTO superseded_change(path, mark) VALUES(?, ?)");
            keep.bind(1, path).bind(2, textOf(earlier)).run();
        }
    }
    tx.commit();
    return r;
}

bool Store::markedRecordLive(const QString &path, const QJsonObject &answer)
{
    for (const MarkedRecord &r : kMarkedRecords) {
        if (path != QLatin1String(r.path))
            continue;
        const QStringList member = QString::fromLatin1(r.member).split('.');
        QJsonValue v = answer.value(member.first());
        if (member.size() > 1)
            v = v.toObject().value(member.at(1));
        const qint64 id = v.isString() ? v.toString().toLongLong() : qint64(v.toDouble());
        Statement st(db_.handle(), r.live);
        st.bind(1, id);
        return st.step();
    }
    return true;
}

QJsonObject Store::rowCounts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    QJsonObject counts;
    for (const char *table : kCountedTables) {
        Statement st(db_.handle(), QByteArray("SELECT COUNT(*) FROM ").append(table).constData());
        counts.insert(table, st.step() ? double(st.integer(0)) : 0.0);
    }
    return counts;
}

}  // namespace dataserver
