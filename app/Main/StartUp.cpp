#include "Main/StartUp.h"

#include <QCoreApplication>
#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <quillon/platform/Processes.h>
#include <quillon/platform/ShorterWait.h>
#include <quillon/platform/qt/DialogAnswers.h>
#include <QApplication>
#include <QMessageBox>
#include <QTranslator>

#include "Global/Global.h"
#include "Landing/ShellMessage.h"
#include "Main/QtSingleApplication.h"
#include "Setting/SettingStore.h"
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

// ---- The upgrader's keeper ----------------------------------------------------------------
// The script runs under a keeper: this program started again (through /proc/self/exe, taken
// before main) in a session of its own, so the script's end is logged (how it ended and what it
// wrote) also once the program has ended, and a script still running at its bound is ended with
// all of its process group.
constexpr char kKeeperArgument[] = "--quillon-upgrader-keeper";  // <bound ms> <script> <warning log> <info log> <lock fd or ->
constexpr int kHandedLockFd = 3;
constexpr int kOutputLimit = 64 * 1024;

// One script of the user's runs at a time: the program takes this lock before it stops anything and
// hands it to the keeper, which holds it for the script's life (the system frees it however the
// keeper ends) and writes its pid into it.
QString upgraderLockPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/quillon/upgrader.lock";
}

// The holder a lock file names, as long as it is a live process of this very program: the kernel's
// lock decides, and a pid left from an earlier holder (or read before the holder wrote its own)
// names no other process.
QString holderNamed(const QByteArray &content)
{
    bool number = false;
    const QByteArray field = content.trimmed().split(' ').value(0);
    const qint64 pid = field.toLongLong(&number);
    struct stat holder {}, self {};
    if (number && pid > 0 && ::stat(("/proc/" + field + "/exe").constData(), &holder) == 0 &&
        ::stat("/proc/self/exe", &self) == 0 && holder.st_dev == self.st_dev && holder.st_ino == self.st_ino)
        return QString::fromLatin1(content.trimmed());
    return QStringLiteral("unknown");
}

// The lock taken on a new descriptor; kLockHeld when another holds it, kLockUnmade when it cannot
// be made (a home that is full or read-only, something other than a plain file in its place), why
// said for both. A link in its place is never followed: the lock writes nowhere else.
constexpr int kLockHeld = -1, kLockUnmade = -2;
int takeUpgraderLock(const char *path, QString *why)
{
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        const int code = errno;
        *why = code == ELOOP    ? QString("a link stands in its place")
               : code == EISDIR ? QString("a folder stands in its place")
                                : QString::fromLocal8Bit(std::strerror(code));
        return kLockUnmade;
    }
    struct stat file {};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
        ::close(fd);
        *why = "something that is not a plain file stands in its place";
        return kLockUnmade;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    const int code = errno;
    char holder[32] = {};
    const ssize_t n = ::pread(fd, holder, sizeof holder - 1, 0);
    ::close(fd);
    if (code != EWOULDBLOCK) {
        *why = QString::fromLocal8Bit(std::strerror(code));
        return kLockUnmade;
    }
    *why = QString("another start of it still runs, keeper pid %1").arg(holderNamed(QByteArray(holder, int(std::max<ssize_t>(n, 0)))));
    return kLockHeld;
}

// A lock that cannot be made keeps no script from running; the log says so.
void logUnmadeLock(const QString &why)
{
    MyLogger::log_qWarning("StartUp", "upgrader lock cannot be made, the script runs without it: ", why);
}

// Whether the child ended; it stays unreaped (its group id kept) until reaped.
bool ended(pid_t pid)
{
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid;
        if (errno != EINTR)
            return true;
    }
}

int reaped(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Past the bound, what left the script's group and came to the keeper (its sub-reaper) goes too,
// until none is left.
void endAdopted()
{
    const std::string list = "/proc/self/task/" + std::to_string(::getpid()) + "/children";
    for (;;) {
        std::vector<pid_t> children;
        if (FILE *file = std::fopen(list.c_str(), "r")) {
            long pid = 0;
            while (std::fscanf(file, "%ld", &pid) == 1)
                children.push_back(pid_t(pid));
            std::fclose(file);
        }
        if (children.empty())
            return;
        for (const pid_t pid : children)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : children)
            reaped(pid);
    }
}

