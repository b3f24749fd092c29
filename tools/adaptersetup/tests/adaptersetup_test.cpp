// The installer: its parsing rules, its flow in a fresh sandbox per test, and the program itself.
#include "Installer.h"
#include "SetupWindow.h"
#include "PersonAtDisplay.h"
#include "SandboxProcesses.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <sys/wait.h>
#include <dlfcn.h>
#include <quillon/testing/TestSupport.h>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace adaptersetup;
using namespace setupframe;

namespace {

TEST(SetupStrings, RectanglesAndColours) {
  const Rect start{1, 2, 3, 4};
  const struct {
    const char *text;
    Rect expected;
  } rects[] = {
      {"28,255,368,10", {28, 255, 396, 265}},
      {"28,228,300,20", {28, 228, 328, 248}},
      {"0,228,300,20", start},
      {"28,228,10001,20", start},
      {"28,228,10000,20", {28, 228, 10028, 248}},
      {"28,228,300", start},
      {"", start},
  };
  for (const auto &c : rects) {
    const Rect r = parseRect(c.text, start);
    EXPECT_TRUE(r.left == c.expected.left && r.top == c.expected.top && r.right == c.expected.right &&
                r.bottom == c.expected.bottom)
        << c.text;
  }
  EXPECT_EQ(parseColour("254,76,76,76"), 0xFE4C4C4Cu);
  EXPECT_EQ(parseColour("254,0,157,255"), 0xFE009DFFu);
  EXPECT_EQ(parseColour(""), 0xFF000000u);
}

// The window menu, opened by a right click or Alt+Space, offers the about box; its entry's
// accelerator picks it. The box closes with OK; the menu and the box close with the window when
// the setup ends.
TEST(SetupWindowMenu, AboutBox) {
  QTemporaryDir box;
  ASSERT_TRUE(Sandbox::install(box.path()));
  enum class Open { RightClick, AltSpace };
  enum class Close { Ok, SetupEndsInBox, SetupEndsInMenu };
  for (const auto &[open, close] : {std::pair{Open::RightClick, Close::Ok}, std::pair{Open::AltSpace, Close::SetupEndsInBox},
                                    std::pair{Open::RightClick, Close::SetupEndsInMenu}}) {
    SetupWindow window{OsInfo{}};
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QMenu *menu = window.windowMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "关于 AdapterSetup(&A)...");

    QTimer pickEntry, answerBox, giveUp;
    bool menuShown = false, gaveUp = false;
    QString title, text, button;
    QObject::connect(&pickEntry, &QTimer::timeout, [&] {
      if (QApplication::activePopupWidget() != menu) return;
      menuShown = true;
      pickEntry.stop();
      if (close == Close::SetupEndsInMenu) window.setupAbort();
      else QTest::keyClick(menu, Qt::Key_A);
    });
    QObject::connect(&answerBox, &QTimer::timeout, [&] {
      auto *about = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      if (!about || about->objectName() != "AboutDlg") return;
      answerBox.stop();
      title = about->windowTitle();
      text = about->findChild<QLabel *>("labelVersion")->text();
      QPushButton *ok = about->findChild<QPushButton *>("buttonOk");
      button = ok->text();
      if (close == Close::Ok) ok->click();
      else window.setupAbort();
    });
    pickEntry.start(10);
    answerBox.start(10);
    giveUp.start(quillon::testing::scaledMs(5000));
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {  // never left waiting for a person
      gaveUp = true;
      if (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
      if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
    });
    if (open == Open::RightClick) {
      QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), window.mapToGlobal(QPoint(20, 20)));
      QApplication::sendEvent(&window, &event);
    } else {
      QTest::keyClick(&window, Qt::Key_Space, Qt::AltModifier);
    }
    EXPECT_TRUE(menuShown);
    EXPECT_FALSE(gaveUp);
    if (close != Close::SetupEndsInMenu) {
      EXPECT_EQ(title, "关于 AdapterSetup");
      EXPECT_EQ(text, "AdapterSetup，1.0 版");
      EXPECT_EQ(button, "确定");
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(window.isVisible(), close == Close::Ok);
  }
}

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = outer.path() + "/box";
    QDir().mkpath(root);
    ASSERT_TRUE(Sandbox::install(root));
    root = Sandbox::root();
    setSystem(2, 6, 3, 1, 10, 9);
  }
  void setSystem(int platform, int major, int minor, int product, int kernel, int arch, const QString &extra = "") {
    QFile f(root + "/sandbox.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QString("[System]\nAdministrator=1\nPlatformId=%1\nMajorVersion=%2\nMinorVersion=%3\nProductType=%4\n"
                    "KernelMajorVersion=%5\nProcessorArchitecture=%6\nTimeScale=%7\n[Stub]\n%8")
                .arg(platform).arg(major).arg(minor).arg(product).arg(kernel).arg(arch).arg(timeScale).arg(extra)
                .toUtf8());
  }
  QString read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  QStringList journal() { return read(root + "/journal.txt").split('\n', Qt::SkipEmptyParts); }
  QTemporaryDir outer;
  QString root;
  // The sandbox's time scale shortens the flow's fixed waits and a tool's bound (600 s) alike.
  // A run whose tools must end by themselves keeps a bound of 30 s, far beyond what a stub tool
  // takes on a loaded machine (over 0.6 s at times), widened by the test time factor; only a run
  // meant to reach the bound takes less.
  static QString toolsEndScale() { return QString::number(0.05 * quillon::testing::timeScale()); }
  // A run whose tools are ended by what the test does: their bound, 60 s widened by the factor, is
  // not what ends them.
  static QString toolsEndedScale() { return QString::number(0.1 * quillon::testing::timeScale()); }
  // A run meant to reach a tool's bound: 3 s, widened by the test time factor, so that the run's
  // other tools still end by themselves before it.
  static QString boundReachedScale() { return QString::number(0.005 * quillon::testing::timeScale()); }
  QString timeScale = toolsEndScale();
};

TEST_F(SandboxTest, ConfigurationValuesWithAndWithoutQuotes) {
  QFile f(root + "/Temp/c.ini");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("## a comment = not a key\r\n[TargetDirSet]\r\nTargetDir=  \"Maker\\Product V2\"  \r\nOther=Maker\\Product V2\r\n"
          "[currentcard]\r\nChip_Supplier= 2x\r\n");
  f.close();
  const ProfileFile ini(root + "/Temp/c.ini");
  EXPECT_EQ(ini.value("TargetDirSet", "TargetDir"), "Maker\\Product V2");
  EXPECT_EQ(ini.value("TargetDirSet", "Other"), ini.value("TargetDirSet", "TargetDir"));
  EXPECT_EQ(ini.intValue("CurrentCard", "Chip_Supplier", 0), 2);
  EXPECT_EQ(ini.intValue("CurrentCard", "Missing", 7), 7);
  EXPECT_EQ(ini.value("##", "a comment"), "");
}

