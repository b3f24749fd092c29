// A settings file put in place while a reader loads it. The settings class keeps its parse of a
// file for the whole process, tagged with the size and time it looks up after reading the content;
// here the reader is held between the two while a writer goes on: this program's background writer,
// or another program storing through the platform's store. A parse of the older content must not
// stay under the newer file's tag, or every later read of the file in the process gives the older
// values. The readers are every road by which the program reads a settings file.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <quillon/testing/TestSupport.h>

#include "Landing/Landing.h"
#include "SettingTestSupport.h"
#include "TarnControlModeDLL.h"

extern char **environ;

namespace {

struct Window {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> armed{false};
    QByteArray target;  // the file whose reader is held
    std::thread::id reader;
    bool afterOpen = false;  // held only in the look-up that follows an open of the content
    bool opened = false;
    bool reached = false;  // the reader has read the content and looks up the file's size and time
    bool heldOff = false;  // the writer waits for the reader to put its file in place
    std::function<void()> onReach;        // called (unlocked) as the reader is held
    std::function<bool()> writerHeldOff;  // asked while the reader is held
};

Window &window()
{
    static Window w;
    return w;
}

ino_t inode(const QByteArray &file)
{
    struct stat info {};
    return ::stat(file.constData(), &info) == 0 ? info.st_ino : 0;
}

void noteOpen(const char *path)
{
    Window &w = window();
    if (!w.armed.load() || !path)
        return;
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.armed.load() && w.target == path && std::this_thread::get_id() == w.reader)
        w.opened = true;
}

template <typename Real>
Real realOf(const char *name)
{
    return reinterpret_cast<Real>(::dlsym(RTLD_NEXT, name));
}

mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : mode_t(0);
}

}  // namespace

