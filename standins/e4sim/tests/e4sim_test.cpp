// The e4sim program as a test starts it: ports, control lines, raw answer bytes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e4sim/E4Sim.h"

namespace {

int connectLoopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<uint8_t> readBytes(int fd, size_t n) {
    std::vector<uint8_t> out;
    uint8_t b[4096];
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        const ssize_t r = ::recv(fd, b, std::min(sizeof b, n - out.size()), 0);
        if (r <= 0) break;
        out.insert(out.end(), b, b + r);
    }
    return out;
}

TEST(E4SimProgram, ListensAnswersAndTakesControlLines) {
    std::string error;
    auto sim = e4sim::E4SimProcess::Start(E4SIM_PROGRAM, 12, "SER1234567890", 5, error);
    ASSERT_TRUE(sim) << error;
    EXPECT_EQ(sim->DataPort(), sim->CommandPort() + 1);

    const int fd = connectLoopback(sim->CommandPort());
    ASSERT_GE(fd, 0);
    const uint8_t stop[] = {0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x05, 0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0xAA};
    ASSERT_EQ(::send(fd, stop, sizeof stop, 0), static_cast<ssize_t>(sizeof stop));
    const std::vector<uint8_t> expected = {0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x05, 0x07,
                                           0x00, 0x80, 0x04, 0x00, 0x00, 0xAA};
    EXPECT_EQ(readBytes(fd, 14), expected);

    // A configuration read answers with the 512-byte record: product and serial, last first.
    const uint8_t read[] = {0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x05, 0x08, 0x00, 0x75, 0x00, 0x00, 0x00, 0xAA};
    ::send(fd, read, sizeof read, 0);
    const std::vector<uint8_t> ack = readBytes(fd, 14 + 512);
    ASSERT_EQ(ack.size(), 14u + 512);
    EXPECT_EQ(ack[5] << 8 | ack[6], 517);
    const uint8_t *record = ack.data() + 12;
    EXPECT_EQ(record[0] | record[1] << 8, 12);
    EXPECT_EQ(record[255], 'S');
    EXPECT_EQ(record[243], '0');
    EXPECT_EQ(record[98], 127);
    EXPECT_EQ(record[95], 1);

    struct Case { const char *line; const char *reply; };
    const Case cases[] = {
        {"set dr 58 02", "ok"},         {"set dr 511 0102", "error offset"}, {"fault cmd 75 silent", "ok"},
        {"fault warp 3", "error fault"}, {"bogus", "error unknown command"},  {"outexp", "error outer exposure off"},
        {"reset", "ok"},                {"dose 2000", "ok"},                 {"dose 60001", "error dose"},
        {"dose -1", "error dose"},      {"dose off", "ok"},                  {"every 500", "ok"},
        {"every 0", "ok"},              {"every 5s", "error period"},        {"every 3600001", "error period"},
    };
    for (const Case &c : cases) EXPECT_EQ(sim->Control(c.line), c.reply) << c.line;
    EXPECT_EQ(sim->Control("received"), "ok 0");
    EXPECT_EQ(sim->Control("status").rfind("ok product=12 ", 0), 0u);
    ::close(fd);
}

// One frame of the command channel, by the length its head gives (empty when none came).
std::vector<uint8_t> readFrame(int fd) {
    std::vector<uint8_t> f = readBytes(fd, 7);
    if (f.size() < 7) return {};
    const std::vector<uint8_t> rest = readBytes(fd, static_cast<size_t>(f[5] << 8 | f[6]) + 2);
    f.insert(f.end(), rest.begin(), rest.end());
    return f;
}

