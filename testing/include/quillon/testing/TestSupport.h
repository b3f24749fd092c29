#pragma once
// Small helpers shared by the test programs.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace quillon::testing {

// A free TCP port on 127.0.0.1 (bound once and released).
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

// Runs the Qt event loop for ms milliseconds, not scaled (lets windows lay out and paint before a grab).
void settle(int ms);

}  // namespace quillon::testing
