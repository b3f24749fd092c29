// Stand-in for the detector SDK's logging library: one text file per CLog, UTF-8,
// one line per message: "YYYY-MM-DD HH:MM:SS.mmm [LEVEL] [thread] message".
//
// The log settings are the section [Log] of config.ini in the log file's folder, read when the
// CLog is made:
//   MaxFileSize  bytes a log file may reach before it becomes "<name>.1" (the one older file
//                kept, replacing the last) and a new file begins; 65536 to 1073741824, else
//                the default 10485760.
//   FoldRepeats  1 (the default): a message that repeats the last one (same level and text) more
//                than ten times in a row is counted instead of written; the count follows as one
//                line when another message comes, after 60 s or 100000 repeats, and when the log
//                ends. 0: every message is written.
#include <halvex/CLog.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

namespace halvex {

constexpr long long kDefaultMaxFileSize = 10485760;

struct Settings {
    long long maxFileSize = kDefaultMaxFileSize;
    bool foldRepeats = true;
};

}  // namespace halvex

namespace {

using halvex::Settings;
using halvex::kDefaultMaxFileSize;
constexpr long long kMinFileSize = 65536, kMaxFileSize = 1073741824;
constexpr long kFoldWritten = 10;  // lines of a run written before the rest is counted
constexpr long kFoldMaxRepeats = 100000;
constexpr auto kFoldMaxTime = std::chrono::seconds(60);

// UTF-16 -> UTF-8 through the C library's iconv. Text that does not convert (an unpaired
// surrogate) is written as an empty message.
std::string toUtf8(const char16_t *text) {
    if (!text || !*text) return std::string();
    std::size_t units = 0;
    while (text[units]) ++units;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
#else
    iconv_t cd = iconv_open("UTF-8", "UTF-16BE");
#endif
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
    std::string out(units * 3, '\0');
    char *in = const_cast<char *>(reinterpret_cast<const char *>(text));
    std::size_t inLeft = units * sizeof(char16_t), outLeft = out.size();
    char *dst = &out[0];
    const bool ok = iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
    iconv_close(cd);
    if (!ok) return std::string();
    out.resize(out.size() - outLeft);
    return out;
}

const char *levelName(int level) {
    switch (level) {
    case CLog::Debug: return "DEBUG";
    case CLog::Info: return "INFO";
    case CLog::Warn: return "WARN";
    case CLog::Error: return "ERROR";
    default: return "ALWAYS";
    }
}

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string &s) {
    const std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// A whole decimal number from lo to hi, else false.
bool wholeNumber(const std::string &text, long long lo, long long hi, long long &out) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// The [Log] section of config.ini beside the log file; what is missing or unusable keeps its default.
Settings readSettings(const std::string &logPath) {
    Settings s;
    const std::size_t slash = logPath.find_last_of('/');
    std::ifstream in((slash == std::string::npos ? std::string() : logPath.substr(0, slash + 1)) + "config.ini");
    bool inLog = false;
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            inLog = lower(line) == "[log]";
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inLog || eq == std::string::npos) continue;
        const std::string key = lower(trimmed(line.substr(0, eq))), value = trimmed(line.substr(eq + 1));
        long long v = 0;
        if (key == "maxfilesize" && wholeNumber(value, kMinFileSize, kMaxFileSize, v)) s.maxFileSize = v;
        if (key == "foldrepeats" && wholeNumber(value, 0, 1, v)) s.foldRepeats = v == 1;
    }
    return s;
}

}  // namespace

struct __attribute__((visibility("hidden"))) CLog::Impl {
    std::mutex lock;
    std::string path;
    std::FILE *file = nullptr;
    int priority = CLog::Info;
    halvex::Settings settings;
    // The run of one message: its level and text, the lines of it written and the repeats not
    // written, the first one's time.
    int lastLevel = -1;
    std::string lastText;
    long written = 0, repeats = 0;
    std::chrono::steady_clock::time_point runStart;

    void line(int level, const std::string &text);
    bool open();
    void rotate();
    void flushRepeats();
};

// Opens the file (again after another writer of the same path moved it on).
bool CLog::Impl::open() {
    if (file) {
        struct stat mine {}, named {};
        if (::fstat(fileno(file), &mine) == 0 && ::stat(path.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
            mine.st_dev == named.st_dev)
            return true;
        std::fclose(file);
        file = nullptr;
    }
    // A file that cannot be opened is tried again with the next message.
    file = std::fopen(path.c_str(), "ab");
    return file != nullptr;
}

void CLog::Impl::rotate() {
    std::fclose(file);
    file = nullptr;
    std::rename(path.c_str(), (path + ".1").c_str());
    file = std::fopen(path.c_str(), "ab");
}

void CLog::Impl::line(int level, const std::string &text) {
    if (!open()) return;
    struct stat st {};
    if (::fstat(fileno(file), &st) == 0 && st.st_size >= settings.maxFileSize) {
        rotate();
        if (!file) return;
    }
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::fprintf(file, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%s] [%ld] %s\n", tm.tm_year + 1900, tm.tm_mon + 1,
                 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms, levelName(level),
                 static_cast<long>(syscall(SYS_gettid)), text.c_str());
    std::fflush(file);
}

void CLog::Impl::flushRepeats() {
    if (repeats == 0) return;
    line(lastLevel, "[the message above repeated " + std::to_string(repeats) + " more times]");
    repeats = 0;
}

CLog::CLog(const std::u16string &path) : d_(new Impl) {
    d_->path = toUtf8(path.c_str());
    d_->settings = readSettings(d_->path);
}

CLog::~CLog() {
    try {
        d_->flushRepeats();
    } catch (...) {
    }
    if (d_->file) std::fclose(d_->file);
    delete d_;
}

void CLog::SetPriority(int level) {
    std::lock_guard<std::mutex> g(d_->lock);
    d_->priority = level;
}

void CLog::Write(int level, const char16_t *message) {
    try {
        std::lock_guard<std::mutex> g(d_->lock);
        if (level < d_->priority && level != Always) return;
        std::string text = toUtf8(message);
        const auto now = std::chrono::steady_clock::now();
        if (d_->settings.foldRepeats && level == d_->lastLevel && text == d_->lastText &&
            d_->repeats < kFoldMaxRepeats && now - d_->runStart < kFoldMaxTime) {
            if (d_->written < kFoldWritten) {
                d_->line(level, text);
                ++d_->written;
            } else {
                ++d_->repeats;
            }
            return;
        }
        d_->flushRepeats();
        d_->line(level, text);
        d_->lastLevel = level;
        d_->lastText = std::move(text);
        d_->written = 1;
        d_->runStart = now;
    } catch (...) {
        // Logging never changes the course of the caller.
    }
}
