#pragma once
// Process-level services of the main program: the data root, the edition's program file, the
// command line handed over by a second start, the companion programs and how the program ends.
#include <QString>
#include <QStringList>
#include <functional>

class QtSingleApplication;

namespace StartUp {

// The single-instance id.
inline const char *kInstanceId = "Landing_id";
// How long a later start keeps trying to hand its message to a busy running instance.
constexpr int kHandOverBoundMs = 60000;

// The edition's program file name: "2" Moxen, "3" Kelvar Medic, "4" Plorex, others Quillon.
QString editionProgramName(const QString &edition);

// The application style sheet: the dark look of every widget plus the drop-down list rule.
QString applicationStyleSheet();

// The data root: the folder that holds the program file (absolute, '/' separators).
QString getExePath(const QString &programFilePath);

// Classifies a command line (args[0] is the program) and fills text with what is handed
// over: 1 for "link" (any case) with patdata.txt or a second argument, 2 for a plain first
// argument; both need at least two "."-separated parts. 0 otherwise.
int parseCommandLine(const QStringList &args, QString &text);
// The hand-over message for a command line: "<mode>@<text>" or "raise_window_noop".
QString handOverMessage(const QStringList &args);
// Like parseCommandLine, with the candidate split at "." into parts.
int judgeCmd(const QStringList &args, QStringList &parts);

// The six fields of the first patient query for a command line.
struct PatientQuery {
    int mode = 0;
    QString firstName, lastName, patientId, sex = "0", accessionNumber, birthday;
};
PatientQuery patientQuery(const QStringList &args);
// The same fields from a mode (1 or 2) and the "."-separated parts; other modes give the defaults.
// A birthday that is given but is not a date (type 1: eight characters yyyyMMdd or "00010101";
// type 2: yyyy-MM-dd, yyyyMMdd or yyyy/MM/dd) gives the defaults with mode 0 (logged).
PatientQuery patientFields(int mode, const QStringList &parts);

// Stops the companion programs ("Renewer") among the current user's processes.
int stopCompanions();
// (Re)starts the client upgrader: stops it, then runs <root>/upgrader/start-cu.sh with
// /bin/sh when it exists, under a keeper of its own session that logs its end in the program's
// log ("upgrader script ended with <code>" or "... ended by signal <n>", with its pid, and what
// it wrote), also when the program has ended first; a script still running after boundMs is
// ended with its process group, and a keeper killed takes its script along. One script of the
// user runs at a time: while one runs (started by any program of the user) nothing is stopped or
// started and the log says so. Returns whether the script's keeper was started.
constexpr int kUpgraderScriptBoundMs = 120000;
bool startUpgrader(int boundMs = kUpgraderScriptBoundMs);

// Restarting the program: requestRelaunch marks it (the caller then ends the event loop);
// main() hands the single-instance lock back and calls relaunch with its own arguments, so that
// the new start becomes the instance instead of handing its command line to the ending one.
void requestRelaunch(bool asked = true);
bool relaunchRequested();
// Starts the program file args[0] again with the other arguments, detached, in the current
// folder; true when it started. Nothing is started for an empty list.
bool relaunch(const QStringList &args);
// The end of main(): when a restart was asked for, gives up the instance and starts the program
// file again with this start's arguments. True when a new start was made.
bool relaunchIfAsked(QtSingleApplication &app);
// A start whose single-instance lock cannot be made: the reason (the lock file and the system's
// words) in the program's language, told in a box over the desktop.
QString lockFailureText(const QString &lockPath, int error);
void tellLockFailure(const QtSingleApplication &app);
// kHandOverBoundMs, or less through QUILLON_HANDOVER_WAIT_MS.
int handOverBoundMs();
// A start that finds a running instance that never takes its message: told the same way.
QString noAnswerText();
void tellNoAnswer();

// The stop procedure: stops the companions and ends the program with code through its
// event loop (also when the loop has not started yet). Tests may replace it.
void stopProgram(int code);
void setStopHandler(std::function<void(int)> handler);

}  // namespace StartUp
