#include "Tools/BackgroundWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QSysInfo>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <quillon/platform/FileLock.h>
#include <quillon/platform/WholeFile.h>

#include "Tools/MyLogger.h"
#include "Tools/SafeWrite.h"

namespace BackgroundWrite {

struct Ticket {
    std::mutex mutex;
    int open = 0;
    QString reason;
    std::function<void(const QString &)> done;
};

namespace {

void post(const std::function<void(const QString &)> &done, const QString &reason)
{
    if (QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done, reason] { done(reason); }, Qt::QueuedConnection);
    else
        done(reason);
}

// One write of ticket done, failed for reason when not empty.
void complete(const TicketPtr &ticket, const QString &reason)
{
    std::function<void(const QString &)> done;
    QString first;
    {
        std::lock_guard<std::mutex> lock(ticket->mutex);
        if (ticket->reason.isEmpty())
            ticket->reason = reason;
        if (--ticket->open > 0 || !ticket->done)
            return;
        done = std::move(ticket->done);
        ticket->done = nullptr;
        first = ticket->reason;
    }
    post(done, first);
}

using quillon::platform::SettingValue;

struct Pending {
    QString key;
    QVariant value;
    quint64 serial;
};

struct Changing {
    Change change;
    quint64 serial;
};

struct Waiting {
    quint64 serial;  // done once a round took everything handed over up to it
    TicketPtr ticket;
};

struct Entry {
    QVector<Waiting> waiting;
    QString anchor;  // the nearest folder above the file that stood when it was handed over
    QVector<Changing> changes;  // in the order handed over
    QString lock;
    QVector<Pending> values;  // in the order first handed over
    bool hasBytes = false;
    QByteArray bytes;
    quint64 bytesSerial = 0;
    bool busy = false;
    bool lastFailed = false;
    bool empty() const { return values.isEmpty() && !hasBytes && changes.isEmpty(); }
};

struct State {
    std::mutex mutex;
    std::condition_variable idle;
    std::map<QString, Entry> files;
    quint64 serial = 0;
    int busy = 0;
    QStringList failures;
    QStringList saidLeft;  // what the end's waits said was still being written
    FailureHandler handler;
    std::function<void(const QString &)> hook;
    int hookCalls = 0;  // calls of the hook running on writer threads
    std::function<void(const QString &)> placingHook;
};

// Never destroyed: a writer still running past the program's bound keeps it.
State &state()
{
    static State *s = new State;
    return *s;
}

QString tr(const char *text) { return QCoreApplication::translate("SafeWrite", text); }

// Held shared while a settings object reads a file, alone while a file is put in place.
std::shared_mutex &placing()
{
    static std::shared_mutex *m = new std::shared_mutex;
    return *m;
}

// rename(from, to) once no settings object of this process is reading.
int placeFile(const QString &path, const char *from, const char *to)
{
    std::unique_lock<std::shared_mutex> held(placing(), std::try_to_lock);
    if (!held) {
        std::function<void(const QString &)> hook;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            hook = state().placingHook;
        }
        if (hook)
            hook(path);
        held.lock();
    }
    return ::rename(from, to) == 0 ? 0 : errno;
}

mode_t newFileMode()
{
    static const mode_t mode = [] {
        std::ifstream status("/proc/self/status");
        std::string word;
        while (status >> word)
            if (word == "Umask:") {
                std::string octal;
                status >> octal;
                return mode_t(0666 & ~std::stoul(octal, nullptr, 8));
            }
        return mode_t(0644);
    }();
    return mode;
}

bool fail(int code, QString *reason)
{
    *reason = SafeWrite::systemReason(code);
    return false;
}

// A target that is a link is written where the link leads, as the settings class writes it: the
// link stays, and the file it leads to gets the content.
QString throughLinks(const QString &path)
{
    QString file = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40 && QFileInfo(file).isSymLink(); ++hops)
        file = QFileInfo(QFileInfo(file).symLinkTarget()).absoluteFilePath();
    return file;
}

// What names a scratch of this process: the machine (a shared profile's folder is seen by several)
// and the process.
QString ownTag()
{
    return QSysInfo::machineHostName() + QLatin1Char('-') + QString::number(::getpid());
}

