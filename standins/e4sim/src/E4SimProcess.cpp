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
#include <cstring>

#include "e4sim/E4Sim.h"

extern char **environ;

namespace e4sim {

std::unique_ptr<E4SimProcess> E4SimProcess::Start(const std::string &program, int product, const std::string &serial,
                                                  uint32_t seed, std::string &error) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = "pipe";
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string productText = std::to_string(product), seedText = std::to_string(seed);
    const char *argv[] = {program.c_str(), "--product", productText.c_str(), "--serial", serial.c_str(), "--seed",
                          seedText.c_str(), "--bind", "127.0.0.1", "--port", "0", nullptr};
    std::unique_ptr<E4SimProcess> p(new E4SimProcess());
    const int rc = ::posix_spawn(&p->pid_, program.c_str(), &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        p->pid_ = -1;
        error = "cannot start " + program;
        return nullptr;
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char c;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd pf{out[0], POLLIN, 0};
        if (::poll(&pf, 1, 100) <= 0) continue;
        if (::read(out[0], &c, 1) != 1) break;
        if (c == '\n') break;
        line.push_back(c);
    }
    ::close(out[0]);
    unsigned a = 0, b = 0, u = 0, k = 0;
    if (std::sscanf(line.c_str(), "e4sim listening command=%u data=%u udp=%u control=%u", &a, &b, &u, &k) != 4) {
        error = "no listening line: " + line;
        return nullptr;
    }
    p->ports_[0] = static_cast<uint16_t>(a);
    p->ports_[1] = static_cast<uint16_t>(b);
    p->ports_[2] = static_cast<uint16_t>(u);
    p->ports_[3] = static_cast<uint16_t>(k);
    p->control_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(p->ports_[3]);
    if (::connect(p->control_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        error = "cannot reach the control port";
        return nullptr;
    }
    return p;
}

std::string E4SimProcess::Control(const std::string &line) {
    const std::string out = line + "\n";
    if (::send(control_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return "error send";
    char chunk[4096];
    for (;;) {
        const size_t eol = pending_.find('\n');
        if (eol != std::string::npos) {
            const std::string reply = pending_.substr(0, eol);
            pending_.erase(0, eol + 1);
            return reply;
        }
        pollfd pf{control_, POLLIN, 0};
        if (::poll(&pf, 1, 5000) <= 0) return "error timeout";
        const ssize_t n = ::recv(control_, chunk, sizeof chunk, 0);
        if (n <= 0) return "error closed";
        pending_.append(chunk, static_cast<size_t>(n));
    }
}

E4SimProcess::~E4SimProcess() {
    if (control_ >= 0) ::close(control_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

}  // namespace e4sim