// Records what the window would show.
class RecordingView : public SetupView {
 public:
  void SetProgress(bool finished, int percent) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (percent >= 0) steps.push_back(percent);
    lastFinished = finished;
  }
  void setupEnd() override { ++ends; }
  void setupAbort() override { ++aborts; }
  std::mutex mutex;
  std::vector<int> steps;
  bool lastFinished = false;
  int ends = 0, aborts = 0;
};

class FlowTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    qputenv("QUILLON_SETUP_ANSWER", "ok");
    qputenv("QUILLON_SETUP_SANDBOX", root.toLocal8Bit());
    unpackDir = Sandbox::appDataRoaming() + "/WelnetTemp";
    target = Sandbox::programFiles() + "/Welnet/QlnAdapter_DriverFree_V2.0";
  }
  // Unpacks and extracts, then lets `edit` change the configuration text.
  void prepare(Installer &installer, const std::function<void(QString &)> &edit = {}) {
    UnPackFromRes unpack;
    ASSERT_TRUE(unpack.InitResource());
    ASSERT_TRUE(unpack.SetOutDir(unpackDir));
    ASSERT_TRUE(unpack.UnPack());
    EXPECT_TRUE(QFileInfo(unpackDir + "/7zDec.so").isFile());
    installer.setFolders(Sandbox::programFiles(), unpackDir);
    ASSERT_TRUE(installer.ExtractArchive());
    if (edit) {
      const QString path = unpackDir + "/SetupFiles/ConfigFile/FilesModifyConfig.ini";
      QString text = read(path);
      edit(text);
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(text.toLocal8Bit());
    }
  }
  OsInfo os() {
    OsInfo info;
    DetectOsVersion(info, false);
    return info;
  }
  QString unpackDir, target;
};

std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Splits the progress into the fixed head, the loop's steps and the fixed tail.
void expectDriverFirstProgress(const std::vector<int> &steps, int lastLoopStep, bool withExtraction = true) {
  std::vector<int> loop;
  for (int p = 35; p <= lastLoopStep; p += 5) loop.push_back(p);
  const std::vector<int> head = withExtraction ? std::vector<int>{5, 10, 15, 20, 25, 26, 30}
                                               : std::vector<int>{10, 15, 20, 25, 26, 30};
  EXPECT_EQ(steps, concat({head, loop, {65, 70, 75, 79, 83, 91, 98, 100}}));
}

TEST_F(FlowTest, Windows10X64FirstSupplier) {
  RecordingView view;
  Installer installer(view, os());
  installer.setFolders(Sandbox::programFiles(), unpackDir);
  UnPackFromRes unpack;
  ASSERT_TRUE(unpack.InitResource());
  ASSERT_TRUE(unpack.SetOutDir(unpackDir));
  ASSERT_TRUE(unpack.UnPack());
  EXPECT_EQ(installer.ThreadAdapterSetup(), 0);

  // The fast stub tool ends within the first wait, or a few steps later on a busy machine.
  ASSERT_GE(view.steps.size(), 16u);
  const int loopEnd = view.steps[view.steps.size() - 9];
  EXPECT_TRUE(loopEnd >= 35 && loopEnd <= 60);
  expectDriverFirstProgress(view.steps, loopEnd);
  EXPECT_TRUE(view.lastFinished);
  EXPECT_EQ(view.ends, 1);
  EXPECT_EQ(view.aborts, 0);

  EXPECT_EQ(installer.targetDir(), target);
  EXPECT_TRUE(QFileInfo(target + "/Uninstall").isExecutable());
  EXPECT_TRUE(QFileInfo(target + "/DriverFiles/Driver/Win10X64/qlnadapter.inf").isFile());
  EXPECT_TRUE(QFileInfo(target + "/DriverFiles/WifiAutoInstallDriver64").isExecutable());
  EXPECT_TRUE(QFileInfo(target + "/DriverFiles/toolsupport.dat").isFile());
  EXPECT_TRUE(QFileInfo(target + "/AutoInstSvc/WifiAutoInstallSrv").isExecutable());
  EXPECT_EQ(journal(), (QStringList{"WifiAutoInstallDriver64 [-i] cwd=" + target + "/DriverFiles",
                                    "WifiAutoInstallSrv [-i] cwd=" + target + "/AutoInstSvc"}));

  const auto entry = Sandbox::readUninstallEntry("Welnet_FLASH");
  EXPECT_EQ(entry.value("DisplayIcon"), "");
  EXPECT_EQ(entry.value("DisplayName"), "Welnet无线网卡产品");
  EXPECT_EQ(entry.value("DisplayVersion"), "1.0.0.1");
  EXPECT_EQ(entry.value("InstallLocation"), target);
  EXPECT_EQ(entry.value("Publisher"), "Welnet");
  EXPECT_EQ(entry.value("UninstallString"), "\"" + target + "/Uninstall\"");
  EXPECT_FALSE(entry.value("URLInfoAbout").isEmpty());
  EXPECT_FALSE(QFileInfo::exists(unpackDir)) << "the temporary folder is removed";
}

