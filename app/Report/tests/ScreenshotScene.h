#pragma once
// What the report screenshot programs share: settings pointed at the data-server stand-in, the
// report settings, a clinic and the patient "Ann Lee".
#include <dataserver/StandinProcess.h>

#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"

// Before the data-server client is made: it takes the address at construction.
inline void pointReportSettingsAt(const dataserver::StandinProcess &server)
{
    SettingStore store;
    store.GetIpAddress_Port();
    store.UpdateIpAddress_Port("127.0.0.1", server.portText());
    store.GetReportSetting();
    store.UpdateReportSetting({"1", "0_1_2", "0_1_2_3_4"});
    store.UpdateReportSettingValue("PageSize", "0");
    store.UpdateReportSettingValue("FontSize", "60");
}

inline Patient addReportScenePatient(Service &service)
{
    Clinic clinic;
    clinic.clinicName = "Smile Dental";
    clinic.address = "12 High Street";
    clinic.phone = "555-0100";
    clinic.logoText = "SMILE";
    service.updateClinic(clinic);
    service.clinic = Clinic();
    Patient patient;
    patient.surname = "Lee";
    patient.name = "Ann";
    patient.sex = "1";
    patient.idCard = "C-1001";
    patient.age = "42";
    service.addPatient(patient);
    return patient;
}
