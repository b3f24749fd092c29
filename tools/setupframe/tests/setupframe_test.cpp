// The setup programs' shared helpers, over a fresh sandbox per test.
#include <functional>
#include "setupframe/SetupFrame.h"
#include "SandboxProcesses.h"
#include "quillon/platform/Processes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <quillon/testing/TestSupport.h>

#include <csignal>
#include <future>
#include <memory>
#include <unistd.h>

using namespace setupframe;

namespace {

class SetupFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(outer.isValid());
    root = outer.path() + "/box";
    QDir().mkpath(root);
    QDir().mkpath(outer.path() + "/outside");
    ASSERT_TRUE(Sandbox::install(root));
    root = Sandbox::root();
  }
  void write(const QString &path, const QByteArray &data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }
  QString read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  QTemporaryDir outer;
  QString root;
};

TEST(SetupLog, HeaderOfAnEntry) {
  EXPECT_EQ(logHeader(QTime(9, 5, 3, 7), 0xABCu), "\n9:05:03.007 [0x00000ABC]: ");
  EXPECT_EQ(logHeader(QTime(23, 59, 59, 999), 0xDEADBEEFu), "\n23:59:59.999 [0xDEADBEEF]: ");
}

TEST_F(SetupFrameTest, LogIsOffUnlessSwitchedOn) {
  const QString path = root + "/AppData/Roaming/InstallLog/Install.log";
  QDir().mkpath(QFileInfo(path).path());
  setLogPath(path);
  qunsetenv("QUILLON_SETUP_LOG");
  WriteLogLine("first %d", 1);
  EXPECT_FALSE(QFileInfo::exists(path));
  qputenv("QUILLON_SETUP_LOG", "1");
  WriteLogLine("second %s", "entry");
  WriteLogLine("third");
  qunsetenv("QUILLON_SETUP_LOG");
  const QString text = read(path);
  EXPECT_TRUE(text.startsWith("\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("]: second entry\n")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("]: third")) << text.toStdString();
  EXPECT_FALSE(text.contains("first"));
}

