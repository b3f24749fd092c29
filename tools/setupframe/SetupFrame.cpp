#include "setupframe/SetupFrame.h"

#include "quillon/platform/Processes.h"
#include "quillon/platform/qt/WholeFiles.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QMetaObject>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <csignal>
#include <set>
#include <mutex>
#include <unistd.h>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>

namespace setupframe {

// ---- Log -------------------------------------------------------------------------------
namespace {
QMutex g_logPathMutex;
QString g_logPath;

// Cuts `text` to at most `bytes` bytes at a UTF-8 character boundary.
void cutUtf8(char *text, size_t bytes) {
  size_t n = std::strlen(text);
  if (n <= bytes) return;
  n = bytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text[n] = '\0';
}
}  // namespace

bool logEnabled() {
  const char *v = std::getenv("QUILLON_SETUP_LOG");
  return v && std::strcmp(v, "1") == 0;
}

void setLogPath(const QString &path) {
  QMutexLocker lock(&g_logPathMutex);
  g_logPath = path;
}

QString logPath() {
  QMutexLocker lock(&g_logPathMutex);
  return g_logPath;
}

QString logHeader(const QTime &time, unsigned threadId) {
  return QString::asprintf("\n%d:%02d:%02d.%03d [0x%08X]: ", time.hour(), time.minute(), time.second(), time.msec(),
                           threadId);
}

void WriteLogLine(const char *format, ...) {
  const QString header = logHeader(QTime::currentTime(), static_cast<unsigned>(::syscall(SYS_gettid)));
  const QByteArray head = header.toUtf8();
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  cutUtf8(message, sizeof message - 1 - static_cast<size_t>(head.size()));
  if (!logEnabled()) return;
  const QString path = Sandbox::confine(logPath());
  if (path.isEmpty()) return;
  // A line the disk does not take whole is not left half written.
  quillon::platform::appendWhole(path, head + QByteArray(message));
}

// ---- System ----------------------------------------------------------------------------
bool IsWindows10OrLater(const VersionRecord &record) { return record.valid && record.kernelMajor > 9; }

bool DetectOsVersion(OsInfo &info, bool log) { return DetectOsVersion(info, Sandbox::versionRecord(), log); }

bool DetectOsVersion(OsInfo &info, const VersionRecord &record, bool log) {
  info.architecture = 0;
  info.osType = OS_TYPE_XP;
  const char *archName = "OS_ARCHITECTURE_X86";
  switch (record.processorArchitecture) {
    case 0: info.architecture = 0; archName = "OS_ARCHITECTURE_X86_INTEL"; break;
    case 6: info.architecture = 1; archName = "OS_ARCHITECTURE_IPF_IA64"; break;
    case 9: info.architecture = 2; archName = "OS_ARCHITECTURE_X64_AMD64"; break;
    case 0xFFFF: info.architecture = 3; archName = "OS_ARCHITECTURE_UNKNOWN"; break;
    default: info.architecture = 0; break;
  }
  if (log) WriteLogLine("OS-TYPE is:%d-%s\r\n", info.architecture, archName);
  if (!record.valid) return false;

  const int major = record.major, minor = record.minor;
  auto set = [&](int type, const char *name) {
    info.osType = type;
    if (log)
      WriteLogLine("---VER_PLATFORM_WIN32_WINDOWS---OS_TYPE_%s---MajorVersion:%d-MinorVersion:%d\r\n", name, major,
                   minor);
  };
  if (record.platformId == 1) {
    if (major == 4 && minor == 0) set(OS_TYPE_95, "95");
    else if (major == 4 && minor == 10) set(OS_TYPE_98, "98");
    else if (major == 4 && minor == 90) set(OS_TYPE_ME, "ME");
  } else if (record.platformId == 2) {
    if (major <= 4) set(OS_TYPE_NT, "NT");
    else if (major == 5 && minor == 0) set(OS_TYPE_2K, "2K");
    else if (major == 5 && minor == 1) set(OS_TYPE_XP, "XP");
    else if (major == 5 && minor == 2 && record.productType == 1) set(OS_TYPE_XP, "XP_64");
    else if (major == 5 && minor == 2) set(OS_TYPE_03SVR, "03SVR");
    else if (major == 6 && minor == 0) set(OS_TYPE_VISTA, "VISTA");
    else if (major == 6 && minor == 1) set(OS_TYPE_WIN7, "WIN7");
    else if (major == 6 && minor == 2) set(OS_TYPE_WIN8, "WIN8");
    else if (major == 6 && minor == 3) set(OS_TYPE_WIN8_1, "WIN8_1");
  } else {
    info.osType = OS_TYPE_UNKNOWN;
    if (log) WriteLogLine("---OS_TYPE_UNKNOWN---MajorVersion:%d-MinorVersion:%d\r\n", major, minor);
  }
  if (IsWindows10OrLater(record)) set(OS_TYPE_WIN10, "WIN10");
  return true;
}

bool IsRunAsAdmin() { return Sandbox::isAdministrator(); }

// ---- Files -----------------------------------------------------------------------------
void CreateFolderPath(const QString &path) {
  const QString target = Sandbox::confine(path);
  if (target.isEmpty() || QFileInfo(target).isDir()) return;
  QString p = path;
  p.replace('\\', '/');
  QStringList prefixes;
  for (int i = 0; i < p.size(); ++i)
    if (p[i] == '/') prefixes << p.left(i);
  prefixes << p;
  for (int i = 1; i < prefixes.size(); ++i) {
    const QString level = Sandbox::confine(prefixes[i]);
    if (level.isEmpty() || QFileInfo::exists(level)) continue;
    QDir().mkdir(level);
  }
}

bool CopyFolderFiles(const QString &sourceDir, const QString &destinationDir) {
  const QString source = Sandbox::confine(sourceDir), destination = Sandbox::confine(destinationDir);
  if (source.isEmpty() || destination.isEmpty() || !QFileInfo(source).isDir()) return false;
  bool ok = true;
  const QFileInfoList files = QDir(source).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo &file : files) {
    const QString from = Sandbox::confine(file.absoluteFilePath());
    const QString to = Sandbox::confine(destination + "/" + file.fileName());
    if (from.isEmpty() || to.isEmpty()) {
      ok = false;
      continue;
    }
    if (QFileInfo(to).isDir()) {
      ok = false;
      continue;
    }
    // Replaced only by a whole copy: a failed copy leaves the older file.
    if (!quillon::platform::copyWholeFile(from, to)) ok = false;
  }
  return ok;
}