// An exposure the panel finds itself ("aed" and the period of --expose-every) comes as a panel in
// its configured trigger mode reports it: with automatic exposure detection (6, 7) the exposure
// notice 0xF0 without an exposure line and the single's answer with the amassing time; in free
// sync (5), and in the modes in which a panel finds no exposure itself (inner trigger, the
// default), the free-sync notice 0x50 with its exposure line 256 and the prepare's answer
// "enabled". The record read back holds the mode and the panel's delay from clear to sample.
TEST(E4SimProgram, OwnExposuresComeAsTheTriggerModeReportsThem) {
    // Payload byte 0 the phase (2: the exposure), bytes 9-10 the exposure line (none).
    std::vector<uint8_t> aedNotice = {0x55, 0xAB, 0xA5, 0, 0x55, 0, 14, 0, 0, 0xF0, 2};
    aedNotice.insert(aedNotice.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0xAA});
    const std::vector<uint8_t> singleAnswer = {0x55, 0xAB, 0, 0, 0x55, 0, 7, 0, 0, 0x80, 0x02, 0, 0x01, 0xF4, 0, 0xAA};
    const std::vector<uint8_t> freeSyncNotice = {0x55, 0xAB, 0xA5, 0, 0x55, 0, 7, 0, 0, 0x50, 0, 0, 0x01, 0, 0, 0xAA};
    const std::vector<uint8_t> enabledAnswer = {0x55, 0xAB, 0, 0, 0x55, 0, 7, 0, 0, 0x80, 0x05, 0, 0x5A, 0, 0, 0xAA};
    struct Case {
        std::vector<std::string> args;
        const char *control;  // a control line before the exposure, or none
        int mode;
        std::vector<uint8_t> notice, answer;
    };
    const Case cases[] = {
        {{"--trigger", "6"}, nullptr, 6, aedNotice, singleAnswer},
        {{"--trigger", "7"}, nullptr, 7, aedNotice, singleAnswer},
        {{"--trigger", "5"}, nullptr, 5, freeSyncNotice, enabledAnswer},
        {{}, nullptr, 1, freeSyncNotice, enabledAnswer},
        {{"--trigger", "5"}, "set dr 58 07", 7, aedNotice, singleAnswer},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "default" : c.args[1] + (c.control ? std::string(", ") + c.control : ""));
        std::string error;
        auto sim = e4sim::E4SimProcess::Start(E4SIM_PROGRAM, 146, "PF0000146", 1, error, c.args);
        ASSERT_TRUE(sim) << error;
        if (c.control) {
            ASSERT_EQ(sim->Control(c.control), "ok");
        }
        const int cmd = connectLoopback(sim->CommandPort()), data = connectLoopback(sim->DataPort());
        ASSERT_GE(cmd, 0);
        ASSERT_GE(data, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sim->Control("status").find(" command=1 data=1") == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const uint8_t read[] = {0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x05, 0x08, 0x00, 0x75, 0x00, 0x00, 0x00, 0xAA};
        ASSERT_EQ(::send(cmd, read, sizeof read, 0), static_cast<ssize_t>(sizeof read));
        const std::vector<uint8_t> record = readFrame(cmd);
        ASSERT_EQ(record.size(), 14u + 512);
        EXPECT_EQ(record[12 + 58], c.mode);
        EXPECT_EQ(record[12 + 71] | record[12 + 72] << 8, 1000);  // the delay from clear to sample
        ASSERT_EQ(sim->Control("aed"), "ok");
        EXPECT_EQ(readFrame(cmd), c.notice);
        EXPECT_EQ(readFrame(cmd), c.answer);
        ::close(cmd);
        ::close(data);
    }
}

