// e4sim --product N --serial TEXT --seed N [--bind 127.0.0.1] [--port 0] [--files DIR] [--expose-every MS] [--field DOSE] [--trigger MODE]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "e4sim/E4Sim.h"

namespace {
// The handler may interrupt main anywhere, so it only stores to this flag, whose type permits
// that. The wait loop in main checks it about every 50 ms, and the actual shutdown runs there.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

// A whole decimal number within [low, high].
bool wholeNumber(const std::string &text, unsigned long long low, unsigned long long high, unsigned long long &out) {
    // Digits only, so "-1", "5s" and " 7" fail, and the empty text needs its own test because the
    // search finds nothing wrong in it. At most 19 digits stay below 2^64, so strtoull cannot
    // overflow.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) return false;
    out = std::strtoull(text.c_str(), nullptr, 10);
    // A number outside the range is still left in out, so callers use it only after true.
    return out >= low && out <= high;
}
}  // namespace

// Returns 2 for a bad command line, 1 when the simulator cannot start and 0 after SIGTERM or
// SIGINT.
int main(int argc, char **argv) {
    e4sim::Options o;
    // Options come as pairs of key and value; when a key is repeated, the last value wins.
    for (int i = 1; i < argc; i += 2) {
        const std::string key = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "e4sim: %s needs a value\n", key.c_str());
            return 2;
        }
        const std::string value = argv[i + 1];
        unsigned long long n = 0;
        if (key == "--product") {
            e4sim::Geometry g;
            // The range test runs first, so the cast to int loses nothing. The geometry itself is
            // dropped: only whether the product has one matters here.
            if (!wholeNumber(value, 1, 65535, n) || !e4sim::ProductGeometry(static_cast<int>(n), g)) {
                std::fprintf(stderr, "e4sim: unknown product %s (known: %s)\n", value.c_str(),
                             e4sim::KnownProducts().c_str());
                return 2;
            }
            o.product = static_cast<int>(n);
        } else if (key == "--serial") {
            o.serial = value;
        } else if (key == "--seed") {
            if (!wholeNumber(value, 0, 0xFFFFFFFFull, n)) {
                std::fprintf(stderr, "e4sim: the seed %s is no number from 0 to 4294967295\n", value.c_str());
                return 2;
            }
            o.seed = static_cast<uint32_t>(n);
        } else if (key == "--expose-every") {
            // 0 is refused here, although the control line "every 0" is accepted.
            if (!wholeNumber(value, 1, 3600000, n)) {
                std::fprintf(stderr, "e4sim: the period %s is no number of milliseconds from 1 to 3600000\n",
                             value.c_str());
                return 2;
            }
            o.exposeEveryMs = static_cast<int>(n);
        } else if (key == "--field") {
            if (!wholeNumber(value, 0, 60000, n)) {
                std::fprintf(stderr, "e4sim: the dose %s is no number from 0 to 60000\n", value.c_str());
                return 2;
            }
            o.fieldDose = static_cast<int>(n);
        } else if (key == "--trigger") {
            if (!wholeNumber(value, 0, 7, n)) {
                std::fprintf(stderr, "e4sim: the trigger mode %s is no number from 0 to 7\n", value.c_str());
                return 2;
            }
            o.triggerMode = static_cast<int>(n);
        } else if (key == "--files") {
            o.files = value;
        } else if (key == "--bind") {
            o.bind = value;
        } else if (key == "--port") {
            // The data port is the command port plus one, so 65534 is the last that leaves room
            // for it, at 65535.
            if (!wholeNumber(value, 0, 65534, n)) {
                std::fprintf(stderr, "e4sim: the port %s is no number from 0 to 65534 (the data port follows it)\n",
                             value.c_str());
                return 2;
            }
            o.port = static_cast<uint16_t>(n);
        } else {
            std::fprintf(stderr, "e4sim: unknown option %s\n", key.c_str());
            return 2;
        }
    }
    // Installed before Start, so a signal during startup is kept in the flag and still leads to
    // Stop.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    e4sim::E4Sim sim(o);
    std::string error;
    if (!sim.Start(error)) {
        std::fprintf(stderr, "e4sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", sim.ListeningLine().c_str());
    // Into a pipe stdout is fully buffered; without the flush a waiting parent would not see the
    // line while the loop below runs.
    std::fflush(stdout);
    while (!stopRequested) ::usleep(50 * 1000);
    sim.Stop();
    return 0;
}
