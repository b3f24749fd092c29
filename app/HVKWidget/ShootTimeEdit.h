#pragma once
// The editable shooting time of an imported or synchronised picture: a calendar pop-up that
// offers no date after today, in the language's calendar and display format.
#include <QString>

class QDateTimeEdit;

// Sets up edit for the language code: "CH" keeps date and time ("yyyy-MM-dd hh:mm:ss") with a
// Chinese calendar; "PTY" and "FR" show the date alone ("dd/MM/yyyy") with a Portuguese or
// French calendar; any other code the date alone with an English calendar.
void setupShootTimeEdit(QDateTimeEdit *edit, const QString &language);
