/*
 * Turns raw input of the patient lists into query values and column texts, and takes apart the
 * message a second program start hands over. The helpers keep no state between calls; bad input
 * gives empty strings or false.
 */
#include "Patient/PatientQuery.h"

#include <QDateTime>
#include <QStringList>

#include "Records/Patient.h"
#include "Tools/MyLogger.h"

namespace PatientList {

QPair<QString, QString> dateRange(int choice, const QDate &today)
{
    const QString t = today.toString("yyyy-MM-dd");
    switch (choice) {
    case 1:
        return {t, t};
    case 2: {
        const QString y = today.addDays(-1).toString("yyyy-MM-dd");
        return {y, y};
    }
    case 3:
        // Both ends count, so two days back to today spans three dates.
        return {today.addDays(-2).toString("yyyy-MM-dd"), t};
    case 4:
        return {today.addDays(-6).toString("yyyy-MM-dd"), t};
    case 5:
        // addMonths() clamps to the month's last day: 2024-03-31 gives 2024-02-29.
        return {today.addMonths(-1).toString("yyyy-MM-dd"), t};
    default:
        return {QString(), QString()};
    }
}

QString displayName(const Patient &patient, const QString &language)
{
    return language == "CH" ? patient.surname + patient.name : patient.name + " " + patient.surname;
}

QString datePart(const QString &stamp)
{
    const QDateTime t = QDateTime::fromString(stamp, "yyyy-MM-dd hh:mm:ss");
    return t.isValid() ? t.date().toString("yyyy-MM-dd") : QString();
}

QString ageFilterPattern() { return QStringLiteral("^([1-9]|[1-9][0-9]|1[0-4][0-9]|150)$"); }

bool parseHandOver(const QString &message, StartUp::PatientQuery &out)
{
    // Reset first, so an early refusal leaves default fields rather than the caller's old ones.
    out = StartUp::PatientQuery();
    if (message.isEmpty())
        return false;
    const QChar type = message.at(0);
    if ((type != '1' && type != '2') || message.size() < 2 || message.at(1) != '@') {
        MyLogger::log_qWarning("PatientQuery", "hand-over refused, no type digit and '@': ", message.left(200));
        return false;
    }
    // Empty parts are kept, so "1@a..c" gives three fields and c stays third.
    const QStringList fields = message.mid(2).split('.');
    if (fields.size() < 2)
        return false;
    out = StartUp::patientFields(type.digitValue(), fields);
    return out.mode != 0;
}

}  // namespace PatientList