// The panel's template files: the list answer, a refused selection, and the pre-offset
// template generation's busy and finish pushes.
size_t openDescriptors() {
    size_t n = 0;
    if (DIR *d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

// A client socket that a fault shuts down and one still open at Stop are both closed by the
// simulator: after Stop it holds no descriptor.
TEST(E4SimPanel, ClientSocketsClosedAfterFaultsAndStop) {
    const size_t before = openDescriptors();
    {
        e4sim::Options o;
        e4sim::E4Sim sim(o);
        std::string error;
        ASSERT_TRUE(sim.Start(error)) << error;
        ASSERT_EQ(sim.Control("fault cmd 75 close"), "ok");
        const int cmd = connectLoopback(sim.CommandPort());
        const int data = connectLoopback(sim.DataPort());
        ASSERT_GE(cmd, 0);
        ASSERT_GE(data, 0);
        const std::vector<uint8_t> request = {0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x03, 0x01, 0x00, 0x75, 0x00, 0xAA};
        ASSERT_EQ(::send(cmd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
        pollfd p{cmd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 10000), 1);  // the fault ends the command channel
        uint8_t b[64];
        EXPECT_EQ(::recv(cmd, b, sizeof b, 0), 0);
        sim.Stop();
        ::close(cmd);
        ::close(data);
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(E4SimPanel, TemplateFilesAndTheirGeneration) {
    e4sim::Options o;
    e4sim::E4Sim sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    for (const char *line : {"tmplfile 4 2 2026-12-01 10:00:00.000", "tmplfile 4 active 2", "template 4 1", "tmplgen 0 C4"})
        ASSERT_EQ(sim.Control(line), "ok") << line;
    EXPECT_EQ(sim.Control("tmplfile 9 active 1"), "error type");
    const int fd = connectLoopback(sim.CommandPort());
    ASSERT_GE(fd, 0);
    auto request = [&](uint8_t seq, uint8_t cmd, const std::vector<uint8_t> &payload) {
        std::vector<uint8_t> f = {0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x00, seq, 0x00, cmd};
        f.insert(f.end(), payload.begin(), payload.end());
        f.push_back(0);
        f.push_back(0xAA);
        f[6] = static_cast<uint8_t>(f.size() - 9);
        ASSERT_EQ(::send(fd, f.data(), f.size(), 0), static_cast<ssize_t>(f.size()));
    };
    request(7, 0xE6, {1, 4, 0});
    const std::vector<uint8_t> list = readBytes(fd, 14 + 5 + 33);
    ASSERT_EQ(list.size(), 14u + 5 + 33);
    EXPECT_EQ(std::vector<uint8_t>(list.begin() + 9, list.begin() + 11), (std::vector<uint8_t>{0x80, 0xE6}));
    EXPECT_EQ(std::vector<uint8_t>(list.begin() + 12, list.begin() + 17), (std::vector<uint8_t>{1, 4, 1, 2, 1}));
    EXPECT_EQ(std::string(list.begin() + 17, list.begin() + 17 + 23), "2026-12-01 10:00:00.000");
    EXPECT_EQ(list[17 + 23], 0);
    EXPECT_EQ(list[17 + 32], 2);

    request(8, 0xE6, {3, 4, 5});  // no file 5: refused, the active file stays
    const std::vector<uint8_t> select = readBytes(fd, 14 + 4);
    ASSERT_EQ(select.size(), 18u);
    EXPECT_EQ(std::vector<uint8_t>(select.begin() + 12, select.begin() + 16), (std::vector<uint8_t>{3, 4, 0xB2, 2}));

    request(9, 0x31, {1});
    const std::vector<uint8_t> answer = readBytes(fd, 14), busy = readBytes(fd, 14), done = readBytes(fd, 15);
    ASSERT_EQ(answer.size(), 14u);
    EXPECT_EQ(answer[9], 0x80);
    EXPECT_EQ(answer[10], 0x31);
    const std::vector<uint8_t> busyPush = {0x55, 0xAB, 0xA5, 0, 0x55, 0, 5, 0, 0, 0xEB, 0xEC, 0x02, 0, 0xAA};
    const std::vector<uint8_t> donePush = {0x55, 0xAB, 0xA5, 0, 0x55, 0, 6, 0, 0, 0xEB, 0xEC, 0x00, 0xC4, 0, 0xAA};
    EXPECT_EQ(busy, busyPush);
    EXPECT_EQ(done, donePush);
    ::close(fd);
    sim.Stop();
}

// Runs the program with the arguments until it ends: its exit code and what it wrote to stderr.
std::pair<int, std::string> runProgram(std::vector<std::string> args) {
    int err[2];
    if (::pipe(err) != 0) return {-1, ""};
    args.insert(args.begin(), E4SIM_PROGRAM);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(err[1], 2);
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        ::execv(E4SIM_PROGRAM, argv.data());
        ::_exit(99);
    }
    ::close(err[1]);
    std::string text;
    char b[256];
    for (ssize_t n; (n = ::read(err[0], b, sizeof b)) > 0;) text.append(b, static_cast<size_t>(n));
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// Addresses outside loopback, ports and products it cannot serve are refused with a message.
TEST(E4SimProgram, RefusesWhatItCannotServe) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char *message;
    };
    const Case cases[] = {
        {{"--bind", "10.0.0.1"}, 1, "outside 127.0.0.0/8"},
        {{"--bind", "0.0.0.0"}, 1, "outside 127.0.0.0/8"},
        {{"--bind", "localhost"}, 1, "outside 127.0.0.0/8"},
        {{"--port", "70000"}, 2, "the port 70000 is no number from 0 to 65534"},
        {{"--port", "-1"}, 2, "the port -1"},
        {{"--port", "65535"}, 2, "the port 65535"},
        {{"--product", "99999"}, 2, "unknown product 99999 (known: 1, 6, 12,"},
        {{"--product", "7"}, 2, "unknown product 7"},
        {{"--seed", "x"}, 2, "the seed x"},
        {{"--port"}, 2, "--port needs a value"},
        {{"--expose-every", "0"}, 2, "the period 0 is no number of milliseconds"},
        {{"--expose-every", "5s"}, 2, "the period 5s"},
        {{"--field", "60001"}, 2, "the dose 60001 is no number from 0 to 60000"},
        {{"--field", "-3"}, 2, "the dose -3"},
        {{"--trigger", "8"}, 2, "the trigger mode 8 is no number from 0 to 7"},
        {{"--trigger", "AED"}, 2, "the trigger mode AED"},
    };
    for (const Case &c : cases) {
        const auto [code, message] = runProgram(c.args);
        EXPECT_EQ(code, c.code) << c.args[0];
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

// The control line "upload" offers a file of the files folder for the panel's uploads; the next
// request for a file of that type opens the transfer with its size.
TEST(E4SimProgram, UploadsAFileNamedOnItsControlLine) {
    char folder[] = "/tmp/e4simfiles-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string log = std::string(folder) + "/ARMLog.tar.bz2";
    std::FILE *f = std::fopen(log.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::vector<uint8_t> bytes(40000, 0x5C);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::string error;
    auto sim = e4sim::E4SimProcess::Start(E4SIM_PROGRAM, 146, "SER1234567890", 5, error, {"--files", folder});
    ASSERT_TRUE(sim) << error;
    struct Case {
        const char *line, *reply;
    };
    for (const Case &c : {Case{"upload 160 ../ARMLog.tar.bz2", "error the file must be one name in the files folder"},
                          Case{"upload 160 missing.bz2", "error cannot read missing.bz2"},
                          Case{"upload 70000 ARMLog.tar.bz2", "error upload TYPE FILE [NAME]"},
                          Case{"upload 160 ARMLog.tar.bz2", "ok 40000"}})
        EXPECT_EQ(sim->Control(c.line), c.reply) << c.line;
    const int cmd = connectLoopback(sim->CommandPort()), data = connectLoopback(sim->DataPort());
    ASSERT_GE(cmd, 0);
    ASSERT_GE(data, 0);
    // The transfer opens on the data channel: the panel has taken that connection first.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sim->Control("status").find(" data=1") == std::string::npos && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A read request for a log (type 160): answered, then the panel opens the transfer.
    const uint8_t request[] = {0x55, 0xAB, 0x00, 0x00, 0x55, 0x00, 0x06, 0x02, 0x00, 0xE7, 0xA0, 0xFF, 0x00, 0x00, 0xAA};
    ASSERT_EQ(::send(cmd, request, sizeof request, 0), static_cast<ssize_t>(sizeof request));
    EXPECT_EQ(readBytes(cmd, 14).at(9), 0x80);
    const std::vector<uint8_t> open = readBytes(data, 512);
    ASSERT_EQ(open.size(), 512u);
    EXPECT_EQ(open[0] | open[1] << 8, 0xAB67);
    EXPECT_EQ(open[12] | open[13] << 8, 160);
    EXPECT_EQ(open[14] | open[15] << 8 | open[16] << 16, 40000);
    ::close(cmd);
    ::close(data);
    std::remove(log.c_str());
    ::rmdir(folder);
}

}  // namespace

// While connections come and go, the ports of the system's outgoing range next to those it hands
// to listeners are connections' or their TIME_WAITs': held here by bound sockets, the sensor still
// gets its command port and the data port after it.
TEST(E4SimPanel, StartsWhileEveryPortOutgoingConnectionsTakeIsInUse) {
    int low = 0, high = 0;
    FILE *range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r");
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(std::fscanf(range, "%d %d", &low, &high), 2);
    std::fclose(range);
    // One descriptor for each port held.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = files.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    const auto bound = [](uint16_t port, bool listen, int *failure) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || (listen && ::listen(fd, 1) != 0)
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
            *failure = errno;
            if (fd >= 0) ::close(fd);
            return std::make_pair(-1, uint16_t(0));
        }
        return std::make_pair(fd, ntohs(a.sin_port));
    };
    // The parity the system gives listeners on port 0; every port of the other one is taken, by
    // this test or already by others' connections.
    int failure = 0;
    const auto probe = bound(0, true, &failure);
    ASSERT_GE(probe.first, 0) << std::strerror(failure);
    const int listenerParity = probe.second % 2;
    ::close(probe.first);
    std::vector<int> held;
    int otherFailures = 0;
    for (int port = low; port <= high; ++port)
        if (port % 2 != listenerParity) {
            const int fd = bound(uint16_t(port), false, &failure).first;
            if (fd >= 0)
                held.push_back(fd);
            else if (failure != EADDRINUSE)
                ++otherFailures;
        }
    if (otherFailures > 0)
        for (int fd : held) ::close(fd);
    ASSERT_EQ(otherFailures, 0) << "ports neither held nor in use: " << std::strerror(failure);
    e4sim::Options o;
    e4sim::E4Sim sim(o);
    std::string error;
    const bool started = sim.Start(error);
    for (int fd : held) ::close(fd);
    ASSERT_TRUE(started) << error;
    EXPECT_EQ(sim.DataPort(), sim.CommandPort() + 1);
    const int cmd = connectLoopback(sim.CommandPort());
    const int data = connectLoopback(sim.DataPort());
    EXPECT_GE(cmd, 0);
    EXPECT_GE(data, 0);
    if (cmd >= 0) ::close(cmd);
    if (data >= 0) ::close(data);
    sim.Stop();
}
