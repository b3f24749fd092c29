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

// Ends the wait of a stub tool told to sleep `seconds`, as if its time were up: the tool then
// goes on and ends as it was told. True when such a wait was found.
inline bool endToolSleep(const QString &root, const QString &seconds) {
  bool found = false;
  for (const pid_t pid : sandboxProcesses(root)) {
    QFile commandLine(QString("/proc/%1/cmdline").arg(pid));
    if (!commandLine.open(QIODevice::ReadOnly)) continue;
    if (commandLine.readAll() == QByteArray("sleep", 6) + seconds.toLocal8Bit() + '\0') {
      ::kill(pid, SIGTERM);
      found = true;
    }
  }
  return found;
}

}  // namespace sandboxtest
