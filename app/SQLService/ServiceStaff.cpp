// Staff members on the data server.
#include <QCoreApplication>

#include "SQLService/Service.h"
#include "SQLService/ServiceEndpointHelpers.h"

using namespace serviceendpoints;

// With includeName 0 or less the key "name" is absent from the body, not sent empty. addDoctor
// always passes 1; for an update the caller chooses.
QString Service::doctorToJson(const Doctor &d, int includeName)
{
    QJsonObject o;
    o.insert("id", d.id);
    if (includeName > 0)
        o.insert("name", d.name);
    o.insert("jobNumber", d.jobNumber);
    o.insert("sex", d.sex);
    o.insert("phone", d.phone);
    o.insert("position", d.position);
    o.insert("department", d.department);
    o.insert("password", d.password);
    o.insert("userType", d.userType);
    return jsonText(o);
}

// Missing texts read as empty, and a missing or non-numeric sex or userType reads as 0.
void Service::doctorFromJson(const QJsonObject &o, Doctor &d)
{
    d.id = idText(o.value("id"));
    d.name = o.value("name").toString();
    d.jobNumber = o.value("jobNumber").toString();
    d.phone = o.value("phone").toString();
    d.department = o.value("department").toString();
    d.password = o.value("password").toString();
    d.sex = o.value("sex").toInt();
    d.userType = o.value("userType").toInt();
    // Known titles are shown in the language of the program, so the text in position may differ
    // from the server's. Any other title is kept, trimmed.
    const QString position = o.value("position").toString().trimmed();
    if (position == QString::fromUtf8("医生") || position == QLatin1String("Doctor"))
        d.position = QCoreApplication::translate("Service", "Doctor");
    else if (position == QLatin1String("Administrator"))
        d.position = QCoreApplication::translate("Service", "Administrator");
    else
        d.position = position;
}

// Code 1000 is not yet success: a flag of 2 or more becomes 1002 and d.id stays as it was. A
// missing flag reads as 0 and passes.
int Service::addDoctor(Doctor &d)
{
    QJsonValue data;
    const int code = request("/doctor/add", doctorToJson(d, 1), &data);
    if (code != 1000)
        return code;
    const QJsonObject o = data.toObject();
    if (o.value("flag").toInt() >= 2)
        return 1002;
    d.id = idText(o.value("doctor").toObject().value("id"));
    return code;
}

int Service::updateDoctor(Doctor d, int includeName)
{
    QJsonValue data;
    const int code = request("/doctor/update", doctorToJson(d, includeName), &data);
    if (code != 1000)
        return code;
    // The answer is a plain number: -1 gives 1002, while 0 or more gives 1000.
    return data.toInt() < 0 ? 1002 : 1000;
}

int Service::deleteDoctor(QString id) { return request("/doctor/delete", jsonText(QJsonObject{{"id", id}})); }

// d.id is the key of the query and is then overwritten, with the other fields, from the answer.
int Service::queryDoctorById(Doctor &d)
{
    QJsonValue data;
    const int code = request("/doctor/queryById", jsonText(QJsonObject{{"id", d.id}}), &data);
    if (code == 1000)
        doctorFromJson(data.toObject(), d);
    return code;
}

int Service::queryDoctorList(std::vector<Doctor> &list)
{
    QJsonValue data;
    const int code = request("/doctor/queryList", jsonText(QJsonObject()), &data);
    if (code != 1000)
        return code;
    // Appends to the list, which is not cleared first.
    for (const QJsonValue &v : data.toArray()) {
        Doctor d;
        doctorFromJson(v.toObject(), d);
        list.push_back(d);
    }
    return code;
}
