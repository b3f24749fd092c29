// The uninstaller as a process, over an installed layout in a fresh sandbox per test.
#include "Uninstaller.h"
#include "setupframe/SetupFrame.h"
#include "PersonAtDisplay.h"
#include "SandboxProcesses.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <quillon/testing/AdoptedProcesses.h>
#include <quillon/testing/TestSupport.h>

using namespace setupframe;

namespace {

class UninstallTest : public ::testing::Test {
 protected:
  // A sandbox time scale at which a tool's bound (600 s) is 3 s, widened by the test time factor.
  static QByteArray boundReachedScale() { return QByteArray::number(0.005 * quillon::testing::timeScale()); }
  void SetUp() override {
    root = outer.path() + "/box";
    QDir().mkpath(root);
    ASSERT_TRUE(Sandbox::install(root));
    root = Sandbox::root();
    writeFile(root + "/sandbox.ini",
              "[System]\nAdministrator=1\nPlatformId=2\nMajorVersion=6\nMinorVersion=3\nKernelMajorVersion=10\n"
              "ProcessorArchitecture=9\n");
    maker = Sandbox::programFiles() + "/Welnet";
    target = maker + "/Product_V2.0";
    const QString stub = QString(QUILLON_TEST_SOURCE_DIR) + "/tools/adaptersetup/testarchive/stub-tool.sh";
    for (const QString &p : {target + "/AutoInstSvc/WifiAutoInstallSrv", target + "/DriverFiles/WifiAutoInstallDriver64"})
      copyExecutable(stub, p);
    writeFile(target + "/DriverFiles/Driver/Win10X64/drv.inf", "[Version]\n");
    copyExecutable(UNINSTALL_PROGRAM, target + "/Uninstall");
    ASSERT_TRUE(Sandbox::writeUninstallEntry("Welnet_FLASH", {{"InstallLocation", target},
                                                              {"UninstallString", "\"" + target + "/Uninstall\""}}));
  }
  void writeFile(const QString &path, const QByteArray &data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
  }
  void copyExecutable(const QString &from, const QString &to) {
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to));
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  struct Run {
    int code;
    QString boxes;
  };
  Run run(const QString &program, const QStringList &args, const QString &answer) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLON_SETUP_ANSWER", answer);
    env.insert("QUILLON_SETUP_SANDBOX", root);
    env.insert("QUILLON_SETUP_LOG", "1");
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(60000);
    QString boxes;
    for (const QString &line : QString::fromUtf8(p.readAllStandardError()).split('\n'))
      if (line.startsWith("BOX ")) boxes += line + "\n";
    return {p.exitCode(), boxes};
  }
  // The copy the first start makes, started as the first start would.
  Run runCopy(const QString &folder, const QString &answer) {
    copyExecutable(UNINSTALL_PROGRAM, Sandbox::temp() + "/UninstTmp");
    return run(Sandbox::temp() + "/UninstTmp", {folder}, answer);
  }
  static bool eventually(const std::function<bool()> &condition) {
    for (int i = 0; i < 500; ++i) {
      if (condition()) return true;
      QThread::msleep(20);
    }
    return condition();
  }
  QTemporaryDir outer;
  // The copy a first start hands over to and the remover a copy leaves run detached.
  quillon::testing::AdoptedProcesses adopted;
  QString root, maker, target;
};

TEST_F(UninstallTest, FirstStartHandsOverToTheCopy) {
  const Run first = run(target + "/Uninstall", {}, "no");
  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(first.boxes, "");
  EXPECT_TRUE(QFileInfo(Sandbox::temp() + "/UninstTmp").isExecutable());
  // The copy's dialog started (its log names the folder) and, answered N, left everything.
  EXPECT_TRUE(eventually([&] { return QFileInfo::exists(Sandbox::appDataRoaming() + "/UninstallLog/Uninstall.log"); }));
  EXPECT_TRUE(QFileInfo(target + "/Uninstall").isFile());
}

