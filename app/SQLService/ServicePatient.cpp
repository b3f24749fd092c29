// Patients on the data server and their merge into the patient cache.
#include <array>

#include <QJsonArray>
#include <QJsonDocument>

#include "Records/Patient.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "SQLService/ServiceEndpointHelpers.h"
#include "Tools/MyLogger.h"

using namespace serviceendpoints;

namespace {

const char *const kPatientKeys[] = {"surname",  "name",    "sex",     "idCard",  "age",      "birthday", "phone",
                                    "telephone", "fax",    "email",   "newDate", "logDate",  "doctor",   "country",
                                    "province",  "city",   "regions", "address", "caseIllness", "annotation"};

template <typename P>
auto patientTexts(P &p)
{
    using T = decltype(&p.surname);
    return std::array<T, 20>{&p.surname,  &p.name,     &p.sex,     &p.idCard,  &p.age,     &p.birthday, &p.phone,
                             &p.telephone, &p.fax,     &p.email,   &p.newDate, &p.logDate, &p.doctor,   &p.country,
                             &p.province,  &p.city,    &p.regions, &p.address, &p.caseIllness, &p.annotation};
}

}  // namespace

QString Service::patientToJson(const Patient &patient) const
{
    QJsonObject body;
    const auto texts = patientTexts(patient);
    for (size_t i = 0; i < texts.size(); ++i)
        body.insert(kPatientKeys[i], *texts[i]);
    if (patient.IsHeadPortraitChanged())
        body.insert("headPortrait", QString::fromLatin1(imageToJpegBase64(patient.headPortrait, -1)));
    if (!patient.guid.isEmpty())
        body.insert("id", patient.guid);
    return jsonText(body);
}

void Service::patientFromJson(const QJsonObject &o, Patient &patient) const
{
    const auto texts = patientTexts(patient);
    for (size_t i = 0; i < texts.size(); ++i)
        *texts[i] = o.value(kPatientKeys[i]).toString();
    const QString portrait = o.value("headPortrait").toString();
    if (!baseUrl.isEmpty() && !portrait.isEmpty())
        patient.headPortraitUrl = serverUrl(baseUrl, portrait);
    patient.guid = idText(o.value("id"));
    patient.patientId = o.value("patientId").toString();
    patient.accessionNumber = o.value("accessionNumber").toString();
}

void Service::patientPageFromJson(const QJsonObject &data, PatientPage *page) const
{
    page->hasNextPage = data.value("hasNextPage").toBool(false);
    const QJsonArray list = data.value("list").toArray();
    page->patients.reserve(page->patients.size() + size_t(list.size()));
    for (const QJsonValue &v : list) {
        page->patients.emplace_back();
        patientFromJson(v.toObject(), page->patients.back());
    }
}

void Service::mergePatientPage(const PatientPage &page, Patients &cache, std::vector<QString> &order)
{
    cache.SetHasNextPage(page.hasNextPage);
    for (const Patient &fresh : page.patients) {
        order.push_back(fresh.guid);
        if (cache.AddPatient(fresh))
            continue;
        Patient held;
        if (!cache.GetPatient(fresh.guid, &held))
            continue;
        held.name = fresh.name;
        held.surname = fresh.surname;
        held.sex = fresh.sex;
        held.birthday = fresh.birthday;
        cache.UpdatePatient(held);
    }
}

void Service::patientPageFromJson(const QJsonObject &data, Patients &cache, std::vector<QString> &order) const
{
    PatientPage page;
    patientPageFromJson(data, &page);
    mergePatientPage(page, cache, order);
}

int Service::addPatient(Patient &patient) { return addPatientMarked(patient, QString()); }

int Service::addPatientMarked(Patient &patient, const QString &mark, bool *held)
{
    QString body = patientToJson(patient);
    if (!mark.isEmpty()) {
        QJsonObject o = QJsonDocument::fromJson(body.toUtf8()).object();
        o.insert("saveMark", mark);
        body = jsonText(o);
    }
    QJsonValue data;
    const int code = request("/patient/add", body, &data);
    if (code != 1000)
        return code;
    if (heldRecordDeleted(data))
        return kSavedRecordDeleted;
    patient.guid = idText(data.toObject().value("newPatientId"));
    patient.SetHeadPortraitChanged(false);
    if (held)
        *held = alreadyStored(data);
    return code;
}

