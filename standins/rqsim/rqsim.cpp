// rqsim: the RQ intra-oral detector on a pseudo-terminal.
//
//   rqsim --link DIR/COM7 [--log FILE] [--width W] [--height H] [--bits B]
//         [--seed S | --frame FILE] [--version V1A.V1B.V2A.V2B] [--id HEX]
//         [--expose-delay MS] [--fault TEXT]...
//
// It owns the pty master, links the slave as DIR/COM<n> (removed on exit) and writes every
// frame it receives as hex to the log (default: the link path + ".frames.log"). Faults come
// from --fault or from lines on standard input:
//   drop I K        no reply to packet I for K requests
//   short [I]       the next reply (or the reply to packet I) is 511 bytes
//   long N          the next reply is followed by N bytes repeating its start
//   badheader       the next reply has a wrong header
//   stall I MS      before answering packet I the detector stalls MS ms (requests queue up, then
//                   each is answered with the next packet)
//   stale [HEX]     a reply block starting with HEX (default F4F406) is sent now, unasked
//   expose ok|6|7|other|none|late   the answer to exposure requests; late: held back and sent
//                   just before the reply to the next request
//   delay MS        the delay before the exposure answer
//   unplug | replug close the master (the link goes) / open a new one
//   absent on|off   never reply
// Lines on standard input take effect before a request that arrives with them or after them.
#include "quillon/platform/SerialPort.h"

#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
volatile std::sig_atomic_t g_stop = 0;
// SIGTERM and SIGINT are blocked everywhere but inside the waits, so a stop that comes after the
// loop looked at g_stop ends the next wait rather than being missed by it.
sigset_t g_waitMask;

int waitFor(pollfd *fds, nfds_t n, int timeoutMs)
{
    timespec t{timeoutMs / 1000, long(timeoutMs % 1000) * 1000000L};
    return ppoll(fds, n, timeoutMs < 0 ? nullptr : &t, &g_waitMask);
}

struct Options {
    std::string link, log;
    int width = 352, height = 425, bits = 18;
    unsigned seed = 1;
    std::string frameFile;
    unsigned char version[4] = {1, 2, 3, 4};
    unsigned char id[23] = {};
    int exposeDelay = 0;
    std::vector<std::string> faults;
};

std::string hex(const unsigned char *p, std::size_t n)
{
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

bool parseHex(const std::string &text, unsigned char *out, std::size_t max)
{
    if (text.size() % 2 || text.size() / 2 > max)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 2)
        out[i / 2] = static_cast<unsigned char>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16));
    return true;
}

class Simulator {
public:
    explicit Simulator(const Options &o) : m_o(o)
    {
        for (int i = 0; i < 23; ++i)
            m_id[i] = o.id[i];
        m_delay = o.exposeDelay;
        buildStream();
        m_log.open(o.log.empty() ? o.link + ".frames.log" : o.log, std::ios::app);
        for (const auto &f : o.faults)
            command(f);
    }
    ~Simulator() { unplug(); }

