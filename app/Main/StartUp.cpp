#include "Main/StartUp.h"

#include <QCoreApplication>
#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <quillon/platform/Processes.h>

#include "Global/Global.h"
#include "Main/QtSingleApplication.h"
#include "Tools/DarkStyle.h"
#include "Tools/MyLogger.h"

namespace StartUp {

QString applicationStyleSheet()
{
    return DarkStyle::styleSheet() +
           "QComboBox QAbstractItemView {            outline: 1px solid rgb(18,47,73);            color: "
           "rgb(164,177,196);            background-color: rgb(22,24,28);            selection-background-color: "
           "rgb(18,47,73);            }";
}

namespace {

std::function<void(int)> &stopHandler()
{
    static std::function<void(int)> handler;
    return handler;
}

int classify(const QStringList &args, QString &candidate)
{
    if (args.size() >= 2 && args.at(1).toLower() == "link") {
        if (args.size() == 2) {
            QFile file(Global::dataPath("/patdata.txt"));
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                return 0;
            candidate = QString::fromUtf8(file.readAll());
        } else {
            candidate = args.at(2);
        }
        return candidate.split('.').size() >= 2 ? 1 : 0;
    }
    if (args.size() >= 2) {
        candidate = args.at(1);
        return candidate.split('.').size() >= 2 ? 2 : 0;
    }
    return 0;
}

}  // namespace

QString editionProgramName(const QString &edition)
{
    if (edition == "2")
        return "Moxen";
    if (edition == "3")
        return "Kelvar Medic";
    if (edition == "4")
        return "Plorex";
    return "Quillon";
}

QString getExePath(const QString &programFilePath)
{
    const QString path = QFileInfo(programFilePath).absolutePath();
    qDebug() << "aFileName = " << path;
    return QDir::fromNativeSeparators(path);
}

int parseCommandLine(const QStringList &args, QString &text)
{
    QString candidate;
    const int mode = classify(args, candidate);
    if (mode)
        text = candidate;
    return mode;
}

QString handOverMessage(const QStringList &args)
{
    QString text;
    const int mode = parseCommandLine(args, text);
    return mode ? QString::number(mode) + "@" + text : QStringLiteral("raise_window_noop");
}

int judgeCmd(const QStringList &args, QStringList &parts)
{
    QString candidate;
    const int mode = classify(args, candidate);
    parts = candidate.split('.');
    MyLogger::log_qInfo("MainInterface", "judgeCmd()-> paratems = ", candidate);
    MyLogger::log_qInfo("MainInterface", "judgeCmd()-> queryType = ", mode);
    return mode;
}

namespace {

bool isDate(const QString &text, const QStringList &forms)
{
    for (const QString &form : forms) {
        if (text.size() == form.size() && QDate::fromString(text, form).isValid())
            return true;
    }
    return false;
}

}  // namespace

PatientQuery patientFields(int mode, const QStringList &p)
{
    PatientQuery q;
    q.mode = mode;
    const int n = p.size();
    auto sexOf = [](const QString &s) { return s == "M" ? QStringLiteral("0") : QStringLiteral("1"); };
    // A birthday that is given but is no date makes the whole hand-over malformed.
    auto refused = [&p] {
        MyLogger::log_qWarning("MainInterface", "hand-over refused, the birthday is not a date: ", p.join('.'));
        return PatientQuery();
    };
    if (q.mode == 1) {
        q.lastName = p.value(0);
        q.firstName = p.value(1);
        if (n >= 3 && p.at(2).size() >= 8) {
            QString d = p.at(2);
            if (d != "00010101" && !isDate(d, {QStringLiteral("yyyyMMdd")}))
                return refused();
            q.birthday = d == "00010101" ? QString() : d.insert(4, '-').insert(7, '-');
        }
    } else if (q.mode == 2) {
        const QString birthday = n == 4 ? p.at(2) : n >= 5 ? p.at(3) : QString();
        if (!birthday.isEmpty() &&
            !isDate(birthday, {QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyyMMdd"), QStringLiteral("yyyy/MM/dd")}))
            return refused();
        q.patientId = p.value(0);
        q.lastName = p.value(1);
        if (n == 4) {
            q.birthday = p.at(2);
            q.sex = sexOf(p.at(3));
        } else if (n >= 5) {
            q.firstName = p.at(2);
            q.birthday = p.at(3);
            q.sex = sexOf(p.at(4));
        } else {
            q.firstName = p.value(2);
        }
    }
    return q;
}

PatientQuery patientQuery(const QStringList &args)
{
    QStringList p;
    const int mode = judgeCmd(args, p);
    return patientFields(mode, p);
}

int stopCompanions() { return quillon::platform::stopUserProcesses("Renewer"); }

namespace {

// Reaps the child pid once it ended and logs how; false while it runs.
bool reapUpgrader(int pid)
{
    int status = 0;
    const pid_t done = ::waitpid(pid_t(pid), &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR))
        return false;
    if (done < 0)
        MyLogger::log_qWarning("StartUp", "upgrader script could not be awaited, pid ", pid);
    else if (WIFEXITED(status))
        MyLogger::log_qInfo("StartUp", QString("upgrader script ended with %1, pid ").arg(WEXITSTATUS(status)), pid);
    else
        MyLogger::log_qWarning("StartUp", QString("upgrader script ended by signal %1, pid ").arg(WTERMSIG(status)),
                               pid);
    return true;
}

// The child's end, taken in the event loop: its process descriptor turns readable, or (a kernel
// without them) a look every 200 ms.
void awaitUpgrader(int pid)
{
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd >= 0) {
        auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, pid] {
            if (!reapUpgrader(pid))
                return;
            notifier->setEnabled(false);
            notifier->deleteLater();
            ::close(fd);
        });
        return;
    }
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, pid] {
        if (reapUpgrader(pid))
            poll->deleteLater();
    });
    poll->start(200);
}

}  // namespace

