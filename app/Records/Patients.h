#pragma once
// The in-memory cache of the patients the pages work with. Every member, the current guid,
// the load mode and the paging flag included, is guarded by one non-recursive mutex; every
// operation is one locked step.
#include <QString>
#include <list>
#include <mutex>
#include <vector>

#include "Records/Patient.h"

class Patients
{
public:
    Patients() = default;
    Patients(const Patients &) = delete;
    Patients &operator=(const Patients &) = delete;

    bool AddPatient(const Patient &patient);   // no log
    bool NewPatient(const Patient &patient);   // with log lines
    bool RemovePatient(const QString &guid);
    bool DeletePatient(const QString &guid);
    bool GetPatient(const QString &guid, Patient &out) const;
    bool GetPatient(const QString &guid, Patient *out) const;
    bool UpdatePatient(const Patient &patient);
    bool UpdatePatientImage(const QString &guid, const Image &image);
    void GetGuidList(std::vector<QString> &out) const;
    void GetGuidList(std::vector<QString> *out) const;
    int Count() const;

    // With load mode "clear", drops every patient but the current one.
    void Clear();
    // Replaces the current patient by the given one (only when a current guid was set),
    // stores the guid and empties the cache when the guid is empty. One locked step.
    bool SetCurrentPatient(const QString &guid, const Patient &patient);

    QString GetCurrentPatientGuid() const;
    void SetCurrentPatientGuid(const QString &guid);
    QString GetLoadMode() const;
    void SetLoadMode(const QString &mode);
    bool HasNextPage() const;
    void SetHasNextPage(bool hasNext);

private:
    bool addLocked(const Patient &patient);
    bool newLocked(const Patient &patient);
    bool removeLocked(const QString &guid);

    std::list<Patient> patients;
    mutable std::mutex mutex;
    QString currentGuid;
    QString loadMode = "clear";
    bool hasNextPage = true;
};