// True when name (prefix, a tag, a dot and six characters) was made by a process of this machine
// that no longer runs: a writer killed or ended mid-way.
bool leftByEnded(const QString &name, const QString &prefix)
{
    if (!name.startsWith(prefix) || name.size() < prefix.size() + 7 || name.at(name.size() - 7) != QLatin1Char('.'))
        return false;
    const QString tag = name.mid(prefix.size(), name.size() - prefix.size() - 7);
    bool number = false;
    const int pid = tag.section(QLatin1Char('-'), -1).toInt(&number);
    return number && pid > 0 && tag.section(QLatin1Char('-'), 0, -2) == QSysInfo::machineHostName() &&
           ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A scratch folder (the settings class's file and lock in it) and the folder itself.
void removeScratch(const QString &folder) { QDir(folder).removeRecursively(); }

// What writers that ended mid-way left in memory: removed.
void removeLeftScratch()
{
    for (const QFileInfo &left : QDir(QStringLiteral("/dev/shm")).entryInfoList({QStringLiteral("quillon-settings-*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        if (left.ownerId() == ::geteuid() && leftByEnded(left.fileName(), QStringLiteral("quillon-settings-")))
            removeScratch(left.absoluteFilePath());
}

// What writers of file that ended mid-way left in folder: removed, and the cut write logged.
void removeLeftovers(const QString &folder, const QString &file)
{
    const QString prefix = QLatin1Char('.') + file + QLatin1Char('.');
    const QString scratch = QStringLiteral(".quillon-settings-");
    const QDir dir(folder);
    for (const QString &name : dir.entryList({prefix + QLatin1Char('*'), scratch + QLatin1Char('*')},
                                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (leftByEnded(name, prefix) && QFile::remove(dir.filePath(name)))
            MyLogger::log_qWarning(QStringLiteral("BackgroundWrite"),
                                   QStringLiteral("a write cut by the end of its program: ") + dir.filePath(file),
                                   QStringLiteral("its new content was never put in place"));
        else if (leftByEnded(name, scratch))
            removeScratch(dir.filePath(name));
    }
}

// bytes as the whole of path: a file made exclusively beside it, synced, renamed, the folder synced.
// Every version gets a later time (to the millisecond) than the one it replaces, whatever its size:
// readers of the settings class tell files apart by size and time, and a reader that holds A would
// take C of A's size for A when B of another size came between them within one clock tick.
bool putDown(const QString &path, const QByteArray &bytes, QString *reason)
{
    const QFileInfo info(throughLinks(path));
    const QString folder = info.absolutePath();
    if (!SafeWrite::folder(folder, reason))
        return false;
    removeLeftovers(folder, info.fileName());
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    struct stat before {};
    const bool existed = ::stat(target.constData(), &before) == 0;
    if (existed && !S_ISREG(before.st_mode))
        return fail(EISDIR, reason);
    QByteArray name = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') + ownTag()) + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errno, reason);
    int code = 0;
    for (qint64 done = 0; done < bytes.size() && code == 0;) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            code = n < 0 ? errno : EIO;
        else
            done += n;
    }
    // The file keeps its owner where this process may give it (a program run by the administrator
    // on a user's file); elsewhere it is this user's, as any new file of the folder.
    if (code == 0 && existed && (before.st_uid != ::geteuid() || before.st_gid != ::getegid()))
        if (::fchown(fd, before.st_uid, before.st_gid) != 0 && ::fchown(fd, uid_t(-1), before.st_gid) != 0)
            MyLogger::log_qWarning(QStringLiteral("BackgroundWrite"), QStringLiteral("owner not kept: ") + path,
                                   SafeWrite::systemReason(errno));
    if (code == 0 && ::fchmod(fd, existed ? (before.st_mode & 07777) : newFileMode()) != 0)
        code = errno;
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    if (code == 0 && existed) {
        struct stat now {};
        const auto ms = [](const timespec &t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
        if (::fstat(fd, &now) == 0 && ms(now.st_mtim) <= ms(before.st_mtim)) {
            const qint64 next = ms(before.st_mtim) + 1;
            const timespec times[2] = {{0, UTIME_OMIT}, {time_t(next / 1000), long(next % 1000) * 1000000}};
            ::futimens(fd, times);
        }
    }
    if (::close(fd) != 0 && code == 0 && errno != EINTR)
        code = errno;
    if (code == 0)
        code = placeFile(path, name.constData(), target.constData());
    if (code != 0) {
        ::unlink(name.constData());
        return fail(code, reason);
    }
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        if (::fsync(dir) != 0 && errno != EINVAL && errno != EROFS)
            code = errno;
        ::close(dir);
    }
    return code == 0 || fail(code, reason);
}

// A folder only this process's user can enter, with a name no one can foresee, in base (memory, or
// the folder of the file itself): where the settings class makes the new content of one file. The
// caller removes it again.
QString scratchFolder(const QString &base)
{
    // Hidden beside a file; in memory the folder's owner tells it apart.
    const QString prefix = base == QLatin1String("/dev/shm") ? QStringLiteral("/quillon-settings-") : QStringLiteral("/.quillon-settings-");
    QByteArray name = QFile::encodeName(base + prefix + ownTag()) + ".XXXXXX";
    return ::mkdtemp(name.data()) ? QFile::decodeName(name) : QString();
}

// disk with the values set on it by the settings class, made in a scratch folder in base.
bool compose(const QString &base, const QVector<SettingValue> &values, std::string *disk, std::string *why)
{
    const QString folder = scratchFolder(base);
    if (folder.isEmpty()) {
        *why = std::strerror(errno ? errno : EIO);
        return false;
    }
    const QString scratch = folder + QStringLiteral("/settings.ini");
    const std::string scratchName = QFile::encodeName(scratch).toStdString();
    std::string made;
    bool ok = quillon::platform::writeWholeFile(scratchName, *disk, why);
    if (ok) {
        QSettings settings(scratch, QSettings::IniFormat);
        for (const SettingValue &v : values)
            settings.setValue(v.key, v.value);
        settings.sync();
        ok = settings.status() == QSettings::NoError && quillon::platform::readWholeFile(scratchName, &made, why);
        if (!ok && why->empty())
            *why = QFile::encodeName(tr(QT_TRANSLATE_NOOP("SafeWrite", "The file could not be written"))).toStdString();
    }
    removeScratch(folder);
    if (ok)
        *disk = made;
    return ok;
}

// Takes lock within boundMs, looking again every millisecond: the class's own wait looks again
// after 0.1 s, 0.2 s, ... 6.4 s, and another program writing the file again and again takes it
// back in the moments between its writes, so that such a wait ran out without ever getting it.
bool takeLock(QLockFile &lock, int boundMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError || clock.hasExpired(boundMs))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The file as on disk with the values set on it, under the settings class's lock of the file, so
// that a program writing the same file through that class waits for this one and keeps its keys.
bool storeValues(const QString &path, const QVector<SettingValue> &values, QString *reason)
{
    if (!SafeWrite::folder(QFileInfo(path).absolutePath(), reason))
        return false;
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!takeLock(lock, 30000)) {
        if (lock.error() == QLockFile::LockFailedError) {
            *reason = tr(QT_TRANSLATE_NOOP("SafeWrite", "The file is held by another program"));
        } else {
            // The lock's own file could not be made: the folder's reason (full, read-only).
            *reason = quillon::platform::folderRefusal(path, quillon::platform::settingsRoom(path, values));
            if (reason->isEmpty())
                *reason = SafeWrite::systemReason(lock.error() == QLockFile::PermissionError ? EACCES : EIO);
            else
                *reason = SafeWrite::systemReason(*reason);
        }
        return false;
    }
    std::string disk;
    std::string why;
    if (QFileInfo::exists(path) && !quillon::platform::readWholeFile(QFile::encodeName(path).toStdString(), &disk, &why)) {
        *reason = SafeWrite::systemReason(QString::fromLocal8Bit(why.c_str()));
        return false;
    }
    // Made in memory where there is room; else beside the file itself, on the disk that takes it.
    std::string inMemory = disk;
    removeLeftScratch();
    if (compose(QStringLiteral("/dev/shm"), values, &inMemory, &why)) {
        disk = inMemory;
    } else {
        why.clear();
        if (!compose(QFileInfo(throughLinks(path)).absolutePath(), values, &disk, &why)) {
            *reason = SafeWrite::systemReason(QString::fromLocal8Bit(why.c_str()));
            return false;
        }
    }
    return putDown(path, QByteArray::fromStdString(disk), reason);
}

// The changes made on what is on disk, under the lock.
bool storeChanges(const QString &path, const QVector<Changing> &changes, const QString &lockPath, QString *reason)
{
    if (!SafeWrite::folder(QFileInfo(path).absolutePath(), reason))
        return false;
    // A lock the system lets go when its holder ends, killed or not: only a live holder is waited for.
    quillon::platform::FileLock lock(QFile::encodeName(lockPath).toStdString());
    if (!lock.lock(30000)) {
        *reason = lock.error() ? SafeWrite::systemReason(lock.error())
                               : tr(QT_TRANSLATE_NOOP("SafeWrite", "The file is held by another program"));
        return false;
    }
    std::string disk;
    std::string why;
    if (QFileInfo::exists(path) && !quillon::platform::readWholeFile(QFile::encodeName(path).toStdString(), &disk, &why)) {
        *reason = SafeWrite::systemReason(QString::fromLocal8Bit(why.c_str()));
        return false;
    }
    QByteArray content = QByteArray::fromStdString(disk);
    for (const Changing &c : changes)
        content = c.change(content);
    return putDown(path, content, reason);
}

void tell(const QString &path, const QString &reason)
{
    MyLogger::log_qWarning(QStringLiteral("SettingStore"), QStringLiteral("not stored: ") + path, reason);
    State &s = state();
    if (!s.handler || !QCoreApplication::instance())
        return;
    FailureHandler handler = s.handler;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handler, path, reason] { handler(path, reason); }, Qt::QueuedConnection);
}

// The writer of path: puts down the newest content until none is left.
void writer(QString path)
{
    State &s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        Entry &entry = s.files[path];
        if (entry.empty()) {
            entry.busy = false;
            --s.busy;
            s.idle.notify_all();
            return;
        }
        const QVector<Pending> values = entry.values;
        const QVector<Changing> changes = entry.changes;
        const QString lockPath = entry.lock;
        const QString anchor = entry.anchor;
        const bool hasBytes = entry.hasBytes;
        const QByteArray bytes = entry.bytes;
        const quint64 bytesSerial = entry.bytesSerial;
        const std::function<void(const QString &)> hook = s.hook;
        const quint64 taken = s.serial;  // all handed over for path up to here is in this round
        if (hook)
            ++s.hookCalls;
        lock.unlock();
        if (hook) {
            hook(path);
            std::lock_guard<std::mutex> counted(s.mutex);
            --s.hookCalls;
            s.idle.notify_all();
        }
        QString reason;
        // Folders are made again only below one that stands: a folder removed meanwhile (a data
        // folder given up) is not brought back.
        bool ok = QFileInfo(anchor).isDir() || fail(ENOENT, &reason);
        if (ok && hasBytes)
            ok = putDown(path, bytes, &reason);
        if (ok && !values.isEmpty()) {
            QVector<SettingValue> set;
            for (const Pending &p : values)
                set.append({p.key, p.value});
            ok = storeValues(path, set, &reason);
        }
        if (ok && !changes.isEmpty())
            ok = storeChanges(path, changes, lockPath, &reason);
        lock.lock();
        Entry &now = s.files[path];
        // What was handed over again meanwhile stays for the next round.
        if (hasBytes && now.bytesSerial == bytesSerial) {
            now.hasBytes = false;
            now.bytes.clear();
        }
        for (const Changing &c : changes)
            for (int i = 0; i < now.changes.size(); ++i)
                if (now.changes.at(i).serial == c.serial)
                    now.changes.remove(i--);
        for (const Pending &p : values)
            for (int i = 0; i < now.values.size(); ++i)
                if (now.values.at(i).key == p.key && now.values.at(i).serial == p.serial)
                    now.values.remove(i--);
        QVector<TicketPtr> answered;
        for (int i = 0; i < now.waiting.size(); ++i)
            if (now.waiting.at(i).serial <= taken) {
                answered << now.waiting.at(i).ticket;
                now.waiting.remove(i--);
            }
        if (!answered.isEmpty()) {
            lock.unlock();
            for (const TicketPtr &ticket : answered)
                complete(ticket, ok ? QString() : reason);
            lock.lock();
        }
        if (!ok) {
            s.failures << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
            const bool toldAlready = now.lastFailed || !answered.isEmpty();
            now.lastFailed = true;
            if (!changes.isEmpty()) {
                MyLogger::log_qWarning(QStringLiteral("BackgroundWrite"), QStringLiteral("not stored: ") + path, reason);
            } else if (!toldAlready) {
                lock.unlock();
                tell(path, reason);
                lock.lock();
            }
        } else {
            now.lastFailed = false;
        }
    }
}

void waitAtExit() { waitAtEnd(); }

// Called with the lock held.
void start(State &s, const QString &path, Entry &entry)
{
    // A process ends only once its writers are done, as its application goes (before the
    // libraries' statics a writer uses). Without one there is no event loop to keep turning: the
    // caller waits for the write (handOver).
    static std::once_flag atEnd;
    std::call_once(atEnd, [] {
        if (QCoreApplication::instance())
            qAddPostRoutine(waitAtExit);
    });
    if (entry.busy)
        return;
    entry.busy = true;
    ++s.busy;
    std::thread(writer, path).detach();
}

QString absolute(const QString &path) { return QFileInfo(path).absoluteFilePath(); }

// Called with the lock held, as content for file is handed over.
void anchor(Entry &entry, const QString &file)
{
    QString folder = QFileInfo(file).absolutePath();
    while (!QFileInfo(folder).isDir() && folder != QLatin1String("/"))
        folder = QFileInfo(folder).absolutePath();
    entry.anchor = folder;
}

// Hands over what fill puts in the file's entry; without an application (no event loop to keep
// turning, and no end to wait at) the caller waits for the write.
void handOver(const QString &path, const std::function<void(State &, Entry &)> &fill)
{
    State &s = state();
    const QString file = absolute(path);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Entry &entry = s.files[file];
        anchor(entry, file);
        fill(s, entry);
        start(s, file, entry);
    }
    if (!QCoreApplication::instance())
        waitFile(file);
}

}  // namespace