bool FindInfFileName(const QString &folder, QString &name) {
  const QString dir = Sandbox::confine(folder);
  if (dir.isEmpty()) return false;
  QDirIterator it(dir, {"*.inf"}, QDir::Files | QDir::Hidden);
  if (!it.hasNext()) return false;
  it.next();
  name = it.fileName();
  return true;
}

QString GetFileVersionString(const QString &file) {
  const QString path = Sandbox::confine(file);
  QFile f(path);
  if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) return "0.0.0.0";
  const QByteArray data = f.readAll();
  const QByteArray needle = QByteArray("QSETUP") + QByteArray("VERSION:");
  static const QRegularExpression version("^(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5});");
  for (int at = data.indexOf(needle); at >= 0; at = data.indexOf(needle, at + 1)) {
    const QString tail = QString::fromLatin1(data.mid(at + needle.size(), 32));
    const auto m = version.match(tail);
    if (m.hasMatch())
      return QString("%1.%2.%3.%4").arg(m.captured(1).toInt() & 0xFFFF).arg(m.captured(2).toInt() & 0xFFFF)
          .arg(m.captured(3).toInt() & 0xFFFF).arg(m.captured(4).toInt() & 0xFFFF);
  }
  return "0.0.0.0";
}

QString LastPathComponent(const QString &path) {
  const int at = std::max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
  return at < 0 ? path : path.mid(at + 1);
}

QString ParentPath(const QString &path) {
  const int at = std::max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
  return at < 0 ? QString() : path.left(at);
}

namespace {
// Empties `dir` depth first; links are removed, never followed.
bool emptyFolder(const QString &dir) {
  bool ok = true;
  const QFileInfoList entries =
      QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo &entry : entries) {
    const QString path = entry.absoluteFilePath();
    if (entry.isDir() && !entry.isSymLink()) {
      if (!emptyFolder(path) || !QDir().rmdir(path)) ok = false;
    } else {
      QFile::remove(path);  // a file that stays does not change the result
    }
  }
  return ok;
}
}  // namespace

bool RecursiveDelete(const QString &folder) {
  const QString dir = Sandbox::confine(folder);
  if (dir.isEmpty() || dir == Sandbox::root() || !QFileInfo(dir).isDir()) return false;
  return emptyFolder(dir);
}

