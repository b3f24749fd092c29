#include "quillon/testing/TestProcess.h"

#include <QFileInfo>
#include <simprocess/ChildEnd.h>
#include <unistd.h>

namespace quillon::testing {

TestProcess::TestProcess(const QString &name, int cleanExitCode)
    : name_(name), cleanExitCode_(cleanExitCode), parent_(::getpid())
{
    connect(this, &QProcess::started, this, [this] { unchecked_ = true; });
}

TestProcess::~TestProcess() { stop(); }

void TestProcess::setupChildProcess()
{
    simprocess::endWithParent(pid_t(parent_));
    // A group of its own, as simprocess starts its programs: one the test pauses (SIGSTOP) is then
    // no stopped member of the test's group, which the kernel hangs up (SIGHUP) once that group
    // loses its last parent outside it in the session, as when the shell that started ctest ends.
    ::setpgid(0, 0);
}

bool TestProcess::stop()
{
    const std::string name = (name_.isEmpty() ? QFileInfo(program()).fileName() : name_).toStdString();
    if (state() == QProcess::Starting)
        waitForStarted(simprocess::stopBoundMs());
    if (state() == QProcess::Running) {
        terminate();
        if (!waitForFinished(simprocess::stopBoundMs())) {
            kill();
            waitForFinished(-1);
            unchecked_ = false;
            return simprocess::reportEnd(simprocess::hungText(name));
        }
    }
    if (!unchecked_)
        return true;
    unchecked_ = false;
    return simprocess::reportEnd(
        simprocess::endText(name, exitStatus() == QProcess::NormalExit, exitCode(), cleanExitCode_));
}

}  // namespace quillon::testing
