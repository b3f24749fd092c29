/*
 * Declares the locks, the rotating Logger and the registry behind RQLOG. ScopedLock works on the
 * ILock interface, so the registry can use a thread lock and the Logger a lock that also holds
 * between processes.
 */
#pragma once
// The library's log file "log/SystemLog.log" beside the host program.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace rq {

class ILock {
public:
    virtual ~ILock() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual bool IsLocked() = 0;
};

class CThreadLock : public ILock {
public:
    void Lock() override;
    void Unlock() override;
    bool IsLocked() override { return m_locked; }

private:
    std::recursive_mutex m_mutex;
    std::atomic<bool> m_locked{false};
    // Nesting count of the owning thread, changed only under m_mutex.
    int m_depth = 0;
};

// Serialises writers across threads and processes: flock on "<path>.lock".
class CFileLock : public ILock {
public:
    ~CFileLock() override;
    bool Create(const std::string &path);
    void Lock() override;
    void Unlock() override;
    bool IsLocked() override { return m_locked; }

private:
    std::mutex m_threads;
    int m_fd = -1;
    std::atomic<bool> m_locked{false};
};

// Releases the lock on every way out of a scope, such as the early return in Logger::Write.
// Copying is barred because two copies would unlock twice; the lock must outlive the guard.
class ScopedLock {
public:
    explicit ScopedLock(ILock &l) : m_l(l) { m_l.Lock(); }
    ~ScopedLock() { m_l.Unlock(); }
    ScopedLock(const ScopedLock &) = delete;
    ScopedLock &operator=(const ScopedLock &) = delete;

private:
    ILock &m_l;
};

class Logger {
public:
    // In bytes, 5 MiB.
    static constexpr long kMaxFileSize = 5242880;
    // Rotated files kept besides the live log.
    static constexpr int kKeptFiles = 10;
    // Includes the terminating zero, so a message has at most 2047 bytes.
    static constexpr std::size_t kMessageSize = 2048;

    // folder: where "SystemLog.log" lives (default: "log/" beside the host program).
    explicit Logger(std::string folder = std::string());
    ~Logger();

    // The attribute counts the hidden this as argument 1, which makes the format number 6.
    void Log(unsigned category, unsigned level, const char *function, unsigned line, const char *format, ...)
        __attribute__((format(printf, 6, 7)));
    void VLog(unsigned category, unsigned level, const char *function, unsigned line, const char *format,
              va_list args);
    void Write(const std::string &record);
    void PruneRotated();
    const std::string &FullPath() const { return m_fullPath; }

private:
    std::string m_folder, m_fullPath;
    CFileLock m_lock;
    // Null before the first Write and again after a rotation.
    std::FILE *m_file = nullptr;
};

class LoggerRegistry {
public:
    static LoggerRegistry &Instance();
    // The logger "SystemLog.log", created on first use.
    Logger &GetLogger();

private:
    CThreadLock m_lock;
    std::map<std::string, std::unique_ptr<Logger>> m_loggers;
};

}  // namespace rq

// A macro so that __LINE__ is the caller's line. The category is fixed at 0, and the format is the
// first of the variable arguments.
#define RQLOG(level, function, ...) \
    ::rq::LoggerRegistry::Instance().GetLogger().Log(0, (level), (function), __LINE__, __VA_ARGS__)
