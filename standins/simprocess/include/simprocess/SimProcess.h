#pragma once
// A simulator program run for a test: it prints one line naming its ports, then answers
// control lines on a TCP port. Stopped (SIGTERM, then waited for) when destroyed; only its
// own child is signalled, by process id.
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

    // Starts argv[0] with argv and returns its first output line (waiting at most 10 s);
    // false with the reason in `error` when it cannot be started.
    bool Spawn(const std::vector<std::string> &argv, std::string &firstLine, std::string &error);
    bool ConnectControl(const std::string &address, uint16_t port, std::string &error);
    // Sends one control line and returns the answer line ("error ..." when the program is gone).
    std::string Control(const std::string &line);

private:
    int pid_ = -1;
    int control_ = -1;
    std::string pending_;
};

}  // namespace simprocess
