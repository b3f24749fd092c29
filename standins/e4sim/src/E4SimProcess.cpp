/*
 * Starts the simulator in two ways: inside the calling process, or as a child program whose ports
 * are read from a line it prints. Either way the caller owns the result and gets null when the
 * start fails. The in-process way also publishes the UDP port in an environment variable of this
 * process.
 */
#include <cstdlib>
#include <cstdio>

#include "e4sim/E4Sim.h"

namespace e4sim {

std::unique_ptr<E4Sim> StartSensor(int product, const std::string &serial, int exposeEveryMs, std::string &error,
                                   int triggerMode) {
    Options o;
    o.product = product;
    o.serial = serial;
    o.exposeEveryMs = exposeEveryMs;
    o.triggerMode = triggerMode;
    auto sim = std::make_unique<E4Sim>(o);
    // The port is asked for only after a successful start; a failed one leaves the environment
    // variable untouched.
    if (!sim->Start(error)) return nullptr;
    ::setenv("QUILLON_NET_BROADCAST", ("127.0.0.1:" + std::to_string(sim->UdpPort())).c_str(), 1);
    return sim;
}

std::unique_ptr<E4SimProcess> E4SimProcess::Start(const std::string &program, int product, const std::string &serial,
                                                  uint32_t seed, std::string &error,
                                                  const std::vector<std::string> &more) {
    std::unique_ptr<E4SimProcess> p(new E4SimProcess());
    std::string line;
    std::vector<std::string> argv = {program, "--product", std::to_string(product), "--serial", serial, "--seed",
                                     std::to_string(seed), "--bind", "127.0.0.1", "--port", "0"};
    argv.insert(argv.end(), more.begin(), more.end());
    if (!p->child_.Spawn(argv, line, error)) return nullptr;
    unsigned a = 0, b = 0, u = 0, k = 0;
    // All four numbers must match, or the start counts as failed. "command=5001 data=5002 udp=5003
    // control=5004" fills ports_ in that order.
    if (std::sscanf(line.c_str(), "e4sim listening command=%u data=%u udp=%u control=%u", &a, &b, &u, &k) != 4) {
        error = "no listening line: " + line;
        p->child_.EndAfterFailedStart(error);
        return nullptr;
    }
    p->ports_[0] = static_cast<uint16_t>(a);
    p->ports_[1] = static_cast<uint16_t>(b);
    p->ports_[2] = static_cast<uint16_t>(u);
    p->ports_[3] = static_cast<uint16_t>(k);
    if (!p->child_.ConnectControl("127.0.0.1", p->ports_[3], error)) {
        p->child_.EndAfterFailedStart(error);
        return nullptr;
    }
    return p;
}

}  // namespace e4sim
