#include <cstdio>

#include "boxsim/BoxSimCore.h"

namespace boxsim {

std::unique_ptr<BoxSimProcess> BoxSimProcess::Start(const std::string &program, const Options &o, std::string &error) {
    std::vector<std::string> args = {program,       "--bind",    o.bind,     "--port",           std::to_string(o.port),
                                     "--serial",    o.serial,    "--version", o.version,        "--dongle-version",
                                     o.dongleVersion, "--control", "0"};
    if (o.echoPort >= 0) args.insert(args.end(), {"--echo-port", std::to_string(o.echoPort)});
    std::unique_ptr<BoxSimProcess> p(new BoxSimProcess());
    std::string line;
    if (!p->child_.Spawn(args, line, error)) return nullptr;
    char address[32] = {};
    unsigned control = 0;
    if (std::sscanf(line.c_str(), "boxsim listening on %31[0-9.]:%d echo=%d control=%u", address, &p->port_,
                    &p->echoPort_, &control) != 4) {
        error = "no listening line: " + line;
        p->child_.EndAfterFailedStart(error);
        return nullptr;
    }
    if (!p->child_.ConnectControl(address, static_cast<uint16_t>(control), error)) {
        p->child_.EndAfterFailedStart(error);
        return nullptr;
    }
    return p;
}

}  // namespace boxsim