TicketPtr newTicket() { return std::make_shared<Ticket>(); }

void whenDone(const TicketPtr &ticket, std::function<void(const QString &reason)> done)
{
    QString reason;
    {
        std::lock_guard<std::mutex> lock(ticket->mutex);
        if (ticket->open > 0) {
            ticket->done = std::move(done);
            return;
        }
        reason = ticket->reason;
    }
    post(done, reason);
}

void settings(const QString &path, const QVector<SettingValue> &values, const TicketPtr &ticket)
{
    if (values.isEmpty())
        return;  // nothing to write; a ticket would wait for a serial no write carries
    handOver(path, [&values, &ticket](State &s, Entry &entry) {
        for (const SettingValue &v : values) {
            for (int i = 0; i < entry.values.size(); ++i)
                if (entry.values.at(i).key == v.key)
                    entry.values.remove(i--);
            entry.values.append({v.key, v.value, ++s.serial});
        }
        if (ticket) {
            {
                std::lock_guard<std::mutex> lock(ticket->mutex);
                ++ticket->open;
            }
            entry.waiting.append({s.serial, ticket});
        }
    });
}

void bytes(const QString &path, const QByteArray &content)
{
    handOver(path, [&content](State &s, Entry &entry) {
        entry.hasBytes = true;
        entry.bytes = content;
        entry.bytesSerial = ++s.serial;
    });
}

