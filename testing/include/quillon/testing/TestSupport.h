#pragma once
// Small helpers shared by the test programs.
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

// Runs the Qt event loop until pred() is true or the time-out passes; returns pred().
bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout);

// Runs the Qt event loop for ms milliseconds (lets windows lay out and paint before a grab).
void settle(int ms);

}  // namespace quillon::testing