TEST_F(FlowTest, SecondSupplierOrderAndVerb) {
  const struct {
    const char *name;
    int major, minor, arch;
    QStringList journal;  // with %T for the target folder
  } cases[] = {
      {"XP x86, not WHQL", 5, 1, 0,
       {"RaAutoInstSrv [/install]", "RaInst [BetaInstall] [%T/DriverFiles/qlnadapter.inf]"}},
      {"7 x64, not WHQL", 6, 1, 9,
       {"RaInst64 [Install] [%T/DriverFiles/qlnadapter.inf]", "RaAutoInstSrv [/install]"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QDir(Sandbox::programFiles()).removeRecursively();
    QDir().mkpath(Sandbox::programFiles());
    QFile::remove(root + "/journal.txt");
    setSystem(2, c.major, c.minor, 1, c.major, c.arch);
    RecordingView view;
    Installer installer(view, os());
    prepare(installer, [](QString &ini) {
      ini.replace("Chip_Supplier=1", "Chip_Supplier=2");
      ini.replace("DriverWHQL=1", "DriverWHQL=0");
    });
    EXPECT_EQ(installer.continueAfterExtract(), 0);
    QStringList got;
    for (const QString &line : journal()) got << line.left(line.indexOf(" cwd=")).replace(target, "%T");
    EXPECT_EQ(got, c.journal);
    EXPECT_TRUE(QFileInfo(target + "/DriverFiles/qlnadapter.sys").isFile()) << "package files lie in DriverFiles";
    if (c.major == 5) {
      ASSERT_GE(view.steps.size(), 8u);
      EXPECT_EQ(std::vector<int>(view.steps.begin(), view.steps.begin() + 8),
                (std::vector<int>{10, 15, 20, 25, 30, 35, 39, 40}));
      EXPECT_EQ(std::vector<int>(view.steps.end() - 6, view.steps.end()), (std::vector<int>{75, 79, 83, 91, 98, 100}));
    }
    EXPECT_EQ(view.ends, 1);
  }
}

TEST_F(FlowTest, FailuresShowTheBoxAndAbort) {
  const char *const failure = "BOX Error!!!: 初始化失败！请删除软件并重启电脑再试！\n";
  const struct {
    const char *name;
    int major, minor;
    std::function<void(QString &)> edit;
    const char *box;
    const char *stub = "";     // sandbox.ini lines of the stub tools
    bool serviceRan = false;
  } cases[] = {
      {"invalid supplier", 10, 0, [](QString &ini) { ini.replace("Chip_Supplier=1", "Chip_Supplier=3"); },
       "BOX Error!!!: 配置文件中芯片供应商设置为无效值！！\nBOX Error!!!: 初始化失败！请删除软件并重启电脑再试！\n"},
      {"driver tool folder missing", 10, 0,
       [](QString &ini) { ini.replace("Driver_Install_Tool_X64=SetupFiles", "Driver_Install_Tool_X64=Nowhere"); },
       failure},
      {"no driver package for Windows 2000", 5, 0, {}, failure},
      {"driver tool fails", 10, 0, {}, failure, "WifiAutoInstallDriver64.exit=1\n"},
      {"service program fails", 10, 0, {}, failure, "WifiAutoInstallSrv.exit=3\n", true},
      {"service program missing", 10, 0,
       [](QString &ini) { ini.replace("[AutoInstSvc]\r\nSOURCE_PATH=SetupFiles\\AutoInstSvc", "[AutoInstSvc]\r\nSOURCE_PATH=Nowhere"); },
       failure},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QDir(Sandbox::programFiles()).removeRecursively();
    QDir().mkpath(Sandbox::programFiles());
    QFile::remove(root + "/journal.txt");
    setSystem(2, c.major, c.minor, 1, c.major, 9, c.stub);
    RecordingView view;
    Installer installer(view, os());
    prepare(installer, c.edit);
    testing::internal::CaptureStderr();
    EXPECT_EQ(installer.continueAfterExtract(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.box);
    EXPECT_EQ(view.aborts, 1);
    EXPECT_EQ(view.ends, 0);
    EXPECT_FALSE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
    EXPECT_EQ(read(root + "/journal.txt").contains("Srv"), c.serviceRan) << "no service after a failed driver step";
  }
}

// The view of a run whose driver tool waits for the file `release` in the sandbox: once the
// flow's last loop step is shown, the installer's thread sleeps through the loop's two last waits
// for the tool, and then the file is made, so that the tool ends past the loop.
class ReleasingView : public RecordingView {
 public:
  ReleasingView(QString release, int lastLoopStep) : release_(std::move(release)), lastLoopStep_(lastLoopStep) {}
  ~ReleasingView() override {
    if (releaser_.joinable()) releaser_.join();
  }
  void SetProgress(bool finished, int percent) override {
    RecordingView::SetProgress(finished, percent);
    if (percent != lastLoopStep_) return;
    const QString task = QString("/proc/self/task/%1/").arg(::syscall(SYS_gettid));
    const qint64 slept = sleeps(task);
    releaser_ = std::thread([this, task, slept] {
      // Each wait for the tool that ends unanswered is one sleep of the thread; the third is the
      // wait past the loop.
      while (sleeps(task) < slept + 2 || state(task) != 'S') std::this_thread::yield();
      QFile(release_).open(QIODevice::WriteOnly);
    });
  }

 private:
  static QString status(const QString &task, const char *file) {
    QFile f(task + file);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
  }
  static qint64 sleeps(const QString &task) {
    const QString text = status(task, "status");
    const int at = text.indexOf("voluntary_ctxt_switches:");
    return at < 0 ? -1 : text.mid(at + 24).section('\n', 0, 0).trimmed().toLongLong();
  }
  static char state(const QString &task) {
    const QString stat = status(task, "stat").section(')', -1).trimmed();
    return stat.isEmpty() ? '?' : stat[0].toLatin1();
  }
  const QString release_;
  const int lastLoopStep_;
  std::thread releaser_;
};

// The flow's waits at a hundredth of their length, widened by the test time factor: the loop ends
// after about 0.13 s and the wait for the driver thread after 6 s. A tool that ends only past the
// loop holds the flow and then lets it go on.
TEST_F(FlowTest, DriverToolRunningPastTheLoopHoldsTheFlow) {
  timeScale = QString::number(0.01 * quillon::testing::timeScale());
  setSystem(2, 10, 0, 1, 10, 9, "WifiAutoInstallDriver64.until=release\n");
  ReleasingView view(root + "/release", 60);
  Installer installer(view, os());
  prepare(installer);
  EXPECT_EQ(installer.continueAfterExtract(), 0);
  EXPECT_EQ(journal().mid(0, 3),
            (QStringList{"WifiAutoInstallDriver64 [-i] cwd=" + target + "/DriverFiles", "WifiAutoInstallDriver64 done",
                         "WifiAutoInstallSrv [-i] cwd=" + target + "/AutoInstSvc"}));
  expectDriverFirstProgress(view.steps, 60, false);
}

// A driver tool or service program still running at its bound (3 s at this time scale, far
// below the tool's 30 s) is ended with what it started: the installation fails with its box and,
// once the installer is gone, nothing of the tool runs.
TEST_F(FlowTest, AToolRunningPastItsBoundIsEndedAndFailsTheInstallation) {
  timeScale = boundReachedScale();
  for (const char *tool : {"WifiAutoInstallDriver64", "WifiAutoInstallSrv"}) {
    SCOPED_TRACE(tool);
    QDir(Sandbox::programFiles()).removeRecursively();
    QDir().mkpath(Sandbox::programFiles());
    QFile::remove(root + "/journal.txt");
    setSystem(2, 10, 0, 1, 10, 9, QString("%1.sleep=30\n").arg(tool));
    RecordingView view;
    QElapsedTimer clock;
    clock.start();
    testing::internal::CaptureStderr();
    {
      Installer installer(view, os());
      prepare(installer);
      EXPECT_EQ(installer.continueAfterExtract(), 1);
    }
    EXPECT_LT(clock.elapsed(), quillon::testing::scaledMs(10000)) << "the installer did not wait for the tool";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "BOX Error!!!: 初始化失败！请删除软件并重启电脑再试！\n");
    // A process of the group the kill reached may take a moment to be gone.
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return sandboxtest::sandboxProcesses(root).isEmpty(); },
                                            std::chrono::milliseconds(5000)))
        << "the tool was ended";
    EXPECT_TRUE(journal().filter(QString(tool) + " [").size() == 1);
    EXPECT_FALSE(read(root + "/journal.txt").contains("done"));
    EXPECT_EQ(view.aborts, 1);
    EXPECT_EQ(view.ends, 0);
    EXPECT_FALSE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
    sandboxtest::endSandboxProcesses(root);
  }
}