TEST_F(UninstallTest, NoLeavesEverything) {
  const Run r = runCopy(target, "no");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read(root + "/journal.txt"), "");
  EXPECT_TRUE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
  EXPECT_TRUE(QFileInfo(target + "/DriverFiles/WifiAutoInstallDriver64").isFile());
  EXPECT_TRUE(QFileInfo(Sandbox::temp() + "/UninstTmp").isFile()) << "the copy stays until the next start";
}

TEST_F(UninstallTest, YesRemovesTheInstallationAndTheCopy) {
  const struct {
    const char *name;
    bool neighbour;  // something else in the maker's folder
  } cases[] = {{"maker folder left empty", false}, {"maker folder shared", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.neighbour) {
      SetUp();
      writeFile(maker + "/Other/keep.txt", "keep");
    }
    QFile::remove(root + "/journal.txt");
    const Run r = runCopy(target, "yes");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.boxes, "");
    EXPECT_EQ(read(root + "/journal.txt"),
              "WifiAutoInstallSrv [-u] cwd=" + target + "/AutoInstSvc\n" +
                  "WifiAutoInstallDriver64 [-u] cwd=" + target + "/DriverFiles\n");
    EXPECT_FALSE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(QFileInfo::exists(maker), c.neighbour);
    EXPECT_TRUE(QFileInfo(Sandbox::programFiles()).isDir());
    EXPECT_TRUE(eventually([&] { return !QFileInfo::exists(Sandbox::temp() + "/UninstTmp"); }))
        << "the copy is removed after it has ended";
  }
}

// The remover deletes the copy once the process it was told of no longer runs that copy: at once
// when the id is a zombie's or another program's (an id used again), after the end of the copy.
TEST_F(UninstallTest, TheRemoverWaitsForTheCopyOnlyWhileItRunsIt) {
  const QString copy = Sandbox::temp() + "/UninstTmp";
  const struct {
    const char *name;
    const char *program;  // run under the id the remover is given
    bool isCopy;          // the program is started from the copy itself
    int runsMs;
  } cases[] = {
      {"the id is another program's", "/bin/sleep", false, 60000},
      {"the id is the copy's that has ended and was not reaped", "/bin/true", true, 0},
      {"the id is the running copy's", "/bin/sleep", true, 1500},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    copyExecutable(c.program, copy);
    QProcess held;
    qint64 pid = 0;
    if (c.runsMs == 0) {
      // Ended, its status not yet taken: the id stays the zombie's. Started without Qt, whose
      // event loop would take the status of a child of its own as soon as it ended.
      const QByteArray path = copy.toLocal8Bit();
      char *const argv[] = {const_cast<char *>(path.constData()), nullptr};
      pid_t child = 0;
      ASSERT_EQ(::posix_spawn(&child, path.constData(), nullptr, nullptr, argv, environ), 0);
      pid = child;
      siginfo_t info{};
      ASSERT_EQ(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
      ASSERT_TRUE(read(QString("/proc/%1/stat").arg(pid)).section(')', 1).trimmed().startsWith('Z'));
    } else {
      const int seconds = c.runsMs / 1000 + (c.runsMs % 1000 ? 1 : 0);
      held.start(c.isCopy ? copy : QString(c.program), {QString::number(seconds)});
      ASSERT_TRUE(held.waitForStarted());
      pid = held.processId();
    }
    QElapsedTimer clock;
    clock.start();
    const Run r = run(UNINSTALL_PROGRAM, {"--remove-after", QString::number(pid), copy}, "yes");
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(QFileInfo::exists(copy));
    if (c.isCopy && c.runsMs > 0) {
      // The copy had ended by then (its status not yet taken, or taken).
      const QString state = read(QString("/proc/%1/stat").arg(pid)).section(')', 1).trimmed();
      EXPECT_TRUE(state.isEmpty() || state.startsWith('Z')) << "removed while the copy ran: " << state.toStdString();
    } else {
      EXPECT_LT(clock.elapsed(), quillon::testing::scaledMs(10000)) << "the remover waited on a process that is no copy";
    }
    if (c.runsMs == 0) {
      int status = 0;
      EXPECT_EQ(::waitpid(pid_t(pid), &status, 0), pid_t(pid));
    }
    held.kill();
    held.waitForFinished();
  }
}

TEST_F(UninstallTest, RefusesAFolderThatIsNotItsInstallation) {
  writeFile(Sandbox::programFiles() + "/Other/data.txt", "data");
  copyExecutable(UNINSTALL_PROGRAM, Sandbox::programFiles() + "/Other/Uninstall");
  const QString folders[] = {Sandbox::programFiles() + "/Other", Sandbox::programFiles(), root,
                             outer.path(), target + "/../Product_V2.0/DriverFiles"};
  for (const QString &folder : folders) {
    SCOPED_TRACE(folder.toStdString());
    const Run r = runCopy(folder, "yes");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.boxes, "BOX Error!!!: 卸载目录与已安装的产品不符！\n");
  }
  EXPECT_EQ(read(root + "/journal.txt"), "");
  EXPECT_EQ(read(Sandbox::programFiles() + "/Other/data.txt"), "data");
  EXPECT_TRUE(QFileInfo(target + "/Uninstall").isFile());
  EXPECT_TRUE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
}

