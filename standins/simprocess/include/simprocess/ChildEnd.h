#pragma once
// How a test ends the programs it starts. A child ends with the process that started it; it is
// stopped with SIGTERM and its end awaited (never a pause of fixed length); and an end other than
// its clean exit status (a sanitizer report's 99, a crash, a signal it did not handle) fails the
// running test with the child's name.
#include <string>
#include <sys/types.h>

namespace simprocess {

// In the child between fork and exec, with the id its parent had before the fork: the child gets
// SIGTERM when the parent ends, and ends at once when the parent has ended already.
// Async-signal-safe.
void endWithParent(pid_t parent) noexcept;

// The longest a child may take to end after SIGTERM before it counts as hung: 10 s, widened by
// QUILLON_TEST_TIME_SCALE.
int stopBoundMs();

// The longest a started child may take to say it is ready (its first output line) before it
// counts as hung: 30 s, widened by QUILLON_TEST_TIME_SCALE. A loaded machine can take seconds
// to start an interpreter.
int startBoundMs();

// "" for an exit with cleanExitCode, else how the child ended: "NAME ended with exit code 1
// (expected 0)", "NAME was ended by signal 11 (Segmentation fault)".
std::string endText(const std::string &name, bool exited, int codeOrSignal, int cleanExitCode = 0);

// "NAME did not end within 10 s of SIGTERM": a child killed after stopBoundMs().
std::string hungText(const std::string &name);

// Stops the child pid: SIGTERM unless it has ended already, its end awaited within stopBoundMs()
// (SIGKILL after that), and reaped. Gives endText() of its end, or hungText().
std::string stopChild(pid_t pid, const std::string &name, int cleanExitCode = 0);

// Fails the running test with text when the program is a test program (the test environment
// takes it); elsewhere writes it to standard error. Empty text is no failure. True when text is empty.
bool reportEnd(const std::string &text);

}  // namespace simprocess
