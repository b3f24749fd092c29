/*
 * Holds the patients in a list keyed by guid and searched linearly. Public methods take the mutex
 * and then work on the list directly or through the helpers ending in Locked, which take no lock
 * themselves. Since the mutex is not recursive, code that holds it must call those helpers and not
 * a public method, or it would deadlock. Patients are handed out as copies, and changes come back
 * through UpdatePatient or UpdatePatientImage.
 */
#include "Records/Patients.h"

#include <algorithm>

#include "Tools/MyLogger.h"

namespace {
const char kSource[] = "Patient";
}

// The caller holds the mutex. A guid already in the list is refused and the held patient stays as
// it is, so this never overwrites.
bool Patients::addLocked(const Patient &patient)
{
    auto it = std::find_if(patients.begin(), patients.end(),
                           [&](const Patient &p) { return p.guid == patient.guid; });
    if (it != patients.end())
        return false;
    patients.push_back(patient);
    return true;
}

bool Patients::newLocked(const Patient &patient)
{
    MyLogger::log_qInfo(kSource, "NewPatient << start", "pat.guid = " + patient.guid);
    const bool added = addLocked(patient);
    if (!added)
        MyLogger::log_qInfo(kSource, "NewPatient << end", "pat.guid = " + patient.guid);
    return added;
}

// The caller holds the mutex. currentGuid is not changed, even when the current patient is the one
// removed.
bool Patients::removeLocked(const QString &guid)
{
    MyLogger::log_qInfo(kSource, "RemovePatient << start", "guid = " + guid);
    auto it = std::find_if(patients.begin(), patients.end(),
                           [&](const Patient &p) { return p.guid == guid; });
    if (it == patients.end()) {
        MyLogger::log_qInfo(kSource, "RemovePatient << end", "guid = " + guid);
        return false;
    }
    patients.erase(it);
    return true;
}

bool Patients::AddPatient(const Patient &patient)
{
    std::lock_guard<std::mutex> lock(mutex);
    return addLocked(patient);
}

bool Patients::NewPatient(const Patient &patient)
{
    std::lock_guard<std::mutex> lock(mutex);
    return newLocked(patient);
}

bool Patients::RemovePatient(const QString &guid)
{
    std::lock_guard<std::mutex> lock(mutex);
    return removeLocked(guid);
}

bool Patients::DeletePatient(const QString &guid)
{
    std::lock_guard<std::mutex> lock(mutex);
    MyLogger::log_qInfo(kSource, "DeletePatient << start", "guid = " + guid);
    // Uses the helper because the mutex is already held here; RemovePatient would lock it a second
    // time.
    const bool removed = removeLocked(guid);
    MyLogger::log_qInfo(kSource, "DeletePatient << end",
                        (removed ? "true guid = " : "false guid = ") + guid);
    return removed;
}

bool Patients::GetPatient(const QString &guid, Patient &out) const
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = std::find_if(patients.begin(), patients.end(),
                           [&](const Patient &p) { return p.guid == guid; });
    if (it == patients.end())
        return false;
    // Copied while the lock is held, so the caller can go on reading out after other threads
    // change the list.
    out = *it;
    return true;
}

// Takes no lock itself; the reference overload does. The pointer overload of GetGuidList works the
// same way.
bool Patients::GetPatient(const QString &guid, Patient *out) const
{
    return out && GetPatient(guid, *out);
}

// Replaces the whole record, images and reports included. Between a GetPatient and this call the
// lock is free, so a change stored meanwhile by another thread is overwritten; for a single image
// UpdatePatientImage searches and writes in one step.
bool Patients::UpdatePatient(const Patient &patient)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = std::find_if(patients.begin(), patients.end(),
                           [&](const Patient &p) { return p.guid == patient.guid; });
    if (it == patients.end())
        return false;
    *it = patient;
    return true;
}

bool Patients::UpdatePatientImage(const QString &guid, const Image &image)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = std::find_if(patients.begin(), patients.end(),
                           [&](const Patient &p) { return p.guid == guid; });
    if (it == patients.end())
        return false;
    // False here means the patient is held but has no image with that id.
    return it->UpdateImage(&image);
}

void Patients::GetGuidList(std::vector<QString> &out) const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Appends to out without clearing it, so entries already there remain.
    for (const Patient &p : patients)
        out.push_back(p.guid);
}

void Patients::GetGuidList(std::vector<QString> *out) const
{
    if (out)
        GetGuidList(*out);
}

int Patients::Count() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(patients.size());
}

void Patients::Clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    MyLogger::log_qInfo(kSource, "Clear << start", " ");
    // With any other load mode the cache stays complete. When no current guid is set, every
    // patient with a guid is dropped.
    if (!patients.empty() && loadMode == "clear") {
        const QString keep = currentGuid;
        patients.remove_if([&](const Patient &p) { return p.guid != keep; });
    }
    MyLogger::log_qInfo(kSource, "Clear << end", " ");
}

bool Patients::SetCurrentPatient(const QString &guid, const Patient &patient)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Example: with current "A", a call with guid "B" and patient "B" removes A, adds B and makes
    // B current. With no current guid the given patient is not stored, only the guid.
    if (!currentGuid.isEmpty()) {
        // Removal comes first: when the patient has the current guid, adding it before would be
        // refused as a duplicate.
        removeLocked(currentGuid);
        newLocked(patient);
    }
    currentGuid = guid;
    // Runs after the replacement, so a patient added just above is dropped too.
    if (guid.isEmpty())
        patients.clear();
    return true;
}

QString Patients::GetCurrentPatientGuid() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return currentGuid;
}

void Patients::SetCurrentPatientGuid(const QString &guid)
{
    std::lock_guard<std::mutex> lock(mutex);
    currentGuid = guid;
}

QString Patients::GetLoadMode() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return loadMode;
}

void Patients::SetLoadMode(const QString &mode)
{
    std::lock_guard<std::mutex> lock(mutex);
    loadMode = mode;
}

bool Patients::HasNextPage() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return hasNextPage;
}

void Patients::SetHasNextPage(bool hasNext)
{
    std::lock_guard<std::mutex> lock(mutex);
    hasNextPage = hasNext;
}
