#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "boxsim/BoxSimCore.h"

extern char **environ;

namespace boxsim {

namespace {

// The first line the program prints, or what arrived within ten seconds.
std::string firstLine(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        if (::read(fd, &c, 1) != 1 || c == '\n') break;
        line.push_back(c);
    }
    return line;
}

}  // namespace

std::unique_ptr<BoxSimProcess> BoxSimProcess::Start(const std::string &program, const Options &o, std::string &error) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = "no pipe";
        return nullptr;
    }
    std::vector<std::string> args = {program,       "--bind",    o.bind,     "--port",           std::to_string(o.port),
                                     "--serial",    o.serial,    "--version", o.version,        "--dongle-version",
                                     o.dongleVersion, "--control", "0"};
    if (o.echoPort >= 0) args.insert(args.end(), {"--echo-port", std::to_string(o.echoPort)});
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::unique_ptr<BoxSimProcess> p(new BoxSimProcess());
    const int rc = ::posix_spawn(&p->pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        p->pid_ = -1;
        error = "cannot start " + program;
        return nullptr;
    }
    const std::string line = firstLine(out[0]);
    ::close(out[0]);
    char address[32] = {};
    unsigned control = 0;
    if (std::sscanf(line.c_str(), "boxsim listening on %31[0-9.]:%d echo=%d control=%u", address, &p->port_,
                    &p->echoPort_, &control) != 4) {
        error = "no listening line: " + line;
        return nullptr;  // the destructor ends the program
    }
    p->control_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(control));
    if (inet_pton(AF_INET, address, &to.sin_addr) != 1 ||
        ::connect(p->control_, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        error = "cannot reach the control port";
        return nullptr;
    }
    return p;
}

std::string BoxSimProcess::Control(const std::string &line) {
    const std::string out = line + "\n";
    if (::send(control_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return "error send";
    for (;;) {
        const size_t eol = pending_.find('\n');
        if (eol != std::string::npos) {
            const std::string reply = pending_.substr(0, eol);
            pending_.erase(0, eol + 1);
            return reply;
        }
        pollfd p{control_, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return "error no answer";
        char chunk[1024];
        const ssize_t n = ::recv(control_, chunk, sizeof chunk, 0);
        if (n <= 0) return "error closed";
        pending_.append(chunk, static_cast<size_t>(n));
    }
}

BoxSimProcess::~BoxSimProcess() {
    if (control_ >= 0) ::close(control_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

}  // namespace boxsim