    bool plug()
    {
        unplug();
        int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
            if (m >= 0)
                ::close(m);
            return false;
        }
        std::string slave = ptsname(m);
        // Keep a slave open so the master never sees a hang-up between users, and make it raw
        // at once so nothing is echoed before the host sets the line.
        int s = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (s < 0 || !quillon::platform::SerialPort::makeRaw(s, 921600)) {
            ::close(m);
            if (s >= 0)
                ::close(s);
            return false;
        }
        m_master = m;
        m_slave = s;
        std::string tmp = m_o.link + ".tmp";
        ::unlink(tmp.c_str());
        if (::symlink(slave.c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), m_o.link.c_str()) != 0)
            return false;
        m_in.clear();
        std::cout << "ready " << slave << std::endl;
        return true;
    }

    void unplug()
    {
        if (m_master < 0)
            return;
        ::unlink(m_o.link.c_str());
        ::close(m_master);
        ::close(m_slave);
        m_master = m_slave = -1;
        m_pending = false;
    }

    int master() const { return m_master; }

    // Milliseconds until the delayed exposure answer, -1 when none waits.
    int nextTimeout() const
    {
        if (!m_pending)
            return -1;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(m_due - clock_type::now()).count();
        return left < 0 ? 0 : int(left);
    }

    void onTimer()
    {
        if (m_pending && clock_type::now() >= m_due) {
            m_pending = false;
            sendExposeAnswer();
        }
    }

    void onReadable()
    {
        unsigned char buf[4096];
        for (;;) {
            ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            m_in.insert(m_in.end(), buf, buf + n);
        }
        parse();
    }

    void command(const std::string &line)
    {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "drop") {
            int i = 0, k = 0;
            in >> i >> k;
            m_drop[i] = k;
        } else if (word == "short") {
            int i = -1;
            if (in >> i)
                m_shortPacket = i;
            else
                m_short = true;
        } else if (word == "long") {
            in >> m_long;
        } else if (word == "stall") {
            in >> m_stallPacket >> m_stallMs;
        } else if (word == "stale") {
            std::string text = "F4F406";
            in >> text;
            std::vector<unsigned char> block(512, 0);
            if (parseHex(text, block.data(), 8))
                send(block);
        } else if (word == "badheader") {
            m_badHeader = true;
        } else if (word == "expose") {
            in >> m_expose;
        } else if (word == "delay") {
            in >> m_delay;
        } else if (word == "unplug") {
            unplug();
        } else if (word == "replug") {
            plug();
        } else if (word == "absent") {
            std::string v;
            in >> v;
            m_absent = v != "off";
        } else if (!word.empty()) {
            std::cerr << "rqsim: unknown command " << line << std::endl;
        }
        m_delay = m_delay < 0 ? 0 : m_delay;
    }