bool IsFolderEmpty(const QString &folder) {
  const QString dir = Sandbox::confine(folder);
  if (dir.isEmpty()) return false;
  if (!QFileInfo(dir).isDir()) return true;
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

bool ShellDelete(const QString &path) {
  QString p = path;
  p.replace('\\', '/');
  while (p.size() > 1 && p.endsWith('/')) p.chop(1);
  // The link itself is what gets deleted, so confine its folder, not its target.
  const QString parent = Sandbox::confine(ParentPath(p));
  if (parent.isEmpty()) return false;
  const QString target = parent + "/" + LastPathComponent(p);
  if (target == Sandbox::root() || LastPathComponent(p).isEmpty() || LastPathComponent(p) == "..") return false;
  const QFileInfo info(target);
  if (info.isSymLink() || info.isFile()) return QFile::remove(target);
  if (info.isDir()) return QDir(target).removeRecursively();
  return false;
}

QString GetModuleDir() {
  static const QString dir = QCoreApplication::applicationDirPath() + "/";
  return dir;
}

// ---- Processes -------------------------------------------------------------------------
namespace {
// The mark every tool of this run carries in its environment, and so all it starts.
constexpr char kRunMarkName[] = "QUILLON_SETUP_RUN";

// The tools running now, with their start times; every other child of this program is one it adopted.
std::mutex g_toolsMutex;
std::set<pid_t> g_runningTools;
std::map<pid_t, unsigned long long> g_toolStarts;
QByteArray g_runMark;     // under g_toolsMutex
QString g_recordPath;     // beside the lock, once it is held
// The record beside the lock does not yet carry this run's holder and mark: a later run could
// not find what this one's tools left, so no tool is started.
bool g_markUnrecorded = false;
// A tool ran since what tools leave was last ended with none running.
bool g_toolsMayHaveLeft = false;
// The program is ending through exit(): no tool is started any more.
bool g_exiting = false;

void endToolsAtExit();
int endLeft(bool log);

// The start time of process pid (clock ticks since boot), 0 when it is gone.
unsigned long long startTimeOf(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char *at = std::strrchr(text, ')');
  if (!at) return 0;
  // After the name: state, then fields 4 to 21, then the start time.
  ++at;
  for (int field = 3; field < 22 && at; ++field) at = std::strchr(at + 1, ' ');
  return at ? std::strtoull(at + 1, nullptr, 10) : 0;
}

// Writes the record of this run (its holder, its mark, its running tools); g_toolsMutex held.
void writeRunRecord() {
  if (g_recordPath.isEmpty()) return;
  QByteArray text = "holder " + QByteArray::number(::getpid()) + " " + QByteArray::number(startTimeOf(::getpid())) +
                    "\nmark " + g_runMark + "\n";
  for (const auto &[pid, start] : g_toolStarts)
    text += "tool " + QByteArray::number(pid) + " " + QByteArray::number(start) + "\n";
  QSaveFile file(g_recordPath);
  if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit()) g_markUnrecorded = false;
}

QByteArray runMark() {
  std::lock_guard<std::mutex> lock(g_toolsMutex);
  if (g_runMark.isEmpty()) g_runMark = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
  return g_runMark;
}

void becomeReaper() {
  static const bool once = [] {
    quillon::platform::becomeChildReaper();
    // A program ended by exit() while a tool runs (Qt ends it so when the display goes away)
    // does not leave its tools and what they started behind.
    std::atexit(endToolsAtExit);
    return true;
  }();
  (void)once;
}

// The children of this program that are no running tool: processes re-parented to it.
QList<pid_t> adoptedChildren() {
  QList<pid_t> found;
  std::lock_guard<std::mutex> lock(g_toolsMutex);
  for (const int pid : quillon::platform::childProcesses())
    if (!g_runningTools.count(static_cast<pid_t>(pid))) found << static_cast<pid_t>(pid);
  return found;
}

// Reaps what is re-parented here as it ends, until none is left or ms have passed; true when
// none is left.
bool reapAdoptedWithin(int ms) {
  for (int waited = 0;; waited += 10) {
    for (const pid_t pid : adoptedChildren()) ::waitpid(pid, nullptr, WNOHANG);
    if (adoptedChildren().isEmpty()) return true;
    if (waited >= ms) return false;
    ::usleep(10000);
  }
}

// The children of any process, from every thread's /proc/<pid>/task/<tid>/children (plain
// system calls: this also runs from exit(), after static objects may have gone).
QList<pid_t> childrenOf(pid_t pid) {
  QList<pid_t> found;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR *tasks = ::opendir(path);
  if (!tasks) return found;
  while (const dirent *task = ::readdir(tasks)) {
    if (task->d_name[0] < '0' || task->d_name[0] > '9') continue;
    char file[384];
    std::snprintf(file, sizeof file, "/proc/%d/task/%s/children", static_cast<int>(pid), task->d_name);
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    for (const char *at = text.c_str(); *at;) {
      char *end = nullptr;
      const long child = std::strtol(at, &end, 10);
      if (end == at) break;
      if (child > 0) found << static_cast<pid_t>(child);
      at = end;
    }
  }
  ::closedir(tasks);
  return found;
}

// Stops `roots` and all they started, until no stopped process has a child not yet stopped: none
// of them can start another or move on to a new process. Returns them all.
std::set<pid_t> stopTree(const QList<pid_t> &roots) {
  std::set<pid_t> stopped;
  QList<pid_t> next = roots;
  for (int pass = 0; pass < 1000 && !next.isEmpty(); ++pass) {
    QList<pid_t> found;
    for (const pid_t pid : next)
      if (stopped.insert(pid).second) ::kill(pid, SIGSTOP);
    for (const pid_t pid : stopped)
      for (const pid_t child : childrenOf(pid))
        if (!stopped.count(child)) found << child;
    if (found.isEmpty()) {
      // One more look, for a fork that was under way as its parent was stopped.
      ::usleep(5000);
      for (const pid_t pid : stopped)
        for (const pid_t child : childrenOf(pid))
          if (!stopped.count(child)) found << child;
    }
    next = found;
  }
  return stopped;
}

void endToolsAtExit() {
  QList<pid_t> tools;
  {
    std::lock_guard<std::mutex> lock(g_toolsMutex);
    g_exiting = true;
    if (!g_toolsMayHaveLeft) return;  // ended before the end; what was started since is meant to outlive it
    for (const pid_t pid : g_runningTools) tools << pid;
  }
  for (const pid_t pid : stopTree(tools)) ::kill(pid, SIGKILL);
  endLeft(false);  // no log: what it writes with may be gone by now
}

// Waits up to ms for the keeper to end and reaps it; true when it ended.
bool reapKeeperWithin(pid_t keeper, int ms) {
  for (int waited = 0;; waited += 5) {
    const pid_t done = ::waitpid(keeper, nullptr, WNOHANG);
    if (done == keeper || (done < 0 && errno == ECHILD)) return true;
    if (waited >= ms) return false;
    ::usleep(5000);
  }
}

// Ends the tool's group, its keeper first among them: SIGTERM, a second to go, then SIGKILL for
// whatever of it is left.
void endToolGroup(pid_t keeper) {
  if (keeper <= 0) return;
  ::killpg(keeper, SIGTERM);
  if (reapKeeperWithin(keeper, 1000)) return;
  ::killpg(keeper, SIGKILL);
  reapKeeperWithin(keeper, 5000);
}

// ---- The keeper ------------------------------------------------------------------------
// Every tool runs under a keeper: this program started again (through /proc/self/exe, taken
// before main) as the tool's parent and the reaper of all the tool starts, however it regroups
// or clears its environment. The keeper tells the tool's start and end through a pipe and stays
// while anything the tool left lives, so that endLeftProcesses still finds it all under one
// child. When this program ends, killed too, the keeper ends all of it.
constexpr char kKeeperName[] = "QUILLON_SETUP_KEEPER";  // "<this program's pid> <pipe fd>"
constexpr char kKeeperDirName[] = "QUILLON_SETUP_KEEPER_DIR";
constexpr int kKeeperPipe = 3;

struct KeeperMessage {
  int32_t kind;   // kToolNotStarted (value: errno), kToolStarted, kToolEnded (value: wait status)
  int32_t value;
  int32_t stays;  // with kToolEnded: the keeper stays, holding what the tool left
};
constexpr int32_t kToolNotStarted = 0, kToolStarted = 1, kToolEnded = 2;

void tellParent(int fd, int32_t kind, int32_t value, int32_t stays = 0) {
  const KeeperMessage message{kind, value, stays};
  if (fd >= 0 && ::write(fd, &message, sizeof message) < 0) {
  }
}

// Stops all the keeper has under it, asks it to end, and kills what stays after a second.
void endUnderKeeper() {
  for (int round = 0; round < 100; ++round) {
    const QList<pid_t> children = childrenOf(::getpid());
    if (children.isEmpty()) return;
    for (const pid_t pid : stopTree(children)) {
      ::kill(pid, SIGTERM);
      ::kill(pid, SIGCONT);
    }
    for (int waited = 0; waited < 1000 && !childrenOf(::getpid()).isEmpty(); waited += 10) {
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      ::usleep(10000);
    }
    for (const pid_t pid : stopTree(childrenOf(::getpid()))) ::kill(pid, SIGKILL);
    for (int waited = 0; waited < 5000 && !childrenOf(::getpid()).isEmpty(); waited += 10) {
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      ::usleep(10000);
    }
  }
}

[[noreturn]] void keeperMain(char **argv, pid_t parent, int fd) {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const int parentFd = static_cast<int>(::syscall(SYS_pidfd_open, parent, 0));
  if (parentFd < 0 || ::getppid() != parent) ::_exit(127);  // the program is gone already
  sigset_t ends, old;
  sigemptyset(&ends);
  for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&ends, signal);
  ::sigprocmask(SIG_BLOCK, &ends, &old);
  const int signalFd = ::signalfd(-1, &ends, SFD_CLOEXEC);
  int execPipe[2];
  if (signalFd < 0 || ::pipe2(execPipe, O_CLOEXEC) != 0) {
    tellParent(fd, kToolNotStarted, errno);
    ::_exit(127);
  }
  const char *dir = std::getenv(kKeeperDirName);
  const std::string folder = dir ? dir : "";
  ::unsetenv(kKeeperDirName);
  // The pipe is the keeper's own: a tool or what it leaves holding it would hide the keeper's end.
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  const pid_t keeper = ::getpid();
  const pid_t tool = ::fork();
  if (tool == 0) {
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int error = 0;
    if (::getppid() != keeper) ::_exit(127);
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) error = errno;
    if (!error) {
      ::execv(argv[0], argv);
      error = errno;
    }
    if (::write(execPipe[1], &error, sizeof error) < 0) {
    }
    ::_exit(127);
  }
  ::close(execPipe[1]);
  int error = 0;
  ssize_t got = -1;
  do got = ::read(execPipe[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  if (tool < 0 || got == static_cast<ssize_t>(sizeof error)) {
    tellParent(fd, kToolNotStarted, tool < 0 ? errno : error);
    if (tool > 0) ::waitpid(tool, nullptr, 0);
    ::_exit(127);
  }
  tellParent(fd, kToolStarted, 0);
  bool toolEnded = false;
  for (;;) {
    pollfd watched[2] = {{signalFd, POLLIN, 0}, {parentFd, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) continue;
    if (watched[1].revents) {
      endUnderKeeper();
      ::_exit(1);
    }
    signalfd_siginfo info {};
    if (::read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    if (info.ssi_signo != SIGCHLD) {
      endUnderKeeper();
      ::_exit(1);
    }
    int status = 0;
    for (pid_t done; (done = ::waitpid(-1, &status, WNOHANG)) > 0;) {
      if (done != tool) continue;
      toolEnded = true;
      const bool stays = !childrenOf(::getpid()).isEmpty();
      tellParent(fd, kToolEnded, status, stays);
      ::close(fd);
      fd = -1;
      if (!stays) ::_exit(0);
    }
    if (toolEnded && childrenOf(::getpid()).isEmpty()) ::_exit(0);
  }
}

// Before main: a program started as a keeper is one and nothing else.
__attribute__((constructor)) void runAsKeeperWhenAsked(int argc, char **argv, char **) {
  const char *asked = std::getenv(kKeeperName);
  if (!asked) return;
  int parent = 0, fd = -1;
  if (std::sscanf(asked, "%d %d", &parent, &fd) != 2 || argc < 2) ::_exit(127);
  ::unsetenv(kKeeperName);
  keeperMain(argv + 1, static_cast<pid_t>(parent), fd);
}

// Starts exe with arguments under a keeper in folder cwd, in a process group of its own with
// the environment given; the keeper's pid, its messages on *fd, or -1.
pid_t startUnderKeeper(const QString &exe, const QStringList &arguments, const QString &cwd,
                       const QProcessEnvironment &environment, int *fd) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> args{"/proc/self/exe", QFile::encodeName(exe).toStdString()};
  for (const QString &argument : arguments) args.push_back(argument.toLocal8Bit().toStdString());
  std::vector<std::string> env;
  for (const QString &entry : environment.toStringList()) env.push_back(entry.toLocal8Bit().toStdString());
  env.push_back(std::string(kKeeperName) + "=" + std::to_string(::getpid()) + " " + std::to_string(kKeeperPipe));
  env.push_back(std::string(kKeeperDirName) + "=" + QFile::encodeName(cwd).toStdString());
  std::vector<char *> argv, envp;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], kKeeperPipe);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int started = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipeEnds[1]);
  if (started != 0) {
    ::close(pipeEnds[0]);
    return -1;
  }
  *fd = pipeEnds[0];
  return pid;
}