[[noreturn]] void keeperMain(int boundMs, const char *script, const char *warningLog, const char *infoLog,
                             const char *lockFd)
{
    ::setsid();
    // What the script leaves comes to the keeper, so the group ended at the bound is reaped here.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Nothing of the program's is held open by the keeper or the script, but the lock it handed.
    const bool handed = std::strcmp(lockFd, "-") != 0;
    const int lock = handed ? kHandedLockFd : -1;
    const unsigned firstClosed = handed ? kHandedLockFd + 1 : 3;
    if (::close_range(firstClosed, ~0u, 0) != 0)
        for (int fd = int(::sysconf(_SC_OPEN_MAX)) - 1; fd >= int(firstClosed); --fd)
            ::close(fd);
    if (handed)
        ::fcntl(lock, F_SETFD, FD_CLOEXEC);
    setLogFilePaths(QString(), QString::fromLocal8Bit(warningLog), QString::fromLocal8Bit(warningLog),
                    QString::fromLocal8Bit(infoLog));
    if (*warningLog || *infoLog)
        qInstallMessageHandler(logMessageHandler);
    const QByteArray keeper = QByteArray::number(qint64(::getpid())) + '\n';
    if (handed && (::ftruncate(lock, 0) != 0 || ::pwrite(lock, keeper.constData(), size_t(keeper.size()), 0) != keeper.size()))
        MyLogger::log_qWarning("StartUp", "upgrader lock holder not written: ", QString::fromLocal8Bit(std::strerror(errno)));
    const pid_t self = ::getpid();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        MyLogger::log_qWarning("StartUp", "upgrader script could not be started ", QString::fromLocal8Bit(script));
        ::_exit(0);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // A keeper that is killed takes its script along, so the lock it frees guards no script.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != self)
            ::_exit(127);
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execl("/bin/sh", "sh", script, static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    if (child < 0) {
        MyLogger::log_qWarning("StartUp", "upgrader script could not be started ", QString::fromLocal8Bit(script));
        ::_exit(0);
    }
    ::setpgid(child, child);
    MyLogger::log_qInfo("StartUp", "upgrader script started, pid ", int(child));
    QByteArray output;
    // Reads what is there; false once no writer is left (the script and all it started).
    const auto read = [&] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n > 0) {
                if (output.size() < kOutputLimit)
                    output.append(buffer, int(std::min<ssize_t>(n, kOutputLimit - output.size())));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && errno == EAGAIN;
        }
    };
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    const auto start = std::chrono::steady_clock::now();
    const auto bound = start + std::chrono::milliseconds(boundMs);
    const auto killBound = bound + std::chrono::seconds(2);
    bool terminated = false, killed = false;
    bool open = true;
    while (!ended(child)) {
        const auto now = std::chrono::steady_clock::now();
        if (!terminated && now >= bound) {
            terminated = true;
            MyLogger::log_qWarning(
                "StartUp", QString("upgrader script still ran at its bound of %1 ms and is ended, pid ").arg(boundMs),
                int(child));
            ::killpg(child, SIGTERM);
        } else if (terminated && !killed && now >= killBound) {
            killed = true;  // a group that did not go within two seconds
            ::killpg(child, SIGKILL);
        }
        pollfd wait{out[0], POLLIN, 0};
        ::poll(&wait, open ? 1 : 0, 50);
        if (open && wait.revents)
            open = read();
    }
    // Past the bound what stays of its group goes with it, before its id is given up.
    if (terminated)
        ::killpg(child, SIGKILL);
    const int status = reaped(child);
    if (terminated) {
        while (::waitpid(-child, nullptr, 0) > 0 || errno == EINTR) {
        }
        endAdopted();
    }
    if (open)
        read();
    ::close(out[0]);
    const QString said = QString::fromLocal8Bit(output).trimmed();
    if (!said.isEmpty())
        MyLogger::log_qInfo("StartUp", QString("upgrader script wrote, pid %1: ").arg(int(child)), said);
    if (WIFEXITED(status))
        MyLogger::log_qInfo("StartUp", QString("upgrader script ended with %1, pid ").arg(WEXITSTATUS(status)),
                            int(child));
    else
        MyLogger::log_qWarning("StartUp", QString("upgrader script ended by signal %1, pid ").arg(WTERMSIG(status)),
                               int(child));
    ::_exit(0);
}

// Before main: a program started as the upgrader's keeper is one and nothing else.
__attribute__((constructor)) void runAsUpgraderKeeperWhenAsked(int argc, char **argv, char **)
{
    if (argc == 7 && std::strcmp(argv[1], kKeeperArgument) == 0)
        keeperMain(std::atoi(argv[2]), argv[3], argv[4], argv[5], argv[6]);
}

// The keeper's end, reaped from the event loop (it logs the script's own): its process
// descriptor turns readable, or (a kernel without them) a look every 200 ms.
void awaitKeeper(int pid)
{
    const auto reap = [pid] {
        if (!ended(pid_t(pid)))
            return false;
        reaped(pid_t(pid));
        return true;
    };
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd >= 0) {
        auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, reap] {
            if (!reap())
                return;
            notifier->setEnabled(false);
            notifier->deleteLater();
            ::close(fd);
        });
        return;
    }
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, reap] {
        if (reap())
            poll->deleteLater();
    });
    poll->start(200);
}

}  // namespace