TEST(SevenZipDecoder, KeepsEntriesInsideTheFolder) {
  QTemporaryDir dir;
  void *lib = dlopen((QString(QUILLON_TEST_BIN_DIR) + "/7zDec.so").toLocal8Bit().constData(), RTLD_NOW);
  ASSERT_TRUE(lib) << dlerror();
  using ExtractFn = int (*)(const char *, const char16_t *, void (*)(const char16_t *));
  auto extract = reinterpret_cast<ExtractFn>(dlsym(lib, "ExtractFiles"));
  ASSERT_TRUE(extract);
  QDir().mkpath(dir.path() + "/src/a");
  QFile f(dir.path() + "/src/a/file.txt");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("payload");
  f.close();
  auto pack = [&](const QString &archive, const QStringList &extra) {
    QProcess p;
    p.setWorkingDirectory(dir.path() + "/src");
    p.start("7z", QStringList{"a", "-t7z"} + extra + QStringList{archive, "."});
    return p.waitForFinished(60000) && p.exitCode() == 0;
  };
  ASSERT_TRUE(pack(dir.path() + "/good.7z", {}));
  static int reports = 0;
  const std::u16string out = (dir.path() + "/out/").toStdU16String();
  QDir().mkpath(dir.path() + "/out");
  EXPECT_EQ(extract((dir.path() + "/good.7z").toLocal8Bit().constData(), out.c_str(), [](const char16_t *) { ++reports; }), 0);
  EXPECT_GT(reports, 0);
  QFile back(dir.path() + "/out/a/file.txt");
  ASSERT_TRUE(back.open(QIODevice::ReadOnly));
  EXPECT_EQ(back.readAll(), "payload");

  ASSERT_TRUE(QFile::link("/etc", dir.path() + "/src/escape"));
  ASSERT_TRUE(pack(dir.path() + "/link.7z", {"-snl"}));
  const std::u16string out2 = (dir.path() + "/out2/").toStdU16String();
  QDir().mkpath(dir.path() + "/out2");
  EXPECT_EQ(extract((dir.path() + "/link.7z").toLocal8Bit().constData(), out2.c_str(), nullptr), 1);
  EXPECT_FALSE(QFileInfo(dir.path() + "/out2/escape").isSymLink());
  EXPECT_EQ(extract((dir.path() + "/missing.7z").toLocal8Bit().constData(), out2.c_str(), nullptr), 1);
}

// ---- The program -------------------------------------------------------------------------

// Every path below `folder` except those below `skip`.
QStringList listing(const QString &folder, const QString &skip) {
  QStringList out;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString p = it.next();
    if (p != skip && !p.startsWith(skip + "/")) out << p + " " + QString::number(QFileInfo(p).size());
  }
  out.sort();
  return out;
}

class ProgramTest : public SandboxTest {
 protected:
  QProcess *start(const QStringList &args, const QString &answer = "ok", const QString &home = QString()) {
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLON_SETUP_ANSWER", answer);
    env.remove("QUILLON_SETUP_SANDBOX");
    if (!home.isEmpty()) env.insert("HOME", home);
    p->setProcessEnvironment(env);
    p->start(ADAPTERSETUP_PROGRAM, args);
    return p;
  }
  // The message boxes the program reported.
  static QString boxes(QProcess &p) {
    QString out;
    for (const QString &line : QString::fromUtf8(p.readAllStandardError()).split('\n'))
      if (line.startsWith("BOX ")) out += line + "\n";
    return out;
  }
  struct Run {
    int code;
    QString err;
  };
  Run run(const QStringList &args, const QString &home = QString()) {
    std::unique_ptr<QProcess> p(start(args, "ok", home));
    p->waitForFinished(120000);
    return {p->exitCode(), boxes(*p)};
  }
};

TEST_F(ProgramTest, InstallsInsideTheSandboxOnly) {
  QFile marker(outer.path() + "/neighbour.txt");
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.write("stays");
  marker.close();
  const QStringList before = listing(outer.path(), root);
  const Run r = run({"--sandbox", root});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(listing(outer.path(), root), before);
  EXPECT_TRUE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
  EXPECT_TRUE(QFileInfo(Sandbox::programFiles() + "/Welnet/QlnAdapter_DriverFree_V2.0/Uninstall").isFile());
  EXPECT_FALSE(QFileInfo::exists(Sandbox::appDataRoaming() + "/WelnetTemp"));
  EXPECT_TRUE(QFileInfo(Sandbox::appDataRoaming() + "/InstallLog").isDir());
  EXPECT_FALSE(QFileInfo::exists(Sandbox::appDataRoaming() + "/InstallLog/Install.log")) << "the log is off";
}

TEST_F(ProgramTest, StartChecks) {
  const struct {
    const char *name;
    QString system;  // sandbox.ini text, empty: keep
    QStringList args;
    int code;
    const char *box;
  } cases[] = {
      {"no sandbox", "", {}, 1, "BOX Error!!!: 未指定安装环境目录（--sandbox DIR 或 QUILLON_SETUP_SANDBOX）！\n"},
      {"Vista", "[System]\nAdministrator=1\nPlatformId=2\nMajorVersion=6\nMinorVersion=0\n", {"--sandbox", root}, 0,
       "BOX Error!!!: 网卡不支持您当前使用的系统，请更换系统使用该网卡！\n"},
      {"not administrator", "[System]\nAdministrator=0\nPlatformId=2\nMajorVersion=6\nMinorVersion=1\n",
       {"--sandbox", root}, 0, "BOX Error!!!: 请以管理员身份运行程序！\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.system.isEmpty()) {
      QFile f(root + "/sandbox.ini");
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(c.system.toUtf8());
    }
    const Run r = run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.box);
    EXPECT_FALSE(QFileInfo::exists(Sandbox::appDataRoaming() + "/WelnetTemp")) << "refused before the window";
  }
}

// Only an empty folder or one the setup made is taken: the home folder (empty or not), "/" and a
// foreign folder are refused before anything is written into them.
TEST_F(ProgramTest, RefusedSandboxFolders) {
  const QString home = outer.path() + "/home", emptyHome = outer.path() + "/emptyhome",
                foreign = outer.path() + "/foreign";
  for (const QString &folder : {home, foreign}) {
    QDir().mkpath(folder);
    QFile f(folder + "/own.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QDir().mkpath(emptyHome);
  const struct {
    QString folder, home;
  } cases[] = {{home, home}, {emptyHome, emptyHome}, {"/", home}, {foreign, home}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    const QStringList before = listing(c.folder == "/" ? outer.path() : c.folder, QString("\n"));
    const Run r = run({"--sandbox", c.folder}, c.home);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "BOX Error!!!: 未指定安装环境目录（--sandbox DIR 或 QUILLON_SETUP_SANDBOX）！\n");
    EXPECT_EQ(listing(c.folder == "/" ? outer.path() : c.folder, QString("\n")), before);
  }
  EXPECT_FALSE(QFileInfo::exists("/ProgramFiles"));
  EXPECT_FALSE(QFileInfo::exists("/.setup-sandbox"));
}

// The program with a driver tool that fails: it ends failed (1), says so, and claims no installed
// product in the list of installed programs.
TEST_F(ProgramTest, AFailingDriverToolEndsTheSetupFailed) {
  setSystem(2, 10, 0, 1, 10, 9, "WifiAutoInstallDriver64.exit=1\n");
  const Run r = run({"--sandbox", root});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "BOX Error!!!: 初始化失败！请删除软件并重启电脑再试！\n");
  EXPECT_FALSE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
  EXPECT_FALSE(read(root + "/journal.txt").contains("Srv"));
}