// The keeper's next message within ms (-1: no bound); false at its end or past the bound (*timedOut).
bool keeperMessage(int fd, int ms, KeeperMessage &message, bool *timedOut = nullptr) {
  if (timedOut) *timedOut = false;
  pollfd watched{fd, POLLIN, 0};
  int ready;
  do ready = ::poll(&watched, 1, ms);
  while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    if (timedOut) *timedOut = true;
    return false;
  }
  ssize_t got;
  do got = ::read(fd, &message, sizeof message);
  while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof message);
}
}  // namespace

bool runExe(const QString &program, const QStringList &arguments, const QString &workingDir, int *exitCode,
            int boundMs) {
  const QString exe = Sandbox::confine(program);
  // Without a folder of its own a program runs in the one it lies in, inside the sandbox.
  const QString cwd = workingDir.isEmpty() ? QFileInfo(exe).path() : Sandbox::confine(workingDir);
  if (exe.isEmpty() || cwd.isEmpty()) {
    WriteLogLine("runExe>> CreateProcess Failed,Error Number is %d, return 0!", 2);
    return false;
  }
  becomeReaper();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kRunMarkName, QString::fromLatin1(runMark()));
  pid_t pid = 0;
  int fd = -1;
  int startError = 0;
  {
    // Started under the lock, so that no scan takes the new tool for an adopted process.
    std::lock_guard<std::mutex> lock(g_toolsMutex);
    if (g_exiting) return false;
    if (g_markUnrecorded) writeRunRecord();
    if (g_markUnrecorded) {
      WriteLogLine("runExe>> %s not started: the run record %s cannot be written!", qUtf8Printable(exe),
                   qUtf8Printable(g_recordPath));
      return false;
    }
    g_toolsMayHaveLeft = true;
    const pid_t keeper = startUnderKeeper(exe, arguments, cwd, environment, &fd);
    if (keeper > 0) {
      g_runningTools.insert(keeper);
      g_toolStarts[keeper] = startTimeOf(keeper);
      writeRunRecord();
      KeeperMessage started{};
      if (keeperMessage(fd, -1, started) && started.kind == kToolStarted) {
        pid = keeper;
      } else {
        startError = started.kind == kToolNotStarted ? started.value : ECHILD;
        g_runningTools.erase(keeper);
        g_toolStarts.erase(keeper);
        writeRunRecord();
        reapKeeperWithin(keeper, 5000);
        ::close(fd);
      }
    } else {
      startError = errno;
    }
  }
  if (!pid) {
    WriteLogLine("runExe>> CreateProcess Failed,Error Number is %d, return 0!", startError);
    return false;
  }
  const int bound = std::max(1, static_cast<int>(boundMs * Sandbox::timeScale()));
  KeeperMessage end{};
  bool timedOut = false;
  const bool told = keeperMessage(fd, bound, end, &timedOut) && end.kind == kToolEnded;
  ::close(fd);
  if (timedOut) {
    WriteLogLine("runExe>> %s did not end within %d ms, ended with what it started!", qUtf8Printable(exe), bound);
    endToolGroup(pid);
  } else if (!told || !end.stays) {
    reapKeeperWithin(pid, 5000);  // ending now, or ended without telling
  }
  {
    std::lock_guard<std::mutex> lock(g_toolsMutex);
    // A keeper that stays holds what the tool left: it is one for endLeftProcesses from here on.
    g_runningTools.erase(pid);
    g_toolStarts.erase(pid);
    writeRunRecord();
  }
  if (timedOut) {
    endLeftProcesses();
    if (exitCode) *exitCode = kToolEndedAtBound;
    return true;
  }
  if (exitCode) *exitCode = told && WIFEXITED(end.value) ? WEXITSTATUS(end.value) : -1;
  return true;
}

