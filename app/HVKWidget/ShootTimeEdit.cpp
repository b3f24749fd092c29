/*
 * Applies the settings common to every language first, then lets the language code replace the
 * display format and choose the locale, which goes to the calendar last.
 */
#include "HVKWidget/ShootTimeEdit.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QDateTimeEdit>

void setupShootTimeEdit(QDateTimeEdit *edit, const QString &language)
{
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    edit->setMaximumDate(QDate::currentDate());
    edit->setDateTime(QDateTime::currentDateTime());
    QLocale locale(QLocale::English);
    if (language == QLatin1String("CH")) {
        locale = QLocale(QLocale::Chinese);
    } else {
        if (language == QLatin1String("PTY"))
            locale = QLocale(QLocale::Portuguese);
        else if (language == QLatin1String("FR"))
            locale = QLocale(QLocale::French);
        edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    // Qt gives a calendar only while the pop-up is enabled and the format shows a date, so both
    // are set beforehand.
    if (QCalendarWidget *calendar = edit->calendarWidget())
        calendar->setLocale(locale);
}
