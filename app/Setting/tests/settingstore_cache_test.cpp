// A settings file the writer puts in place while a reader of this process loads it. The settings
// class keeps its parse of a file for the whole process, tagged with the size and time it looks up
// after reading the content; here the reader is held between the two while the writer goes on. A
// parse of the older content must not stay under the newer file's tag, or every later read of the
// file gives the older values.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <quillon/testing/TestSupport.h>

#include "SettingTestSupport.h"

namespace {

struct Window {
    std::mutex mutex;
    std::condition_variable changed;
    QByteArray target;  // the file whose reader is held
    std::thread::id reader;
    bool armed = false;
    bool reached = false;  // the reader has read the content and looks up the file's size and time
    bool heldOff = false;  // the writer waits for the reader to put its file in place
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

}  // namespace

// The settings class's look-ups of a file's size and time. The first one of the armed reader on the
// target waits until the writer has put the new file in place or is held off by the reader.
extern "C" __attribute__((visibility("default"))) int statx(int dirfd, const char *path, int flags, unsigned int mask, struct statx *buf)
{
    using Real = int (*)(int, const char *, int, unsigned int, struct statx *);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "statx"));
    Window &w = window();
    std::unique_lock<std::mutex> lock(w.mutex);
    if (w.armed && w.target == path && std::this_thread::get_id() == w.reader) {
        w.armed = false;
        w.reached = true;
        w.changed.notify_all();
        const ino_t before = inode(w.target);
        const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(quillon::testing::scaledMs(10000));
        while (!w.heldOff && inode(w.target) == before && std::chrono::steady_clock::now() < bound)
            w.changed.wait_for(lock, std::chrono::milliseconds(2));
    }
    lock.unlock();
    return real(dirfd, path, flags, mask, buf);
}

class SettingStoreCache : public SettingStoreTest {
protected:
    void TearDown() override
    {
        BackgroundWrite::setWritingHook({});
        BackgroundWrite::setPlacingHook({});
        SettingStoreTest::TearDown();
    }
};

TEST_F(SettingStoreCache, AFilePutInPlaceWhileItIsReadIsReadAnewAfterwards)
{
    st.GetIpAddress_Port();  // no file yet: the defaults, with an empty address
    settle();
    const QString file = path("Config/HVKSetting.ini");
    ASSERT_TRUE(QFileInfo::exists(file));
    Window &w = window();
    // The next write starts once the reader is between the content and the size.
    BackgroundWrite::setWritingHook([&w](const QString &) {
        std::unique_lock<std::mutex> lock(w.mutex);
        w.changed.wait_for(lock, std::chrono::milliseconds(quillon::testing::scaledMs(10000)), [&w] { return w.reached; });
    });
    BackgroundWrite::setPlacingHook([&w](const QString &) {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.heldOff = true;
        w.changed.notify_all();
    });
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.target = QFile::encodeName(file);
        w.reader = std::this_thread::get_id();
        w.armed = true;
    }
    ASSERT_TRUE(st.UpdateIpAddress_Port("127.0.0.1", "5000"));
    EXPECT_EQ(st.GetIpAddress_Port(), (QStringList{"127.0.0.1", "5000"}));  // handed over, not yet written
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        EXPECT_TRUE(w.reached) << "the reader was not held in its load of the file";
        w.armed = false;
    }
    BackgroundWrite::setWritingHook({});
    settle();
    ASSERT_FALSE(BackgroundWrite::pending(file));
    EXPECT_EQ(st.GetIpAddress_Port(), (QStringList{"127.0.0.1", "5000"})) << "the older content was kept for the newer file";
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("IPConnection/ip").toString(), QStringLiteral("127.0.0.1"));
}
