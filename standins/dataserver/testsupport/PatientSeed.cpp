#include "dataserver/PatientSeed.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <sqlite3.h>

namespace dataserver {
namespace {

const char *const kSurnames[] = {"Abbott", "Baker", "Chen", "Duarte", "Eriksen", "Fischer", "Garcia",
                                 "Haddad", "Ivanova", "Jensen", "Kowalski", "Li", "Moreau", "Novak",
                                 "Okafor", "Petrov", "Quinn", "Rossi", "Sato", "Tanaka"};

QString stampAfter(const QDateTime &base, qint64 minutes)
{
    return base.addSecs(60 * minutes).toString("yyyy-MM-dd hh:mm:ss");
}

}  // namespace

SeededPatient seededPatient(int i, int count)
{
    // Counted in UTC: no daylight-saving step in the stamps, and no time-zone look-up per patient.
    const QDateTime base(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC);
    SeededPatient p;
    p.surname = QString::fromLatin1(kSurnames[i % 20]);
    p.name = QString("Given%1").arg(i, 5, 10, QChar('0'));
    p.sex = i % 2 ? "1" : "0";
    p.age = QString::number(1 + i % 90);
    p.birthday = QDate(1930, 1, 1).addDays(i % 30000).toString("yyyy-MM-dd");
    p.phone = QString("555%1").arg(i, 7, 10, QChar('0'));
    p.newDate = stampAfter(base, i);
    // Visits in another order than the creation (a permutation of the patients).
    p.logDate = stampAfter(base, count + qint64(i) * 7919 % qMax(count, 1));
    p.patientId = QString("P%1").arg(i);
    return p;
}

bool seedPatients(const QString &dataDir, int count, QString *error)
{
    auto fail = [error](sqlite3 *db, const char *what) {
        if (error)
            *error = QString("%1: %2").arg(what, db ? sqlite3_errmsg(db) : "no database");
        sqlite3_close(db);
        return false;
    };
    const QByteArray file = QDir(dataDir).absoluteFilePath("dataserver.sqlite").toUtf8();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return fail(db, "open");
    sqlite3_busy_timeout(db, 10000);
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(db, "begin");
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO patient(body) VALUES(?)", -1, &st, nullptr) != SQLITE_OK)
        return fail(db, "prepare");
    for (int i = 0; i < count; ++i) {
        const SeededPatient p = seededPatient(i, count);
        QJsonObject body{{"surname", p.surname},   {"name", p.name},       {"sex", p.sex},
                         {"age", p.age},           {"birthday", p.birthday}, {"phone", p.phone},
                         {"newDate", p.newDate},   {"logDate", p.logDate}, {"patientId", p.patientId}};
        for (const char *k : {"idCard", "telephone", "fax", "email", "doctor", "country", "province", "city",
                              "regions", "address", "caseIllness", "annotation", "accessionNumber"})
            body.insert(k, QString());
        const QByteArray text = QJsonDocument(body).toJson(QJsonDocument::Compact);
        sqlite3_bind_text(st, 1, text.constData(), text.size(), SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE) {
            sqlite3_finalize(st);
            return fail(db, "insert");
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(db, "commit");
    sqlite3_close(db);
    return true;
}

}  // namespace dataserver
