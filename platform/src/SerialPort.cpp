#include "quillon/platform/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace quillon::platform {

namespace {

bool allDigits(const std::string &s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Entries of dir whose names start with prefix, sorted by the number after the prefix.
std::vector<std::pair<long, std::string>> entries(const std::string &dir, const std::string &prefix)
{
    std::vector<std::pair<long, std::string>> out;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return out;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string rest = name.substr(prefix.size());
        long n = allDigits(rest) && rest.size() < 10 ? std::strtol(rest.c_str(), nullptr, 10) : 0;
        out.emplace_back(n, name);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

speed_t speedOf(unsigned baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

}  // namespace

int serialPortNumber(const std::string &name)
{
    if (name.size() <= 3)
        return 0;
    std::string rest = name.substr(3);
    return allDigits(rest) && rest.size() < 10 ? std::atoi(rest.c_str()) : 0;
}

std::vector<SerialPortInfo> listSerialPorts()
{
    std::vector<SerialPortInfo> ports;
    if (const char *dir = std::getenv("QUILLON_SERIAL_DIR"); dir && *dir) {
        for (auto &[n, name] : entries(dir, "COM"))
            ports.push_back({name, serialPortNumber(name), std::string(dir) + "/" + name});
        return ports;
    }
    for (const char *prefix : {"ttyACM", "ttyUSB"})
        for (auto &[n, name] : entries("/dev", prefix))
            ports.push_back({name, int(ports.size()) + 1, "/dev/" + name});
    return ports;
}

SerialPort::~SerialPort() { close(); }

bool SerialPort::makeRaw(int fd, unsigned baud)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_cflag &= ~(CSTOPB | PARENB | CSIZE | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    speed_t s = speedOf(baud);
    if (s == B0 || cfsetispeed(&t, s) != 0 || cfsetospeed(&t, s) != 0)
        return false;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool SerialPort::open(const std::string &path, unsigned baud)
{
    close();
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!makeRaw(fd, baud)) {
        ::close(fd);
        return false;
    }
    int dtr = TIOCM_DTR;
    (void)ioctl(fd, TIOCMBIC, &dtr);  // a pty has no modem lines
    m_fd = fd;
    if (!purge()) {
        close();
        return false;
    }
    return true;
}

void SerialPort::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

long SerialPort::write(const void *data, std::size_t count, int timeoutMs)
{
    if (m_fd < 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const char *p = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(m_fd, p + done, count - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return done ? long(done) : -1;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd pfd{m_fd, POLLOUT, 0};
        if (poll(&pfd, 1, int(left)) < 0 && errno != EINTR)
            break;
        if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))
            break;
    }
    return long(done);
}

long SerialPort::read(void *data, std::size_t count)
{
    if (m_fd < 0)
        return -1;
    std::size_t done = 0;
    char *p = static_cast<char *>(data);
    while (done < count) {
        ssize_t n = ::read(m_fd, p + done, count - done);
        if (n > 0)
            done += std::size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && errno != EAGAIN)
            return done ? long(done) : -1;
        else
            break;
    }
    return long(done);
}

long SerialPort::queued() const
{
    int n = 0;
    if (m_fd < 0 || ioctl(m_fd, FIONREAD, &n) != 0)
        return -1;
    return n;
}

bool SerialPort::purge()
{
    return m_fd >= 0 && tcflush(m_fd, TCIOFLUSH) == 0;
}

bool SerialPort::linkAlive() const
{
    if (m_fd < 0)
        return false;
    pollfd pfd{m_fd, POLLIN, 0};
    if (poll(&pfd, 1, 0) < 0 && errno != EINTR)
        return false;
    if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))
        return false;
    termios t{};
    return tcgetattr(m_fd, &t) == 0;
}

bool SerialPort::waitQueued(std::size_t count, int timeoutMs) const
{
    if (m_fd < 0)
        return false;
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        long q = queued();
        if (q < 0)
            return false;
        if (std::size_t(q) >= count)
            return true;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0)
            return false;
        if (q == 0) {
            // Nothing queued: sleep in poll until the first byte or the deadline.
            pollfd pfd{m_fd, POLLIN, 0};
            int r = poll(&pfd, 1, int(left));
            if (r < 0 && errno != EINTR)
                return false;
            if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))
                return false;
        } else {
            // Part of a block queued: the rest follows within a few byte times.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
}

}  // namespace quillon::platform
