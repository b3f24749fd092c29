// Patients and staff members.
#include "Routes.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <QVariant>

namespace dataserver {
namespace {

// Builds the patient object sent to clients from a stored body. A member the body lacks goes out
// as "", because toString() of a missing value is empty, so clients find the same text members in
// each patient. The id comes from the row, not from the body.
QJsonObject patientOut(qint64 id, const QJsonObject &b)
{
    QJsonObject o;
    for (const QString &k : kPatientKeys)
        o.insert(k, b.value(k).toString());
    o.insert("headPortrait", b.value("headPortrait").toString());
    o.insert("id", double(id));
    o.insert("patientId", b.value("patientId").toString());
    o.insert("accessionNumber", b.value("accessionNumber").toString());
    listMark(b, o);
    return o;
}

// Lays the request over b, which is passed by value, and returns the result. An insert passes an
// empty body and an update the stored one. The row must already exist, since its id goes into the
// portrait's file name.
QJsonObject patientIn(StoreContext &s, const QJsonObject &o, QJsonObject b, qint64 id)
{
    copyTexts(o, kPatientKeys, b);
    copyTexts(o, {"patientId", "accessionNumber"}, b);
    QByteArray portrait;
    // The body keeps just the path that write() returns. When picture() returns false, this step
    // leaves the headPortrait already in b as it was.
    if (StoreContext::picture(o, "headPortrait", &portrait))
        b.insert("headPortrait", s.files.write("portrait", QString::number(id) + "_" + stamp() + ".jpg", portrait));
    return b;
}

// Writes in two steps: an empty body first, because the id is needed to name the portrait file,
// then the full body over it. Both callers open a Transaction before the call and commit after it,
// so the two writes belong together.
qint64 insertPatient(StoreContext &s, const QJsonObject &o)
{
    Statement st(s.db.handle(), "INSERT INTO patient(body) VALUES('{}')");
    st.run();
    const qint64 id = s.db.lastInsertId();
    QJsonObject b = patientIn(s, o, QJsonObject(), id);
    if (b.value("newDate").toString().isEmpty())
        b.insert("newDate", now());
    // This must follow the newDate default above, since it copies that value. A request with
    // neither date gets the same time in both; one with only newDate gets that date as logDate
    // too.
    if (b.value("logDate").toString().isEmpty())
        b.insert("logDate", b.value("newDate"));
    keepMark(o, b);
    s.saveBody("patient", id, b);
    return id;
}

Reply addPatient(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    // Ids are given out by the database, so a request that brings its own is refused before
    // anything is written.
    if (o.contains("id"))
        throw BadInput{"a new patient has no id"};
    Transaction tx(s.db);
    const qint64 id = insertPatient(s, o);
    tx.commit();
    Reply r = ok(QJsonObject{{"newPatientId", double(id)}});
    // The notice is built after the commit, so it names a row that is stored. For id 12 it reads
    // "addPatient,12".
    r.notices << QString("addPatient,%1").arg(id);
    return r;
}

Reply updatePatient(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 id = idArg(o, "id");
    // The merge starts from the stored body instead of an empty one, so whatever patientIn does
    // not overwrite survives the update.
    s.saveBody("patient", id, patientIn(s, o, s.row("patient", id, true), id));
    return ok();
}

// Deletes logically: the row stays with deleted=1. The list and the patientCmdline lookup select
// deleted=0 and so pass over it, while refuseDeletedPatient can still tell a deleted patient from
// an unknown id.
Reply deletePatient(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 id = idArg(o, "id");
    text(o, "doctor");
    s.row("patient", id, true);
    Statement st(s.db.handle(), "UPDATE patient SET deleted=1 WHERE id=?");
    st.bind(1, id).run();
    Reply r = ok();
    r.notices << QString("deletePatientLogic,%1").arg(id);
    return r;
}

Reply queryPatient(StoreContext &s, const QJsonValue &body)
{
    const qint64 id = idArg(object(body), "id");
    return ok(patientOut(id, s.row("patient", id, true)));
}

// Touches logDate alone. That is the list's fallback sort key, so the call changes the patient's
// place in the default order.
Reply updateLogDate(StoreContext &s, const QJsonValue &body)
{
    const qint64 id = idArg(object(body), "id");
    QJsonObject b = s.row("patient", id, true);
    b.insert("logDate", now());
    s.saveBody("patient", id, b);
    return ok();
}

// A text member of the stored patient body in SQL ("" when absent), as the list reads it.
QString member(const char *key) { return QString("ifnull(json_extract(body,'$.%1'),'')").arg(key); }

// The list's sort keys; the same expressions make the indexes of patientListSchema, so the
// plain list is read in index order and only its page is fetched.
QString sortExpression(const QString &sortName)
{
    // The space between the parts keeps surnames together: "Li Zoe" comes before "Lin Ann",
    // because a space sorts below "n" when bytes are compared.
    if (sortName == "name")
        return member("surname") + " || ' ' || " + member("name");
    // Age is stored as text, and the cast makes it compare as a number, so 9 comes before 10.
    // SQLite casts text without leading digits to 0, so a patient without an age counts as 0 both
    // in the order and in the age filter.
    if (sortName == "age")
        return "CAST(" + member("age") + " AS INTEGER)";
    if (sortName == "newDate")
        return member("newDate");
    // An unknown or empty sortName ends up here instead of being refused.
    return member("logDate");
}

// The members a keyword is looked for in, surname first and name second (their join counts too).
const char *const kKeywordMembers[] = {"surname", "name",    "phone",       "telephone",
                                       "idCard",  "patientId", "caseIllness", "annotation"};

// patient_keyword_hit(keyword, surname, name, ...): whether any member, or surname joined with
// name, holds the keyword, compared without regard to case.
void keywordHit(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    // Auxiliary data lets SQLite keep the decoded keyword between rows of one statement, since the
    // argument is a bound parameter that stays the same. Usually just the first row pays for the
    // decoding; the lambda given to sqlite3_set_auxdata frees the string.
    auto *keyword = static_cast<QString *>(sqlite3_get_auxdata(context, 0));
    if (!keyword) {
        keyword = new QString(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])),
                                                sqlite3_value_bytes(argv[0])));
        sqlite3_set_auxdata(context, 0, keyword, [](void *p) { delete static_cast<QString *>(p); });
        // SQLite may drop the value at once; read it back before use.
        keyword = static_cast<QString *>(sqlite3_get_auxdata(context, 0));
        if (!keyword) {
            sqlite3_result_error_nomem(context);
            return;
        }
    }
    auto textAt = [&](int i) {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[i])),
                                 sqlite3_value_bytes(argv[i]));
    };
    bool hit = false;
    QString joined;
    // Starts at 1 because argument 0 is the keyword. The loop stops at the first hit, which can
    // leave joined incomplete, but joined is read only when nothing has hit.
    for (int i = 1; i < argc && !hit; ++i) {
        const QString value = textAt(i);
        hit = value.contains(*keyword, Qt::CaseInsensitive);
        if (i <= 2)
            joined += value;
    }
    // Finds a keyword that runs across both names: "than" is in neither "Smith" nor "Ann" but is
    // in "SmithAnn". The parts are joined without a space. This depends on surname and name being
    // the first two entries of kKeywordMembers.
    if (!hit && argc > 2)
        hit = joined.contains(*keyword, Qt::CaseInsensitive);
    sqlite3_result_int(context, hit ? 1 : 0);
}

