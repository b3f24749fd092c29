/*
 * Checks the window lookup where no display answers, then on a private Xvfb server where xmessage
 * shows a window of known title. Both tests switch DISPLAY through a scope guard, so the
 * process-wide variable gets its earlier value back even when an assertion leaves the test early.
 */
#include "quillon/platform/TopLevelWindows.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>
#include <quillon/testing/Xvfb.h>

#include <cstdlib>

using namespace quillon::platform;
using namespace std::chrono_literals;

namespace {

// Sets DISPLAY for the scope and restores it afterwards.
class DisplayVariable {
public:
    explicit DisplayVariable(const QString &value)
    {
        if (const char *old = std::getenv("DISPLAY"))
            old_ = old, had_ = true;
        // A null string unsets the variable and an empty one sets it to empty, so QString() and
        // QString("") are two different cases.
        if (value.isNull())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", value.toUtf8().constData(), 1);
    }
    ~DisplayVariable()
    {
        if (had_)
            setenv("DISPLAY", old_.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

private:
    // A copy, because a later setenv or unsetenv may invalidate the pointer from getenv.
    std::string old_;
    // Tells an unset variable from an empty one, which old_ alone cannot.
    bool had_ = false;
};

}  // namespace

TEST(TopLevelWindows, NoneWithoutADisplay)
{
    for (const QString &value : {QString(), QString(""), QString(":999")}) {
        DisplayVariable display(value);
        EXPECT_FALSE(topLevelWindowExists("Brevant")) << value.toStdString();
        EXPECT_FALSE(restateTransientOwner(1)) << value.toStdString();
    }
}

TEST(TopLevelWindows, FindsAWindowByItsExactTitleOnTheDisplay)
{
    if (quillon::testing::findSystemProgram("Xvfb").isEmpty() || quillon::testing::findSystemProgram("xmessage").isEmpty())
        GTEST_SKIP() << "Xvfb or xmessage missing";
    quillon::testing::XvfbDisplay xvfb;
    ASSERT_FALSE(xvfb.name().isEmpty());
    // Declared after xvfb, so DISPLAY is restored before the server object is destroyed.
    DisplayVariable display(xvfb.name());
    EXPECT_FALSE(topLevelWindowExists("Brevant"));

    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", xvfb.name());
    window.setProcessEnvironment(env);
    window.start("xmessage", {"-title", "Brevant", "waiting"});
    ASSERT_TRUE(window.waitForStarted(quillon::testing::scaledMs(10000)));
    // Polling opens and closes a connection each time; the program must still get its own.
    quillon::testing::waitUntil(
        [&window] { return topLevelWindowExists("Brevant") || window.state() == QProcess::NotRunning; }, 30s);
    // The wait also ends when xmessage exits; this separates that case from a window that never
    // appeared.
    ASSERT_EQ(window.state(), QProcess::Running) << window.readAllStandardError().toStdString();
    ASSERT_TRUE(topLevelWindowExists("Brevant"));
    for (const char *other : {"Brevan", "brevant", "Brevant ", ""})
        EXPECT_FALSE(topLevelWindowExists(other)) << other;

    window.kill();
    window.waitForFinished(quillon::testing::scaledMs(10000));
    EXPECT_TRUE(quillon::testing::waitUntil([] { return !topLevelWindowExists("Brevant"); }, 30s));
}
