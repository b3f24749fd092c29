#pragma once
// The acquisition page's decisions that need no widget: device rows and roads per edition, the
// collect button's text and lock-out, local image ids, tooth selection and its jaw regions.
#include <QString>
#include <QStringList>

#include <BRIXDCMDLL.h>

class Patient;

namespace AcquisitionRules {

// Source texts of the device list's rows for an edition ("0".."4"); translated rows are marked.
struct DeviceRow
{
    QString text;
    bool translated;
};
QList<DeviceRow> deviceRows(const QString &edition);

// Road ("Kovo", "Sensor", "File Import", "Ostra") of a row; empty when the row has none.
QString roadOfRow(const QString &edition, int row);

// The stored default row, clamped to 0..3; edition "2" has no row 3.
int defaultRow(const QString &edition, int stored);

// Source text of the collect button for a road and the roads' states; empty = leave unchanged.
QString collectButtonText(const QString &road, const QString &kovoState, const QString &sensorType,
                          const QString &ostraState);

// Presses of the collect button closer than lockMs to the previous press (accepted or not) are
// ignored.
class CollectLockout
{
public:
    static constexpr qint64 lockMs = 700;
    // True when the press at nowMs is accepted.
    bool press(qint64 nowMs);
    bool locked(qint64 nowMs) const { return hasLast && nowMs - last < lockMs; }

private:
    qint64 last = 0;
    bool hasLast = false;
};

// A fresh local image id: 32 hexadecimal digits.
QString newLocalImageId();
// A new image's modification time: this moment as "yyyy-MM-dd hh:mm:ss.zzz", later than every one
// made before it in this run (a millisecond on when two come in the same one).
QString newModifyTime();

// The model tag the Brevin edition adds after a Tarn serial number ("H1 ", "H2 ", "H15 " or "").
QString tarnModelTag(const QString &serial);

// Adds a tooth id to a "_"-joined location, or removes it when present.
QString toggleTooth(const QString &location, const QString &toothId);
// Region codes "1".."6" of a location's teeth, each once, in order of first appearance.
QStringList toothRegions(const QString &location);
// The numbering from the stored ToothCode: itself when exactly FDI, UNS or Palmer, else Palmer.
QString toothNumbering(const QStringList &baseSetting);

// A worklist birth date as "yyyy-MM-dd" where its form allows (slashes, Chinese date marks or
// bare digits); other forms stay as they are.
QString worklistBirthday(const QString &birthDate);
// The patient sex code of a worklist sex text: "1" for a female mark, else "0".
QString worklistSex(const QString &sex);

// Whether a worklist entry names the patient: by the entry's patient ID where the patient's record
// keeps one (as the data server takes an entry's patient), else, as the file import's patient check,
// by the name (family name and given name, compared without regard to case), unless both give a
// birth date and the dates differ.
bool worklistNamesPatient(const DICOMData &entry, const Patient &patient, const QString &language);
// The entry's patient as a question shows it: the name and, in brackets, the entry's patient ID.
QString worklistPatientText(const DICOMData &entry, const QString &language);
// The patient a PACS copy went under as the user reads it, "name (ID)": a copy made for a worklist
// entry keeps the entry's whole name as DICOM writes it (family^given), a stored record its two
// names; the ID alone when there is no name, the name alone when there is no ID.
QString sentPatientText(const Patient &patient, const QString &language);

} // namespace AcquisitionRules