int Service::updatePatient(Patient &patient)
{
    const int code = request("/patient/update", patientToJson(patient));
    // A portrait that did not reach the server is sent again with the next update.
    if (code == 1000)
        patient.SetHeadPortraitChanged(false);
    return code;
}

int Service::deletePatient(QString guid)
{
    const int code = request("/patient/delete", jsonText(QJsonObject{{"id", guid}, {"doctor", doctor.name}}));
    if (answeredRefusal(code) && patientExists(guid) == 0) {
        MyLogger::log_qInfo("Service", "a refused delete of a patient the server no longer holds: ", guid);
        return 1000;
    }
    return code;
}

int Service::queryPatientById(Patient &patient)
{
    QJsonValue data;
    const int code = request("/patient/query/id", jsonText(QJsonObject{{"id", patient.guid}}), &data);
    if (code == 1000)
        patientFromJson(data.toObject(), patient);
    return code;
}

int Service::fetchPatientPage(PatientPage *page, QString doctor, QString content, QString sortName,
                              QString sortType, QString searchType, QString newDateFrom, QString newDateTo,
                              QString ageFrom, QString ageTo, QString sex, int pageNow, int pageSize)
{
    const QJsonObject body{{"content", content},         {"sortName", sortName},   {"sortType", sortType},
                           {"searchType", searchType},   {"newDateFrom", newDateFrom}, {"newDateTo", newDateTo},
                           {"ageFrom", ageFrom},         {"ageTo", ageTo},         {"sex", sex},
                           {"doctor", doctor},           {"pageNow", pageNow},     {"pageSize", pageSize}};
    QJsonValue data;
    const int code = request("/patient/page", jsonText(body, true), &data);
    if (code == 1000)
        patientPageFromJson(data.toObject(), page);
    return code;
}

int Service::fetchPatientCmdline(PatientPage *page, QString doctor, QString firstName, QString lastName,
                                 QString patientId, QString sex, QString accessionNumber, QString birthday)
{
    const QJsonObject body{{"patientId", patientId.left(50)},
                           {"accessionNumber", accessionNumber.left(50)},
                           {"lastName", lastName.left(30)},
                           {"firstName", firstName.left(30)},
                           {"birthday", birthday},
                           {"sex", sex},
                           {"doctor", doctor}};
    QJsonValue data;
    const int code = request("/patient/cmdline", jsonText(body, true), &data);
    if (code == 1000)
        patientPageFromJson(data.toObject(), page);
    return code;
}

int Service::queryPatientPage(Patients &cache, std::vector<QString> &order, QString doctor, QString content,
                              QString sortName, QString sortType, QString searchType, QString newDateFrom,
                              QString newDateTo, QString ageFrom, QString ageTo, QString sex, int pageNow,
                              int pageSize)
{
    PatientPage page;
    const int code = fetchPatientPage(&page, doctor, content, sortName, sortType, searchType, newDateFrom, newDateTo,
                                      ageFrom, ageTo, sex, pageNow, pageSize);
    if (code == 1000)
        mergePatientPage(page, cache, order);
    return code;
}

int Service::queryPatientCmdline(Patients &cache, std::vector<QString> &order, QString doctor, QString firstName,
                                 QString lastName, QString patientId, QString sex, QString accessionNumber,
                                 QString birthday)
{
    PatientPage page;
    const int code =
        fetchPatientCmdline(&page, doctor, firstName, lastName, patientId, sex, accessionNumber, birthday);
    if (code == 1000)
        mergePatientPage(page, cache, order);
    return code;
}

int Service::updatePatientLogDate(QString guid)
{
    return request("/patient/updateLogDate", jsonText(QJsonObject{{"id", guid}}));
}

int Service::updatePatientLogDate(const Patient &patient) { return updatePatientLogDate(patient.guid); }
