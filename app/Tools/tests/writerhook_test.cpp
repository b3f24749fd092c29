// The file writers' test hooks: taking a hook away waits for a call of it still running on a
// writer's thread, so that a test may free what the hook uses as soon as it has taken it away.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <quillon/testing/TestSupport.h>

#include "Tools/BackgroundWrite.h"
#include "Tools/PictureWrite.h"

namespace {

struct Writer {
    const char *name;
    std::function<void(std::function<void()>)> setHook;  // an empty hook takes it away
    std::function<void(const QString &path, const QByteArray &bytes)> handOver;
    std::function<bool(int ms)> waitAll;
};

}  // namespace

TEST(WriterHooks, TakingAHookAwayWaitsForACallStillInIt)
{
    const Writer writers[] = {
        {"settings and small files",
         [](std::function<void()> hook) {
             BackgroundWrite::setWritingHook(hook ? [hook](const QString &) { hook(); }
                                                  : std::function<void(const QString &)>());
         },
         [](const QString &path, const QByteArray &bytes) { BackgroundWrite::bytes(path, bytes); },
         [](int ms) { return BackgroundWrite::waitAll(ms); }},
        {"pictures",
         [](std::function<void()> hook) { PictureWrite::setWritingHook(std::move(hook)); },
         [](const QString &path, const QByteArray &bytes) { PictureWrite::bytes(nullptr, path, bytes, {}); },
         [](int ms) { return PictureWrite::waitAll(ms); }},
    };
    for (const Writer &writer : writers) {
        SCOPED_TRACE(writer.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath("held.bin");
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, taking = false, go = false, left = false;
        const auto bound = std::chrono::milliseconds(quillon::testing::scaledMs(10000));
        writer.setHook([&] {
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return go; });
            left = true;
        });
        writer.handOver(file, "held");
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, bound, [&] { return entered; })) << "the hook was not called";
        }
        // Let go only once the hook is being taken away.
        std::thread releaser([&] {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return taking; });
            go = true;
            changed.notify_all();
        });
        {
            std::lock_guard<std::mutex> lock(mutex);
            taking = true;
            changed.notify_all();
        }
        writer.setHook({});
        bool leftWhenTaken;
        {
            std::lock_guard<std::mutex> lock(mutex);
            leftWhenTaken = left;
        }
        releaser.join();
        EXPECT_TRUE(leftWhenTaken) << "the hook was taken away while a call of it still ran";
        ASSERT_TRUE(writer.waitAll(quillon::testing::scaledMs(10000)));
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("held"));
    }
}