void change(const QString &path, Change change, const QString &lock)
{
    handOver(path, [&change, &lock](State &s, Entry &entry) {
        entry.changes.append({std::move(change), ++s.serial});
        entry.lock = lock;
    });
}

QByteArray withChanges(const QString &path, const std::function<QByteArray()> &onDisk)
{
    State &s = state();
    QVector<Changing> changes;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto found = s.files.find(absolute(path));
        if (found != s.files.end())
            changes = found->second.changes;
    }
    // Read after the changes were taken: one no longer handed over is on disk by then.
    QByteArray content = onDisk();
    for (const Changing &c : changes)
        content = c.change(content);
    return content;
}

bool pending(const QString &path)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto found = s.files.find(absolute(path));
    return found != s.files.end() && !found->second.empty();
}

bool handedOrOnDisk(const QString &path)
{
    return pending(path) || QFileInfo::exists(path);
}

bool pendingValue(const QString &path, const QString &key, QVariant *value)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto found = s.files.find(absolute(path));
    if (found == s.files.end())
        return false;
    for (const Pending &p : found->second.values)
        if (p.key == key) {
            *value = p.value;
            return true;
        }
    return false;
}

bool pendingBytes(const QString &path, QByteArray *content)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto found = s.files.find(absolute(path));
    if (found == s.files.end() || !found->second.hasBytes)
        return false;
    *content = found->second.bytes;
    return true;
}