// Builds one SELECT from the filters that are filled in; an empty text means no filter. It then
// binds the values and reads one page.
Reply patientPage(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const QString content = text(o, "content").trimmed();
    const QString sortName = text(o, "sortName");
    // Any sortType other than "ASC" in some letter case, the empty text included, sorts
    // descending.
    const bool ascending = text(o, "sortType").compare("ASC", Qt::CaseInsensitive) == 0;
    text(o, "searchType");
    text(o, "doctor");
    const QString dateFrom = text(o, "newDateFrom"), dateTo = text(o, "newDateTo");
    const QString ageFrom = text(o, "ageFrom"), ageTo = text(o, "ageTo"), sex = text(o, "sex");
    // Values below 1 are raised to 1, so page 0 reads the first page, and neither the offset nor
    // the limit can become negative.
    const int pageNow = std::max(1, int(numberArg(o, "pageNow")));
    const int pageSize = std::max(1, int(numberArg(o, "pageSize")));

    // Every value goes in as a bound parameter; the text holds only the stand-in's own expressions.
    QString sql = "SELECT id, body FROM patient WHERE deleted=0";
    // Values are bound by position. Each "?" added to sql needs its value appended here in the
    // same order, or every later parameter shifts by one.
    QList<QVariant> values;
    if (!content.isEmpty()) {
        sql += " AND patient_keyword_hit(?";
        for (const char *k : kKeywordMembers)
            sql += ", " + member(k);
        sql += ")";
        values << content;
    }
    if (!sex.isEmpty()) {
        sql += " AND " + member("sex") + "=?";
        values << sex;
    }
    // Only the first ten characters are compared, so an upper bound takes in the whole day
    // whatever time is stored. The comparison is between texts. A patient without newDate yields
    // "", which passes an upper bound and fails a lower one.
    const QString day = "substr(" + member("newDate") + ",1,10)";
    if (!dateFrom.isEmpty()) {
        sql += " AND " + day + ">=?";
        values << dateFrom.left(10);
    }
    if (!dateTo.isEmpty()) {
        sql += " AND " + day + "<=?";
        values << dateTo.left(10);
    }
    // Reuses the cast from the sort key, so the bounds compare as numbers and both ends are
    // included. A bound that is not a number becomes 0 through toInt().
    const QString age = sortExpression("age");
    if (!ageFrom.isEmpty()) {
        sql += " AND " + age + ">=?";
        values << qint64(ageFrom.toInt());
    }
    if (!ageTo.isEmpty()) {
        sql += " AND " + age + "<=?";
        values << qint64(ageTo.toInt());
    }
    const char *direction = ascending ? " ASC" : " DESC";
    // The id breaks ties between equal sort keys. Without it, patients with the same key could
    // change places between two requests and show up on two pages or on none.
    sql += " ORDER BY " + sortExpression(sortName) + direction + ", id" + direction;
    // One row past the page tells whether another page follows.
    sql += " LIMIT ? OFFSET ?";
    // For pageSize 20 and pageNow 3 this gives LIMIT 21 OFFSET 40. Both factors are widened before
    // the multiplication, so large page numbers do not overflow int.
    values << qint64(pageSize) + 1 << qint64(pageNow - 1) * qint64(pageSize);

    Statement st(s.db.handle(), sql.toUtf8().constData());
    for (int i = 0; i < values.size(); ++i) {
        // Age bounds, limit and offset were added as qint64 and the other values as QString; the
        // variant's type picks the matching bind. Parameters count from 1, the list from 0.
        if (values.at(i).type() == QVariant::String)
            st.bind(i + 1, values.at(i).toString());
        else
            st.bind(i + 1, values.at(i).toLongLong());
    }
    QJsonArray out;
    bool next = false;
    while (st.step()) {
        // Reached only by the extra row. With pageSize 20, the 21st row sets hasNextPage and is
        // left out of the list.
        if (out.size() == pageSize) {
            next = true;
            break;
        }
        out.append(patientOut(st.integer(0), parseBody(st.text(1))));
    }
    return ok(QJsonObject{{"hasNextPage", next}, {"list", out}});
}

