#include "quillon/platform/CrashDump.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillon::platform {

namespace {

// Everything the handler needs is prepared here, before any crash.
constexpr int kMaxCompanions = 8;
char g_companions[kMaxCompanions][256];
int g_companionCount = 0;
long g_utcOffset = 0;  // seconds east of UTC at installation
char g_altStack[64 * 1024];
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// ---- async-signal-safe helpers -----------------------------------------------------------

std::size_t textLength(const char *text)
{
    std::size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

void writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= std::size_t(n);
    }
}

void writeText(int fd, const char *text) { writeAll(fd, text, textLength(text)); }

// Decimal digits of value, zero-padded to width.
char *putNumber(char *out, long value, int width)
{
    char digits[24];
    int n = 0;
    bool negative = value < 0;
    unsigned long v = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 23);
    while (n < width && n < 23)
        digits[n++] = '0';
    if (negative)
        *out++ = '-';
    while (n)
        *out++ = digits[--n];
    return out;
}

void writeNumber(int fd, long value)
{
    char buffer[32];
    char *end = putNumber(buffer, value, 1);
    writeAll(fd, buffer, std::size_t(end - buffer));
}

// Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
void civilFromDays(long z, int &year, int &month, int &day)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

void fileNameNow(char *out)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long local = long(now.tv_sec) + g_utcOffset;
    long days = local / 86400;
    long secs = local % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    int year, month, day;
    civilFromDays(days, year, month, day);
    const char prefix[] = "DumpFile-";
    std::memcpy(out, prefix, sizeof prefix - 1);
    char *p = out + sizeof prefix - 1;
    p = putNumber(p, year, 4);
    p = putNumber(p, month, 2);
    p = putNumber(p, day, 2);
    *p++ = '-';
    p = putNumber(p, secs / 3600, 2);
    p = putNumber(p, secs / 60 % 60, 2);
    p = putNumber(p, secs % 60, 2);
    std::memcpy(p, ".dmp", 5);
}

// Copies a /proc file into fd.
void copyFile(const char *path, int fd)
{
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        writeAll(fd, buffer, std::size_t(n));
    }
    ::close(in);
}

bool tracerPresent()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[8192];
    std::size_t used = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + used, sizeof buffer - 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += std::size_t(n);
        if (used >= sizeof buffer - 1)
            break;
    }
    ::close(fd);
    buffer[used] = 0;
    const char key[] = "TracerPid:";
    for (std::size_t i = 0; i + sizeof key - 1 <= used; ++i) {
        if ((i == 0 || buffer[i - 1] == '\n') && std::memcmp(buffer + i, key, sizeof key - 1) == 0) {
            const char *p = buffer + i + sizeof key - 1;
            while (*p == ' ' || *p == '\t')
                ++p;
            return *p >= '1' && *p <= '9';
        }
    }
    return false;
}

struct LinuxDirent64 {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

void crashHandler(int sig)
{
    const int savedErrno = errno;
    if (!tracerPresent()) {
        writeCrashDump(sig);
        stopCompanionProcesses();
    }
    errno = savedErrno;
    // The handler was reset to the default action on entry: the signal now ends the process.
    ::raise(sig);
}

}  // namespace

bool debuggerAttached() { return tracerPresent(); }

std::string crashDumpFileName(int year, int month, int day, int hour, int minute, int second)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s-%04d%02d%02d-%02d%02d%02d.dmp", "DumpFile", year, month, day, hour, minute,
                  second);
    return name;
}

int writeCrashDump(int sig)
{
    char name[64];
    fileNameNow(name);
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    writeText(fd, "Quillon crash dump\nsignal: ");
    writeNumber(fd, sig);
    writeText(fd, "\npid: ");
    writeNumber(fd, long(::getpid()));
    writeText(fd, "\nthread: ");
    writeNumber(fd, long(::syscall(SYS_gettid)));
    writeText(fd, "\n\nbacktrace:\n");
    void *frames[64];
    const int depth = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, depth, fd);
    writeText(fd, "\nmemory map:\n");
    copyFile("/proc/self/maps", fd);
    ::close(fd);
    return 1;
}

int stopCompanionProcesses()
{
    if (g_companionCount == 0)
        return 0;
    const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    const uid_t uid = ::getuid();
    const pid_t self = ::getpid();
    int stopped = 0;
    alignas(8) char buffer[8192];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long off = 0; off < n;) {
            const auto *entry = reinterpret_cast<const LinuxDirent64 *>(buffer + off);
            off += entry->d_reclen;
            long pid = 0;
            const char *c = entry->d_name;
            if (!*c)
                continue;
            for (; *c >= '0' && *c <= '9'; ++c)
                pid = pid * 10 + (*c - '0');
            if (*c || pid <= 0 || pid == self)
                continue;
            char path[64] = "/proc/";
            char *p = putNumber(path + 6, pid, 1);
            *p = 0;
            struct stat info {};
            if (::stat(path, &info) != 0 || info.st_uid != uid)
                continue;
            std::memcpy(p, "/exe", 5);
            char exe[4096];
            const ssize_t len = ::readlink(path, exe, sizeof exe - 1);
            if (len <= 0)
                continue;
            exe[len] = 0;
            const char deleted[] = " (deleted)";
            const std::size_t dl = sizeof deleted - 1;
            if (std::size_t(len) > dl && std::memcmp(exe + len - dl, deleted, dl) == 0)
                exe[len - dl] = 0;
            const char *base = exe;
            for (const char *q = exe; *q; ++q)
                if (*q == '/')
                    base = q + 1;
            for (int i = 0; i < g_companionCount; ++i) {
                if (std::strcmp(base, g_companions[i]) == 0) {
                    if (::kill(pid_t(pid), SIGTERM) == 0)
                        ++stopped;
                    break;
                }
            }
        }
    }
    ::close(dir);
    return stopped;
}

void installCrashDumpFilter(const std::vector<std::string> &companions)
{
    g_companionCount = 0;
    for (const auto &name : companions) {
        if (g_companionCount == kMaxCompanions || name.empty() || name.size() >= sizeof g_companions[0])
            continue;
        std::memcpy(g_companions[g_companionCount], name.c_str(), name.size() + 1);
        ++g_companionCount;
    }
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    g_utcOffset = local.tm_gmtoff;

    // backtrace() loads its unwinder on first use; do that now, not inside a handler.
    void *frames[2];
    ::backtrace(frames, 2);

    stack_t stack {};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = crashHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
}

}  // namespace quillon::platform
