// Stand-in for the detector SDK's logging library: one text file per CLog, UTF-8,
// one line per message: "YYYY-MM-DD HH:MM:SS.mmm [LEVEL] [thread] message".
#include <halvex/CLog.h>
#include <iconv.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace {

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

}  // namespace

struct CLog::Impl {
    std::mutex lock;
    std::string path;
    std::FILE *file = nullptr;
    int priority = CLog::Info;
};

CLog::CLog(const std::u16string &path) : d_(new Impl) {
    d_->path = toUtf8(path.c_str());
}

CLog::~CLog() {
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
        if (!d_->file) {
            // A file that cannot be opened is tried again with the next message.
            d_->file = std::fopen(d_->path.c_str(), "ab");
            if (!d_->file) return;
        }
        const std::string text = toUtf8(message);
        auto now = std::chrono::system_clock::now();
        std::time_t t = std::chrono::system_clock::to_time_t(now);
        int ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
        std::tm tm{};
        localtime_r(&t, &tm);
        std::fprintf(d_->file, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%s] [%ld] %s\n", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms, levelName(level),
                     static_cast<long>(syscall(SYS_gettid)), text.c_str());
        std::fflush(d_->file);
    } catch (...) {
        // Logging never changes the course of the caller.
    }
}