std::unique_ptr<QSettings> readSettings(const QString &path)
{
    std::shared_lock<std::shared_mutex> reading(placing());
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

void setFailureHandler(FailureHandler handler)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.handler = std::move(handler);
}

bool waitAll(int boundMs, QStringList *failures)
{
    State &s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    const bool done = s.idle.wait_for(lock, std::chrono::milliseconds(boundMs), [&s] { return s.busy == 0; });
    if (failures)
        *failures = s.failures;
    s.failures.clear();
    return done;
}

namespace {

// The end's one bound: set by its first wait; every later wait, of any writer, gets what is left.
struct EndBound {
    std::mutex mutex;
    int firstBoundMs = 0;
    std::chrono::steady_clock::time_point deadline;
    bool started = false;
    std::vector<std::function<bool(int)>> joined;
};

EndBound &endBound()
{
    static EndBound *e = new EndBound;
    return *e;
}

// Milliseconds left of the end's bound (starting it at boundMs), and that bound.
int endLeftMs(int boundMs, int *bound)
{
    EndBound &e = endBound();
    std::lock_guard<std::mutex> lock(e.mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!e.started) {
        e.started = true;
        e.firstBoundMs = boundMs;
        e.deadline = now + std::chrono::milliseconds(boundMs);
    }
    if (bound)
        *bound = e.firstBoundMs;
    return int(std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(e.deadline - now).count()));
}

}  // namespace