namespace {
int endLeft(bool log) {
  int ended = 0;
  // Each round ends what is re-parented here now, with all it started; what such a process
  // started and left re-parented here before it was stopped is the next round's.
  for (int round = 0; round < 100; ++round) {
    const QList<pid_t> left = adoptedChildren();
    if (left.isEmpty()) break;
    // Held still, told to end, let go: one second for all of them and what they started.
    for (const pid_t pid : stopTree(left)) {
      ::kill(pid, SIGTERM);
      ::kill(pid, SIGCONT);
    }
    if (!reapAdoptedWithin(1000)) {
      // What stays, and what moved on to a new process meanwhile, is stopped again and killed.
      for (const pid_t pid : stopTree(adoptedChildren())) ::kill(pid, SIGKILL);
      reapAdoptedWithin(5000);
    }
    if (log)
      for (const pid_t pid : left)
        WriteLogLine("endLeftProcesses>> ended process %d a tool left\n", static_cast<int>(pid));
    ended += left.size();
  }
  std::lock_guard<std::mutex> lock(g_toolsMutex);
  if (g_runningTools.empty()) g_toolsMayHaveLeft = false;
  return ended;
}
}  // namespace

int endLeftProcesses() { return endLeft(true); }

// ---- What a killed run leaves ----------------------------------------------------------
namespace {
// A process as it is now: 0 as the start time when it is gone or has ended (a zombie).
unsigned long long liveStartOf(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  QFile stat(path);
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  const int close = text.lastIndexOf(')');
  if (close < 0 || close + 2 >= text.size()) return 0;
  const char state = text.at(close + 2);
  if (state == 'Z' || state == 'X') return 0;
  return startTimeOf(pid);
}

// The processes of this user whose environment carries the mark of a run.
QList<pid_t> markedProcesses(const QByteArray &mark) {
  QList<pid_t> found;
  if (mark.isEmpty()) return found;
  const QByteArray wanted = QByteArray(kRunMarkName) + "=" + mark;
  for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const pid_t pid = static_cast<pid_t>(entry.toInt(&number));
    if (!number || pid == ::getpid()) continue;
    struct stat owner {};
    if (::stat(("/proc/" + entry.toLatin1()).constData(), &owner) != 0 || owner.st_uid != ::getuid()) continue;
    QFile environment("/proc/" + entry + "/environ");
    if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(wanted)) found << pid;
  }
  return found;
}

