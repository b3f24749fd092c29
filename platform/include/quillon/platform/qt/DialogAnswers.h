#pragma once
// Unattended runs: with the program's answer switch set (an environment variable; for the
// updater QUILLON_UPDATER_ANSWER, "update" or "cancel"), every dialog writes its text to
// standard output ("dialog: <text>") and is answered at once with the button the program picks.
#include "quillon/platform/Export.h"
#include <QString>

class QObject;

namespace quillon::platform::DialogAnswers {

// Names the program's switch variable (default QUILLON_UPDATER_ANSWER); called once in main().
QUILLON_PLATFORM_EXPORT void setSwitch(const QString &variable);
// True when the switch is set.
QUILLON_PLATFORM_EXPORT bool unattended();
// The switch's value (for the updater the answer to the update question).
QUILLON_PLATFORM_EXPORT QString answer();
// Writes the dialog text to standard output in unattended runs.
QUILLON_PLATFORM_EXPORT void report(const QString &text);
// In unattended runs, clicks button (a QAbstractButton) as soon as the dialog's modal run starts.
QUILLON_PLATFORM_EXPORT void clickWhenShown(QObject *button);

}  // namespace quillon::platform::DialogAnswers