void joinEnd(std::function<bool(int ms)> wait)
{
    EndBound &e = endBound();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.joined.push_back(std::move(wait));
}

bool waitAtEnd(int boundMs)
{
    int bound = 0;
    const int left = endLeftMs(boundMs, &bound);
    QStringList failures;
    bool done = waitAll(left, &failures);
    if (!done) {
        // What is left, by file: the values (by key) and whole contents still not on disk.
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        for (const auto &file : s.files) {
            const Entry &entry = file.second;
            if (entry.empty())
                continue;
            QStringList what;
            for (const Pending &p : entry.values)
                what << p.key;
            if (entry.hasBytes || !entry.changes.isEmpty())
                what << QStringLiteral("its content");
            const QString line = QStringLiteral("%1: still being written after %2 s (%3)")
                                     .arg(QDir::toNativeSeparators(file.first))
                                     .arg(bound / 1000)
                                     .arg(what.join(QStringLiteral(", ")));
            // Said once, however many end waits find it still going.
            if (!s.saidLeft.contains(line)) {
                s.saidLeft << line;
                failures << line;
            }
        }
    }
    for (const QString &failure : failures) {
        std::fprintf(stderr, "not stored: %s\n", failure.toLocal8Bit().constData());
        MyLogger::log_qWarning(QStringLiteral("BackgroundWrite"), QStringLiteral("not stored at the end"), failure);
    }
    std::vector<std::function<bool(int)>> joined;
    {
        std::lock_guard<std::mutex> lock(endBound().mutex);
        joined = endBound().joined;
    }
    for (const auto &wait : joined)
        done = wait(endLeftMs(boundMs, nullptr)) && done;
    return done;
}

void waitFile(const QString &path)
{
    State &s = state();
    const QString file = absolute(path);
    std::unique_lock<std::mutex> lock(s.mutex);
    s.idle.wait(lock, [&] {
        const auto found = s.files.find(file);
        return found == s.files.end() || !found->second.busy;
    });
}

void setWritingHook(std::function<void(const QString &path)> hook)
{
    State &s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.hook = std::move(hook);
    s.idle.wait(lock, [&] { return s.hookCalls == 0; });
}

void setPlacingHook(std::function<void(const QString &path)> hook)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.placingHook = std::move(hook);
}

}  // namespace BackgroundWrite
