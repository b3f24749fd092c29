#pragma once
// Crash dumps: fatal-signal handlers that write one dump file (signal, backtrace and memory
// map) into the process's current folder, stop companion programs among the current user's
// processes and then let the signal end the process. Nothing is written under a debugger.
#include "quillon/platform/Export.h"
#include <string>
#include <vector>

namespace quillon::platform {

// Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. companions: the
// executable names stopped after a crash (at most eight, each shorter than 255 bytes).
QUILLON_PLATFORM_EXPORT void installCrashDumpFilter(const std::vector<std::string> &companions);

// True when a tracer (a debugger) is attached to this process (/proc/self/status TracerPid).
QUILLON_PLATFORM_EXPORT bool debuggerAttached();

// The dump file name for a local time: "DumpFile-YYYYMMDD-hhmmss.dmp".
QUILLON_PLATFORM_EXPORT std::string crashDumpFileName(int year, int month, int day, int hour, int minute, int second);

// Writes one dump file for signal sig into the current folder; 1 when written, -1 otherwise.
// Async-signal-safe once installCrashDumpFilter has run.
QUILLON_PLATFORM_EXPORT int writeCrashDump(int sig);

// Stops the companions given to installCrashDumpFilter among the current user's processes
// (SIGTERM). Async-signal-safe. Returns how many processes were signalled.
QUILLON_PLATFORM_EXPORT int stopCompanionProcesses();

}  // namespace quillon::platform