// The opens of a file's content, which the reader's look-up of the size follows.
extern "C" __attribute__((visibility("default"))) int open(const char *path, int flags, ...)
{
    static const auto real = realOf<int (*)(const char *, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    noteOpen(path);
    return real(path, flags, mode);
}

extern "C" __attribute__((visibility("default"))) int open64(const char *path, int flags, ...)
{
    static const auto real = realOf<int (*)(const char *, int, ...)>("open64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    noteOpen(path);
    return real(path, flags, mode);
}

extern "C" __attribute__((visibility("default"))) int openat(int dirfd, const char *path, int flags, ...)
{
    static const auto real = realOf<int (*)(int, const char *, int, ...)>("openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    noteOpen(path);
    return real(dirfd, path, flags, mode);
}

extern "C" __attribute__((visibility("default"))) int openat64(int dirfd, const char *path, int flags, ...)
{
    static const auto real = realOf<int (*)(int, const char *, int, ...)>("openat64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    noteOpen(path);
    return real(dirfd, path, flags, mode);
}

// The settings class's look-ups of a file's size and time. The first one of the armed reader on the
// target (after it opened the content, when asked so) waits until the new file is in place or the
// writer is held off by the reader.
extern "C" __attribute__((visibility("default"))) int statx(int dirfd, const char *path, int flags, unsigned int mask, struct statx *buf)
{
    using Real = int (*)(int, const char *, int, unsigned int, struct statx *);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "statx"));
    Window &w = window();
    if (w.armed.load()) {
        std::unique_lock<std::mutex> lock(w.mutex);
        if (w.armed.load() && w.target == path && std::this_thread::get_id() == w.reader && (!w.afterOpen || w.opened)) {
            w.armed = false;
            w.reached = true;
            w.changed.notify_all();
            const std::function<void()> onReach = w.onReach;
            const std::function<bool()> writerHeldOff = w.writerHeldOff;
            lock.unlock();
            if (onReach)
                onReach();
            lock.lock();
            const ino_t before = inode(w.target);
            const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(quillon::testing::scaledMs(10000));
            while (!w.heldOff && inode(w.target) == before && std::chrono::steady_clock::now() < bound) {
                if (writerHeldOff) {
                    lock.unlock();
                    const bool held = writerHeldOff();
                    lock.lock();
                    if (held)
                        break;
                }
                w.changed.wait_for(lock, std::chrono::milliseconds(2));
            }
        }
    }
    return real(dirfd, path, flags, mask, buf);
}

namespace {

// The second program: stores its pairs in file once told to go.
class OtherProgram {
public:
    OtherProgram(const QString &file, const QVector<QPair<QString, QString>> &pairs)
    {
        std::vector<std::string> words = {SETTINGS_STORE_HELPER, QFile::encodeName(file).toStdString()};
        for (const auto &pair : pairs) {
            words.push_back(pair.first.toStdString());
            words.push_back(pair.second.toStdString());
        }
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        in_ = in[1];
    }
    ~OtherProgram()
    {
        if (in_ >= 0)
            ::close(in_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    void go()
    {
        const char line[] = "go\n";
        if (::write(in_, line, sizeof line - 1) != ssize_t(sizeof line - 1))
            ADD_FAILURE() << "the second program was not told to go";
    }
    // True when the kernel shows the program waiting for a flock.
    bool waitsForLock() const
    {
        std::ifstream locks("/proc/locks");
        std::string line;
        while (std::getline(locks, line)) {
            std::istringstream words(line);
            std::string number, arrow, kind, advisory, access, pid;
            words >> number >> arrow >> kind >> advisory >> access >> pid;
            if (arrow == "->" && kind == "FLOCK" && pid == std::to_string(pid_))
                return true;
        }
        return false;
    }
    // The program's exit status once it ended (-1 when it did not end in time).
    int end()
    {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(quillon::testing::scaledMs(20000));
        while (std::chrono::steady_clock::now() < bound) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

private:
    pid_t pid_ = 0;
    int in_ = -1;
};

}  // namespace

class SettingStoreCache : public SettingStoreTest {
protected:
    void TearDown() override
    {
        disarm();
        BackgroundWrite::setWritingHook({});
        BackgroundWrite::setPlacingHook({});
        SettingStoreTest::TearDown();
    }

    // The next look-up of file's size by this thread is held; after an open of its content when
    // afterOpen.
    static void arm(const QString &file, bool afterOpen, std::function<void()> onReach = {},
                    std::function<bool()> writerHeldOff = {})
    {
        Window &w = window();
        std::lock_guard<std::mutex> lock(w.mutex);
        w.target = QFile::encodeName(file);
        w.reader = std::this_thread::get_id();
        w.afterOpen = afterOpen;
        w.opened = false;
        w.reached = false;
        w.heldOff = false;
        w.onReach = std::move(onReach);
        w.writerHeldOff = std::move(writerHeldOff);
        w.armed = true;
    }
    static bool disarm()
    {
        Window &w = window();
        std::lock_guard<std::mutex> lock(w.mutex);
        w.armed = false;
        w.onReach = nullptr;
        w.writerHeldOff = nullptr;
        return w.reached;
    }
    // This program's writer starts a round once the reader is held, and says when it is held off.
    static void holdWriterForReader()
    {
        Window &w = window();
        BackgroundWrite::setWritingHook([&w](const QString &) {
            std::unique_lock<std::mutex> lock(w.mutex);
            w.changed.wait_for(lock, std::chrono::milliseconds(quillon::testing::scaledMs(10000)), [&w] { return w.reached; });
        });
        BackgroundWrite::setPlacingHook([&w](const QString &) {
            std::lock_guard<std::mutex> lock(w.mutex);
            w.heldOff = true;
            w.changed.notify_all();
        });
    }
};

TEST_F(SettingStoreCache, AFilePutInPlaceWhileItIsReadIsReadAnewAfterwards)
{
    st.GetIpAddress_Port();  // no file yet: the defaults, with an empty address
    settle();
    const QString file = path("Config/HVKSetting.ini");
    ASSERT_TRUE(QFileInfo::exists(file));
    // The next write starts once the reader is between the content and the size.
    holdWriterForReader();
    arm(file, false);
    ASSERT_TRUE(st.UpdateIpAddress_Port("127.0.0.1", "5000"));
    EXPECT_EQ(st.GetIpAddress_Port(), (QStringList{"127.0.0.1", "5000"}));  // handed over, not yet written
    EXPECT_TRUE(disarm()) << "the reader was not held in its load of the file";
    BackgroundWrite::setWritingHook({});
    settle();
    ASSERT_FALSE(BackgroundWrite::pending(file));
    EXPECT_EQ(st.GetIpAddress_Port(), (QStringList{"127.0.0.1", "5000"})) << "the older content was kept for the newer file";
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("IPConnection/ip").toString(), QStringLiteral("127.0.0.1"));
}

TEST_F(SettingStoreCache, AFileAnyWriterPutsInPlaceWhileAnyReaderLoadsItIsReadAnewAfterwards)
{
    using Reader = std::function<QString(const QString &file)>;
    const Reader store = [](const QString &) { return SettingStore().GetIpAddress_Port().value(0); };
    const Reader tarn = [](const QString &file) {
        QString value;
        TarnControlModeDLL::loadINI(file, QStringLiteral("IPConnection/ip"), value);
        return value;
    };
    const Reader signIn = [](const QString &) { return Landing::defaultStaffPassword(); };
    const struct {
        const char *name;
        const char *file;
        const char *key;
        Reader read;
        bool otherProgram;  // else this program's background writer
    } rows[] = {
        {"settings store, another program", "Config/HVKSetting.ini", "IPConnection/ip", store, true},
        {"sensor library, this program", "Config/HVKSetting.ini", "IPConnection/ip", tarn, false},
        {"sensor library, another program", "Config/HVKSetting.ini", "IPConnection/ip", tarn, true},
        {"sign-in page, this program", "Config/Landing.ini", "Landing/DefaultStaffPassword", signIn, false},
        {"sign-in page, another program", "Config/Landing.ini", "Landing/DefaultStaffPassword", signIn, true},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString group = QString::fromLatin1(row.key).section('/', 0, 0);
        const QString key = QString::fromLatin1(row.key).section('/', 1);
        ++n;
        const QString older = QStringLiteral("10.0.0.%1").arg(n);
        const QString newer = QStringLiteral("10.0.1.%1").arg(n);
        // Each row reads a file of its own, so no parse of an earlier row is taken.
        Global::setDataRoot(path(QStringLiteral("root-%1").arg(n)));
        const QString read = Global::dataPath(QStringLiteral("/") + row.file);
        writeText(QStringLiteral("root-%1/%2").arg(n).arg(row.file),
                  QStringLiteral("[%1]\n%2=%3\n").arg(group, key, older).toUtf8());
        ASSERT_EQ(row.read(read), older);
        // The file changed since that read, so the next read loads it anew.
        writeText(QStringLiteral("root-%1/%2").arg(n).arg(row.file),
                  QStringLiteral("[%1]\n%2=%3\nother=1\n").arg(group, key, older).toUtf8());
        std::unique_ptr<OtherProgram> other;
        if (row.otherProgram) {
            other = std::make_unique<OtherProgram>(read, QVector<QPair<QString, QString>>{{row.key, newer}});
            ASSERT_TRUE(other->started());
            OtherProgram *program = other.get();
            arm(read, true, [program] { program->go(); }, [program] { return program->waitsForLock(); });
        } else {
            holdWriterForReader();
            arm(read, true);
            BackgroundWrite::settings(read, {{row.key, newer}});
        }
        row.read(read);
        EXPECT_TRUE(disarm()) << "the reader was not held in its load of the file";
        if (other) {
            EXPECT_EQ(other->end(), 0) << "the second program did not store";
        } else {
            BackgroundWrite::setWritingHook({});
            settle();
        }
        EXPECT_EQ(BackgroundWrite::readSettings(read)->value(row.key).toString(), newer)
            << "the older content was kept for the newer file";
        EXPECT_EQ(row.read(read), newer);
        BackgroundWrite::setPlacingHook({});
    }
}

TEST_F(SettingStoreCache, DefaultsFillOnlyKeysStillMissingWhenTheyAreWritten)
{
    const struct {
        const char *name;
        const char *file;
        std::function<QString(SettingStore &)> read;  // finds the file missing and hands its defaults
        const char *key;
        const char *stored;  // what another program stores before the defaults are written
        const char *otherKey;  // a default that is still written
        const char *otherDefault;
    } rows[] = {
        {"server address", "Config/HVKSetting.ini", [](SettingStore &s) { return s.GetIpAddress_Port().value(0); },
         "IPConnection/ip", "10.1.2.3", "BaseSetting/Language", "EN"},
        {"edition", "Config/HVKOEM.ini", [](SettingStore &s) { return s.GetOEMSetting(); }, "Logo/logo", "2",
         nullptr, nullptr},
        {"X-ray source", "Config/HVKXRaySetting.ini", [](SettingStore &s) { return s.GetFirstUseSetting(); },
         "FirstUse/firstUse", "1", "DCAC/dcac", "DC"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = path(row.file);
        ASSERT_FALSE(QFileInfo::exists(file));
        std::mutex mutex;
        std::condition_variable changed;
        bool release = false;
        BackgroundWrite::setWritingHook([&](const QString &) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::milliseconds(quillon::testing::scaledMs(20000)), [&] { return release; });
        });
        row.read(st);  // the file is missing: its defaults go to the writer, held
        QDir().mkpath(QFileInfo(file).absolutePath());
        OtherProgram other(file, {{row.key, row.stored}});
        ASSERT_TRUE(other.started());
        other.go();
        EXPECT_EQ(other.end(), 0) << "the second program did not store";
        EXPECT_EQ(row.read(st), QString::fromLatin1(row.stored)) << "a default handed over hid the stored value";
        {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        changed.notify_all();
        BackgroundWrite::setWritingHook({});
        settle();
        const QSettings onDisk(file, QSettings::IniFormat);
        EXPECT_EQ(onDisk.value(row.key).toString(), QString::fromLatin1(row.stored)) << "a default replaced the stored value";
        if (row.otherKey) {
            EXPECT_EQ(onDisk.value(row.otherKey).toString(), QString::fromLatin1(row.otherDefault));
        }
        EXPECT_EQ(row.read(st), QString::fromLatin1(row.stored));
    }
}