// A service or driver tool that cannot start, or that fails, stops the removal with its box:
// the entry and the installation stay for another try.
TEST_F(UninstallTest, RemovalToolsThatFailStopWithTheirBox) {
  const struct {
    const char *name;
    const char *stub;     // sandbox.ini lines of the stub tools
    bool serviceMissing;
    const char *box;
    const char *journal;  // with %T for the target folder
  } cases[] = {
      {"service program missing", "", true, "BOX Error!!!: AutoInstSvc删除失败！\n", ""},
      {"service program fails", "WifiAutoInstallSrv.exit=3\n", false, "BOX Error!!!: AutoInstSvc删除失败！\n",
       "WifiAutoInstallSrv [-u] cwd=%T/AutoInstSvc\n"},
      {"driver tool fails", "WifiAutoInstallDriver64.exit=1\n", false, "BOX Error!!!: Driver删除失败！\n",
       "WifiAutoInstallSrv [-u] cwd=%T/AutoInstSvc\nWifiAutoInstallDriver64 [-u] cwd=%T/DriverFiles\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    writeFile(root + "/sandbox.ini",
              QByteArray("[System]\nAdministrator=1\nPlatformId=2\nMajorVersion=6\nMinorVersion=3\nKernelMajorVersion=10\n"
                         "ProcessorArchitecture=9\n[Stub]\n") + c.stub);
    if (c.serviceMissing) QFile::remove(target + "/AutoInstSvc/WifiAutoInstallSrv");
    QFile::remove(root + "/journal.txt");
    const Run r = runCopy(target, "yes");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.boxes, c.box);
    EXPECT_EQ(read(root + "/journal.txt"), QString(c.journal).replace("%T", target));
    EXPECT_TRUE(QFileInfo(target + "/DriverFiles/WifiAutoInstallDriver64").isFile());
    EXPECT_TRUE(QFileInfo(target + "/Uninstall").isFile());
    EXPECT_TRUE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
  }
}

