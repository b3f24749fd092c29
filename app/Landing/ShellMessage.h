#pragma once
// The message boxes of the shell, all in the look of CustomizeQMessageBox. A watcher installed by tests sees
// every box instead of the user and gives its answer.
#include <QMessageBox>
#include <QString>
#include <functional>

namespace ShellMessage {

// (icon, title, text) -> the pressed button; Cancel stands for Escape (or the box's close button).
using Watcher = std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString &, const QString &)>;
void setWatcher(Watcher watcher);

// How many boxes this process has shown so far (also those a watcher answered): a caller can tell
// whether a step it ran has told the user something already.
int shownCount();

// A modal notice with one OK button.
QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text);
// A modal box with the given buttons; the texts of Yes/No/OK are translated. Returns the button pressed.
// Return presses defaultButton (Yes or No; each question names it). Escape and the box's close button
// answer escapeButton: No, or what the caller names (Yes where No would give up work, Cancel where the
// caller tells "not now" from both answers).
QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                 QMessageBox::StandardButton escapeButton = QMessageBox::No);

// The same box answered by the main loop: the call returns at once and then gets the button pressed
// once the box is answered (escapeButton, or OK, when it is closed); nothing is called when parent
// went first. A watcher answers at once and then is called at the next turn of the loop.
void ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
         QMessageBox::StandardButtons buttons, std::function<void(QMessageBox::StandardButton)> then,
         QMessageBox::StandardButton defaultButton, QMessageBox::StandardButton escapeButton = QMessageBox::No);
inline void tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    ask(parent, icon, title, text, QMessageBox::Ok, nullptr, QMessageBox::Ok);
}

inline void information(QWidget *parent, const QString &title, const QString &text)
{
    show(parent, QMessageBox::Information, title, text);
}
inline void warning(QWidget *parent, const QString &title, const QString &text)
{
    show(parent, QMessageBox::Warning, title, text);
}

}  // namespace ShellMessage
