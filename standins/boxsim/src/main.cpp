// boxsim: a simulated control box on a loopback UDP port, with an optional TCP control port
// on the same address that takes one line per command (see BoxSimCore::Control).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A listening TCP socket on address:port; -1 when it cannot be made.
int listenOn(const std::string &address, int port, int &boundPort) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t n = sizeof at;
    if (fd < 0 || inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&at), &n) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    boundPort = ntohs(at.sin_port);
    return fd;
}

// Serves one control client at a time until a stop is asked for.
void serveControl(int listener, boxsim::BoxSimCore &box) {
    int client = -1;
    std::string pending;
    while (!stopRequested) {
        pollfd p{client >= 0 ? client : listener, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        if (client < 0) {
            client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            pending.clear();
            continue;
        }
        char chunk[1024];
        const ssize_t n = recv(client, chunk, sizeof chunk, 0);
        if (n <= 0 || pending.size() > 4096) {
            close(client);
            client = -1;
            continue;
        }
        pending.append(chunk, static_cast<size_t>(n));
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string answer = box.Control(line) + "\n";
            send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    }
    if (client >= 0) close(client);
}

}  // namespace

int main(int argc, char **argv) {
    boxsim::Options o;
    int controlPort = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--bind") o.bind = value;
        else if (key == "--port") o.port = std::atoi(value.c_str());
        else if (key == "--serial") o.serial = value;
        else if (key == "--version") o.version = value;
        else if (key == "--dongle-version") o.dongleVersion = value;
        else if (key == "--echo-port") o.echoPort = std::atoi(value.c_str());
        else if (key == "--control") controlPort = std::atoi(value.c_str());
        else {
            std::fprintf(stderr, "boxsim: unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (o.serial.empty() || (argc - 1) % 2 != 0) {
        std::fprintf(stderr, "usage: boxsim [--bind 127.0.0.1] [--port 6666] --serial TEXT [--version a.b.c.d] "
                             "[--dongle-version a.b.c.d] [--control PORT] [--echo-port PORT]\n");
        return 2;
    }
    boxsim::BoxSimCore box;
    std::string error;
    if (!box.Start(o, &error)) {
        std::fprintf(stderr, "boxsim: %s\n", error.c_str());
        return 1;
    }
    int listener = -1, boundControl = 0;
    if (controlPort >= 0 && (listener = listenOn(o.bind, controlPort, boundControl)) < 0) {
        std::fprintf(stderr, "boxsim: control port %d cannot be opened on %s\n", controlPort, o.bind.c_str());
        return 1;
    }
    std::printf("boxsim listening on %s:%d echo=%d control=%d\n", o.bind.c_str(), box.Port(), box.EchoPort(),
                boundControl);
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    if (listener >= 0) serveControl(listener, box);
    while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (listener >= 0) close(listener);
    box.Stop();
    return 0;
}
