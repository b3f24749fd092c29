#pragma once
// Unattended runs: with the program's answer switch set (an environment variable; for the
// updater QUILLON_UPDATER_ANSWER, "update" or "cancel"), every dialog writes its text to
// standard output ("dialog: <text>") and is answered at once with the button the program picks.
#include <QString>

class QObject;

namespace quillon::platform::DialogAnswers {

// Names the program's switch variable (default QUILLON_UPDATER_ANSWER); called once in main().
void setSwitch(const QString &variable);
// True when the switch is set.
bool unattended();
// The switch's value (for the updater the answer to the update question).
QString answer();
// Writes the dialog text to standard output in unattended runs.
void report(const QString &text);
// In unattended runs, clicks button (a QAbstractButton) as soon as the dialog's modal run starts.
void clickWhenShown(QObject *button);

}  // namespace quillon::platform::DialogAnswers