// Looks a patient up and creates one if none is found. The reply has the shape of patientPage's,
// so a client can read both alike.
Reply patientCmdline(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const QString patientId = text(o, "patientId").trimmed();
    const QString accession = text(o, "accessionNumber");
    const QString last = text(o, "lastName"), first = text(o, "firstName");
    const QString birthday = text(o, "birthday"), sex = text(o, "sex"), doctor = text(o, "doctor");
    QJsonArray out;
    {
        // A patientId decides alone; without it, surname, name and birthday must all match. The
        // enclosing block ends the statement's life before the insert below starts.
        const QString sql = "SELECT id, body FROM patient WHERE deleted=0 AND " +
                            (!patientId.isEmpty() ? member("patientId") + "=?"
                                                  : member("surname") + "=? AND " + member("name") + "=? AND " +
                                                        member("birthday") + "=?") +
                            " ORDER BY id";
        Statement st(s.db.handle(), sql.toUtf8().constData());
        // This must take the same branch as the SQL above, which has one placeholder with a
        // patientId and three without.
        if (!patientId.isEmpty())
            st.bind(1, patientId);
        else
            st.bind(1, last).bind(2, first).bind(3, birthday);
        while (st.step())
            out.append(patientOut(st.integer(0), parseBody(st.text(1))));
    }
    Reply r;
    if (out.isEmpty()) {
        // A birthday or sex alone is not enough to create a patient: an id or one of the two names
        // is needed. A patient found above never gets to this check.
        if (patientId.isEmpty() && last.isEmpty() && first.isEmpty())
            throw BadInput{"no patient data"};
        Transaction tx(s.db);
        // The request's lastName and firstName become surname and name here, the members that the
        // lookup above compares. A repeated call with the same data therefore finds this row
        // instead of adding another.
        const qint64 id = insertPatient(s, QJsonObject{{"surname", last}, {"name", first}, {"sex", sex},
                                                       {"birthday", birthday}, {"doctor", doctor},
                                                       {"patientId", patientId}, {"accessionNumber", accession}});
        tx.commit();
        // The row is read back so that the answer also shows what insertPatient filled in, such as
        // newDate and logDate.
        out.append(patientOut(id, s.row("patient", id, false)));
        r.notices << QString("cmdAddPatient,%1").arg(id);
    }
    // All matches are in the list, so no further page can follow.
    r.data = QJsonObject{{"hasNextPage", false}, {"list", out}};
    return r;
}

