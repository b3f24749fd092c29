#pragma once
// Files the window writes for the user (the report, the annotated picture) put down on a thread
// of their own, so that a slow disk (a network share, a stalled stick) never holds the window.
// Writes run one after another in the order handed over; each answer comes back on the GUI thread.
#include <QByteArray>
#include <QString>
#include <functional>

// bytes whole under path, or path as it was (the platform's checked writer); done gets whether it
// was written and the system's reason otherwise.
void writeAside(const QString &path, const QByteArray &bytes, std::function<void(bool written, const QString &reason)> done);
// Writes handed over and not yet answered.
int writesAside();
// For tests: called on the writer's thread before each write. Returns once no call of an earlier
// hook is still running (never call it from a hook).
void setWriteAsideHook(std::function<void()> hook);