// A service program or driver tool that never ends: the removal stops at the tool's bound (3 s
// at this time scale, widened by the test time factor, so that a removal tool before it still
// ends by itself) with its box, nothing it started is left running, and the lock is free for the
// next uninstallation, which removes everything (with the tool's bound of 600 s).
TEST_F(UninstallTest, ARemovalToolThatNeverEndsStopsAtItsBoundAndFreesTheLock) {
  const struct {
    const char *tool;
    const char *box;
  } cases[] = {{"WifiAutoInstallSrv", "BOX Error!!!: AutoInstSvc删除失败！\n"},
               {"WifiAutoInstallDriver64", "BOX Error!!!: Driver删除失败！\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tool);
    SetUp();
    const QByteArray system =
        "[System]\nAdministrator=1\nPlatformId=2\nMajorVersion=6\nMinorVersion=3\nKernelMajorVersion=10\n"
        "ProcessorArchitecture=9\n";
    writeFile(root + "/sandbox.ini", system + "TimeScale=" + boundReachedScale() + "\n[Stub]\n" + c.tool +
                                         ".sleep=infinity\n");
    QFile::remove(root + "/journal.txt");
    QElapsedTimer clock;
    clock.start();
    const Run r = runCopy(target, "yes");
    EXPECT_LT(clock.elapsed(), quillon::testing::scaledMs(20000)) << "the uninstaller hangs on the tool";
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.boxes, c.box);
    EXPECT_TRUE(read(root + "/journal.txt").contains(QString(c.tool) + " [-u]"));
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return sandboxtest::sandboxProcesses(root).isEmpty(); },
                                            std::chrono::milliseconds(5000)))
        << "a process of the uninstallation is left";
    EXPECT_TRUE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
    sandboxtest::endSandboxProcesses(root);

    writeFile(root + "/sandbox.ini", system);
    const Run next = runCopy(target, "yes");
    EXPECT_EQ(next.code, 0);
    EXPECT_EQ(next.boxes, "");
    EXPECT_FALSE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(eventually([&] { return !QFileInfo::exists(Sandbox::temp() + "/UninstTmp"); }))
        << "the copy's remover is done before the sandbox goes";
  }
}

// By hand: the question answered with Y and the box of a failed removal with Return on a real
// display. The removal runs while the dialog's event loop shows its box; the uninstaller ends
// within the bound, failed with the entry and the folder kept or done, and nothing a removal tool
// started (also in a session of its own) is left; the lock is free for the next uninstallation.
TEST_F(UninstallTest, ByHandTheBoxesAreAnsweredAndNothingIsLeft) {
  sandboxtest::PersonAtDisplay person;
  if (!person.missing().isEmpty()) GTEST_SKIP() << person.missing().toStdString();
  const struct {
    const char *name;
    const char *stub;
    const char *box;  // nullptr: the removal succeeds
  } cases[] = {
      {"service program fails", "WifiAutoInstallSrv.exit=3\n", "AutoInstSvc"},
      {"driver tool never ends", "WifiAutoInstallDriver64.sleep=infinity\n", "Driver"},
      {"driver tool leaves its group and fails", "WifiAutoInstallDriver64.detach=300\nWifiAutoInstallDriver64.exit=1\n",
       "Driver"},
      {"driver tool leaves its group and hangs",
       "WifiAutoInstallDriver64.detach=300\nWifiAutoInstallDriver64.sleep=infinity\n", "Driver"},
      {"service program leaves its group and succeeds", "WifiAutoInstallSrv.detach=300\n", nullptr},
  };
  // Only a tool that never ends meets its bound; every other ends by itself within it.
  const QByteArray system =
      "[System]\nAdministrator=1\nPlatformId=2\nMajorVersion=6\nMinorVersion=3\nKernelMajorVersion=10\n"
      "ProcessorArchitecture=9\n";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const QByteArray scale = QByteArray(c.stub).contains("=infinity") ? "TimeScale=" + boundReachedScale() + "\n" : "";
    writeFile(root + "/sandbox.ini", system + scale + "[Stub]\n" + c.stub);
    QFile::remove(root + "/journal.txt");
    copyExecutable(UNINSTALL_PROGRAM, Sandbox::temp() + "/UninstTmp");
    QProcess copy;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLON_SETUP_SANDBOX", root);
    copy.setProcessEnvironment(person.environment(env));
    copy.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QElapsedTimer clock;
    clock.start();
    copy.start(Sandbox::temp() + "/UninstTmp", {target});
    ASSERT_TRUE(copy.waitForStarted());
    const quintptr dialog = person.waitWindow(copy.processId(), ".");
    ASSERT_NE(dialog, 0u) << "the question was not shown";
    // Y again until the removal has begun (a key pressed while the window is being mapped can go
    // unheard; the dialog takes Y once).
    bool begun = false;
    for (int attempt = 0; attempt < 10 && !begun; ++attempt) {
      person.press(dialog, "y");
      begun = quillon::testing::waitUntil([&] { return QFileInfo::exists(root + "/journal.txt"); },
                                          std::chrono::milliseconds(1000));
    }
    ASSERT_TRUE(begun) << "the question did not take Y";
    if (c.box) {
      const quintptr box = person.waitWindow(copy.processId(), "^Error!!!$");
      ASSERT_NE(box, 0u) << "the failure box was not shown";
      EXPECT_TRUE(person.answer(copy.processId(), box, "Return")) << "the box did not take Return";
    } else {
      ASSERT_TRUE(quillon::testing::waitUntil([&] { return !QFileInfo::exists(target); },
                                              std::chrono::milliseconds(quillon::testing::scaledMs(20000))));
      person.press(dialog, "Return");  // OK
    }
    const bool ended = copy.waitForFinished(quillon::testing::scaledMs(20000));
    EXPECT_TRUE(ended) << "the uninstaller did not end after its box";
    if (!ended) {
      copy.kill();
      copy.waitForFinished();
    }
    EXPECT_LT(clock.elapsed(), quillon::testing::scaledMs(30000));
    EXPECT_EQ(copy.exitCode(), c.box ? 1 : 0);
    EXPECT_EQ(QString::fromUtf8(copy.readAllStandardError()).contains("BOX "), false) << "a box went to the terminal";
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return sandboxtest::sandboxProcesses(root).isEmpty(); },
                                            std::chrono::milliseconds(5000)))
        << "a process of the uninstallation is left";
    sandboxtest::endSandboxProcesses(root);
    EXPECT_EQ(Sandbox::uninstallEntryExists("Welnet_FLASH"), c.box != nullptr);
    EXPECT_EQ(QFileInfo::exists(target + "/Uninstall"), c.box != nullptr);
    if (!c.box) continue;

    writeFile(root + "/sandbox.ini", system);
    const Run next = runCopy(target, "yes");
    EXPECT_EQ(next.code, 0) << "the lock or the entry was left unusable";
    EXPECT_FALSE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
    EXPECT_TRUE(eventually([&] { return !QFileInfo::exists(Sandbox::temp() + "/UninstTmp"); }))
        << "the copy's remover is done before the next copy is made";
  }
}