// By hand on a real display: the failure box answered with Return, also after the window was
// closed with Alt+F4 while the driver tool ran. The setup ends within the bound, failed or done,
// nothing a tool started (also in a session of its own) is left, and the lock is free.
TEST_F(ProgramTest, ByHandTheBoxesAreAnsweredAndNothingIsLeft) {
  sandboxtest::PersonAtDisplay person;
  if (!person.missing().isEmpty()) GTEST_SKIP() << person.missing().toStdString();
  const struct {
    const char *name;
    QString scale;
    const char *stub;
    bool closeWindow;  // Alt+F4 once the driver tool runs
    bool fails;
  } cases[] = {
      {"driver tool fails", toolsEndScale(), "WifiAutoInstallDriver64.exit=1\n", false, true},
      {"driver tool leaves its group and fails", toolsEndScale(),
       "WifiAutoInstallDriver64.detach=300\nWifiAutoInstallDriver64.exit=1\n", false, true},
      {"driver tool leaves its group and never ends", boundReachedScale(),
       "WifiAutoInstallDriver64.detach=300\nWifiAutoInstallDriver64.sleep=infinity\n", false, true},
      {"service program leaves its group and succeeds", toolsEndScale(), "WifiAutoInstallSrv.detach=300\n", false,
       false},
      {"window closed while the driver tool runs, which then fails", toolsEndScale(),
       "WifiAutoInstallDriver64.sleep=3\nWifiAutoInstallDriver64.exit=1\n", true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QDir(Sandbox::programFiles()).removeRecursively();
    QDir().mkpath(Sandbox::programFiles());
    Sandbox::removeUninstallEntry("Welnet_FLASH");
    QFile::remove(root + "/journal.txt");
    timeScale = c.scale;
    setSystem(2, 10, 0, 1, 10, 9, c.stub);
    QProcess setup;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QUILLON_SETUP_SANDBOX");
    setup.setProcessEnvironment(person.environment(env));
    QElapsedTimer clock;
    clock.start();
    setup.start(ADAPTERSETUP_PROGRAM, {"--sandbox", root});
    ASSERT_TRUE(setup.waitForStarted());
    if (c.closeWindow) {
      const quintptr window = person.waitWindow(setup.processId(), ".");
      ASSERT_NE(window, 0u) << "the setup window was not shown";
      ASSERT_TRUE(quillon::testing::waitUntil([&] { return read(root + "/journal.txt").contains("WifiAutoInstallDriver64"); },
                                              std::chrono::milliseconds(quillon::testing::scaledMs(20000))));
      person.press(window, "alt+F4");
    }
    if (c.fails) {
      const quintptr box = person.waitWindow(setup.processId(), "^Error!!!$");
      ASSERT_NE(box, 0u) << "the failure box was not shown";
      EXPECT_TRUE(person.answer(setup.processId(), box, "Return")) << "the box did not take Return";
    }
    const bool ended = setup.waitForFinished(quillon::testing::scaledMs(30000));
    EXPECT_TRUE(ended) << "the setup did not end";
    if (!ended) {
      setup.kill();
      setup.waitForFinished();
    }
    EXPECT_LT(clock.elapsed(), quillon::testing::scaledMs(40000));
    EXPECT_EQ(setup.exitCode(), c.fails ? 1 : 0);
    EXPECT_FALSE(QString::fromUtf8(setup.readAllStandardError()).contains("BOX ")) << "a box went to the terminal";
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return sandboxtest::sandboxProcesses(root).isEmpty(); },
                                            std::chrono::milliseconds(5000)))
        << "a process of the setup is left";
    sandboxtest::endSandboxProcesses(root);
    EXPECT_EQ(Sandbox::uninstallEntryExists("Welnet_FLASH"), !c.fails);
    if (!c.fails) continue;

    timeScale = toolsEndScale();
    setSystem(2, 10, 0, 1, 10, 9);
    const Run next = run({"--sandbox", root});
    EXPECT_EQ(next.code, 0) << "the lock was left held: " << next.err.toStdString();
    EXPECT_TRUE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
  }
}

// The display going away ends the setup (Qt ends a program whose display is gone): nothing it
// started is left, whether a driver tool was still running or had left a process of its own
// behind before its failure box came, and the next setup finds the lock free.
TEST_F(ProgramTest, TheDisplayGoingAwayLeavesNothingBehind) {
  const struct {
    const char *name;
    const char *stub;
    bool atBox;  // the display goes while the failure box is shown, else while the tool runs
  } cases[] = {
      {"while the driver tool runs", "WifiAutoInstallDriver64.detach=300\nWifiAutoInstallDriver64.sleep=300\n", false},
      {"while the failure box of a tool that left a process is shown",
       "WifiAutoInstallDriver64.detach=300\nWifiAutoInstallDriver64.exit=1\n", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sandboxtest::PersonAtDisplay person;
    if (!person.missing().isEmpty()) GTEST_SKIP() << person.missing().toStdString();
    QDir(Sandbox::programFiles()).removeRecursively();
    QDir().mkpath(Sandbox::programFiles());
    Sandbox::removeUninstallEntry("Welnet_FLASH");
    QFile::remove(root + "/journal.txt");
    timeScale = toolsEndScale();  // the tool's bound is not what ends it
    setSystem(2, 10, 0, 1, 10, 9, c.stub);
    QProcess setup;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QUILLON_SETUP_SANDBOX");
    setup.setProcessEnvironment(person.environment(env));
    setup.start(ADAPTERSETUP_PROGRAM, {"--sandbox", root});
    ASSERT_TRUE(setup.waitForStarted());
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return read(root + "/journal.txt").contains("WifiAutoInstallDriver64"); },
                                            std::chrono::milliseconds(quillon::testing::scaledMs(20000))));
    if (c.atBox) {
      ASSERT_NE(person.waitWindow(setup.processId(), "^Error!!!$"), 0u) << "the failure box was not shown";
    }
    // The process a tool left may still be between its execs as the box comes, its environment
    // unreadable for that moment.
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !sandboxtest::sandboxProcesses(root).isEmpty(); },
                                            std::chrono::milliseconds(quillon::testing::scaledMs(5000))))
        << read(root + "/journal.txt").toStdString();
    person.switchOff();
    const bool ended = setup.waitForFinished(quillon::testing::scaledMs(10000));
    EXPECT_TRUE(ended) << "the setup lives on without its display";
    if (!ended) {
      setup.kill();
      setup.waitForFinished();
    }
    EXPECT_EQ(setup.exitStatus(), QProcess::NormalExit) << setup.readAllStandardError().toStdString();
    EXPECT_EQ(setup.exitCode(), 1) << "Qt ends a program whose display is gone with 1";
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return sandboxtest::sandboxProcesses(root).isEmpty(); },
                                            std::chrono::milliseconds(5000)))
        << "a process of the setup is left";
    sandboxtest::endSandboxProcesses(root);
    EXPECT_FALSE(Sandbox::uninstallEntryExists("Welnet_FLASH"));

    timeScale = toolsEndScale();
    setSystem(2, 10, 0, 1, 10, 9);
    const Run next = run({"--sandbox", root});
    EXPECT_EQ(next.code, 0) << "the lock was left held: " << next.err.toStdString();
    EXPECT_TRUE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
  }
}

