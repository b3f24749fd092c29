/*
 * Answers dialogs without a user: each function looks the switch variable up in the environment at
 * the time of the call, so setSwitch() must come before the first dialog.
 */
#include "quillon/platform/qt/DialogAnswers.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <cstdio>
#include <mutex>

namespace quillon::platform::DialogAnswers {

namespace {
std::mutex switchMutex;
QByteArray switchName = "QUILLON_UPDATER_ANSWER";

QByteArray variable()
{
    std::lock_guard<std::mutex> lock(switchMutex);
    return switchName;
}
}  // namespace

void setSwitch(const QString &name)
{
    std::lock_guard<std::mutex> lock(switchMutex);
    switchName = name.toUtf8();
}

bool unattended()
{
    return qEnvironmentVariableIsSet(variable().constData());
}

QString answer()
{
    return qEnvironmentVariable(variable().constData());
}

void report(const QString &text)
{
    if (!unattended())
        return;
    std::fprintf(stdout, "dialog: %s\n", text.toUtf8().constData());
    // Output to a pipe is buffered; flushing lets a reader see the text while the dialog is still
    // open.
    std::fflush(stdout);
}

void clickWhenShown(QObject *button)
{
    if (!unattended() || !button)
        return;
    // Queued, so a call made before the dialog's exec() takes effect inside its event loop.
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
}

}  // namespace quillon::platform::DialogAnswers
