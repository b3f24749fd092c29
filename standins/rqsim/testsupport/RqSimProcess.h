#pragma once
// Starts rqsim for a test, feeds fault commands to its standard input and stops it.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class RqSimProcess {
public:
    RqSimProcess(const std::string &program, const std::string &link, const std::vector<std::string> &args = {})
        : m_link(link)
    {
        int in[2];
        if (pipe(in) != 0)
            return;
        std::vector<std::string> all{program, "--link", link};
        all.insert(all.end(), args.begin(), args.end());
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test
            dup2(in[0], 0);
            ::close(in[0]);
            ::close(in[1]);
            std::vector<char *> argv;
            for (auto &a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        ::close(in[0]);
        m_stdin = in[1];
        waitForLink(true);
    }
    ~RqSimProcess() { stop(); }

    // Sends one command line ("unplug", "drop 3 2", ...).
    void send(const std::string &line)
    {
        std::string l = line + "\n";
        if (m_stdin >= 0)
            (void)!::write(m_stdin, l.data(), l.size());
    }
    // Waits until the link exists (or is gone).
    bool waitForLink(bool present, int ms = 3000) const
    {
        for (int i = 0; i < ms / 10; ++i) {
            std::error_code ec;
            if (std::filesystem::is_symlink(m_link, ec) == present)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // SIGTERM, then the end awaited. A simulator still running long after (QUILLON_TEST_TIME_SCALE
    // widens the bound) is a fault of its own: it is killed and the test program stops with a
    // message instead of waiting for ever.
    void stop()
    {
        if (m_stdin >= 0)
            ::close(m_stdin);
        m_stdin = -1;
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            if (!endsWithin(10000)) {
                std::fprintf(stderr, "rqsim (pid %d) still runs 10 s after SIGTERM\n", int(m_pid));
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                std::abort();
            }
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    std::string logPath() const { return m_link + ".frames.log"; }

private:
    // Whether the child ends within ms (scaled); it is left to be reaped.
    bool endsWithin(int ms) const
    {
        const char *scale = std::getenv("QUILLON_TEST_TIME_SCALE");
        const double factor = scale && std::atof(scale) > 0 ? std::atof(scale) : 1.0;
        const int fd = int(syscall(SYS_pidfd_open, m_pid, 0));
        if (fd < 0)
            return true;  // no pidfd: the plain wait follows
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, int(ms * factor));
        ::close(fd);
        return r != 0;
    }

    std::string m_link;
    pid_t m_pid = -1;
    int m_stdin = -1;
};