// Waits up to ms for every process of `processes` (pid and the start time it had) to end.
bool allEndedWithin(const std::map<pid_t, unsigned long long> &processes, int ms) {
  for (int waited = 0;; waited += 10) {
    bool any = false;
    for (const auto &[pid, start] : processes)
      if (start && liveStartOf(pid) == start) any = true;
    if (!any) return true;
    if (waited >= ms) return false;
    ::usleep(10000);
  }
}

int g_signalPipe[2] = {-1, -1};

// An exit() on another thread while an end signal is taken waits here for the signal to end the
// program: the program ends by the signal, and nothing is torn down under the thread ending the tools.
void waitForTheEndSignal() {
  for (;;) ::pause();
}

void onEndSignal(int signal) {
  const unsigned char number = static_cast<unsigned char>(signal);
  const int saved = errno;
  if (::write(g_signalPipe[1], &number, 1) < 0) {
  }
  errno = saved;
}

// SIGTERM, SIGINT and SIGHUP end the running tools and what they left, then the program.
void endToolsOnEndSignals() {
  static const bool once = [] {
    if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) return false;
    std::thread([] {
      unsigned char number = 0;
      while (::read(g_signalPipe[0], &number, 1) != 1) {
        if (errno != EINTR) return;
      }
      std::atexit(waitForTheEndSignal);
      endToolsAtExit();
      const int signal = number;
      std::signal(signal, SIG_DFL);
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, signal);
      ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
      ::kill(::getpid(), signal);
    }).detach();
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
    return true;
  }();
  (void)once;
}

