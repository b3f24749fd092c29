#pragma once
// Small helpers shared by the test programs.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace quillon::testing {

// A free TCP port on 127.0.0.1, reserved for this test program: no other program gets it from the
// system (for a server of its own or an outgoing connection) until this one ends, while a peer the
// test starts on it binds it with its address reusable (DCMTK's, Qt's, Boost's servers and the peers
// of dicomtest::Peer do) and listens. Nothing listens on it until such a peer does: a connection to
// it is refused.
quint16 freeLoopbackPort();

// Folder of the built programs and libraries (the data root of a build).
QString binDir();

// Folder of the source tree.
QString sourceDir();

// Absolute path of an installed program found in the system's program folders, or "".
QString findSystemProgram(const QString &name);

// The factor of QUILLON_TEST_TIME_SCALE (default 1; a slow machine sets 2, 3, ...) that widens
// every safety-net bound of the tests at once. Durations under test are never scaled.
double timeScale();

// A safety-net bound widened by timeScale().
std::chrono::milliseconds scaled(std::chrono::milliseconds bound);
int scaledMs(int ms);

// Runs the Qt event loop (when there is one) until pred() is true or the safety net
// scaled(timeout) passes; returns pred().
bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout);

// Sets an environment variable for the life of the object and restores its old value after.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const QByteArray &value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    QByteArray name_, old_;
    bool had_;
};

// A test that needs a file system of its own (a full disk, a read-only folder) runs again as a child
// of itself in a private mount namespace (`unshare --mount`), where it may mount what it needs.
struct ChildRun {
    bool ran = false;     // false where no mount namespace can be made here (the output says why)
    bool passed = false;  // the child's one test passed
    QString output;
};
// Runs this program's test of that full name ("Suite.Name") in the namespace.
ChildRun runInOwnMountNamespace(const QString &testName);
// True in such a child.
bool inOwnMountNamespace();
// "Suite.Name" of the test that runs now.
QString currentTestName();
// The first line of a test body that needs its own mounts: outside the namespace it runs the test
// again in one and takes the child's verdict (skipped where none can be made); the rest of the body
// runs only in the child.
#define QUILLON_IN_OWN_MOUNT_NAMESPACE()                                                                   \
    do {                                                                                                 \
        if (!::quillon::testing::inOwnMountNamespace()) {                                                \
            const ::quillon::testing::ChildRun child_ =                                                  \
                ::quillon::testing::runInOwnMountNamespace(::quillon::testing::currentTestName());      \
            if (!child_.ran)                                                                             \
                GTEST_SKIP() << "no mount namespace here: " << child_.output.toStdString();              \
            EXPECT_TRUE(child_.passed) << child_.output.toStdString();                                   \
            return;                                                                                      \
        }                                                                                                \
    } while (false)
// In such a child: a tmpfs of that many bytes on folder (made when missing).
bool mountSmallDisk(const QString &folder, qint64 bytes);
// In such a child: that tmpfs for the life of the object, taken away again at its end (so that a
// temporary folder holding it can go).
class SmallDisk {
public:
    SmallDisk(const QString &folder, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool mounted() const { return mounted_; }

private:
    QString folder_;
    bool mounted_;
};
// Every file below folder (hidden ones too) but those named "filler", by relative path, with its bytes.
QMap<QString, QByteArray> filesBelow(const QString &folder);
// Fills the file system of folder up to the last byte with the file name (until ENOSPC); true when full.
bool fillDisk(const QString &file);
// The free space of the file system of folder in pages (its blocks), or -1.
qint64 freePages(const QString &folder);
// Makes the file filler so that exactly pages pages stay free on its file system; true when so.
bool leaveFreePages(const QString &filler, qint64 pages);

// Runs the Qt event loop for ms milliseconds, not scaled (lets windows lay out and paint before a grab).
void settle(int ms);

// Whether a dialog a test acts on takes input: one that asks a server for what it shows (it has
// busy()) once its answers are in; any other at once.
template <class T>
auto takesInput(T *dialog, int) -> decltype(dialog->busy(), bool())
{
    return !dialog->busy();
}
template <class T>
bool takesInput(T *, long)
{
    return true;
}

}  // namespace quillon::testing