TEST(OsDetection, Tables) {
  struct Case {
    const char *name;
    VersionRecord record;
    bool result;
    int osType;
    int architecture;
    const char *lastLine;  // the last type line logged
  } cases[] = {
      {"XP x86", {true, 2, 5, 1, 1, 5, 0}, true, 5, 0, "OS_TYPE_XP---MajorVersion:5-MinorVersion:1"},
      {"5.2 workstation", {true, 2, 5, 2, 1, 5, 9}, true, 5, 2, "OS_TYPE_XP_64---MajorVersion:5-MinorVersion:2"},
      {"5.2 server", {true, 2, 5, 2, 3, 5, 9}, true, 6, 2, "OS_TYPE_03SVR---MajorVersion:5-MinorVersion:2"},
      {"Vista", {true, 2, 6, 0, 1, 6, 0}, true, 7, 0, "OS_TYPE_VISTA---"},
      {"7", {true, 2, 6, 1, 1, 6, 9}, true, 8, 2, "OS_TYPE_WIN7---"},
      {"reported 6.3 on kernel 10", {true, 2, 6, 3, 1, 10, 9}, true, 11, 2,
       "OS_TYPE_WIN10---MajorVersion:6-MinorVersion:3"},
      {"6.4 keeps XP", {true, 2, 6, 4, 1, 6, 0}, true, 5, 0, nullptr},
      {"NT 4", {true, 2, 4, 0, 1, 4, 0}, true, 3, 0, "OS_TYPE_NT---"},
      {"98", {true, 1, 4, 10, 1, 4, 0}, true, 1, 0, "OS_TYPE_98---"},
      {"unknown platform", {true, 3, 6, 1, 1, 6, 0}, true, 12, 0, nullptr},
      {"Itanium", {true, 2, 6, 1, 1, 6, 6}, true, 8, 1, "OS_TYPE_WIN7---"},
      {"unknown processor", {true, 2, 6, 1, 1, 6, 0xFFFF}, true, 8, 3, "OS_TYPE_WIN7---"},
      {"other processor", {true, 2, 6, 1, 1, 6, 5}, true, 8, 0, "OS_TYPE_WIN7---"},
      {"query fails", {false, 2, 10, 0, 1, 10, 9}, false, 5, 2, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    OsInfo info;
    info.osType = 99;
    EXPECT_EQ(DetectOsVersion(info, c.record, false), c.result);
    EXPECT_EQ(info.osType, c.osType);
    EXPECT_EQ(info.architecture, c.architecture);
  }
}

TEST_F(SetupFrameTest, OsDetectionLogLines) {
  const QString path = root + "/os.log";
  setLogPath(path);
  qputenv("QUILLON_SETUP_LOG", "1");
  OsInfo info;
  DetectOsVersion(info, VersionRecord{true, 2, 6, 3, 1, 10, 9});
  qunsetenv("QUILLON_SETUP_LOG");
  const QString text = read(path);
  const int arch = text.indexOf("OS-TYPE is:2-OS_ARCHITECTURE_X64_AMD64\r\n");
  const int win81 = text.indexOf("---VER_PLATFORM_WIN32_WINDOWS---OS_TYPE_WIN8_1---MajorVersion:6-MinorVersion:3\r\n");
  const int win10 = text.indexOf("---VER_PLATFORM_WIN32_WINDOWS---OS_TYPE_WIN10---MajorVersion:6-MinorVersion:3\r\n");
  EXPECT_TRUE(arch >= 0 && win81 > arch && win10 > win81) << text.toStdString();
  EXPECT_EQ(info.osType, OS_TYPE_WIN10);
}

TEST_F(SetupFrameTest, SandboxSettings) {
  EXPECT_FALSE(IsRunAsAdmin());
  EXPECT_FALSE(Sandbox::versionRecord().valid);
  QSettings s(root + "/sandbox.ini", QSettings::IniFormat);
  s.setValue("System/Administrator", 1);
  s.setValue("System/PlatformId", 2);
  s.setValue("System/MajorVersion", 6);
  s.setValue("System/MinorVersion", 1);
  s.setValue("System/ProcessorArchitecture", 9);
  s.setValue("System/TimeScale", 0.01);
  s.sync();
  EXPECT_TRUE(IsRunAsAdmin());
  OsInfo info;
  EXPECT_TRUE(DetectOsVersion(info, false));
  EXPECT_EQ(info.osType, OS_TYPE_WIN7);
  EXPECT_EQ(info.architecture, 2);
  EXPECT_DOUBLE_EQ(Sandbox::timeScale(), 0.01);
}

TEST_F(SetupFrameTest, TimeScaleOfZeroOrLessIsNotTaken) {
  const struct {
    const char *value;
    double scale;
  } cases[] = {{"0.01", 0.01}, {"2", 2.0}, {"0", 1.0}, {"-1", 1.0}, {"fast", 1.0}, {"", 1.0}};
  for (const auto &c : cases) {
    QSettings s(root + "/sandbox.ini", QSettings::IniFormat);
    s.setValue("System/TimeScale", c.value);
    s.sync();
    EXPECT_DOUBLE_EQ(Sandbox::timeScale(), c.scale) << c.value;
  }
}

// A sandbox is an empty folder or one the setup made; the home folder, "/", a file and a folder
// holding anything else are refused and left as they were.
TEST(SandboxChoice, EmptyOrMadeBeforeOnly) {
  QTemporaryDir outer;
  const QString home = outer.path() + "/home", empty = outer.path() + "/empty", foreign = outer.path() + "/foreign";
  QDir().mkpath(home);
  QDir().mkpath(empty);
  QDir().mkpath(foreign + "/.hidden");
  QFile(outer.path() + "/file").open(QIODevice::WriteOnly);
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", home.toLocal8Bit());
  const struct {
    QString folder;
    bool accepted;
  } cases[] = {{home, false}, {home + "/", false}, {"/", false}, {"//", false}, {foreign, false},
               {outer.path() + "/file", false}, {outer.path() + "/missing", false}, {empty, true},
               {empty, true}};  // the second time it holds what the setup made
  for (const auto &c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    const QStringList before = QDir(c.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(Sandbox::refusal(c.folder).isEmpty(), c.accepted);
    EXPECT_EQ(Sandbox::install(c.folder), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(Sandbox::root(), QFileInfo(c.folder).canonicalFilePath());
      EXPECT_TRUE(QFileInfo(c.folder + "/ProgramFiles").isDir());
    } else if (c.folder != "/" && c.folder != "//") {
      EXPECT_EQ(QDir(c.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }
  }
  EXPECT_FALSE(QFileInfo::exists("/.setup-sandbox"));
  qputenv("HOME", oldHome);
}

TEST_F(SetupFrameTest, CreateFolderPathWithBothSeparators) {
  QDir().mkpath(root + "/ProgramFiles/A");
  CreateFolderPath(root + "/ProgramFiles/A\\B/C");
  EXPECT_TRUE(QFileInfo(root + "/ProgramFiles/A/B/C").isDir());
  CreateFolderPath(root + "\\Temp\\X\\Y");
  EXPECT_TRUE(QFileInfo(root + "/Temp/X/Y").isDir());
  CreateFolderPath(outer.path() + "/outside/made");
  EXPECT_FALSE(QFileInfo::exists(outer.path() + "/outside/made"));
  CreateFolderPath(root + "/Temp/../../outside/climbed");
  EXPECT_FALSE(QFileInfo::exists(outer.path() + "/outside/climbed"));
}

TEST_F(SetupFrameTest, PathsThroughLinksStayInside) {
  write(outer.path() + "/outside/keep.txt", "keep");
  ASSERT_TRUE(QFile::link(outer.path() + "/outside", root + "/Temp/escape"));
  EXPECT_TRUE(Sandbox::confine(root + "/Temp/escape/keep.txt").isEmpty());
  EXPECT_TRUE(Sandbox::confine("relative/path").isEmpty());
  EXPECT_EQ(Sandbox::confine(root + "\\Temp\\new\\file"), root + "/Temp/new/file");

  write(root + "/Temp/src/a.txt", "a");
  EXPECT_FALSE(CopyFolderFiles(root + "/Temp/src", root + "/Temp/escape"));
  EXPECT_FALSE(QFileInfo::exists(outer.path() + "/outside/a.txt"));
  EXPECT_FALSE(ShellDelete(root + "/Temp/escape/keep.txt"));

  // Deleting a folder that holds the link removes the link, never what it points at.
  EXPECT_TRUE(RecursiveDelete(root + "/Temp"));
  EXPECT_EQ(read(outer.path() + "/outside/keep.txt"), "keep");
  EXPECT_TRUE(IsFolderEmpty(root + "/Temp"));
  EXPECT_FALSE(RecursiveDelete(outer.path() + "/outside"));
  EXPECT_FALSE(ShellDelete(root));
}

TEST_F(SetupFrameTest, CopyFindDeleteHelpers) {
  write(root + "/Temp/src/one.sys", "1");
  write(root + "/Temp/src/two.inf", "2");
  write(root + "/Temp/src/sub/three.inf", "3");
  write(root + "/Temp/dst/one.sys", "old");
  EXPECT_TRUE(CopyFolderFiles(root + "/Temp/src", root + "/Temp/dst"));
  EXPECT_EQ(read(root + "/Temp/dst/one.sys"), "1");
  EXPECT_FALSE(QFileInfo::exists(root + "/Temp/dst/sub")) << "sub-folders are not copied";
  EXPECT_FALSE(CopyFolderFiles(root + "/Temp/missing", root + "/Temp/dst"));

  QString inf;
  EXPECT_TRUE(FindInfFileName(root + "/Temp/dst", inf));
  EXPECT_EQ(inf, "two.inf");
  QDir().mkpath(root + "/Temp/noinf/x.inf");  // a folder is not a match
  EXPECT_FALSE(FindInfFileName(root + "/Temp/noinf", inf));

  EXPECT_TRUE(IsFolderEmpty(root + "/Temp/never-made"));
  EXPECT_FALSE(IsFolderEmpty(root + "/Temp/src"));
  EXPECT_TRUE(RecursiveDelete(root + "/Temp/src"));
  EXPECT_TRUE(QFileInfo(root + "/Temp/src").isDir()) << "the folder itself stays";
  EXPECT_TRUE(IsFolderEmpty(root + "/Temp/src"));
  EXPECT_TRUE(ShellDelete(root + "/Temp/dst/"));
  EXPECT_FALSE(QFileInfo::exists(root + "/Temp/dst"));
  EXPECT_FALSE(ShellDelete(root + "/Temp/dst"));
}

TEST(PathText, LastComponentAndParent) {
  const struct {
    const char *path, *last, *parent;
  } cases[] = {
      {"SetupFiles\\Driver\\Drv\\Driver\\Win10X64", "Win10X64", "SetupFiles\\Driver\\Drv\\Driver"},
      {"a/b/c", "c", "a/b"},
      {"plain", "plain", ""},
      {"C:\\Program Files\\Maker\\Product", "Product", "C:\\Program Files\\Maker"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(LastPathComponent(c.path), c.last) << c.path;
    EXPECT_EQ(ParentPath(c.path), c.parent) << c.path;
  }
}

TEST_F(SetupFrameTest, FileVersionRecord) {
  static const char program[] = "\x7f" "ELF....QSETUPVERSION:1.2.3.4;....";  // with its closing zero
  write(root + "/Temp/prog", QByteArray(program, sizeof program));
  write(root + "/Temp/decoy", "QSETUPVERSION:x QSETUPVERSION:7.0.65535.9; tail");
  write(root + "/Temp/script", "#!/bin/sh\necho hi\n");
  const struct {
    QString file;
    const char *version;
  } cases[] = {
      {root + "/Temp/prog", "1.2.3.4"},
      {root + "/Temp/decoy", "7.0.65535.9"},
      {root + "/Temp/script", "0.0.0.0"},
      {root + "/Temp/missing", "0.0.0.0"},
      {QString(), "0.0.0.0"},
  };
  for (const auto &c : cases) EXPECT_EQ(GetFileVersionString(c.file), c.version) << c.file.toStdString();
}

TEST_F(SetupFrameTest, RunExeWithArgumentsAndFolder) {
  const QString tool = root + "/ProgramFiles/tool";
  write(tool, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$PWD/args.txt\"\nexit 3\n");
  QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QDir().mkpath(root + "/Temp/work");
  int code = 0;
  EXPECT_TRUE(runExe(tool, {"-i", "a b; rm -rf /", "$HOME"}, root + "/Temp/work", &code));
  EXPECT_EQ(code, 3);
  EXPECT_EQ(read(root + "/Temp/work/args.txt"), "-i|a b; rm -rf /|$HOME|");
  // Without a folder it runs in its own one, never in the caller's.
  EXPECT_TRUE(runExe(tool, {"own"}, QString(), &code));
  EXPECT_EQ(read(root + "/ProgramFiles/args.txt"), "own|");
  EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/args.txt"));
  EXPECT_FALSE(runExe(root + "/ProgramFiles/missing", {}));
  EXPECT_FALSE(runExe("/bin/true", {})) << "programs outside the sandbox are not started";
  EXPECT_FALSE(runExe(tool, {}, outer.path() + "/outside"));
}

// What a tool leaves behind and resists (ignores SIGTERM, keeps starting more, moves on to a new
// process, closed its output and left its session) is ended together within a few seconds, not a
// second per process, and nothing of it is left.
TEST_F(SetupFrameTest, LeftProcessesThatResistAreEndedTogether) {
  const struct {
    const char *name;
    const char *script;
    bool moving;  // the process is a new one every few milliseconds; each writes its id to "hops"
  } cases[] = {
      {"ten that ignore SIGTERM",
       "trap '' TERM\nfor i in 1 2 3 4 5 6 7 8 9 10; do setsid sleep 300 </dev/null >/dev/null 2>&1 & done\n", false},
      {"one that keeps starting more and ignores SIGTERM",
       "setsid sh -c \"trap '' TERM; while :; do sleep 300 & sleep 0.05; done\" </dev/null >/dev/null 2>&1 &\n"
       "sleep 0.3\n",
       false},
      {"one that keeps moving on to a new process",
       "printf '#!/bin/sh\\necho $$ >> hops\\ntrap \"\" TERM\\nsleep 0.01\\n\"$0\" &\\n' > hop\nchmod +x hop\n"
       "setsid \"$PWD/hop\" </dev/null >/dev/null 2>&1 &\n",
       true},
      {"a daemon that closed its output and ignores SIGTERM",
       "(exec </dev/null >&- 2>&-; setsid sh -c \"trap '' TERM; sleep 300 & wait\" &)\nsleep 0.2\n", false},
  };
  qputenv("QUILLON_SETUP_SANDBOX", root.toLocal8Bit());  // marks what the tool starts as this test's
  const QString hops = root + "/ProgramFiles/hops";
  auto lastHop = [&] {
    const QStringList ids = read(hops).split('\n', Qt::SkipEmptyParts);
    return static_cast<pid_t>(ids.isEmpty() ? -1 : ids.last().toInt());
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString tool = root + "/ProgramFiles/tool";
    write(tool, QByteArray("#!/bin/sh\n") + c.script + "exit 0\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    int code = -1;
    ASSERT_TRUE(runExe(tool, {}, QString(), &code));
    EXPECT_EQ(code, 0);
    if (c.moving) {
      ASSERT_TRUE(quillon::testing::waitUntil([&] { return read(hops).count('\n') >= 5; },
                                              std::chrono::milliseconds(quillon::testing::scaledMs(10000))));
    } else {
      ASSERT_FALSE(sandboxtest::sandboxProcesses(root).isEmpty()) << "the tool left nothing to end";
    }
    QElapsedTimer clock;
    clock.start();
    EXPECT_GT(endLeftProcesses(), 0);
    EXPECT_LT(clock.elapsed(), quillon::testing::scaledMs(6000));
    EXPECT_TRUE(sandboxtest::sandboxProcesses(root).isEmpty()) << "a process the tool left lives on";
    if (c.moving) {
      EXPECT_NE(::kill(lastHop(), 0), 0) << "the moving process lives on";
    }
    EXPECT_TRUE(quillon::platform::childProcesses().empty()) << "an ended process is not reaped";
    sandboxtest::endSandboxProcesses(root);
    QFile::remove(root + "/ProgramFiles/hop");  // a hop left would find no next one
  }
  qunsetenv("QUILLON_SETUP_SANDBOX");
}

// The keeper a tool runs under owns the only way its end is told: nothing the tool starts holds
// it. A keeper killed while a child the tool left in a session of its own still runs is noticed
// at once (a crash, not a tool ended at its bound), and that child is one of the left processes;
// a tool that writes on the descriptor after its output is not misread.
TEST_F(SetupFrameTest, AToolKeepsNothingOfHowItsKeeperTellsItsEnd) {
  const struct {
    const char *name;
    const char *script;
    bool killKeeper;
    int code;
  } cases[] = {
      {"the keeper killed while the tool's session child runs",
       "setsid sleep 300 </dev/null >/dev/null 2>&1 &\necho $PPID > keeper\nsleep 300\n", true, -1},
      {"a tool writing on descriptor 3", "echo not-a-message >&3\necho $PPID > keeper\nexit 4\n", false, 4},
  };
  qputenv("QUILLON_SETUP_SANDBOX", root.toLocal8Bit());
  const QString tool = root + "/ProgramFiles/tool";
  const QString keeperFile = root + "/ProgramFiles/keeper";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(keeperFile);
    write(tool, QByteArray("#!/bin/sh\n") + c.script);
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    int code = -5;
    auto ran = std::async(std::launch::async, [&] { return runExe(tool, {}, QString(), &code, 60000); });
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return read(keeperFile).trimmed().toInt() > 0; },
                                            std::chrono::milliseconds(quillon::testing::scaledMs(10000))));
    if (c.killKeeper) {
      ASSERT_EQ(::kill(static_cast<pid_t>(read(keeperFile).trimmed().toInt()), SIGKILL), 0);
    }
    ASSERT_EQ(ran.wait_for(std::chrono::milliseconds(quillon::testing::scaledMs(10000))), std::future_status::ready)
        << "runExe waits on for a keeper that is gone";
    // Killed before it told the tool's start, the keeper's tool reads as not started: failed either way.
    const bool started = ran.get();
    EXPECT_TRUE(started || c.killKeeper);
    if (started) {
        EXPECT_EQ(code, c.code);
    }
    endLeftProcesses();
    EXPECT_TRUE(sandboxtest::sandboxProcesses(root).isEmpty()) << "a process the tool left lives on";
    EXPECT_TRUE(quillon::platform::childProcesses().empty()) << "an ended process is not reaped";
    sandboxtest::endSandboxProcesses(root);
  }
  qunsetenv("QUILLON_SETUP_SANDBOX");
}

// What the record beside the lock lets the next run end: the processes carrying the mark of a
// run whose holder is gone (or whose pid this program took again), with all they started; never
// those of a holder still running, nor one that has a recorded tool's pid under another start.
TEST_F(SetupFrameTest, TheNextRunEndsOnlyWhatAnEndedRunLeft) {
  const auto startTime = [&](qint64 pid) {
    return read(QString("/proc/%1/stat").arg(pid)).section(')', 1).trimmed().section(' ', 19, 19);
  };
  const auto alive = [&](qint64 pid) {
    const QString state = read(QString("/proc/%1/stat").arg(pid)).section(')', 1).trimmed().left(1);
    return !state.isEmpty() && state != "Z" && state != "X";
  };
  const auto sleeper = [](const QString &mark) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!mark.isEmpty()) env.insert("QUILLON_SETUP_RUN", mark);
    p->setProcessEnvironment(env);
    // A child of its own that stays in the group, as a tool's would.
    p->start("/bin/sh", {"-c", "sleep 300 & wait"});
    EXPECT_TRUE(p->waitForStarted());
    return p;
  };
  QProcess holder;  // a run still holding
  holder.start("/bin/sleep", {"300"});
  ASSERT_TRUE(holder.waitForStarted());
  const struct {
    const char *name;
    QString holderLine;  // with %S for this program's start time
    bool ended;
  } cases[] = {
      {"the holder is gone", "holder 999999 12345", true},
      {"this program took the holder's pid again", QString("holder %1 1").arg(::getpid()), true},
      {"the holder still runs", QString("holder %1 %2").arg(holder.processId()).arg(startTime(holder.processId())),
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString lock = outer.path() + "/peer.lock";
    // Marks of this test program's own: the same test run elsewhere on the machine is not counted.
    const QString mark = QString("mark-of-the-run-%1").arg(::getpid());
    std::unique_ptr<QProcess> marked = sleeper(mark);
    std::unique_ptr<QProcess> otherMark = sleeper(QString("mark-of-another-run-%1").arg(::getpid()));
    std::unique_ptr<QProcess> unmarked = sleeper(QString());
    // The unmarked one under a recorded tool's pid with another start time: a pid used again.
    write(lock + ".tools", (c.holderLine + "\nmark " + mark + "\ntool " + QString::number(unmarked->processId()) +
                            " 1\n").toUtf8());
    QList<pid_t> markedTree{static_cast<pid_t>(marked->processId())};
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] {
          const QString children = read(QString("/proc/%1/task/%1/children").arg(marked->processId())).trimmed();
          if (children.isEmpty()) return false;
          markedTree << static_cast<pid_t>(children.section(' ', 0, 0).toInt());
          return true;
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(holdRunRecord(lock), c.ended ? markedTree.size() : 0);  // the marked one and its child
    for (const pid_t pid : markedTree) EXPECT_EQ(alive(pid), !c.ended) << pid;
    EXPECT_TRUE(alive(otherMark->processId())) << "another run's process was ended";
    EXPECT_TRUE(alive(unmarked->processId())) << "a process under a recorded tool's pid used again was ended";
    EXPECT_TRUE(read(lock + ".tools").startsWith(QString("holder %1 ").arg(::getpid()))) << "this run is recorded";
    for (QProcess *p : {marked.get(), otherMark.get(), unmarked.get()}) {
      // Its sleep first: once the shell is gone it would outlive the test.
      const QString children = read(QString("/proc/%1/task/%1/children").arg(p->processId())).trimmed();
      for (const QString &child : children.split(' ', Qt::SkipEmptyParts)) ::kill(child.toInt(), SIGKILL);
      ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
      p->waitForFinished();
    }
    for (const pid_t pid : markedTree) ::kill(pid, SIGKILL);
  }
  holder.kill();
  holder.waitForFinished();
}

// A run whose record cannot be written (a folder in its place, its folder gone, a full disk)
// starts no tool: what a tool left after this run was killed could not be found by the next
// one. Once the record can be written, tools start again.
TEST_F(SetupFrameTest, NoToolStartsWhileTheRunRecordCannotBeWritten) {
  const QString tool = root + "/ProgramFiles/tool";
  write(tool, "#!/bin/sh\necho ran >> \"$PWD/ran.txt\"\n");
  QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const struct {
    const char *name;
    std::function<void(const QString &)> block, unblock;  // given the record's path
  } cases[] = {
      {"a folder where the record goes", [](const QString &record) { QDir().mkpath(record + "/in-the-way"); },
       [](const QString &record) { QDir(record).removeRecursively(); }},
      {"the lock's folder is gone", [](const QString &record) { QDir(QFileInfo(record).path()).removeRecursively(); },
       [](const QString &record) { QDir().mkpath(QFileInfo(record).path()); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString lock = outer.path() + "/locks/peer.lock";
    QDir().mkpath(outer.path() + "/locks");
    QFile::remove(root + "/ProgramFiles/ran.txt");
    c.block(lock + ".tools");
    holdRunRecord(lock);
    int code = -5;
    EXPECT_FALSE(runExe(tool, {}, QString(), &code));
    EXPECT_FALSE(QFileInfo::exists(root + "/ProgramFiles/ran.txt")) << "the tool was started";
    c.unblock(lock + ".tools");
    EXPECT_TRUE(runExe(tool, {}, QString(), &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read(root + "/ProgramFiles/ran.txt"), "ran\n");
    EXPECT_TRUE(read(lock + ".tools").startsWith(QString("holder %1 ").arg(::getpid()))) << "this run is recorded";
  }
}

TEST_F(SetupFrameTest, UninstallRegister) {
  QMap<QString, QString> values{{"DisplayName", "Product"}, {"InstallLocation", root + "/ProgramFiles/M/P"}};
  EXPECT_TRUE(Sandbox::writeUninstallEntry("Key_One", values));
  EXPECT_TRUE(Sandbox::uninstallEntryExists("Key_One"));
  const auto back = Sandbox::readUninstallEntry("Key_One");
  EXPECT_EQ(back.size(), 7);
  EXPECT_EQ(back.value("DisplayName"), "Product");
  EXPECT_EQ(back.value("Publisher"), "");
  EXPECT_FALSE(Sandbox::writeUninstallEntry("../escape", values));
  EXPECT_TRUE(Sandbox::removeUninstallEntry("Key_One"));
  EXPECT_FALSE(Sandbox::removeUninstallEntry("Key_One"));
}

}  // namespace
