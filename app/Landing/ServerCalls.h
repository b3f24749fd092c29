#pragma once
// The staff and patient-list calls of the data server used by the login, the registration
// dialogs and the main window's first patient query. They post through Service::request with
// the bodies of the data-server client's staff and patient endpoints.
#include <QString>
#include <vector>

#include "Records/Doctor.h"

class Patients;
class Service;

namespace ServerCalls {

// "/doctor/queryList": appends the server's staff records in order.
int queryDoctorList(Service &service, std::vector<Doctor> &doctors);
// "/doctor/add": on success stores the new id in doctor; 1002 when the name is taken.
int addDoctor(Service &service, Doctor &doctor);
// "/doctor/update": "name" is sent only when includeName > 0; 1002 when the name is taken.
int updateDoctor(Service &service, Doctor doctor, int includeName);

// "/patient/page" and "/patient/cmdline": merge the page into the cache and the id list.
int queryPatientPage(Service &service, Patients &patients, std::vector<QString> &ids, const QString &doctor,
                     const QString &content, const QString &sortName, const QString &sortType,
                     const QString &searchType, const QString &newDateFrom, const QString &newDateTo,
                     const QString &ageFrom, const QString &ageTo, const QString &sex, int pageNow, int pageSize);
int queryPatientCmdline(Service &service, Patients &patients, std::vector<QString> &ids, const QString &doctor,
                        const QString &firstName, const QString &lastName, const QString &patientId,
                        const QString &sex, const QString &accessionNumber, const QString &birthday);

}  // namespace ServerCalls
