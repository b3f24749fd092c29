/*
 * Turns staff and patient requests into JSON posts and reads the replies back into Doctor records
 * and the patient cache. A code other than 1000 from Service::request is returned unchanged and
 * leaves the caller's data untouched; the two staff writes also turn a refused name into 1002.
 * Results are appended to the caller's lists, which are never cleared here, so a caller wanting a
 * fresh list must empty it first.
 */
#include "Landing/ServerCalls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "Records/Patients.h"
#include "SQLService/Service.h"

namespace ServerCalls {

namespace {

QJsonObject doctorToJson(const Doctor &d, int includeName)
{
    QJsonObject o{{"id", d.id}};
    // Without includeName the key is left out altogether rather than sent empty. The staff form
    // uses this when an update does not change the name.
    if (includeName > 0)
        o.insert("name", d.name);
    o.insert("jobNumber", d.jobNumber);
    o.insert("sex", d.sex);
    o.insert("phone", d.phone);
    o.insert("position", d.position);
    o.insert("department", d.department);
    o.insert("password", d.password);
    o.insert("userType", d.userType);
    return o;
}

// Accepts a field sent either as a number or as a string. Numbers lose their fraction, so 42.0 and
// 42.7 both give "42"; null, a missing key or another type gives an empty string.
QString text(const QJsonValue &v)
{
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return v.toString();
}

Doctor doctorFromJson(const QJsonObject &o)
{
    Doctor d;
    // The id is read as a JSON number and kept as text; a missing one becomes "0".
    d.id = QString::number(qint64(o.value("id").toDouble()));
    d.name = o.value("name").toString();
    d.jobNumber = o.value("jobNumber").toString();
    d.phone = o.value("phone").toString();
    d.department = o.value("department").toString();
    d.password = o.value("password").toString();
    d.sex = o.value("sex").toInt();
    d.userType = o.value("userType").toInt();
    // Trimmed because the staff form looks the position up in its list by exact match.
    d.position = o.value("position").toString().trimmed();
    return d;
}

// Merges one page into the cache and appends its ids in the server's order. Data that is not an
// object counts as an empty page: no ids, no next page, and still 1000.
int mergePage(const QJsonValue &data, Patients &patients, std::vector<QString> &ids)
{
    const QJsonObject page = data.toObject();
    patients.SetHasNextPage(page.value("hasNextPage").toBool());
    for (const QJsonValue &item : page.value("list").toArray()) {
        const QJsonObject o = item.toObject();
        const QString guid = text(o.value("id"));
        Patient p;
        // A patient already cached keeps its age and both dates; these are taken from the page
        // only for a new one.
        if (!patients.GetPatient(guid, p)) {
            p.guid = guid;
            p.age = text(o.value("age"));
            p.newDate = o.value("newDate").toString();
            p.logDate = o.value("logDate").toString();
        }
        // These four follow the server every time, so a key missing from the reply empties the
        // cached value.
        p.name = o.value("name").toString();
        p.surname = o.value("surname").toString();
        p.sex = text(o.value("sex"));
        p.birthday = o.value("birthday").toString();
        // Patient id and doctor are only filled in when empty; a cached value wins over the page.
        if (p.patientId.isEmpty())
            p.patientId = o.value("patientId").toString();
        if (p.doctor.isEmpty())
            p.doctor = o.value("doctor").toString();
        // Update is tried first, and the patient is added only when that reports false.
        if (!patients.UpdatePatient(p))
            patients.AddPatient(p);
        // Added for cached patients too, so the list mirrors the page, repeats included.
        ids.push_back(guid);
    }
    return 1000;
}

}  // namespace

int queryDoctorList(Service &service, std::vector<Doctor> &doctors)
{
    QJsonValue data;
    const int code = service.request("/doctor/queryList", Service::jsonText(QJsonObject()), &data);
    if (code != 1000)
        return code;
    // Data that is not an array adds nothing, and the call still returns 1000.
    for (const QJsonValue &item : data.toArray())
        doctors.push_back(doctorFromJson(item.toObject()));
    return code;
}

int addDoctor(Service &service, Doctor &doctor)
{
    QJsonValue data;
    const int code = service.request("/doctor/add", Service::jsonText(doctorToJson(doctor, 1)), &data);
    if (code != 1000)
        return code;
    const QJsonObject o = data.toObject();
    // A flag of 2 or more means the name is taken, even though the request itself gave 1000. A
    // missing flag reads as 0 and passes.
    if (o.value("flag").toInt() >= 2)
        return 1002;
    doctor.id = QString::number(qint64(o.value("doctor").toObject().value("id").toDouble()));
    return 1000;
}

int updateDoctor(Service &service, Doctor doctor, int includeName)
{
    QJsonValue data;
    const int code = service.request("/doctor/update", Service::jsonText(doctorToJson(doctor, includeName)), &data);
    if (code != 1000)
        return code;
    // Here the refusal is a negative number: -1 gives 1002, while 0, a positive number or no
    // number at all gives 1000.
    return data.toInt() < 0 ? 1002 : 1000;
}

int queryPatientPage(Service &service, Patients &patients, std::vector<QString> &ids, const QString &doctor,
                     const QString &content, const QString &sortName, const QString &sortType,
                     const QString &searchType, const QString &newDateFrom, const QString &newDateTo,
                     const QString &ageFrom, const QString &ageTo, const QString &sex, int pageNow, int pageSize)
{
    // Every filter is sent, empty ones included; only the page number and size go as numbers.
    const QJsonObject body{{"doctor", doctor},         {"content", content},     {"sortName", sortName},
                           {"sortType", sortType},     {"searchType", searchType}, {"newDateFrom", newDateFrom},
                           {"newDateTo", newDateTo},   {"ageFrom", ageFrom},     {"ageTo", ageTo},
                           {"sex", sex},               {"pageNow", pageNow},     {"pageSize", pageSize}};
    QJsonValue data;
    const int code = service.request("/patient/page", Service::jsonText(body, true), &data);
    return code == 1000 ? mergePage(data, patients, ids) : code;
}

// Takes no paging values, but the reply is merged like a page and so also sets the cache's
// next-page flag.
int queryPatientCmdline(Service &service, Patients &patients, std::vector<QString> &ids, const QString &doctor,
                        const QString &firstName, const QString &lastName, const QString &patientId,
                        const QString &sex, const QString &accessionNumber, const QString &birthday)
{
    const QJsonObject body{{"patientId", patientId}, {"accessionNumber", accessionNumber},
                           {"lastName", lastName},   {"firstName", firstName},
                           {"birthday", birthday},   {"sex", sex},
                           {"doctor", doctor}};
    QJsonValue data;
    const int code = service.request("/patient/cmdline", Service::jsonText(body, true), &data);
    return code == 1000 ? mergePage(data, patients, ids) : code;
}

}  // namespace ServerCalls