// The installer and the uninstaller never work at once: an uninstallation started while a
// reinstallation runs is refused (and removes nothing), and so is an installation started while
// an uninstallation runs (and it writes nothing).
TEST_F(ProgramTest, SetupAndUninstallNeverRunTogether) {
  setSystem(2, 10, 0, 1, 10, 9);
  ASSERT_EQ(run({"--sandbox", root}).code, 0);
  const QString target = Sandbox::programFiles() + "/Welnet/QlnAdapter_DriverFree_V2.0";
  ASSERT_TRUE(QFileInfo(target + "/Uninstall").isExecutable());
  const auto uninstall = [&](const QString &answer) {
    const QString copy = Sandbox::temp() + "/UninstTmp";
    QFile::remove(copy);
    EXPECT_TRUE(QFile::copy(target + "/Uninstall", copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLON_SETUP_ANSWER", answer);
    env.insert("QUILLON_SETUP_SANDBOX", root);
    p->setProcessEnvironment(env);
    p->start(copy, {target});
    return std::unique_ptr<QProcess>(p);
  };
  const auto until = [&](const QString &text) {
    return quillon::testing::waitUntil([&] { return read(root + "/journal.txt").contains(text); },
                                       std::chrono::milliseconds(quillon::testing::scaledMs(10000)));
  };
  // Each tool waits until the other program has been refused, then ends.
  const auto endToolWait = [&] {
    return quillon::testing::waitUntil([&] { return sandboxtest::endToolSleep(root, "20"); },
                                       std::chrono::milliseconds(quillon::testing::scaledMs(10000)));
  };

  QFile::remove(root + "/journal.txt");
  setSystem(2, 10, 0, 1, 10, 9, "WifiAutoInstallDriver64.sleep=20\n");
  std::unique_ptr<QProcess> setup(start({"--sandbox", root}));
  ASSERT_TRUE(until("WifiAutoInstallDriver64 [-i]"));
  std::unique_ptr<QProcess> refused = uninstall("yes");
  ASSERT_TRUE(refused->waitForFinished(60000));
  EXPECT_EQ(refused->exitCode(), 1);
  EXPECT_EQ(boxes(*refused), "BOX Error!!!: 安装程序正在运行，请在安装结束后再卸载！\n");
  EXPECT_TRUE(endToolWait());
  ASSERT_TRUE(setup->waitForFinished(60000));
  EXPECT_EQ(setup->exitCode(), 0);
  EXPECT_FALSE(read(root + "/journal.txt").contains("[-u]")) << "nothing was removed";
  EXPECT_TRUE(QFileInfo(target + "/Uninstall").isFile());
  EXPECT_EQ(Sandbox::readUninstallEntry("Welnet_FLASH").value("InstallLocation"), target);

  QFile::remove(root + "/journal.txt");
  setSystem(2, 10, 0, 1, 10, 9, "WifiAutoInstallSrv.sleep=20\n");
  std::unique_ptr<QProcess> removal = uninstall("yes");
  ASSERT_TRUE(until("WifiAutoInstallSrv [-u]"));
  const Run second = run({"--sandbox", root});
  EXPECT_EQ(second.code, 1);
  EXPECT_EQ(second.err, "BOX Error!!!: 卸载程序正在运行，请在卸载结束后再安装！\n");
  EXPECT_TRUE(endToolWait());
  ASSERT_TRUE(removal->waitForFinished(60000));
  EXPECT_EQ(removal->exitCode(), 0);
  EXPECT_FALSE(read(root + "/journal.txt").contains("[-i]")) << "nothing was installed";
  EXPECT_FALSE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
  EXPECT_FALSE(QFileInfo::exists(target));
}

// A driver tool or service program that never ends: the setup ends failed at the tool's bound
// (3 s at this time scale) with its box, nothing it started is left running, and its lock is
// free for the next setup, which installs.
TEST_F(ProgramTest, AToolThatNeverEndsFailsTheSetupAndFreesTheLock) {
  for (const char *tool : {"WifiAutoInstallDriver64", "WifiAutoInstallSrv"}) {
    SCOPED_TRACE(tool);
    timeScale = boundReachedScale();
    QDir(Sandbox::programFiles()).removeRecursively();
    QDir().mkpath(Sandbox::programFiles());
    QFile::remove(root + "/journal.txt");
    setSystem(2, 10, 0, 1, 10, 9, QString("%1.sleep=infinity\n").arg(tool));
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProcess> setup(start({"--sandbox", root}));
    const bool ended = setup->waitForFinished(quillon::testing::scaledMs(30000));
    EXPECT_TRUE(ended) << "the setup hangs on the tool";
    EXPECT_LT(clock.elapsed(), quillon::testing::scaledMs(20000));
    EXPECT_EQ(setup->exitCode(), 1);
    EXPECT_EQ(boxes(*setup), "BOX Error!!!: 初始化失败！请删除软件并重启电脑再试！\n");
    EXPECT_TRUE(read(root + "/journal.txt").contains(QString(tool) + " [-i]"));
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return sandboxtest::sandboxProcesses(root).isEmpty(); },
                                            std::chrono::milliseconds(5000)))
        << "a process of the setup is left";
    EXPECT_FALSE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
    sandboxtest::endSandboxProcesses(root);
    if (!ended) return;

    timeScale = toolsEndScale();
    setSystem(2, 10, 0, 1, 10, 9);
    const Run next = run({"--sandbox", root});
    EXPECT_EQ(next.code, 0);
    EXPECT_EQ(next.err, "");
    EXPECT_TRUE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
    Sandbox::removeUninstallEntry("Welnet_FLASH");
  }
}

