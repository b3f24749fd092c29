// A program that restarts itself the way the main program does. Arguments: a log file, then
// anything; every start appends one line to the log. The first start to become the instance
// asks for a restart and then stays alive until the next start has logged, so that the new
// start only becomes the instance if the lock was handed back first.
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include "Landing/ShellMessage.h"
#include "Main/QtSingleApplication.h"
#include "Main/StartUp.h"
#include "Tools/QTools.h"

namespace {
int logLine(const QString &path, const QString &line)
{
    QFile f(path);
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write((line + "\n").toUtf8());
    f.close();
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().count('\n');
}

int lines(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
}
}  // namespace

int main(int argc, char *argv[])
{
    QtSingleApplication app(QStringLiteral("relaunch_probe"), argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString log = args.value(1);
    bool running = false;
    if (app.handOver(QStringLiteral("hello"), 3000, &running)) {
        logLine(log, QStringLiteral("handed-over"));
        return 0;
    }
    if (running) {
        logLine(log, QStringLiteral("no-answer"));
        return 1;
    }
    const int starts = logLine(log, QStringLiteral("instance ") + args.mid(2).join('|'));
    ShellMessage::setWatcher([](QMessageBox::Icon, const QString &, const QString &) { return QMessageBox::Ok; });
    QTimer::singleShot(0, [starts] {
        if (starts == 1)
            QTools::relaunchSoftware(QStringLiteral("restart"));
        else
            QCoreApplication::exit(0);
    });
    const int code = app.exec();
    if (StartUp::relaunchIfAsked(app)) {
        QElapsedTimer clock;
        clock.start();
        while (lines(log) < 2 && clock.elapsed() < 20000)
            QThread::msleep(20);
    }
    return code;
}