bool startUpgrader()
{
    stopCompanions();
    const QString script = Global::dataPath("/upgrader/start-cu.sh");
    if (!QFileInfo::exists(script))
        return false;
    const int pid = quillon::platform::startChild("/bin/sh", {QFile::encodeName(script).toStdString()});
    if (pid <= 0) {
        MyLogger::log_qWarning("StartUp", "upgrader script could not be started ", script);
        return false;
    }
    MyLogger::log_qInfo("StartUp", "upgrader script started, pid ", pid);
    awaitUpgrader(pid);
    return true;
}

void stopProgram(int code)
{
    if (stopHandler()) {
        stopHandler()(code);
        return;
    }
    stopCompanions();
    QCoreApplication::exit(code);
    // Also when called before the event loop runs: the loop ends as soon as it starts.
    QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
}

void setStopHandler(std::function<void(int)> handler) { stopHandler() = std::move(handler); }

namespace {
bool &relaunchFlag()
{
    static bool asked = false;
    return asked;
}
}  // namespace

void requestRelaunch(bool asked) { relaunchFlag() = asked; }

bool relaunchRequested() { return relaunchFlag(); }

bool relaunch(const QStringList &args)
{
    if (args.isEmpty())
        return false;
    const bool started = QProcess::startDetached(args.first(), args.mid(1), QDir::currentPath());
    MyLogger::log_qInfo("StartUp", started ? "relaunch started " : "relaunch failed ", args.join(' '));
    return started;
}

bool relaunchIfAsked(QtSingleApplication &app)
{
    if (!relaunchRequested())
        return false;
    app.releaseInstance();
    QStringList args = QCoreApplication::arguments();
    if (args.isEmpty())
        args << QString();
    args[0] = QCoreApplication::applicationFilePath();
    return relaunch(args);
}

}  // namespace StartUp
