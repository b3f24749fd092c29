#pragma once
// A private Xvfb display with the openbox window manager on it, for tests and shot programs that
// look at windows as a desktop frames and places them (offscreen geometry has no frames and no
// placement). useForQt() before the QApplication is made points Qt's xcb platform at it.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <chrono>

#include "quillon/testing/TestSupport.h"
#include "quillon/testing/Xvfb.h"

namespace quillon::testing {

class ManagedDisplay {
public:
    explicit ManagedDisplay(const QString &screen = QStringLiteral("1920x1080x24")) : display_(screen)
    {
        if (display_.name().isEmpty() || findSystemProgram(QStringLiteral("openbox")).isEmpty() ||
            findSystemProgram(QStringLiteral("xprop")).isEmpty())
            return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_.name());
        // The manager keeps its session and configuration files under a home of its own.
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.path() + QStringLiteral("/cache"));
        manager_.setProcessEnvironment(env);
        manager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!manager_.waitForStarted(scaledMs(10000)))
            return;
        // Ready once it has announced itself on the root window.
        ready_ = waitUntil(
            [&] {
                QProcess probe;
                probe.setProcessEnvironment(env);
                probe.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                return probe.waitForFinished(scaledMs(5000)) &&
                       probe.readAllStandardOutput().contains("window id") && manager_.state() == QProcess::Running;
            },
            std::chrono::seconds(20));
    }
    ~ManagedDisplay()
    {
        manager_.kill();
        manager_.waitForFinished(scaledMs(10000));
    }
    ManagedDisplay(const ManagedDisplay &) = delete;
    ManagedDisplay &operator=(const ManagedDisplay &) = delete;

    // ":<n>" once the manager runs on it, else "".
    QString name() const { return ready_ ? display_.name() : QString(); }

    void useForQt() const
    {
        qputenv("DISPLAY", display_.name().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

private:
    XvfbDisplay display_;
    QTemporaryDir home_;
    QProcess manager_;
    bool ready_ = false;
};

}  // namespace quillon::testing
