#pragma once
// Unattended runs: with QUILLON_UPDATER_ANSWER set to "update" or "cancel", every dialog
// writes its text to standard output ("dialog: <text>") and is answered at once: the
// update question with the given answer, every other box with its only button.
#include <QString>

class QMessageBox;
class QAbstractButton;

namespace DialogAnswers {

// True when the switch is set.
bool unattended();
// The configured answer to the update question ("update" or "cancel").
QString answer();
// Writes the dialog text to standard output in unattended runs.
void report(const QString &text);
// In unattended runs, clicks button as soon as the dialog's modal run starts.
void clickWhenShown(QAbstractButton *button);

}  // namespace DialogAnswers
