// Stand-in for the detector SDK's logging library: one text file per CLog, UTF-8,
// one line per message: "YYYY-MM-DD HH:MM:SS.mmm [LEVEL] [thread] message".
#include "fpd/Log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace {

std::string toUtf8(const std::u16string &s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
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
    d_->path = toUtf8(path);
}

CLog::~CLog() {
    if (d_->file) std::fclose(d_->file);
    delete d_;
}

void CLog::SetPriority(int level) {
    std::lock_guard<std::mutex> g(d_->lock);
    d_->priority = level;
}

void CLog::Write(int level, const char16_t *fmt, const fpd::LogArg *args, std::size_t count) {
    try {
        std::lock_guard<std::mutex> g(d_->lock);
        if (level < d_->priority && level != Always) return;
        if (!d_->file) {
            // A file that cannot be opened is tried again with the next message.
            d_->file = std::fopen(d_->path.c_str(), "ab");
            if (!d_->file) return;
        }
        std::string text = toUtf8(fpd::FormatWideArgs(fmt, args, count));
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