// Qt ends a program whose display went away with this warning and then exit(1) on the window's
// thread, while the threads that run the tools go on: exit's destructors would free what they
// use. So the running tools and what they left are ended here, and the program ends at once, failed.
QtMessageHandler g_nextMessageHandler = nullptr;

void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  g_nextMessageHandler(type, context, message);
  if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"))) {
    endToolsAtExit();
    ::_exit(1);
  }
}

void endToolsWhenTheDisplayGoes() {
  static const bool once = [] {
    g_nextMessageHandler = qInstallMessageHandler(onQtMessage);
    return true;
  }();
  (void)once;
}
}  // namespace

int holdRunRecord(const QString &lockPath) {
  const QString recordPath = lockPath + ".tools";
  int ended = 0;
  QFile record(recordPath);
  if (record.open(QIODevice::ReadOnly)) {
    pid_t holder = 0;
    unsigned long long holderStart = 0;
    QByteArray mark;
    std::map<pid_t, unsigned long long> tools;
    for (const QByteArray &line : record.readAll().split('\n')) {
      const QList<QByteArray> words = line.split(' ');
      if (words.size() == 3 && words[0] == "holder") {
        holder = static_cast<pid_t>(words[1].toInt());
        holderStart = words[2].toULongLong();
      } else if (words.size() == 2 && words[0] == "mark") {
        mark = words[1];
      } else if (words.size() == 3 && words[0] == "tool") {
        tools[static_cast<pid_t>(words[1].toInt())] = words[2].toULongLong();
      }
    }
    record.close();
    // A holder still running under its own start time is no ended run (and not ours to end); one
    // whose pid this program took again is.
    const bool holderLives = holderStart && liveStartOf(holder) == holderStart;
    for (int round = 0; round < 100 && !holderLives; ++round) {
      QList<pid_t> roots = markedProcesses(mark);
      for (const auto &[pid, start] : tools)
        if (start && liveStartOf(pid) == start && !roots.contains(pid)) roots << pid;
      if (roots.isEmpty()) break;
      // Held still with all they started, told to end, let go; what stays is killed.
      std::map<pid_t, unsigned long long> stopped;
      for (const pid_t pid : stopTree(roots)) stopped[pid] = startTimeOf(pid);
      for (const auto &[pid, start] : stopped) {
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGCONT);
      }
      if (!allEndedWithin(stopped, 1000)) {
        for (const auto &[pid, start] : stopped)
          if (start && liveStartOf(pid) == start) ::kill(pid, SIGKILL);
        allEndedWithin(stopped, 5000);
      }
      for (const pid_t pid : roots)
        WriteLogLine("holdRunRecord>> ended process %d an ended run left\n", static_cast<int>(pid));
      ended += roots.size();
    }
  }
  endToolsOnEndSignals();
  endToolsWhenTheDisplayGoes();
  std::lock_guard<std::mutex> lock(g_toolsMutex);
  if (g_runMark.isEmpty()) g_runMark = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
  g_recordPath = recordPath;
  g_markUnrecorded = true;
  writeRunRecord();
  if (g_markUnrecorded) WriteLogLine("holdRunRecord>> the run record %s cannot be written\n", qUtf8Printable(recordPath));
  return ended;
}

// ---- The setup lock --------------------------------------------------------------------
QString setupLockFolder() { return Sandbox::root() + "/Temp/.instance"; }

bool setupLockHeldBySameProgram(const QString &lockPath) {
  qint64 pid = 0;
  QString host, program;
  QLockFile lock(lockPath);
  return lock.getLockInfo(&pid, &host, &program) && !program.isEmpty() &&
         program == QFileInfo(QCoreApplication::arguments().value(0)).fileName();
}

// ---- Message boxes ---------------------------------------------------------------------
void messageBox(const QString &title, const QString &text) {
  if (qEnvironmentVariableIsSet("QUILLON_SETUP_ANSWER") || !qobject_cast<QApplication *>(QCoreApplication::instance())) {
    std::fprintf(stderr, "BOX %s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(stderr);
    return;
  }
  auto show = [title, text] { QMessageBox::critical(nullptr, title, text); };
  if (QThread::currentThread() == QCoreApplication::instance()->thread()) show();
  else QMetaObject::invokeMethod(QCoreApplication::instance(), show, Qt::BlockingQueuedConnection);
}

}  // namespace setupframe
