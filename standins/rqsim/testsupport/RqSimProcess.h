#pragma once
// Starts rqsim for a test, feeds fault commands to its standard input and stops it as
// simprocess/ChildEnd.h tells (an unclean end fails the test).
#include <chrono>
#include <filesystem>
#include <simprocess/ChildEnd.h>
#include <string>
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
        std::vector<char *> argv;
        for (auto &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            simprocess::endWithParent(parent);
            dup2(in[0], 0);
            ::close(in[0]);
            ::close(in[1]);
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
    // Closes its standard input and ends it; false (and a failure of the running test) when it
    // did not end cleanly.
    bool stop()
    {
        if (m_stdin >= 0)
            ::close(m_stdin);
        m_stdin = -1;
        const bool clean = simprocess::reportEnd(simprocess::stopChild(m_pid, "rqsim"));
        m_pid = -1;
        return clean;
    }
    std::string logPath() const { return m_link + ".frames.log"; }

private:
    std::string m_link;
    pid_t m_pid = -1;
    int m_stdin = -1;
};
