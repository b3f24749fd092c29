/*
 * Turns editions, rows, states and record texts into the values the acquisition page works with.
 * The device list and the roads are two views of one table: deviceRows gives the captions and
 * roadOfRow names the road at the same index, so the order of both has to change together. The
 * worklist functions bring ids, dates and names from two sources to a common form before comparing
 * or showing them. Apart from the last press in CollectLockout and the last time kept by
 * newModifyTime, nothing is remembered between calls.
 */
#include "Patient/AcquisitionRules.h"

#include "DICOM/QDICOM.h"
#include "HVKWidget/ImageExport.h"
#include "Records/Patient.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QUuid>

namespace AcquisitionRules {

// Row order carries meaning, because roadOfRow looks a road up by index and not by caption. In
// edition "3", for instance, "tevo DS" is row 0 and stands for the road "Sensor". An edition other
// than "0" to "3" gets the last list.
QList<DeviceRow> deviceRows(const QString &edition)
{
    // The rows marked translated are shown through the page's catalogue.
    const DeviceRow fileImport{QT_TRANSLATE_NOOP("PatientInterfaceAcquisition", "File Import"), true};
    if (edition == "1")
        return {{"Kovo", false}, {"BREVIN-ECO", false}, fileImport};
    if (edition == "2")
        return {{"Moxen Scanner", false}, {"Moxen Sensor", false}, fileImport};
    if (edition == "3")
        return {{"tevo DS", false}, fileImport, {"tevo PS", false}};
    if (edition == "0")
        return {{"Kovo", false}, {QT_TRANSLATE_NOOP("PatientInterfaceAcquisition", "Sensor"), true}, fileImport, {"Ostra", false}};
    return {{"Kovo", false}, {QT_TRANSLATE_NOOP("PatientInterfaceAcquisition", "Sensor"), true}, fileImport};
}

QString roadOfRow(const QString &edition, int row)
{
    static const QStringList other{"Kovo", "Sensor", "File Import", "Ostra"};
    // Edition "3" has no "Kovo" row, so its roads sit one row earlier: row 1 is "File Import" here
    // but "Sensor" in the other list.
    static const QStringList tevo{"Sensor", "File Import", "Ostra"};
    const QStringList &roads = edition == "3" ? tevo : other;
    // The range test has to come before at(), which must not be given an index outside the list.
    // Row -1 therefore gives an empty road.
    return row >= 0 && row < roads.size() ? roads.at(row) : QString();
}

int defaultRow(const QString &edition, int stored)
{
    // A stored -1 becomes 0 and a stored 9 becomes 3; the clamp runs first, so in edition "2" that
    // 9 ends at row 0 as well.
    int row = qBound(0, stored, 3);
    if (edition == "2" && row == 3)
        row = 0;
    return row;
}

QString collectButtonText(const QString &road, const QString &kovoState, const QString &sensorType,
                          const QString &ostraState)
{
    if (road == "Kovo") {
        if (kovoState == "Ready")
            return QStringLiteral("Open");
        if (kovoState == "Stop")
            return QStringLiteral("Close");
        // Any state other than "Ready" or "Stop" leaves the button's present text standing.
        return QString();
    }
    if (road == "Sensor") {
        if (sensorType == "sensor")
            return QStringLiteral("Close");
        if (sensorType == "KPSensor")
            return QStringLiteral("Exposure");
        return QStringLiteral("Open");
    }
    if (road == "File Import")
        return QStringLiteral("Import");
    // Unlike "Kovo", this road has no state that leaves the text alone: whatever is not "Ready"
    // reads "Close".
    if (road == "Ostra")
        return ostraState == "Ready" ? QStringLiteral("Open") : QStringLiteral("Close");
    return QString();
}

bool CollectLockout::press(qint64 nowMs)
{
    // The lock is tested before the new time is stored, otherwise each press would lock itself
    // out. Refused presses also move the time: after 1000 is accepted, 1500 and 2100 are refused,
    // and 2800 is accepted because exactly 700 ms have passed since 2100.
    const bool accepted = !locked(nowMs);
    last = nowMs;
    hasLast = true;
    return accepted;
}

QString newLocalImageId()
{
    // The text form of a QUuid has braces and four hyphens around its digits; without them 32
    // characters remain.
    return QUuid::createUuid().toString().remove('{').remove('}').remove('-');
}

QString newModifyTime()
{
    // The guard covers both reading and writing the shared last time, so two threads cannot be
    // given the same one.
    static QMutex guard;
    static QDateTime last;
    QMutexLocker lock(&guard);
    QDateTime now = QDateTime::currentDateTime();
    // This also holds when the system clock is set back: times then go on from the last one in 1
    // ms steps. Three calls within .120 give .120, .121 and .122.
    if (last.isValid() && now <= last)
        now = last.addMSecs(1);
    last = now;
    return now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

QString tarnModelTag(const QString &serial)
{
    // The comparison is case-sensitive, and each tag ends in a space that belongs to the result.
    const QString head = serial.left(2);
    if (head == "PE")
        return QStringLiteral("H1 ");
    if (head == "PF")
        return QStringLiteral("H2 ");
    if (head == "PP")
        return QStringLiteral("H15 ");
    return QString();
}

QString toggleTooth(const QString &location, const QString &toothId)
{
    // Splitting an empty text would give one empty part, and adding "u3" to it would yield "_u3";
    // hence the separate empty list.
    QStringList parts = location.isEmpty() ? QStringList() : location.split('_');
    if (parts.contains(toothId))
        parts.removeAll(toothId);
    else
        parts.append(toothId);
    return parts.join('_');
}

// Maps one tooth id, "u" or "d" followed by 1 to 16, to its region code, or to an empty text when
// the id has another form. The size test comes first so that toothId[0] is never read from an
// empty text.
static QString regionOf(const QString &toothId)
{
    if (toothId.size() < 2 || (toothId[0] != 'u' && toothId[0] != 'd'))
        return QString();
    bool ok = false;
    const int n = toothId.mid(1).toInt(&ok);
    // Converting the number back rejects spellings that toInt accepts but the ids do not use, such
    // as "u05" or "u+5".
    if (!ok || n < 1 || n > 16 || toothId.mid(1) != QString::number(n))
        return QString();
    // Each jaw is cut into 1-5, 6-11 and 12-16, and "d" adds 3: "u7" gives "2" and "d12" gives
    // "6".
    const int part = n <= 5 ? 1 : (n <= 11 ? 2 : 3);
    return QString::number(toothId[0] == 'u' ? part : part + 3);
}

QStringList toothRegions(const QString &location)
{
    QStringList regions;
    // An empty location yields one empty part, which regionOf turns down, so the result is an
    // empty list. "u3_u4_d12" gives "1" and "6".
    for (const QString &part : location.split('_')) {
        const QString code = regionOf(part);
        if (!code.isEmpty() && !regions.contains(code))
            regions.append(code);
    }
    return regions;
}

QString toothNumbering(const QStringList &baseSetting)
{
    // The code is the third entry of the settings list; a shorter list counts as having none.
    const QString code = baseSetting.size() > 2 ? baseSetting.at(2) : QString();
    if (code == "FDI" || code == "UNS" || code == "Palmer")
        return code;
    return QStringLiteral("Palmer");
}

QString worklistBirthday(const QString &birthDate)
{
    QString text = birthDate;
    if (text.contains('-'))
        return text;
    if (text.contains('/'))
        return text.replace('/', '-');
    // Month and day keep their digits as written, without padding: "1990年5月3日" becomes "1990-5-3".
    if (text.contains(QStringLiteral("年")))
        return text.replace(QStringLiteral("年"), QStringLiteral("-"))
            .replace(QStringLiteral("月"), QStringLiteral("-"))
            .remove(QStringLiteral("日"))
            .remove(QStringLiteral("号"));
    // Without a year mark the other marks are dropped and the length of what is left decides how
    // it is read.
    text.remove(QStringLiteral("月")).remove(QStringLiteral("日")).remove(QStringLiteral("号"));
    const QString year = text.left(4);
    switch (text.size()) {
    case 6:
        return year + '-' + text.mid(4, 1) + '-' + text.mid(5, 1);
    case 7:
        // Seven characters leave one digit short, so a two-digit month is tried first: "1990123"
        // gives "1990-12-3", while "1990513" gives "1990-5-13" because 51 is no month.
        if (text.mid(4, 2).toInt() <= 12)
            return year + '-' + text.mid(4, 2) + '-' + text.mid(6, 1);
        return year + '-' + text.mid(4, 1) + '-' + text.mid(5, 2);
    default:
        // Characters after the eighth, such as a time of day, are left out.
        if (text.size() >= 8)
            return year + '-' + text.mid(4, 2) + '-' + text.mid(6, 2);
        return text;
    }
}

QString worklistSex(const QString &sex)
{
    return sex.contains('F') || sex.contains(QStringLiteral("女")) ? QStringLiteral("1") : QStringLiteral("0");
}

bool worklistNamesPatient(const DICOMData &entry, const Patient &patient, const QString &language)
{
    const QString id = QDICOM::recordText(entry, entry.patientID).trimmed();
    // When both sides have an ID it decides alone, and neither name nor birth date is looked at.
    if (!id.isEmpty() && !patient.patientId.trimmed().isEmpty())
        return id == patient.patientId.trimmed();
    // A namesake born on another day is another patient.
    const auto digits = [](QString date) { return date.remove(QRegularExpression(QStringLiteral("[^0-9]"))); };
    const QString born = digits(QDICOM::recordText(entry, entry.patientBirthDate));
    const QString recorded = digits(patient.birthday);
    // Only full eight-digit dates can rule a patient out. "1990-5-3" shrinks to six digits, so
    // such a date is passed over and the name decides.
    if (born.size() == 8 && recorded.size() == 8 && born != recorded)
        return false;
    const QString name = QDICOM::recordText(entry, entry.patientName);
    QString family, given;
    QDICOM::splitPersonName(name, language, &family, &given);
    const auto same = [](const QString &a, const QString &b) {
        return a.simplified().compare(b.simplified(), Qt::CaseInsensitive) == 0;
    };
    // A record may keep the whole name in one field: then the names as shown are compared.
    return (same(family, patient.surname) && same(given, patient.name)) ||
           same(ImageExport::personName(language, patient.name, patient.surname), QDICOM::shownPersonName(name, language));
}

QString worklistPatientText(const DICOMData &entry, const QString &language)
{
    const QString name = QDICOM::shownPersonName(QDICOM::recordText(entry, entry.patientName).trimmed(), language);
    const QString id = QDICOM::recordText(entry, entry.patientID).trimmed();
    // The two-argument arg() fills both places in one pass, so a "%2" inside the name is not
    // replaced by the ID.
    return id.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, id);
}

QString sentPatientText(const Patient &patient, const QString &language)
{
    // An empty surname means the name field may hold the whole name, so it goes through the DICOM
    // name display and not through the two-part one.
    const QString name = patient.surname.trimmed().isEmpty()
                             ? QDICOM::shownPersonName(patient.name.trimmed(), language).trimmed()
                             : ImageExport::personName(language, patient.name, patient.surname).trimmed();
    const QString id = patient.guid.trimmed();
    if (id.isEmpty() || name.isEmpty())
        return name.isEmpty() ? id : name;
    return QStringLiteral("%1 (%2)").arg(name, id);
}

} // namespace AcquisitionRules