private:
    void buildStream()
    {
        const std::size_t pixels = std::size_t(m_o.width) * std::size_t(m_o.height);
        std::vector<unsigned char> frame(pixels * 2);
        if (!m_o.frameFile.empty()) {
            std::ifstream f(m_o.frameFile, std::ios::binary);
            f.read(reinterpret_cast<char *>(frame.data()), std::streamsize(frame.size()));
        } else {
            std::uint32_t x = m_o.seed ? m_o.seed : 1;
            for (std::size_t k = 0; k < pixels; ++k) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                frame[2 * k] = x & 0xFF;
                frame[2 * k + 1] = (x >> 8) & 0xFF;
            }
        }
        // The detector sends its first four bytes swapped in pairs.
        if (frame.size() >= 4) {
            std::swap(frame[0], frame[1]);
            std::swap(frame[2], frame[3]);
        }
        const double bytes = double(pixels) * m_o.bits / 8.0;
        const std::size_t packets = std::size_t(std::ceil(bytes / 500.0));
        m_stream.assign(packets * 500, 0);
        std::copy(frame.begin(), frame.begin() + std::min(frame.size(), m_stream.size()), m_stream.begin());
    }

    void parse()
    {
        while (m_in.size() >= 10) {
            const std::size_t n = std::size_t(m_in[8]) << 8 | m_in[9];
            const std::size_t total = n + 14;
            if (m_in.size() < total)
                return;
            const unsigned char *f = m_in.data();
            unsigned sum = 0;
            for (std::size_t i = 0; i < 10 + n; ++i)
                sum += f[i];
            sum &= 0xFFFF;
            const unsigned got = f[10 + n] | unsigned(f[11 + n]) << 8;
            const char *bad = nullptr;
            if (got != sum)
                bad = "checksum";
            else if (f[12 + n] != 0x0D || f[13 + n] != 0x0A)
                bad = "end";
            if (bad) {
                // Resynchronise by dropping everything queued.
                m_log << "BAD " << bad << ' ' << hex(f, m_in.size()) << std::endl;
                m_in.clear();
                return;
            }
            m_log << hex(f, total) << std::endl;
            std::vector<unsigned char> frame(f, f + total);
            m_in.erase(m_in.begin(), m_in.begin() + long(total));
            if (m_late) {
                m_late = false;
                sendExposeAnswer("ok");
            }
            answer(frame);
        }
    }

    void reply(std::vector<unsigned char> block, bool shortBlock = false)
    {
        if (m_absent || m_master < 0)
            return;
        if (m_badHeader) {
            block[0] ^= 0xFF;
            m_badHeader = false;
        }
        for (int k = 0; k < m_long; ++k)
            block.push_back(block[std::size_t(k) % 512]);
        m_long = 0;
        if (shortBlock) {
            block.resize(511);
        } else if (m_short) {
            block.resize(511);
            m_short = false;
        }
        send(block);
    }

    // Writes the bytes as they are.
    void send(const std::vector<unsigned char> &block)
    {
        if (m_absent || m_master < 0)
            return;
        std::size_t n = block.size();
        const unsigned char *p = block.data();
        while (n > 0 && !g_stop) {
            ssize_t w = ::write(m_master, p, n);
            if (w > 0) {
                p += w;
                n -= std::size_t(w);
            } else if (w < 0 && errno == EAGAIN) {
                pollfd pfd{m_master, POLLOUT, 0};
                waitFor(&pfd, 1, 100);
            } else {
                return;
            }
        }
    }

    void answer(const std::vector<unsigned char> &f)
    {
        std::vector<unsigned char> block(512, 0);
        std::copy(f.begin(), f.begin() + 8, block.begin());
        const unsigned char a = f[0], kind = f[2];
        if (a == 0xF3 || a == 0xF4 || a == 0xF5 || (a == 0xF8 && kind == 0x02)) {
            reply(block);
        } else if (a == 0xFA) {
            std::fill(block.begin() + 3, block.end(), 0);
            std::copy(m_o.version, m_o.version + 4, block.begin() + 3);
            std::copy(m_id, m_id + 23, block.begin() + 10);
            reply(block);
        } else if (a == 0xF6) {
            m_packet = 0;
            if (m_expose == "late") {
                m_late = true;
                return;
            }
            m_pending = true;
            m_due = clock_type::now() + std::chrono::milliseconds(m_delay);
        } else if (a == 0xF8 && kind == 0x01) {
            const int i = m_packet;
            auto d = m_drop.find(i);
            if (d != m_drop.end() && d->second > 0) {
                --d->second;
                return;
            }
            if (i == m_stallPacket) {
                m_stallPacket = -1;
                waitFor(nullptr, 0, m_stallMs);
            }
            ++m_packet;
            const unsigned char head[8] = {0xF8, 0xF8, 0x01, 0, 0, 0, 0, 0};
            std::copy(head, head + 8, block.begin());
            block[8] = (i >> 8) & 0xFF;
            block[9] = i & 0xFF;
            const std::size_t off = std::size_t(i) * 500;
            for (std::size_t k = 0; k < 500 && off + k < m_stream.size(); ++k)
                block[10 + k] = m_stream[off + k];
            block[510] = 0x0D;
            block[511] = 0x0A;
            const bool shortBlock = i == m_shortPacket;
            if (shortBlock)
                m_shortPacket = -1;
            reply(block, shortBlock);
        }
    }

    void sendExposeAnswer() { sendExposeAnswer(m_expose); }
    void sendExposeAnswer(const std::string &mode)
    {
        if (mode == "none")
            return;
        std::vector<unsigned char> block(512, 0);
        const unsigned char head[8] = {0xF6, 0xF6, 0x01, 0, 0, 0, 0, 0};
        std::copy(head, head + 8, block.begin());
        if (mode == "6" || mode == "7")
            block[2] = static_cast<unsigned char>(std::atoi(mode.c_str()));
        else if (mode == "other")
            block[2] = 0x03;
        reply(block);
    }

    const Options &m_o;
    unsigned char m_id[23];
    std::ofstream m_log;
    std::vector<unsigned char> m_stream, m_in;
    int m_master = -1, m_slave = -1;
    int m_packet = 0;
    std::map<int, int> m_drop;
    bool m_short = false, m_badHeader = false, m_absent = false, m_late = false;
    int m_shortPacket = -1, m_long = 0, m_stallPacket = -1, m_stallMs = 0;
    std::string m_expose = "ok";
    int m_delay = 0;
    bool m_pending = false;
    clock_type::time_point m_due;
};

