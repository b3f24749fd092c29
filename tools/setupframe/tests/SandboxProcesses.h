#pragma once
// The processes of one sandbox: every process of this user whose environment names the sandbox
// (the setup programs export their sandbox to all they start), so a test can tell that nothing of
// a run is left and clear what a failed run left.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace sandboxtest {

inline QList<pid_t> sandboxProcesses(const QString &root) {
  const QByteArray wanted = "QUILLON_SETUP_SANDBOX=" + root.toLocal8Bit();
  QList<pid_t> found;
  for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const pid_t pid = static_cast<pid_t>(entry.toInt(&number));
    if (!number || pid == ::getpid()) continue;
    QFile environment("/proc/" + entry + "/environ");
    if (!environment.open(QIODevice::ReadOnly)) continue;  // another user's, or gone
    if (environment.readAll().split('\0').contains(wanted)) found << pid;
  }
  return found;
}

// Ends what a failed run left (only processes of this sandbox).
inline void endSandboxProcesses(const QString &root) {
  for (const pid_t pid : sandboxProcesses(root)) ::kill(pid, SIGKILL);
}

}  // namespace sandboxtest