// ---- staff ------------------------------------------------------------------------------

QJsonObject doctorOut(qint64 id, const QJsonObject &b)
{
    // The two codes sex and userType go out as numbers, 0 when missing; the other members go out
    // as texts, "" when missing.
    QJsonObject o;
    o.insert("id", double(id));
    for (const char *k : {"name", "jobNumber", "phone", "position", "department", "password"})
        o.insert(k, b.value(k).toString());
    o.insert("sex", b.value("sex").toDouble());
    o.insert("userType", b.value("userType").toDouble());
    return o;
}

// Merges everything but the name, which the callers trim, check with nameTaken and insert
// themselves. sex and userType change only if sent: addDoctor starts them at 0, updateDoctor from
// the stored values.
QJsonObject doctorIn(const QJsonObject &o, QJsonObject b)
{
    copyTexts(o, {"jobNumber", "phone", "position", "department", "password"}, b);
    for (const char *k : {"sex", "userType"}) {
        if (o.contains(k))
            b.insert(k, numberArg(o, k));
    }
    return b;
}

// Tells whether another doctor has the name. exceptId lets a doctor keep their own name in an
// update; addDoctor passes 0, which is below the ids SQLite hands out by itself.
bool nameTaken(const StoreContext &s, const QString &name, qint64 exceptId)
{
    Statement st(s.db.handle(), "SELECT id FROM doctor WHERE name=? AND id<>?");
    st.bind(1, name).bind(2, exceptId);
    return st.step();
}

Reply addDoctor(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    text(o, "id");
    const QString name = requiredText(o, "name").trimmed();
    // Tested after trimming, so a name made of blanks is refused as well.
    if (name.isEmpty())
        throw BadInput{"name is empty"};
    // A taken name is a normal answer, not an error: flag 2 with an empty doctor, against flag 0
    // with the stored doctor on success.
    if (nameTaken(s, name, 0))
        return ok(QJsonObject{{"flag", 2}, {"doctor", QJsonObject()}});
    QJsonObject b = doctorIn(o, QJsonObject{{"sex", 0}, {"userType", 0}});
    b.insert("name", name);
    // The name is stored twice, in its own column for nameTaken and in the body for doctorOut.
    // Each write must set both, or the two drift apart.
    Statement st(s.db.handle(), "INSERT INTO doctor(name, body) VALUES(?, ?)");
    st.bind(1, name).bind(2, compact(b)).run();
    const qint64 id = s.db.lastInsertId();
    return ok(QJsonObject{{"flag", 0}, {"doctor", doctorOut(id, b)}});
}

