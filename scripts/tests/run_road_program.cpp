// Stands in for the main program on the run road's tests: scripts/run.sh starts it as the Quillon
// of a program folder of the test's. Every start appends "start PID" to $RUN_ROAD_LOG. The first
// start restarts the way the main program does after its DICOM or network settings are saved.
// A later start waits until the first has ended, notes for each port of $RUN_ROAD_PORTS (comma
// separated) "answers PORT" or "silent PORT", and ends once the file $RUN_ROAD_LOG.end exists.
// With RUN_ROAD_REBOOT set the first start restarts through the basic settings page instead: it
// chooses Chinese and presses "Reboot"; every later start notes "language CODE" as it reads it.
// With RUN_ROAD_RESTART_SERVER set it does not restart itself: once $RUN_ROAD_LOG.restart exists it
// restarts the lost data server as the lost-server box's "Restart the server" does (the program
// folder's bat/start-server.sh, bounded), notes "restarted", and ends with $RUN_ROAD_LOG.end.
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QStringList>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <csignal>

#include "Global/Global.h"
#include "Landing/ShellMessage.h"
#include "Main/QtSingleApplication.h"
#include "Main/StartUp.h"
#include "SQLService/ServiceDisconnect.h"
#include "Setting/SettingInterfaceBasic.h"
#include "Setting/SettingStore.h"
#include "Tools/QTools.h"

namespace {

QString logPath() { return qEnvironmentVariable("RUN_ROAD_LOG"); }

QStringList logLines()
{
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

int logLine(const QString &line)
{
    QFile f(logPath());
    if (f.open(QIODevice::Append))
        f.write((line + "\n").toUtf8());
    f.close();
    return logLines().size();
}

// Waits for cond up to 60 s times the tests' time scale.
bool waitFor(const std::function<bool()> &cond)
{
    const double scale = qMax(1.0, qEnvironmentVariable("QUILLON_TEST_TIME_SCALE").toDouble());
    QElapsedTimer clock;
    clock.start();
    while (!cond()) {
        if (clock.elapsed() > qint64(60000 * scale))
            return false;
        QThread::msleep(20);
    }
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    QtSingleApplication app(QStringLiteral("run_road_program"), argc, argv);
    bool running = false;
    if (app.handOver(QStringLiteral("hello"), 3000, &running)) {
        logLine(QStringLiteral("handed-over"));
        return 0;
    }
    const int starts = logLine(QStringLiteral("start %1").arg(QCoreApplication::applicationPid()));
    if (qEnvironmentVariableIsSet("RUN_ROAD_RESTART_SERVER")) {
        if (!waitFor([] { return QFile::exists(logPath() + ".restart"); }))
            return 1;
        const QString script = ServiceDisconnect::batchPath(QCoreApplication::applicationDirPath());
        QEventLoop loop;
        ServiceDisconnect::runScript(script, ServiceDisconnect::kScriptBoundMs, &loop, [&loop](const QString &why) {
            logLine(why.isEmpty() ? QStringLiteral("restarted") : QStringLiteral("not restarted: ") + why);
            loop.quit();
        });
        loop.exec();
        return waitFor([] { return QFile::exists(logPath() + ".end"); }) ? 0 : 1;
    }
    const bool reboot = qEnvironmentVariableIsSet("RUN_ROAD_REBOOT");
    if (reboot) {
        // The settings of the program folder, as the program reads them at its start.
        Global::setDataRoot(QCoreApplication::applicationDirPath());
        Global::setLanguageList({QStringLiteral("EN"), QStringLiteral("CH")});
        const QString language = SettingStore().GetLanguageSetting();
        if (starts > 1)
            logLine(QStringLiteral("language ") + language);
    }
    if (starts == 1) {
        ShellMessage::setWatcher([](QMessageBox::Icon, const QString &, const QString &) { return QMessageBox::Ok; });
        SettingInterfaceBasic *page = nullptr;
        if (reboot) {
            page = new SettingInterfaceBasic;
            page->ReceiveInitSettingInterfaceBasic();
            page->show();
            QTimer::singleShot(0, [page] {
                QComboBox *chooser = page->languageChooser();
                chooser->setCurrentIndex(1);
                emit chooser->activated(1);
                page->findChild<QPushButton *>(QStringLiteral("pushButton_restart"))->click();
            });
        } else {
            QTimer::singleShot(0, [] { QTools::relaunchSoftware(QStringLiteral("restart")); });
        }
        const int code = app.exec();
        delete page;
        StartUp::relaunchIfAsked(app);
        return code;
    }
    const qint64 first = logLines().value(0).section(' ', 1).toLongLong();
    if (!waitFor([first] { return first <= 0 || ::kill(pid_t(first), 0) != 0; })) {
        logLine(QStringLiteral("first start still runs"));
        return 1;
    }
    for (const QString &port : qEnvironmentVariable("RUN_ROAD_PORTS").split(',', Qt::SkipEmptyParts)) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port.toUInt()));
        logLine((socket.waitForConnected(5000) ? QStringLiteral("answers ") : QStringLiteral("silent ")) + port);
    }
    logLine(QStringLiteral("checked"));
    return waitFor([] { return QFile::exists(logPath() + ".end"); }) ? 0 : 1;
}
