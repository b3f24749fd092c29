#pragma once
// Starting, waiting for and stopping programs. Processes are looked up by executable
// name among the current user's own processes only.
#include "quillon/platform/Export.h"
#include <string>
#include <vector>

namespace quillon::platform {

// Ids of the current user's live processes whose executable file name (the last
// path component) is exeName; with a folder given, only those whose executable lies
// below that folder. Zombies and the calling process are left out.
QUILLON_PLATFORM_EXPORT std::vector<int> findUserProcesses(const std::string &exeName,
                                                          const std::string &folder = std::string());

// Stops the processes findUserProcesses(exeName, folder) finds: SIGTERM, then SIGKILL
// for those still alive after graceMs. Returns how many processes were signalled.
QUILLON_PLATFORM_EXPORT int stopUserProcesses(const std::string &exeName, const std::string &folder = std::string(),
                                              int graceMs = 3000);

// Starts program with args (argv[1..]) in workDir ("" keeps the current folder) as a
// child of the caller. Returns its id, or -1 when it could not be started.
QUILLON_PLATFORM_EXPORT int startChild(const std::string &program, const std::vector<std::string> &args,
                                       const std::string &workDir = std::string());

enum class ChildState { Exited, Crashed, Running, Unknown };

// Waits up to timeoutMs for a child from startChild. Exited: exitCode holds its code.
// Running: it is still running and stays the caller's child.
QUILLON_PLATFORM_EXPORT ChildState waitChild(int pid, int timeoutMs, int *exitCode = nullptr);

// Ends a child from startChild by its id (SIGKILL) and reaps it. Only the caller's own
// unreaped child is signalled, so the id cannot name another process.
QUILLON_PLATFORM_EXPORT void killChild(int pid);

// Starts program detached (not a child of the caller; it outlives the caller).
// Returns its id, or -1 when it could not be started.
QUILLON_PLATFORM_EXPORT int startDetached(const std::string &program, const std::vector<std::string> &args,
                                          const std::string &workDir = std::string());

// Makes the caller the reaper of its orphaned descendants (PR_SET_CHILD_SUBREAPER): a process
// whose parent ends, one started detached included, is re-parented to the caller instead of to
// init, and the caller has to reap it. Once per process; true when in effect.
QUILLON_PLATFORM_EXPORT bool becomeChildReaper();

// The ids of the caller's children, those it started and those re-parented to it, zombies included.
QUILLON_PLATFORM_EXPORT std::vector<int> childProcesses();

// Whether pid, a child of the caller, came to it from a detached start: it lies in a session that
// another process opened (setsid). A child the caller started itself is in the caller's session
// or in one it opened itself.
QUILLON_PLATFORM_EXPORT bool adoptedFromDetachedStart(int pid);

// Asks the desktop's file manager to show the folder of path with the file selected
// (org.freedesktop.FileManager1 over the session bus, started with an argument list).
// With QUILLON_REVEAL_JOURNAL set, appends path as one line to that file instead.
// False when nothing could be started.
QUILLON_PLATFORM_EXPORT bool revealFile(const std::string &path);

}  // namespace quillon::platform
