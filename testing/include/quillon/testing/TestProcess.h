#pragma once
// A program a test runs (a stand-in, a program of ours), ended as simprocess/ChildEnd.h tells:
// it ends with the test program, stop() (also run by the destructor) sends SIGTERM and awaits its
// end, and an end other than its clean exit code fails the running test with its name. It runs in a
// process group of its own, so that a test may pause it (SIGSTOP).
#include <QProcess>
#include <QString>

namespace quillon::testing {

class TestProcess : public QProcess {
public:
    // name: how a failure calls it (default: the file name of the program); cleanExitCode: the
    // exit code it ends with when all went well.
    explicit TestProcess(const QString &name = QString(), int cleanExitCode = 0);
    ~TestProcess() override;

    // Ends the program if it runs and checks how it ended; true when it ended cleanly (or was
    // not started since the last check).
    bool stop();

protected:
    void setupChildProcess() override;

private:
    QString name_;
    int cleanExitCode_;
    qint64 parent_;
    bool unchecked_ = false;  // started, its end not yet checked
};

}  // namespace quillon::testing
