/*
 * Formats log records and appends them to one file that several threads and processes may share.
 * Log and VLog build the record, and Write stores it while holding the file lock, reopening the
 * file when needed and rotating it once it has grown past the limit. LoggerRegistry creates the
 * single Logger that RQLOG uses.
 */
#include "Logger.h"

#include "Util.h"
#include "fpd/Text.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace rq {

// The depth and the flag change only while the mutex is held. The mutex is recursive, so the
// owning thread may lock again.
void CThreadLock::Lock()
{
    m_mutex.lock();
    ++m_depth;
    m_locked = true;
}

void CThreadLock::Unlock()
{
    // After two Lock calls the first Unlock leaves the depth at 1 and the flag set. The flag is
    // cleared before the mutex is released, or it could overwrite the next owner's true.
    if (--m_depth == 0)
        m_locked = false;
    m_mutex.unlock();
}

CFileLock::~CFileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CFileLock::Create(const std::string &path)
{
    if (m_fd >= 0)
        ::close(m_fd);
    // open creates the lock file but not its folder.
    CreateFolderRecursive(GetParentPath(path, false));
    // The lock has a file of its own, so renaming the log does not move it. O_CLOEXEC keeps a
    // program started by exec from inheriting the descriptor and with it the lock.
    m_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    return m_fd >= 0;
}

// The mutex comes first because flock belongs to the open file, and threads sharing m_fd would not
// exclude each other. A signal may interrupt the wait, hence the retry. Without a descriptor only
// the threads using this object are serialised. Locking twice on one thread is not allowed.
void CFileLock::Lock()
{
    m_threads.lock();
    if (m_fd >= 0)
        while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    m_locked = true;
}

void CFileLock::Unlock()
{
    m_locked = false;
    if (m_fd >= 0)
        flock(m_fd, LOCK_UN);
    m_threads.unlock();
}

Logger::Logger(std::string folder) : m_folder(folder.empty() ? GetModuleFolder() + "log/" : std::move(folder))
{
    if (m_folder.back() != '/')
        m_folder += '/';
    m_fullPath = m_folder + "SystemLog.log";
    m_lock.Create(m_fullPath);
}

Logger::~Logger()
{
    if (m_file)
        std::fclose(m_file);
}

void Logger::Log(unsigned category, unsigned level, const char *function, unsigned line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    VLog(category, level, function, line, format, args);
    va_end(args);
}

void Logger::VLog(unsigned category, unsigned level, const char *function, unsigned line, const char *format,
                  va_list args)
{
    if (!function || !format)
        return;
    char message[kMessageSize];
    int n = std::vsnprintf(message, sizeof message, format, args);
    if (n < 0)
        return;
    // vsnprintf returns the length the full text would have had: 3000 is reduced to 2047, the
    // bytes really in the buffer.
    std::size_t len = std::min<std::size_t>(std::size_t(n), kMessageSize - 1);
    len = fpd::Utf8CutLength(message, len, kMessageSize - 1);

    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    unsigned ms = unsigned(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u", unsigned(tm.tm_year + 1900),
                  unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday), unsigned(tm.tm_hour), unsigned(tm.tm_min),
                  unsigned(tm.tm_sec), ms);
    char head[160];
    std::snprintf(head, sizeof head, "[%s][%u][%u][%u][%u][%u|", stamp, category, level, unsigned(getpid()),
                  unsigned(syscall(SYS_gettid)), line);
    // The bracket opened before the line number closes after the message:
    // "[time][category][level][process][thread][line|function|message]".
    std::string record = head;
    record += function;
    record += '|';
    record.append(message, len);
    record += "]\r\n";
    Write(record);
}

void Logger::Write(const std::string &record)
{
    ScopedLock guard(m_lock);
    // Another process may have rotated the file under us: follow the name.
    if (m_file) {
        struct stat byName {}, byHandle {};
        // Device and inode tell whether the name still leads to the open file; a name that is gone
        // also forces a reopen.
        if (stat(m_fullPath.c_str(), &byName) != 0 || fstat(fileno(m_file), &byHandle) != 0 ||
            byName.st_ino != byHandle.st_ino || byName.st_dev != byHandle.st_dev) {
            std::fclose(m_file);
            m_file = nullptr;
        }
    }
    if (!m_file) {
        CreateFolderRecursive(m_folder);
        m_file = std::fopen(m_fullPath.c_str(), "ab");
        if (!m_file)
            return;
    }
    std::fwrite(record.data(), 1, record.size(), m_file);
    // Flushed while the lock is held, so that another process does not write between parts of this
    // record.
    std::fflush(m_file);
    long pos = std::ftell(m_file);
    // Tested after writing, so a record is never split between two files.
    if (pos > kMaxFileSize) {
        std::fclose(m_file);
        // The next Write opens a new file, or the same one again if the rename failed.
        m_file = nullptr;
        std::string rotated = m_folder + "SystemLog." + LocalTimeText("%Y%m%d%H%M%S") + ".log";
        if (std::rename(m_fullPath.c_str(), rotated.c_str()) == 0)
            PruneRotated();
    }
}

// Takes no lock itself: Write calls it while holding m_lock, which cannot be locked twice.
void Logger::PruneRotated()
{
    std::vector<std::pair<timespec, std::string>> files;
    if (DIR *d = opendir(m_folder.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            // "SystemLog." and ".log" make 14 characters, so a longer name has something between
            // them. The live log has 13, and its lock file ends in ".lock".
            if (n.size() > 14 && n.compare(0, 10, "SystemLog.") == 0 && n.compare(n.size() - 4, 4, ".log") == 0 &&
                n != "SystemLog.log") {
                struct stat st {};
                if (stat((m_folder + n).c_str(), &st) == 0)
                    files.emplace_back(st.st_mtim, m_folder + n);
            }
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) {
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec < b.first.tv_sec : a.first.tv_nsec < b.first.tv_nsec;
    });
    // Oldest first: of 12 files, indexes 0 and 1 are removed. Adding on the left avoids an
    // unsigned underflow when there are fewer than 10.
    for (std::size_t i = 0; i + kKeptFiles < files.size(); ++i)
        std::remove(files[i].second.c_str());
}

LoggerRegistry &LoggerRegistry::Instance()
{
    static LoggerRegistry registry;
    return registry;
}

// The lock covers lookup and creation only. The reference stays valid afterwards because entries
// are never removed from the map.
Logger &LoggerRegistry::GetLogger()
{
    ScopedLock guard(m_lock);
    auto &slot = m_loggers["SystemLog.log"];
    if (!slot)
        slot = std::make_unique<Logger>();
    return *slot;
}

}  // namespace rq