bool startUpgrader(int boundMs)
{
    const QString script = Global::dataPath("/upgrader/start-cu.sh");
    const QString lockPath = upgraderLockPath();
    // While the user's script runs (started by this program or another), its upgrader is left
    // alone; the lock taken here is held until the keeper has it, so two programs starting at
    // once cannot both pass.
    int lock = kLockUnmade;
    if (QFileInfo::exists(script)) {
        QString why = "its folder cannot be made";
        if (QDir().mkpath(QFileInfo(lockPath).absolutePath()))
            lock = takeUpgraderLock(QFile::encodeName(lockPath).constData(), &why);
        if (lock == kLockHeld) {
            MyLogger::log_qWarning("StartUp", "upgrader script not started, " + why + ": ", script);
            return false;
        }
        if (lock == kLockUnmade)
            logUnmadeLock(why);
        // Until its keeper writes its own, the holder named is this program, never an earlier one.
        const QByteArray holder = QByteArray::number(QCoreApplication::applicationPid()) + " (its program, starting it)\n";
        if (lock >= 0 && (::ftruncate(lock, 0) != 0 || ::pwrite(lock, holder.constData(), size_t(holder.size()), 0) != holder.size()))
            MyLogger::log_qWarning("StartUp", "upgrader lock holder not written: ", QString::fromLocal8Bit(std::strerror(errno)));
    }
    const auto release = [&lock] {
        if (lock >= 0)
            ::close(lock);
        lock = kLockUnmade;
    };
    stopCompanions();
    if (!QFileInfo::exists(script)) {
        release();
        return false;
    }
    const QStringList logs = logFilePaths();
    const std::vector<std::string> args{"/proc/self/exe",
                                        kKeeperArgument,
                                        std::to_string(boundMs),
                                        QFile::encodeName(script).toStdString(),
                                        QFile::encodeName(logs.value(1)).toStdString(),
                                        QFile::encodeName(logs.value(3)).toStdString(),
                                        lock >= 0 ? std::to_string(kHandedLockFd) : std::string("-")};
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    // The keeper starts with the program's signals as a new program has them and the lock as its
    // descriptor 3; it closes everything else itself.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (lock == kHandedLockFd) {
        // Moved first: a descriptor duplicated onto itself would keep its close-on-exec.
        const int moved = ::fcntl(lock, F_DUPFD_CLOEXEC, kHandedLockFd + 1);
        ::close(lock);
        lock = moved;
    }
    if (lock >= 0)
        posix_spawn_file_actions_adddup2(&actions, lock, kHandedLockFd);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    release();
    if (failed != 0) {
        MyLogger::log_qWarning("StartUp", "upgrader script could not be started ", script);
        return false;
    }
    awaitKeeper(int(pid));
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

QString lockFailureText(const QString &lockPath, int error)
{
    const QString reason = error == EINVAL ? QCoreApplication::translate("StartUp", "not a plain file")
                                           : QString::fromLocal8Bit(std::strerror(error));
    return QCoreApplication::translate("StartUp", "The program cannot start: its lock file %1 cannot be made (%2).")
        .arg(lockPath, reason);
}

namespace {

// A start that ends before any window: the reason in a box over the desktop, in the user's
// language (the window's catalogue is not loaded yet: the box loads it itself).
void tellStartEnds(const std::function<QString()> &text)
{
    // A start that ends here leaves no settings behind.
    QTranslator catalogue;
    if (!Global::loadCatalogue(catalogue, SettingStore().storedLanguage()).isEmpty())
        QCoreApplication::installTranslator(&catalogue);
    qApp->setStyleSheet(applicationStyleSheet());
    const QString shown = text();
    // Unattended starts (the answer switch set) write the box's text and close it once shown.
    quillon::platform::DialogAnswers::report(shown);
    if (quillon::platform::DialogAnswers::unattended())
        QTimer::singleShot(0, [] {
            if (QWidget *box = QApplication::activeModalWidget())
                box->close();
        });
    ShellMessage::show(nullptr, QMessageBox::Critical, QCoreApplication::translate("StartUp", "Tips"), shown);
    QCoreApplication::removeTranslator(&catalogue);
}

}  // namespace

void tellLockFailure(const QtSingleApplication &app)
{
    qWarning("Quillon: %s; this start ends", qPrintable(app.lockFailure()));
    tellStartEnds([&app] { return lockFailureText(app.lockPath(), app.lockError()); });
}

int handOverBoundMs() { return quillon::platform::shorterWaitMs("QUILLON_HANDOVER_WAIT_MS", kHandOverBoundMs); }

QString noAnswerText()
{
    return QCoreApplication::translate("StartUp",
                                       "The program is already running but does not answer; this start ends.");
}

void tellNoAnswer()
{
    qWarning("Quillon: the running instance did not answer; this start ends");
    tellStartEnds(noAnswerText);
}

}  // namespace StartUp
