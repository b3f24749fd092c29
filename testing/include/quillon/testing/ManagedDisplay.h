#pragma once
// A private Xvfb display with the openbox window manager on it, for tests and shot programs that
// look at windows as a desktop frames and places them (offscreen geometry has no frames and no
// placement). useForQt() before the QApplication is made points Qt's xcb platform at it.
#include <QApplication>
#include <QList>
#include <QMargins>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <memory>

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

    // What the window system has, read with the X utilities (Qt's own idea of where a framed
    // window stands can be off). On the display Qt uses (DISPLAY).
    // The window's inside on the screen.
    static QRect clientOnScreen(quintptr window)
    {
        QRect r;
        for (const QString &line : run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)}).split('\n')) {
            const int value = line.section(':', 1).trimmed().toInt();
            if (line.contains(QLatin1String("Absolute upper-left X")))
                r.moveLeft(value);
            else if (line.contains(QLatin1String("Absolute upper-left Y")))
                r.moveTop(value);
            else if (line.trimmed().startsWith(QLatin1String("Width:")))
                r.setWidth(value);
            else if (line.trimmed().startsWith(QLatin1String("Height:")))
                r.setHeight(value);
        }
        return r;
    }
    // The window with the frame the manager drew around it (its _NET_FRAME_EXTENTS).
    static QRect frameOnScreen(quintptr window)
    {
        const QList<quintptr> e = numbers(property(window, "_NET_FRAME_EXTENTS"));
        const QMargins extents = e.size() == 4 ? QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3])) : QMargins();
        return clientOnScreen(window).marginsAdded(extents);
    }
    // The window the manager keeps this one above (WM_TRANSIENT_FOR), 0 without one.
    static quintptr transientFor(quintptr window)
    {
        return numbers(property(window, "WM_TRANSIENT_FOR")).value(0);
    }
    // The managed windows from bottom to top.
    static QList<quintptr> stacking()
    {
        return numbers(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}));
    }

    // A program's standard output ("" when it did not end within its bound).
    static QString run(const QString &program, const QStringList &arguments)
    {
        QProcess p;
        p.start(program, arguments);
        if (!p.waitForFinished(scaledMs(10000)))
            return {};
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private:
    static QString property(quintptr window, const char *name)
    {
        return run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QString::fromLatin1(name)});
    }
    // The numbers after the '=' or '#' of an xprop line ("0x400006, 0x40002c" or "1, 1, 20, 1").
    static QList<quintptr> numbers(const QString &line)
    {
        QList<quintptr> out;
        const int start = std::max(line.indexOf('='), line.indexOf('#'));
        if (start < 0)
            return out;
        static const QRegularExpression number(QStringLiteral("(0x[0-9a-fA-F]+|\\d+)"));
        auto it = number.globalMatch(line.mid(start + 1));
        while (it.hasNext()) {
            bool ok = false;
            const quintptr v = it.next().captured(1).toULongLong(&ok, 0);
            if (ok)
                out << v;
        }
        return out;
    }

    XvfbDisplay display_;
    QTemporaryDir home_;
    QProcess manager_;
    bool ready_ = false;
};


// One application per test suite on a managed display: start() in SetUpTestSuite, stop() in
// TearDownTestSuite; app() is null when no Xvfb display with openbox could be had.
class DesktopSuite {
public:
    static QApplication *start(const char *programName)
    {
        display() = std::make_unique<ManagedDisplay>();
        if (display()->name().isEmpty())
            return nullptr;
        display()->useForQt();
        static int argc = 1;
        static char *argv[] = {const_cast<char *>(programName), nullptr};
        application() = std::make_unique<QApplication>(argc, argv);
        return application().get();
    }
    static void stop()
    {
        application().reset();
        display().reset();
    }
    static QApplication *app() { return application().get(); }

    // Mapped, framed and placed by the manager: its frame on the screen is known and stays put.
    static bool waitPlaced(QWidget *w)
    {
        QRect last;
        int steady = 0;
        return waitUntil(
            [&] {
                if (!w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed())
                    return false;
                const QRect now = ManagedDisplay::frameOnScreen(w->winId());
                steady = now == last ? steady + 1 : 0;
                last = now;
                return steady >= 5;
            },
            std::chrono::seconds(10));
    }

private:
    static std::unique_ptr<ManagedDisplay> &display()
    {
        static std::unique_ptr<ManagedDisplay> d;
        return d;
    }
    static std::unique_ptr<QApplication> &application()
    {
        static std::unique_ptr<QApplication> a;
        return a;
    }
};

}  // namespace quillon::testing
