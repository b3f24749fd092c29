#pragma once
// A simulator program run for a test: it prints one line naming its ports, then answers
// control lines on a TCP port. It ends with the test program; stopped as ChildEnd.h tells when
// destroyed (only its own child is signalled, by process id), an unclean end failing the test.
#include <cstdint>
#include <string>
#include <vector>

namespace simprocess {

class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts argv[0] with argv and returns its first output line; false with the reason in
    // `error` when it cannot be started or ends or hangs (startBoundMs()) before that line,
    // the program then stopped.
    bool Spawn(const std::vector<std::string> &argv, std::string &firstLine, std::string &error);
    bool ConnectControl(const std::string &address, uint16_t port, std::string &error);
    // Sends one control line and returns the answer line ("error ..." when the program is gone).
    std::string Control(const std::string &line);
    // Stops the program (SIGTERM, its end awaited) and checks how it ended; true when it exited
    // with 0. Also done by the destructor.
    bool Stop();
    // After a start that failed (its reason goes to the caller): stops the program and adds how it
    // ended, when not cleanly, to error instead of failing the test.
    void EndAfterFailedStart(std::string &error);
    // Sends the program a signal (SIGSTOP, SIGCONT); false when it is not running.
    bool Signal(int signal);
    // Ends the program at once (SIGKILL) and reaps it, as a panel whose power is cut: no failure.
    void Kill();

private:
    std::string End();

    std::string name_;
    int pid_ = -1;
    int control_ = -1;
    std::string pending_;
};

}  // namespace simprocess