Reply updateDoctor(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 id = idArg(o, "id");
    QJsonObject b = doctorIn(o, s.row("doctor", id, false));
    // A request without a name keeps the stored one. One with a name goes through the same checks
    // as in addDoctor, but a taken name is answered with the number -1 and success with 1.
    if (o.contains("name")) {
        const QString name = requiredText(o, "name").trimmed();
        if (name.isEmpty())
            throw BadInput{"name is empty"};
        if (nameTaken(s, name, id))
            return ok(-1);
        b.insert("name", name);
    }
    Statement st(s.db.handle(), "UPDATE doctor SET name=?, body=? WHERE id=?");
    // The column is filled from the merged body, so both copies of the name agree even when the
    // request had none.
    st.bind(1, b.value("name").toString()).bind(2, compact(b)).bind(3, id).run();
    Reply r = ok(1);
    // Carries the id and the userType after the update: doctor 7 with userType 2 gives
    // "updateDoctorInfo,7#2".
    r.notices << QString("updateDoctorInfo,%1#%2").arg(id).arg(qint64(b.value("userType").toDouble()));
    return r;
}

// Removes the row for good, unlike deletePatient, so the name is free for another doctor
// afterwards.
Reply deleteDoctor(StoreContext &s, const QJsonValue &body)
{
    const qint64 id = idArg(object(body), "id");
    s.row("doctor", id, false);
    Statement st(s.db.handle(), "DELETE FROM doctor WHERE id=?");
    st.bind(1, id).run();
    return ok();
}

Reply queryDoctor(StoreContext &s, const QJsonValue &body)
{
    const qint64 id = idArg(object(body), "id");
    return ok(doctorOut(id, s.row("doctor", id, false)));
}

Reply listDoctors(StoreContext &s, const QJsonValue &body)
{
    object(body);
    QJsonArray list;
    Statement st(s.db.handle(), "SELECT id, body FROM doctor ORDER BY id");
    while (st.step())
        list.append(doctorOut(st.integer(0), parseBody(st.text(1))));
    return ok(list);
}

}  // namespace

void patientListSchema(Database &db)
{
    // Each index starts with deleted, which patientPage pins to 0, followed by the sort
    // expression. After a change to sortExpression an existing database keeps its old index under
    // the same name because of IF NOT EXISTS; SQLite does not use it for the new expression until
    // it is dropped and made again.
    for (const char *key : {"logDate", "newDate", "name", "age"}) {
        const QString ddl = QString("CREATE INDEX IF NOT EXISTS patient_list_%1 ON patient(deleted, %2)")
                                .arg(key, sortExpression(key));
        db.exec(ddl.toUtf8().constData());
    }
    // Serves the lookup by patientId in patientCmdline, which also pins deleted to 0.
    const QString handOver =
        "CREATE INDEX IF NOT EXISTS patient_hand_over ON patient(deleted, " + member("patientId") + ")";
    db.exec(handOver.toUtf8().constData());
    // Registration belongs to one connection and is not stored in the database, so this has to run
    // on a connection before patientPage searches through it. The -1 accepts any number of
    // arguments; keywordHit goes by argc, so kKeywordMembers can grow without a change here.
    if (sqlite3_create_function_v2(db.handle(), "patient_keyword_hit", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   nullptr, keywordHit, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw SqlError(std::string("patient_keyword_hit: ") + sqlite3_errmsg(db.handle()));
}

std::vector<Route> patientRoutes()
{
    return {
        {"/patient/add", addPatient, kPatientKeys, ""},
        {"/patient/update", updatePatient, QStringList{"id"} + kPatientKeys},
        {"/patient/delete", deletePatient, {"id", "doctor"}},
        {"/patient/query/id", queryPatient, {"id"}},
        {"/patient/updateLogDate", updateLogDate, {"id"}},
        {"/patient/page", patientPage,
         {"content", "sortName", "sortType", "searchType", "newDateFrom", "newDateTo", "ageFrom", "ageTo", "sex",
          "doctor", "pageNow", "pageSize"}},
        {"/patient/cmdline", patientCmdline,
         {"patientId", "accessionNumber", "lastName", "firstName", "birthday", "sex", "doctor"}},
    };
}

std::vector<Route> staffRoutes()
{
    // The name is added just for /doctor/add, because updateDoctor also accepts a request without
    // one.
    const QStringList written{"id", "jobNumber", "sex", "phone", "position", "department", "password", "userType"};
    return {
        {"/doctor/add", addDoctor, written + QStringList{"name"}},
        {"/doctor/update", updateDoctor, written},
        {"/doctor/delete", deleteDoctor, {"id"}},
        {"/doctor/queryById", queryDoctor, {"id"}},
        {"/doctor/queryList", listDoctors, {}},
    };
}

}  // namespace dataserver
