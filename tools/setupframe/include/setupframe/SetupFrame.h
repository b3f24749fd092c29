#pragma once
// What the installer and the uninstaller share: the log, the system detection, the
// administrator check, file and process helpers and the message boxes.
#include "setupframe/Sandbox.h"

#include <QString>
#include <QStringList>
#include <QTime>

namespace setupframe {

// ---- Log -------------------------------------------------------------------------------
// Off by default; QUILLON_SETUP_LOG=1 turns it on. Entries go to logPath(), opened per entry.
bool logEnabled();
void setLogPath(const QString &path);
QString logPath();
// "\n%d:%02d:%02d.%03d [0x%08X]: "
QString logHeader(const QTime &time, unsigned threadId);
void WriteLogLine(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---- System ----------------------------------------------------------------------------
enum OsType {
  OS_TYPE_95 = 0, OS_TYPE_98, OS_TYPE_ME, OS_TYPE_NT, OS_TYPE_2K, OS_TYPE_XP, OS_TYPE_03SVR,
  OS_TYPE_VISTA, OS_TYPE_WIN7, OS_TYPE_WIN8, OS_TYPE_WIN8_1, OS_TYPE_WIN10, OS_TYPE_UNKNOWN
};

struct OsInfo {
  int architecture = 0;
  int osType = OS_TYPE_XP;
};

// Fills `info` from `record`, logging each decision when `log` is set; false when the version
// query fails (the defaults then stand).
bool DetectOsVersion(OsInfo &info, const VersionRecord &record, bool log = true);
bool DetectOsVersion(OsInfo &info, bool log = true);  // from the sandbox
bool IsWindows10OrLater(const VersionRecord &record);
bool IsRunAsAdmin();

// ---- Files (paths are confined to the sandbox; a path outside it fails the call) --------
void CreateFolderPath(const QString &path);
bool CopyFolderFiles(const QString &sourceDir, const QString &destinationDir);
bool FindInfFileName(const QString &folder, QString &name);
QString GetFileVersionString(const QString &file);
QString LastPathComponent(const QString &path);
bool RecursiveDelete(const QString &folder);
bool IsFolderEmpty(const QString &folder);
bool ShellDelete(const QString &path);
QString GetModuleDir();  // with a trailing '/'
// Both separators; the folder part of `path` ("" when there is none).
QString ParentPath(const QString &path);

// ---- Processes -------------------------------------------------------------------------
// How long a driver tool, service program or removal tool may run (times the sandbox's time
// scale) before it counts as hung.
inline constexpr int kToolBoundMs = 600000;
// The exit code runExe reports for a tool it ended at its bound.
inline constexpr int kToolEndedAtBound = -2;

// Starts `program` with `arguments` (no shell) in `workingDir` (empty: the program's own folder;
// both lie in the sandbox) in a process group of its own, waits for it to end and reads its exit
// code (-1 for a crash). A tool still running after boundMs (times the sandbox's time scale) is
// ended with everything it started in its group, and its exit code reads kToolEndedAtBound.
// False only when it could not be started.
bool runExe(const QString &program, const QStringList &arguments, const QString &workingDir = QString(),
            int *exitCode = nullptr, int boundMs = kToolBoundMs);

// A process a tool started that left the tool's group (setsid, a new group) is not reached by
// ending the group. The first runExe makes this program their reaper, so that such a process is
// re-parented here when the tool ends; endLeftProcesses() ends every one of them with all they
// started (held still with SIGSTOP so that none starts more, then SIGTERM, one second for them
// all, then SIGKILL), and what they left in turn, and reaps them. Run at a tool's bound and
// before the program ends (before anything detached of its own is started). Returns how many.
// A program ended by exit() while a tool runs, or before that last call, ends them likewise.
int endLeftProcesses();

// ---- The setup lock --------------------------------------------------------------------
// The installer and the uninstaller each hold one lock while they work, so that neither changes
// what the other is installing or removing. It is the installer's single-instance peer of
// `kSetupLockId` in setupLockFolder(); the program name in the lock file tells who holds it.
inline constexpr const char *kSetupLockId = "Welnet-DRV-SETUP";
QString setupLockFolder();
// True when the lock file at lockPath is held by a program of this one's name (another start of
// it), false when by the other program or when that cannot be told.
bool setupLockHeldBySameProgram(const QString &lockPath);

// Called once the lock at lockPath is held. A run killed while a tool ran (SIGKILL leaves no
// handler a chance) may have left what the tool started: every tool carries a mark of its run in
// its environment, and the running tools (pid and start time) and the mark are recorded beside
// the lock, so this ends every process of that run's mark, and a recorded tool still running
// under its own start time, with all they started; never a process that merely took a pid again.
// Then records this run there, and from now on SIGTERM, SIGINT and SIGHUP first end the running
// tools and what they left (as an end through exit() does), then end the program by that signal;
// the display going away ends them too, and the program with 1.
// Returns how many processes of the earlier run it ended.
int holdRunRecord(const QString &lockPath);

// ---- Message boxes ---------------------------------------------------------------------
// With QUILLON_SETUP_ANSWER set the box is not shown: its title and text go to standard error
// as "BOX <title>: <text>" and it counts as answered.
void messageBox(const QString &title, const QString &text);

// ---- Version record --------------------------------------------------------------------
// Our programs carry a version record that GetFileVersionString reads.
#define SETUPFRAME_VERSION_RECORD(version) \
  extern "C" __attribute__((used)) const char setupframe_version_record[] = "QSETUP" "VERSION:" version ";"

}  // namespace setupframe
