// Patients and staff members.
#include "Routes.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace dataserver {
namespace {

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

QJsonObject patientIn(StoreContext &s, const QJsonObject &o, QJsonObject b, qint64 id)
{
    copyTexts(o, kPatientKeys, b);
    copyTexts(o, {"patientId", "accessionNumber"}, b);
    QByteArray portrait;
    if (StoreContext::picture(o, "headPortrait", &portrait))
        b.insert("headPortrait", s.files.write("portrait", QString::number(id) + "_" + stamp() + ".jpg", portrait));
    return b;
}

qint64 insertPatient(StoreContext &s, const QJsonObject &o)
{
    Statement st(s.db.handle(), "INSERT INTO patient(body) VALUES('{}')");
    st.run();
    const qint64 id = s.db.lastInsertId();
    QJsonObject b = patientIn(s, o, QJsonObject(), id);
    if (b.value("newDate").toString().isEmpty())
        b.insert("newDate", now());
    if (b.value("logDate").toString().isEmpty())
        b.insert("logDate", b.value("newDate"));
    keepMark(o, b);
    s.saveBody("patient", id, b);
    return id;
}

std::vector<std::pair<qint64, QJsonObject>> allPatients(const StoreContext &s)
{
    std::vector<std::pair<qint64, QJsonObject>> list;
    Statement st(s.db.handle(), "SELECT id, body FROM patient WHERE deleted=0 ORDER BY id");
    while (st.step())
        list.emplace_back(st.integer(0), parseBody(st.text(1)));
    return list;
}

Reply addPatient(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    if (o.contains("id"))
        throw BadInput{"a new patient has no id"};
    Transaction tx(s.db);
    const qint64 id = insertPatient(s, o);
    tx.commit();
    Reply r = ok(QJsonObject{{"newPatientId", double(id)}});
    r.notices << QString("addPatient,%1").arg(id);
    return r;
}

Reply updatePatient(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 id = idArg(o, "id");
    s.saveBody("patient", id, patientIn(s, o, s.row("patient", id, true), id));
    return ok();
}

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

Reply updateLogDate(StoreContext &s, const QJsonValue &body)
{
    const qint64 id = idArg(object(body), "id");
    QJsonObject b = s.row("patient", id, true);
    b.insert("logDate", now());
    s.saveBody("patient", id, b);
    return ok();
}

Reply patientPage(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const QString content = text(o, "content").trimmed();
    const QString sortName = text(o, "sortName");
    const bool ascending = text(o, "sortType").compare("ASC", Qt::CaseInsensitive) == 0;
    text(o, "searchType");
    text(o, "doctor");
    const QString dateFrom = text(o, "newDateFrom"), dateTo = text(o, "newDateTo");
    const QString ageFrom = text(o, "ageFrom"), ageTo = text(o, "ageTo"), sex = text(o, "sex");
    const int pageNow = std::max(1, int(numberArg(o, "pageNow")));
    const int pageSize = std::max(1, int(numberArg(o, "pageSize")));

    auto list = allPatients(s);
    auto refused = [&](const std::pair<qint64, QJsonObject> &p) {
        const QJsonObject &b = p.second;
        if (!content.isEmpty()) {
            bool hit = false;
            for (const char *k :
                 {"surname", "name", "phone", "telephone", "idCard", "patientId", "caseIllness", "annotation"})
                hit = hit || b.value(k).toString().contains(content, Qt::CaseInsensitive);
            hit = hit ||
                  (b.value("surname").toString() + b.value("name").toString()).contains(content, Qt::CaseInsensitive);
            if (!hit)
                return true;
        }
        if (!sex.isEmpty() && b.value("sex").toString() != sex)
            return true;
        const QString day = b.value("newDate").toString().left(10);
        if (!dateFrom.isEmpty() && day < dateFrom.left(10))
            return true;
        if (!dateTo.isEmpty() && day > dateTo.left(10))
            return true;
        const int age = b.value("age").toString().toInt();
        if (!ageFrom.isEmpty() && age < ageFrom.toInt())
            return true;
        if (!ageTo.isEmpty() && age > ageTo.toInt())
            return true;
        return false;
    };
    list.erase(std::remove_if(list.begin(), list.end(), refused), list.end());
    auto key = [&](const std::pair<qint64, QJsonObject> &p) {
        const QJsonObject &b = p.second;
        if (sortName == "name")
            return b.value("surname").toString() + " " + b.value("name").toString();
        if (sortName == "age")
            return QString("%1").arg(b.value("age").toString().toInt(), 6, 10, QChar('0'));
        if (sortName == "newDate")
            return b.value("newDate").toString();
        return b.value("logDate").toString();
    };
    std::stable_sort(list.begin(), list.end(), [&](const auto &a, const auto &b) {
        const QString ka = key(a), kb = key(b);
        if (ka == kb)
            return ascending ? a.first < b.first : a.first > b.first;
        return ascending ? ka < kb : ka > kb;
    });
    QJsonArray out;
    const size_t first = size_t(pageNow - 1) * size_t(pageSize);
    for (size_t i = first; i < list.size() && i < first + size_t(pageSize); ++i)
        out.append(patientOut(list[i].first, list[i].second));
    const bool next = list.size() > first + size_t(pageSize);
    return ok(QJsonObject{{"hasNextPage", next}, {"list", out}});
}

Reply patientCmdline(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const QString patientId = text(o, "patientId").trimmed();
    const QString accession = text(o, "accessionNumber");
    const QString last = text(o, "lastName"), first = text(o, "firstName");
    const QString birthday = text(o, "birthday"), sex = text(o, "sex"), doctor = text(o, "doctor");
    QJsonArray out;
    for (const auto &p : allPatients(s)) {
        const QJsonObject &b = p.second;
        const bool hit = !patientId.isEmpty()
                             ? b.value("patientId").toString() == patientId
                             : (b.value("surname").toString() == last && b.value("name").toString() == first &&
                                b.value("birthday").toString() == birthday);
        if (hit)
            out.append(patientOut(p.first, b));
    }
    Reply r;
    if (out.isEmpty()) {
        if (patientId.isEmpty() && last.isEmpty() && first.isEmpty())
            throw BadInput{"no patient data"};
        Transaction tx(s.db);
        const qint64 id = insertPatient(s, QJsonObject{{"surname", last}, {"name", first}, {"sex", sex},
                                                       {"birthday", birthday}, {"doctor", doctor},
                                                       {"patientId", patientId}, {"accessionNumber", accession}});
        tx.commit();
        out.append(patientOut(id, s.row("patient", id, false)));
        r.notices << QString("cmdAddPatient,%1").arg(id);
    }
    r.data = QJsonObject{{"hasNextPage", false}, {"list", out}};
    return r;
}

// ---- staff ------------------------------------------------------------------------------

QJsonObject doctorOut(qint64 id, const QJsonObject &b)
{
    QJsonObject o;
    o.insert("id", double(id));
    for (const char *k : {"name", "jobNumber", "phone", "position", "department", "password"})
        o.insert(k, b.value(k).toString());
    o.insert("sex", b.value("sex").toDouble());
    o.insert("userType", b.value("userType").toDouble());
    return o;
}

QJsonObject doctorIn(const QJsonObject &o, QJsonObject b)
{
    copyTexts(o, {"jobNumber", "phone", "position", "department", "password"}, b);
    for (const char *k : {"sex", "userType"}) {
        if (o.contains(k))
            b.insert(k, numberArg(o, k));
    }
    return b;
}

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
    if (name.isEmpty())
        throw BadInput{"name is empty"};
    if (nameTaken(s, name, 0))
        return ok(QJsonObject{{"flag", 2}, {"doctor", QJsonObject()}});
    QJsonObject b = doctorIn(o, QJsonObject{{"sex", 0}, {"userType", 0}});
    b.insert("name", name);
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
    if (o.contains("name")) {
        const QString name = requiredText(o, "name").trimmed();
        if (name.isEmpty())
            throw BadInput{"name is empty"};
        if (nameTaken(s, name, id))
            return ok(-1);
        b.insert("name", name);
    }
    Statement st(s.db.handle(), "UPDATE doctor SET name=?, body=? WHERE id=?");
    st.bind(1, b.value("name").toString()).bind(2, compact(b)).bind(3, id).run();
    Reply r = ok(1);
    r.notices << QString("updateDoctorInfo,%1#%2").arg(id).arg(qint64(b.value("userType").toDouble()));
    return r;
}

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

std::vector<Route> patientRoutes()
{
    return {
        {"/patient/add", addPatient, kPatientKeys},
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
