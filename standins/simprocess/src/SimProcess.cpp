#include "simprocess/SimProcess.h"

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

extern char **environ;

namespace simprocess {

bool SimProcess::Spawn(const std::vector<std::string> &args, std::string &firstLine, std::string &error) {
    if (args.empty() || pid_ > 0) {
        error = "nothing to start";
        return false;
    }
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = "no pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        pid_ = -1;
        error = "cannot start " + args[0];
        return false;
    }
    firstLine.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        if (::read(out[0], &c, 1) != 1 || c == '\n') break;
        firstLine.push_back(c);
    }
    ::close(out[0]);
    return true;
}

bool SimProcess::ConnectControl(const std::string &address, uint16_t port, std::string &error) {
    control_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (control_ < 0 || inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1 ||
        ::connect(control_, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        error = "cannot reach the control port";
        return false;
    }
    return true;
}

std::string SimProcess::Control(const std::string &line) {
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
        char chunk[4096];
        const ssize_t n = ::recv(control_, chunk, sizeof chunk, 0);
        if (n <= 0) return "error closed";
        pending_.append(chunk, static_cast<size_t>(n));
    }
}

SimProcess::~SimProcess() {
    if (control_ >= 0) ::close(control_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

}  // namespace simprocess
