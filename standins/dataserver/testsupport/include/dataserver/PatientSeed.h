#pragma once
// Fills the patient table of a stand-in's data folder at once, for tests and benchmarks of a large
// clinic: one transaction instead of one request per patient. The stand-in must have made its
// tables first (start it once on the folder); a running stand-in sees the patients at once.
#include <QString>

namespace dataserver {

// Patient i (0-based) of a seeded register: what seedPatients stores for it.
struct SeededPatient {
    QString surname, name, sex, age, birthday, phone, newDate, logDate, patientId;
};
SeededPatient seededPatient(int i, int count);

// Adds count patients as seededPatient(0 .. count-1) describes them; false with *error set when
// the database could not take them.
bool seedPatients(const QString &dataDir, int count, QString *error = nullptr);

}  // namespace dataserver