TEST_F(UninstallTest, WithoutSandboxNothingHappens) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QUILLON_SETUP_SANDBOX");
  env.insert("QUILLON_SETUP_ANSWER", "yes");
  p.setProcessEnvironment(env);
  p.start(target + "/Uninstall", {target});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("BOX Error!!!: "));
  EXPECT_TRUE(QFileInfo(target + "/Uninstall").isFile());
}

// After OK, a folder still left behind is deleted once more on XP x86 only.
TEST_F(UninstallTest, FinishDeletesTheFolderAgainOnXpX86Only) {
  const struct {
    const char *system;
    bool removed;
  } cases[] = {
      {"MajorVersion=5\nMinorVersion=1\nProductType=1\nProcessorArchitecture=0\n", true},
      {"MajorVersion=5\nMinorVersion=2\nProductType=1\nProcessorArchitecture=9\n", false},
      {"MajorVersion=6\nMinorVersion=1\nProductType=1\nProcessorArchitecture=0\n", false},
      {"MajorVersion=6\nMinorVersion=3\nKernelMajorVersion=10\nProcessorArchitecture=9\n", false},
  };
  for (const auto &c : cases) {
    writeFile(root + "/sandbox.ini", QByteArray("[System]\nAdministrator=1\nPlatformId=2\n") + c.system);
    writeFile(target + "/left/behind.txt", "x");
    uninstall::Context context;
    context.installDir = target;
    uninstall::FinishUninstall(context);
    EXPECT_EQ(!QFileInfo::exists(target), c.removed) << c.system;
    EXPECT_TRUE(QFileInfo(maker).isDir()) << c.system;
  }
}

}  // namespace
