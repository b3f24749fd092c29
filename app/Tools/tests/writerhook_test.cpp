// The file writers' test hooks: taking a hook away waits for a call of it still running on a
// writer's thread, so that a test may free what the hook uses as soon as it has taken it away.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <quillon/testing/HeldHookCall.h>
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
        quillon::testing::HeldHookCall held;
        const auto bound = std::chrono::milliseconds(quillon::testing::scaledMs(10000));
        writer.setHook([&] { held.call(); });
        writer.handOver(file, "held");
        ASSERT_TRUE(held.awaitEntered(bound)) << "the hook was not called";
        EXPECT_TRUE(held.leftBeforeTakenAway([&] { writer.setHook({}); }))
            << "the hook was taken away while a call of it still ran";
        ASSERT_TRUE(writer.waitAll(quillon::testing::scaledMs(10000)));
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("held"));
    }
}