int usage()
{
    std::cerr << "usage: rqsim --link DIR/COM<n> [--log FILE] [--width W] [--height H] [--bits B]\n"
                 "             [--seed S | --frame FILE] [--version A.B.C.D] [--id HEX]\n"
                 "             [--expose-delay MS] [--fault TEXT]...\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        std::string v = argv[++i];
        if (a == "--link") o.link = v;
        else if (a == "--log") o.log = v;
        else if (a == "--width") o.width = std::atoi(v.c_str());
        else if (a == "--height") o.height = std::atoi(v.c_str());
        else if (a == "--bits") o.bits = std::atoi(v.c_str());
        else if (a == "--seed") o.seed = unsigned(std::strtoul(v.c_str(), nullptr, 10));
        else if (a == "--frame") o.frameFile = v;
        else if (a == "--expose-delay") o.exposeDelay = std::atoi(v.c_str());
        else if (a == "--fault") o.faults.push_back(v);
        else if (a == "--version") {
            unsigned x[4] = {};
            if (std::sscanf(v.c_str(), "%u.%u.%u.%u", &x[0], &x[1], &x[2], &x[3]) != 4)
                return usage();
            for (int k = 0; k < 4; ++k)
                o.version[k] = static_cast<unsigned char>(x[k]);
        } else if (a == "--id") {
            if (!parseHex(v, o.id, sizeof o.id))
                return usage();
        } else
            return usage();
    }
    if (o.link.empty() || o.width < 1 || o.height < 1 || o.width > 4096 || o.height > 4096 || o.bits < 8 || o.bits > 20)
        return usage();

    struct sigaction stop {};
    stop.sa_handler = [](int) { g_stop = 1; };
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, &g_waitMask);
    sigdelset(&g_waitMask, SIGTERM);
    sigdelset(&g_waitMask, SIGINT);

    Simulator sim(o);
    if (!sim.plug()) {
        std::cerr << "rqsim: cannot create the pty link " << o.link << std::endl;
        return 1;
    }

    bool stdinOpen = true;
    std::string pending;
    while (!g_stop) {
        pollfd fds[2];
        int n = 0;
        if (sim.master() >= 0)
            fds[n++] = {sim.master(), POLLIN, 0};
        const int stdinIndex = stdinOpen ? n : -1;
        if (stdinOpen)
            fds[n++] = {0, POLLIN, 0};
        int timeout = sim.nextTimeout();
        if (n == 0 && timeout < 0)
            timeout = 100;
        int r = waitFor(fds, nfds_t(n), timeout);
        if (r < 0 && errno != EINTR)
            break;
        sim.onTimer();
        // Commands first: a command written before a request acts on that request.
        if (stdinIndex >= 0 && (fds[stdinIndex].revents & (POLLIN | POLLHUP))) {
            char buf[256];
            ssize_t k = ::read(0, buf, sizeof buf);
            if (k <= 0) {
                stdinOpen = false;
            } else {
                pending.append(buf, std::size_t(k));
                std::size_t nl;
                while ((nl = pending.find('\n')) != std::string::npos) {
                    sim.command(pending.substr(0, nl));
                    pending.erase(0, nl + 1);
                }
            }
        }
        const int master = n > 0 && fds[0].fd == sim.master() ? fds[0].revents : 0;
        if (sim.master() >= 0 && (master & POLLIN))
            sim.onReadable();
    }
    return 0;
}