// The set-up or the uninstaller ended by a signal while a driver tool runs, or by hand while the
// failure box of a tool that left a child in a session of its own is shown: SIGTERM (SIGINT,
// SIGHUP) ends the tool and all it started before the program; after SIGKILL a running tool dies
// with it, and the next run ends what it had started before it begins. Either way nothing of the
// ended run is left and the next run works.
TEST_F(ProgramTest, ASetupProgramEndedByASignalLeavesNoToolBehind) {
  const QString target = Sandbox::programFiles() + "/Welnet/QlnAdapter_DriverFree_V2.0";
  const char *hangs = "WifiAutoInstallDriver64.sleep=300\n";
  const char *detaches = "WifiAutoInstallDriver64.detach=300\nWifiAutoInstallDriver64.sleep=300\n";
  const char *detachesAndFails = "WifiAutoInstallDriver64.detach=300\nWifiAutoInstallDriver64.exit=1\n";
  const struct {
    const char *name;
    bool uninstaller;
    int signal;
    const char *stub;  // of the driver tool
    bool byHand;       // on a display, the signal while the failure box is shown
    bool otherNext = false;  // the other program is the next run
  } cases[] = {
      {"setup, SIGTERM, tool hangs", false, SIGTERM, hangs, false},
      {"setup, SIGTERM, tool left a setsid child", false, SIGTERM, detaches, false},
      {"setup, SIGKILL, tool hangs", false, SIGKILL, hangs, false},
      {"setup, SIGKILL, tool left a setsid child", false, SIGKILL, detaches, false},
      {"uninstaller, SIGTERM, tool hangs", true, SIGTERM, hangs, false},
      {"uninstaller, SIGTERM, tool left a setsid child", true, SIGTERM, detaches, false},
      {"uninstaller, SIGKILL, tool hangs", true, SIGKILL, hangs, false},
      {"uninstaller, SIGKILL, tool left a setsid child", true, SIGKILL, detaches, false},
      // A terminal closed, Ctrl+C.
      {"setup, SIGHUP, tool left a setsid child", false, SIGHUP, detaches, false},
      {"uninstaller, SIGINT, tool hangs", true, SIGINT, hangs, false},
      {"setup by hand, SIGTERM at the failure box", false, SIGTERM, detachesAndFails, true},
      {"setup by hand, SIGKILL at the failure box", false, SIGKILL, detachesAndFails, true},
      {"uninstaller by hand, SIGTERM at the failure box", true, SIGTERM, detachesAndFails, true},
      {"uninstaller by hand, SIGKILL at the failure box", true, SIGKILL, detachesAndFails, true},
      // The next run is the other program, over the same lock.
      {"setup, SIGKILL, tool left a setsid child, then the uninstaller", false, SIGKILL, detaches, false, true},
      {"uninstaller, SIGKILL, tool left a setsid child, then the setup", true, SIGKILL, detaches, false, true},
  };
  sandboxtest::PersonAtDisplay person;
  timeScale = toolsEndedScale();
  const auto startProgram = [&](bool uninstaller, bool byHand) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLON_SETUP_ANSWER", uninstaller ? "yes" : "ok");
    env.insert("QUILLON_SETUP_SANDBOX", root);
    p->setProcessEnvironment(byHand ? person.environment(env) : env);
    if (!uninstaller) {
      p->start(ADAPTERSETUP_PROGRAM, {"--sandbox", root});
      return p;
    }
    const QString copy = Sandbox::temp() + "/UninstTmp";
    QFile::remove(copy);
    EXPECT_TRUE(QFile::copy(target + "/Uninstall", copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    p->start(copy, {target});
    return p;
  };
  const auto stat = [&](pid_t pid) { return read(QString("/proc/%1/stat").arg(pid)).section(')', 1).trimmed(); };
  const auto inOwnSession = [&](pid_t pid) { return stat(pid).section(QLatin1Char(' '), 3, 3).toInt() == pid; };
  const auto alive = [&](pid_t pid) {
    const QString state = stat(pid).left(1);
    return !state.isEmpty() && state != "Z" && state != "X";
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.byHand && !person.missing().isEmpty()) {
      ADD_FAILURE() << person.missing().toStdString();
      continue;
    }
    QDir(Sandbox::programFiles()).removeRecursively();
    QDir().mkpath(Sandbox::programFiles());
    Sandbox::removeUninstallEntry("Welnet_FLASH");
    setSystem(2, 10, 0, 1, 10, 9);
    const bool uninstallerNext = c.uninstaller != c.otherNext;
    if (c.uninstaller || uninstallerNext) {
      ASSERT_EQ(run({"--sandbox", root}).code, 0);
    }
    QFile::remove(root + "/journal.txt");
    setSystem(2, 10, 0, 1, 10, 9, c.stub);
    std::unique_ptr<QProcess> program = startProgram(c.uninstaller, c.byHand);
    ASSERT_TRUE(program->waitForStarted());
    const pid_t programPid = static_cast<pid_t>(program->processId());
    if (c.byHand && c.uninstaller) {
      const quintptr dialog = person.waitWindow(programPid, ".");
      ASSERT_NE(dialog, 0u) << "the question was not shown";
      bool begun = false;
      for (int attempt = 0; attempt < 10 && !begun; ++attempt) {
        person.press(dialog, "y");
        begun = quillon::testing::waitUntil([&] { return QFileInfo::exists(root + "/journal.txt"); },
                                            std::chrono::milliseconds(1000));
      }
      ASSERT_TRUE(begun) << "the question did not take Y";
    }
    if (c.byHand) {
      ASSERT_NE(person.waitWindow(programPid, "^Error!!!$"), 0u) << "the failure box was not shown";
    }
    const QString toolLine = c.uninstaller ? "WifiAutoInstallDriver64 [-u]" : "WifiAutoInstallDriver64 [-i]";
    const bool leaves = QString(c.stub).contains("detach");
    const bool toolRuns = QString(c.stub).contains("sleep");
    // The tool runs or has run, with its child in a session of its own when it starts one.
    QList<pid_t> ofTheRun;
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] {
          if (!read(root + "/journal.txt").contains(toolLine)) return false;
          ofTheRun = sandboxtest::sandboxProcesses(root);
          ofTheRun.removeAll(programPid);
          int sessions = 0;
          for (const pid_t pid : ofTheRun) sessions += inOwnSession(pid) ? 1 : 0;
          return ofTheRun.size() >= (toolRuns ? 2 : 0) + (leaves ? 1 : 0) && sessions == (leaves ? 1 : 0);
        },
        std::chrono::milliseconds(quillon::testing::scaledMs(20000))));
    // The keeper of the tool, a child of the program not in a session of its own: it runs the tool,
    // and stays holding what a tool that ended left.
    QList<pid_t> tools;
    for (const pid_t pid : ofTheRun)
      if (stat(pid).section(' ', 1, 1).toInt() == programPid && !inOwnSession(pid)) tools << pid;
    ASSERT_EQ(tools.size(), toolRuns || leaves ? 1 : 0);

    ASSERT_EQ(::kill(programPid, c.signal), 0);
    EXPECT_TRUE(program->waitForFinished(quillon::testing::scaledMs(10000))) << "the program did not end";
    EXPECT_EQ(program->exitStatus(), QProcess::CrashExit) << "ended by the signal";
    for (const pid_t tool : tools)
      EXPECT_TRUE(quillon::testing::waitUntil([&] { return !alive(tool); },
                                              std::chrono::milliseconds(quillon::testing::scaledMs(5000))))
          << "the tool outlived its program";
    if (c.signal != SIGKILL) {
      EXPECT_TRUE(quillon::testing::waitUntil([&] { return sandboxtest::sandboxProcesses(root).isEmpty(); },
                                              std::chrono::milliseconds(quillon::testing::scaledMs(5000))))
          << "a process of the ended run is left";
    }

    setSystem(2, 10, 0, 1, 10, 9);
    if (uninstallerNext) {
      std::unique_ptr<QProcess> next = startProgram(true, false);
      ASSERT_TRUE(next->waitForFinished(quillon::testing::scaledMs(60000)));
      EXPECT_EQ(next->exitCode(), 0) << boxes(*next).toStdString();
      EXPECT_FALSE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
    } else {
      const Run next = run({"--sandbox", root});
      EXPECT_EQ(next.code, 0) << next.err.toStdString();
      EXPECT_TRUE(Sandbox::uninstallEntryExists("Welnet_FLASH"));
    }
    for (const pid_t pid : ofTheRun) EXPECT_FALSE(alive(pid)) << "process " << pid << " of the ended run is left";
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return sandboxtest::sandboxProcesses(root).isEmpty(); },
                                            std::chrono::milliseconds(quillon::testing::scaledMs(5000))));
    sandboxtest::endSandboxProcesses(root);
  }
}

