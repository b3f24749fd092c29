// boxsim: a simulated control box on a loopback UDP port.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "boxsim/BoxSimCore.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char **argv) {
    boxsim::Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--bind") o.bind = value;
        else if (key == "--port") o.port = std::atoi(value.c_str());
        else if (key == "--serial") o.serial = value;
        else if (key == "--version") o.version = value;
        else if (key == "--dongle-version") o.dongleVersion = value;
        else if (key == "--echo-port") o.echoPort = std::atoi(value.c_str());
        else {
            std::fprintf(stderr, "boxsim: unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (o.serial.empty()) {
        std::fprintf(stderr, "usage: boxsim [--bind 127.0.0.1] [--port 6666] --serial TEXT [--version a.b.c.d] "
                             "[--dongle-version a.b.c.d] [--echo-port PORT]\n");
        return 2;
    }
    boxsim::BoxSimCore box;
    std::string error;
    if (!box.Start(o, &error)) {
        std::fprintf(stderr, "boxsim: %s\n", error.c_str());
        return 1;
    }
    std::printf("boxsim listening on %s:%d echo=%d\n", o.bind.c_str(), box.Port(), box.EchoPort());
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    box.Stop();
    return 0;
}
