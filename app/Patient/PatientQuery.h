#pragma once
// The patient-list query record and the helpers the patient lists share.
#include <QDate>
#include <QPair>
#include <QString>

#include "Main/StartUp.h"

class Patient;

struct PatientQuery {
    QString content;
    int pageNow = 1;
    QString sortName = "logDate";
    QString sortType = "DESC";
    QString searchType = "0";
    QString newDateFrom;
    QString newDateTo;
    QString ageFrom;
    QString ageTo;
    QString sex;
    QString doctor;
    int pageSize = 50;
};

namespace PatientList {

// The creation-date range ("yyyy-MM-dd") for an item of the new-date filter (0 unlimited ... 5 a month).
QPair<QString, QString> dateRange(int choice, const QDate &today);
// The name column: "CH" joins surname and name, other languages put name, space, surname.
QString displayName(const Patient &patient, const QString &language);
// The date part "yyyy-MM-dd" of a "yyyy-MM-dd hh:mm:ss" stamp; empty when it does not parse.
QString datePart(const QString &stamp);
// The age filter fields: whole numbers 1 to 150 without leading zeros.
QString ageFilterPattern();

// A hand-over message of a second start: type digit, "@", fields joined by ".". False for a
// format error (type other than 1 and 2, no "@" after it, fewer than two fields, a birthday that
// is not a date); fields go to out.
bool parseHandOver(const QString &message, StartUp::PatientQuery &out);

}  // namespace PatientList
