#include "quillon/platform/Processes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <unistd.h>

using namespace quillon::platform;

namespace {

std::string readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll().toStdString();
}

int parentOf(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    return std::atoi(line.c_str() + close + 4);
}

}  // namespace

TEST(Processes, ChildGetsArgumentsAndWorkingFolderAndExitCode)
{
    QTemporaryDir dir;
    const int pid = startChild("/bin/sh", {"-c", "pwd > out.txt; printf '%s|%s' \"$0\" \"$1\" >> out.txt; exit 3", "a b", ""},
                               dir.path().toStdString());
    ASSERT_GT(pid, 0);
    int code = -1;
    EXPECT_EQ(waitChild(pid, 10000, &code), ChildState::Exited);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(readAll(dir.filePath("out.txt")), QDir(dir.path()).canonicalPath().toStdString() + "\na b|");
}

TEST(Processes, StartFailuresGiveMinusOne)
{
    QTemporaryDir dir;
    EXPECT_EQ(startChild(dir.filePath("missing").toStdString(), {}), -1);
    EXPECT_EQ(startChild("/bin/true", {}, dir.filePath("nofolder").toStdString()), -1);
    EXPECT_EQ(startDetached(dir.filePath("missing").toStdString(), {}), -1);
}

TEST(Processes, CrashAndStillRunningAreReported)
{
    // It writes no core: under a raised core limit and a busy disk that can outlast the wait.
    const int crasher = startChild("/bin/sh", {"-c", "ulimit -c 0; kill -SEGV $$"});
    ASSERT_GT(crasher, 0);
    EXPECT_EQ(waitChild(crasher, 10000), ChildState::Crashed);

    const int sleeper = startChild("/bin/sleep", {"30"});
    ASSERT_GT(sleeper, 0);
    EXPECT_EQ(waitChild(sleeper, 50), ChildState::Running);
    killChild(sleeper);
    EXPECT_EQ(::kill(sleeper, 0), -1) << "ended and reaped, no zombie left";
    EXPECT_EQ(errno, ESRCH);
    killChild(sleeper);  // a second call signals nothing
}

TEST(Processes, FindsAndStopsOwnProcessesByExecutableName)
{
    QTemporaryDir dir;
    const QString name = QStringLiteral("qsleep%1").arg(::getpid());
    ASSERT_TRUE(QFile::copy("/bin/sleep", dir.filePath(name)));
    const std::string program = dir.filePath(name).toStdString();
    const int first = startDetached(program, {"30"}, dir.path().toStdString());
    const int second = startDetached(program, {"30"});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_NE(parentOf(first), int(::getpid()));

    auto found = findUserProcesses(name.toStdString());
    std::sort(found.begin(), found.end());
    std::vector<int> expected{first, second};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(findUserProcesses(name.left(name.size() - 1).toStdString()).empty());

    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::copy("/bin/sleep", elsewhere.filePath(name)));
    const int other = startDetached(elsewhere.filePath(name).toStdString(), {"30"});
    ASSERT_GT(other, 0);
    EXPECT_EQ(findUserProcesses(name.toStdString(), elsewhere.path().toStdString()), std::vector<int>{other});
    EXPECT_EQ(stopUserProcesses(name.toStdString(), elsewhere.path().toStdString()), 1);
    EXPECT_EQ(::kill(first, 0), 0);

    EXPECT_EQ(stopUserProcesses(name.toStdString()), 2);
    EXPECT_TRUE(findUserProcesses(name.toStdString()).empty());
}

// A reaper gets what it started detached as a child of its own, told apart from the children it
// started itself (also one that opened a session of its own), and reaps it.
TEST(Processes, AReaperAdoptsWhatItStartedDetached)
{
    ASSERT_TRUE(becomeChildReaper());
    const int detached = startDetached("/bin/sleep", {"30"});
    const int child = startChild("/bin/sleep", {"30"});
    const int leader = startChild("/usr/bin/setsid", {"/bin/sleep", "30"});
    ASSERT_GT(detached, 0);
    ASSERT_GT(child, 0);
    ASSERT_GT(leader, 0);
    // setsid runs its program in the same process once it leads a session of its own.
    for (int i = 0; i < 500 && ::getsid(leader) != leader; ++i)
        ::usleep(10000);
    ASSERT_EQ(::getsid(leader), leader);

    std::vector<int> children = childProcesses();
    std::sort(children.begin(), children.end());
    std::vector<int> expected{detached, child, leader};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(children, expected);
    EXPECT_TRUE(adoptedFromDetachedStart(detached));
    EXPECT_FALSE(adoptedFromDetachedStart(child));
    EXPECT_FALSE(adoptedFromDetachedStart(leader));
    EXPECT_FALSE(adoptedFromDetachedStart(int(::getpid())));

    ::kill(detached, SIGTERM);
    int code = 0;
    EXPECT_EQ(waitChild(detached, 10000, &code), ChildState::Crashed) << "it is ours to reap";
    killChild(child);
    killChild(leader);
    EXPECT_TRUE(childProcesses().empty());
}
