#pragma once
// A person at a screen: a private Xvfb display with openbox on which a setup program runs with
// its boxes shown (no QUILLON_SETUP_ANSWER), and xdotool to find its windows and press keys in
// them, as someone answering the boxes by hand would.
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <quillon/testing/ManagedDisplay.h>
#include <quillon/testing/TestSupport.h>

namespace sandboxtest {

class PersonAtDisplay {
 public:
  // "" when no display with a window manager, or no xdotool, can be had.
  QString missing() const {
    if (quillon::testing::findSystemProgram("xdotool").isEmpty()) return "xdotool missing";
    if (name().isEmpty()) return "no Xvfb display with openbox";
    return QString();
  }

  // The environment of a program shown on this display: every answer switch removed.
  QProcessEnvironment environment(const QProcessEnvironment &base) const {
    QProcessEnvironment env = base;
    env.remove("QUILLON_SETUP_ANSWER");
    env.insert("DISPLAY", name());
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
  }

  // The id of a shown window of process pid whose title matches titlePattern, 0 when none came
  // within the bound. xdotool's search takes a window that meets any one of its conditions
  // unless told "--all": without it every window of pid would do, whatever its title.
  quintptr waitWindow(qint64 pid, const QString &titlePattern, int ms = 20000) const {
    quintptr found = 0;
    quillon::testing::waitUntil(
        [&] {
          const QString out =
              xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", titlePattern});
          found = out.section('\n', 0, 0).trimmed().toULongLong();
          return found != 0;
        },
        std::chrono::milliseconds(quillon::testing::scaledMs(ms)));
    return found;
  }

  // Makes the window active, as a click on it would, and presses key ("y", "Return") in it.
  void press(quintptr window, const QString &key) const {
    xdotool({"windowactivate", "--sync", QString::number(window)});
    xdotool({"key", "--clearmodifiers", key});
  }

  // Answers a box with key as a person would: once it is shown and active, pressing again while
  // the box is still there (a key pressed while a window is being mapped can go unheard), for up
  // to the scaled bound in all: a loaded machine may take seconds to close it. True once the box
  // is gone.
  bool answer(qint64 pid, quintptr box, const QString &key, int ms = 20000) const {
    QElapsedTimer timer;
    timer.start();
    do {
      press(box, key);
      if (quillon::testing::waitUntil([&] { return !shown(pid, box); }, std::chrono::milliseconds(1000))) return true;
    } while (timer.elapsed() < quillon::testing::scaledMs(ms));
    return false;
  }

  bool shown(qint64 pid, quintptr window) const {
    return xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", "."})
        .split('\n', Qt::SkipEmptyParts)
        .contains(QString::number(window));
  }

  QString xdotool(const QStringList &arguments) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name());
    p.setProcessEnvironment(env);
    p.start("xdotool", arguments);
    if (!p.waitForFinished(quillon::testing::scaledMs(10000))) {
      p.kill();
      p.waitForFinished();
      return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
  }

  // The display goes away (its server ends) under whatever runs on it.
  void switchOff() { display_.reset(); }

 private:
  QString name() const { return display_ ? display_->name() : QString(); }

  std::unique_ptr<quillon::testing::ManagedDisplay> display_ = std::make_unique<quillon::testing::ManagedDisplay>();
};

}  // namespace sandboxtest