// A tool's child that clears its environment and leaves its session carries nothing that names
// the run: the set-up or the uninstaller SIGKILLed at any stage ends it all the same, at once,
// without waiting for a next run to find it.
TEST_F(ProgramTest, AHiddenChildOfAToolEndsWithTheProgramKilledAtEachStage) {
  const QString target = Sandbox::programFiles() + "/Welnet/QlnAdapter_DriverFree_V2.0";
  const struct {
    const char *name;
    bool uninstaller;
    const char *stub;
    const char *runningLine;  // the journal line of the tool running when the program is killed
    bool byHand;              // killed at the failure box on a display
  } cases[] = {
      {"setup, while the driver tool runs", false,
       "WifiAutoInstallDriver64.hide=300\nWifiAutoInstallDriver64.sleep=300\n", "WifiAutoInstallDriver64 [-i]", false},
      {"setup, while the service program runs after the driver tool ended", false,
       "WifiAutoInstallDriver64.hide=300\nWifiAutoInstallSrv.sleep=300\n", "WifiAutoInstallSrv [-i]", false},
      {"setup by hand, at the failure box", false,
       "WifiAutoInstallDriver64.hide=300\nWifiAutoInstallDriver64.exit=1\n", "WifiAutoInstallDriver64 [-i]", true},
      {"uninstaller, while the service removal runs", true,
       "WifiAutoInstallSrv.hide=300\nWifiAutoInstallSrv.sleep=300\n", "WifiAutoInstallSrv [-u]", false},
      {"uninstaller, while the driver removal runs after the service removal ended", true,
       "WifiAutoInstallSrv.hide=300\nWifiAutoInstallDriver64.sleep=300\n", "WifiAutoInstallDriver64 [-u]", false},
  };
  sandboxtest::PersonAtDisplay person;
  timeScale = toolsEndedScale();
  const auto alive = [&](pid_t pid) {
    const QString state = read(QString("/proc/%1/stat").arg(pid)).section(')', 1).trimmed().left(1);
    return !state.isEmpty() && state != "Z" && state != "X";
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.byHand && !person.missing().isEmpty()) {
      ADD_FAILURE() << person.missing().toStdString();
      continue;
    }
    QDir(Sandbox::programFiles()).removeRecursively();
    QDir().mkpath(Sandbox::programFiles());
    Sandbox::removeUninstallEntry("Welnet_FLASH");
    setSystem(2, 10, 0, 1, 10, 9);
    if (c.uninstaller) {
      ASSERT_EQ(run({"--sandbox", root}).code, 0);
    }
    QFile::remove(root + "/journal.txt");
    QFile::remove(root + "/hidden.pids");
    setSystem(2, 10, 0, 1, 10, 9, c.stub);
    auto program = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLON_SETUP_ANSWER", c.uninstaller ? "yes" : "ok");
    env.insert("QUILLON_SETUP_SANDBOX", root);
    program->setProcessEnvironment(c.byHand ? person.environment(env) : env);
    if (c.uninstaller) {
      const QString copy = Sandbox::temp() + "/UninstTmp";
      QFile::remove(copy);
      ASSERT_TRUE(QFile::copy(target + "/Uninstall", copy));
      QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      program->start(copy, {target});
    } else {
      program->start(ADAPTERSETUP_PROGRAM, {"--sandbox", root});
    }
    ASSERT_TRUE(program->waitForStarted());
    const pid_t programPid = static_cast<pid_t>(program->processId());
    if (c.byHand) {
      ASSERT_NE(person.waitWindow(programPid, "^Error!!!$"), 0u) << "the failure box was not shown";
    }
    QList<pid_t> hidden;
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] {
          hidden.clear();
          for (const QString &id : read(root + "/hidden.pids").split('\n', Qt::SkipEmptyParts)) hidden << id.toInt();
          return !hidden.isEmpty() && read(root + "/journal.txt").contains(c.runningLine);
        },
        std::chrono::milliseconds(quillon::testing::scaledMs(20000))));
    for (const pid_t pid : hidden) ASSERT_TRUE(alive(pid)) << "the hidden child did not start";

    ASSERT_EQ(::kill(programPid, SIGKILL), 0);
    EXPECT_TRUE(program->waitForFinished(quillon::testing::scaledMs(10000))) << "the program did not end";
    for (const pid_t pid : hidden)
      EXPECT_TRUE(quillon::testing::waitUntil([&] { return !alive(pid); },
                                              std::chrono::milliseconds(quillon::testing::scaledMs(5000))))
          << "the hidden child " << pid << " outlived the program";
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return sandboxtest::sandboxProcesses(root).isEmpty(); },
                                            std::chrono::milliseconds(quillon::testing::scaledMs(5000))))
        << "a process of the killed run is left";
    for (const pid_t pid : hidden) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, WNOHANG);
    }
    sandboxtest::endSandboxProcesses(root);
  }
}

TEST_F(ProgramTest, SecondStartWhileOneRuns) {
  // The driver tool waits until the second start has been refused.
  setSystem(2, 10, 0, 1, 10, 9, "WifiAutoInstallDriver64.sleep=20\n");
  std::unique_ptr<QProcess> first(start({"--sandbox", root}));
  ASSERT_TRUE(quillon::testing::waitUntil(
      [&] { return read(root + "/journal.txt").contains("WifiAutoInstallDriver64"); },
      std::chrono::milliseconds(quillon::testing::scaledMs(12000))));
  const Run second = run({"--sandbox", root});
  EXPECT_EQ(second.code, 0);
  EXPECT_EQ(second.err, "BOX Error!!!: 安装程序已经在运行！\n");
  EXPECT_TRUE(quillon::testing::waitUntil([&] { return sandboxtest::endToolSleep(root, "20"); },
                                          std::chrono::milliseconds(quillon::testing::scaledMs(10000))));
  ASSERT_TRUE(first->waitForFinished(120000));
  EXPECT_EQ(first->exitCode(), 0);
  EXPECT_TRUE(Sandbox::uninstallEntryExists("Welnet_FLASH")) << "the first installation went on";
}

}  // namespace
