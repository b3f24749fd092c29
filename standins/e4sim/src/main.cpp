// e4sim --product N --serial TEXT --seed N [--bind 127.0.0.1] [--port 0]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "e4sim/E4Sim.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char **argv) {
    e4sim::Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--product") o.product = std::atoi(value.c_str());
        else if (key == "--serial") o.serial = value;
        else if (key == "--seed") o.seed = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (key == "--bind") o.bind = value;
        else if (key == "--port") o.port = static_cast<uint16_t>(std::atoi(value.c_str()));
        else {
            std::fprintf(stderr, "e4sim: unknown option %s\n", key.c_str());
            return 2;
        }
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    e4sim::E4Sim sim(o);
    std::string error;
    if (!sim.Start(error)) {
        std::fprintf(stderr, "e4sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", sim.ListeningLine().c_str());
    std::fflush(stdout);
    while (!stopRequested) ::usleep(50 * 1000);
    sim.Stop();
    return 0;
}
