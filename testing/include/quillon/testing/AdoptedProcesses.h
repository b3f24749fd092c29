#pragma once
// Processes that leave a test's own children: started detached by a program the test runs (a
// restart, a copy handing over, a server started through a script) or by the test itself. With
// one of these alive the test program is their reaper: each is re-parented to it when its starter
// ends, reaped as soon as it ends (so a wait for its pid to be gone holds), and its end is checked
// as simprocess/ChildEnd.h checks a child's.
//
// Under a sanitizer run (ASAN_OPTIONS or UBSAN_OPTIONS set) the programs started while one is
// alive write their sanitizer reports to a folder of its own; each report fails the test with it.
#include <chrono>
#include <string>

namespace quillon::testing {

class AdoptedProcesses {
public:
    AdoptedProcesses();
    ~AdoptedProcesses();  // finish()
    AdoptedProcesses(const AdoptedProcesses &) = delete;
    AdoptedProcesses &operator=(const AdoptedProcesses &) = delete;

    // Waits up to wait (times the tests' time scale) for every adopted process to end, ends those
    // left with SIGTERM, and fails the running test with the name of each that ended otherwise
    // than with 0 (or by that SIGTERM), and with every sanitizer report written. True when none did.
    bool finish(std::chrono::milliseconds wait = std::chrono::seconds(20));
    // The end of process pid by signal (one the test sends or causes) is no failure; until finish().
    void expectEnd(int pid, int signal);

private:
    std::size_t first_;     // the first end not yet checked
    std::string reports_;   // the folder of the sanitizer reports ("" outside a sanitizer run)
    std::string asan_, ubsan_;  // the options as they were
    bool hadAsan_ = false, hadUbsan_ = false;
};

}  // namespace quillon::testing
