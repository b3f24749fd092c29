/*
 * Installs a wireless adapter's driver, service and uninstall entry from an archive embedded in
 * the program. UnPackFromRes goes first: InitResource() and SetOutDir() must both succeed before
 * UnPack() writes the archive and its decoder library to a folder. Installer then works from that
 * folder on a worker thread, which extracts the archive, reads the configuration, copies the files
 * and starts a second thread for the driver tool. setFolders() has to come before start(), and
 * wait() returns the worker's result. The two threads share the driver's result under
 * driverMutex_.
 */
#include "Installer.h"

#include "quillon/platform/Paths.h"
#include "quillon/platform/qt/WholeFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

#include <chrono>
#include <dlfcn.h>

extern "C" {
// Each pair marks the first byte of an embedded resource and the byte after its last, so the size
// is the difference of the two addresses.
extern const char adaptersetup_res130_begin[], adaptersetup_res130_end[];
extern const char adaptersetup_res131_begin[], adaptersetup_res131_end[];
}

using namespace setupframe;

namespace adaptersetup {

namespace {
const char *const kFailure = "初始化失败！请删除软件并重启电脑再试！";
const char *const kResourceType = "SETUPFILES";
// The worker waits this long for a driver thread still running after its progress loop (times
// the sandbox's time scale, like the flow's other fixed waits): the thread ends by then, as its
// tool is ended at the tool's bound.
constexpr int kDriverEndWaitMs = kToolBoundMs + 30000;

// A global, because the decoder's callback carries no context pointer. ExtractArchive() sets it
// just before the call and clears it right after, so only one extraction may run at a time.
SetupView *g_extractView = nullptr;  // the view the decoder's progress callback repaints

void extractProgress(const char16_t *) {
  if (g_extractView) g_extractView->SetProgress(false, -1);
}

// The arrays point at the program's own data without copying it, which holds because that data
// lives as long as the program. An unknown id gives an empty array, which the callers treat as a
// failure.
QByteArray resourceBytes(int id) {
  if (id == 130) return QByteArray::fromRawData(adaptersetup_res130_begin, int(adaptersetup_res130_end - adaptersetup_res130_begin));
  if (id == 131) return QByteArray::fromRawData(adaptersetup_res131_begin, int(adaptersetup_res131_end - adaptersetup_res131_begin));
  return QByteArray();
}

// Only the second part has its backslashes turned, since it comes from the string table or the
// configuration: "SetupFiles\ConfigFile" becomes "SetupFiles/ConfigFile".
QString join(const QString &a, const QString &b) { return a + "/" + QString(b).replace('\\', '/'); }
}  // namespace

// Unknown ids, 116 among them, give an empty string.
QString loadString(int id) {
  switch (id) {
    case 101: return "关于 AdapterSetup(&A)...";
    case 102: return "WelnetTemp";
    case 103: return "SetupFiles7z";
    case 104: return "7zDec.dll";
    // Pairs of resource id and name id, read by GetResourceList(): resource 131 is written under
    // the name in string 103, resource 130 under the one in 104.
    case 105: return "131-103,130-104";
    case 106: return "28,255,368,10";
    case 107: return "28,228,300,20";
    case 108: return "350,228,46,20";
    case 109: return "254,76,76,76";
    case 110: return "254,217,217,217";
    case 111: return "254,0,157,255";
    case 112: return "254,76,76,76";
    case 113: return "SetupFiles\\ConfigFile";
    case 114: return "Welnet无线网卡安装程序";
    case 115: return "Welnet无线网卡产品";
    case 117: return "Welnet_FLASH";
    case 118: return "Welnet";
    case 119: return "http://www.welnet.example/";
    default: return QString();
  }
}

// Turns "left,top,width,height" into edges: "28,255,368,10" gives 28, 255, 396, 265. One bad part
// rejects the whole text and keeps the previous rectangle; zero counts as bad, as do negative
// numbers and those above 10000.
Rect parseRect(const QString &text, Rect previous) {
  const QStringList parts = text.split(',');
  if (parts.size() != 4) return previous;
  int v[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    v[i] = parts[i].trimmed().toInt(&ok);
    if (!ok || v[i] < 1 || v[i] > 10000) return previous;
  }
  return Rect{v[0], v[1], v[0] + v[2], v[1] + v[3]};
}

// The first number goes to the top byte, so "254,0,157,255" gives 0xFE009DFF. A text without
// exactly four parts gives 0xFF000000, while a part that is no number counts as 0.
uint32_t parseColour(const QString &text) {
  const QStringList parts = text.split(',');
  if (text.isEmpty() || parts.size() != 4) return 0xFF000000u;
  uint32_t v[4];
  for (int i = 0; i < 4; ++i) v[i] = parts[i].trimmed().toUInt() & 0xFF;
  return (v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3];
}

// ---- Configuration file ----------------------------------------------------------------
ProfileFile::ProfileFile(const QString &path) {
  QFile f(Sandbox::confine(path));
  // A file that cannot be opened leaves the profile empty, so every later lookup gives an empty
  // text or the caller's fallback.
  if (!f.open(QIODevice::ReadOnly)) return;
  QString section;
  for (const QByteArray &raw : f.readAll().split('\n')) {
    const QString line = QString::fromLocal8Bit(raw).trimmed();
    // Only a double # starts a comment; a line with a single # and an equals sign is read as a
    // key.
    if (line.isEmpty() || line.startsWith("##") || line.startsWith(';')) continue;
    if (line.startsWith('[') && line.contains(']')) {
      section = line.mid(1, line.indexOf(']') - 1).trimmed().toLower();
      continue;
    }
    const int eq = line.indexOf('=');
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed().toLower();
    // The first of several equal keys wins, and a section that appears twice is merged into one.
    // Section and key names are stored in lower case, so lookups ignore case.
    if (!sections_[section].contains(key)) sections_[section].insert(key, line.mid(eq + 1));
  }
}

// The text is cut to 259 characters before blanks and quotes go. Quotes are removed wherever they
// stand, not just at the ends.
QString ProfileFile::value(const QString &section, const QString &key) const {
  QString v = sections_.value(section.toLower()).value(key.toLower()).left(259);
  return v.trimmed().remove('"');
}

// The fallback is for a missing key only. A key that is present gives its leading digits, so
// "12abc" is 12 and a value that does not begin with a number is 0.
int ProfileFile::intValue(const QString &section, const QString &key, int fallback) const {
  const auto s = sections_.value(section.toLower());
  if (!s.contains(key.toLower())) return fallback;
  const QString v = s.value(key.toLower()).trimmed();
  int i = 0;
  const bool negative = v.startsWith('-');
  if (negative) ++i;
  qint64 n = 0;
  for (; i < v.size() && v[i].isDigit() && n < 0x7FFFFFFF; ++i) n = n * 10 + v[i].digitValue();
  return static_cast<int>(negative ? -n : n);
}

// ---- Resource unpacker -----------------------------------------------------------------
bool UnPackFromRes::InitResource() {
  // Both resources are needed: the archive is of no use without the library that decodes it.
  initialised_ = !resourceBytes(130).isEmpty() && !resourceBytes(131).isEmpty();
  return initialised_;
}

// Accepts a folder that already exists, otherwise tries to create it in one step and then level by
// level.
bool UnPackFromRes::SetOutDir(const QString &dir) {
  const QString path = Sandbox::confine(dir);
  if (path.isEmpty()) {
    WriteLogLine("UnPackFromRes::SetOutDir ->can,t creat %s ", qUtf8Printable(dir));
    return false;
  }
  if (QFileInfo(path).isDir()) {
    WriteLogLine("UnPackFromRes::SetOutDir ->The  outDir  %s is exist ", qUtf8Printable(path));
  } else if (QDir().mkdir(path)) {
    WriteLogLine("UnPackFromRes::SetOutDir ->Creat outDir  %s succes！ ", qUtf8Printable(path));
  } else {
    // Level by level from the left; a level whose parent is missing fails.
    QStringList levels;
    // Starts at 1 to skip the leading slash: "/a/b/c" gives the levels "/a" and "/a/b", and the
    // full path is added after the loop.
    for (int i = 1; i < path.size(); ++i)
      if (path[i] == '/') levels << path.left(i);
    levels << path;
    for (const QString &level : levels) {
      if (QFileInfo(level).isDir()) {
        WriteLogLine("UnPackFromRes::SetOutDir ->The  outDir  %s is exist ", qUtf8Printable(level));
      } else if (Sandbox::confine(level).isEmpty() || !QDir().mkdir(level)) {
        WriteLogLine("UnPackFromRes::SetOutDir ->can,t creat %s ", qUtf8Printable(level));
        return false;
      }
    }
  }
  // Stored only after success and already confined, so a failed call leaves an earlier folder in
  // force.
  outDir_ = path;
  folderSet_ = true;
  return true;
}

bool UnPackFromRes::UnPack() {
  if (!folderSet_) {
    WriteLogLine("UnPackFromRes::UnPack ->didn,t set Dir ");
    return false;
  }
  if (!initialised_) {
    WriteLogLine("UnPackFromRes::UnPack ->didn,t Init");
    return false;
  }
  // Without this, a second call would append the same entries again and write each file twice.
  list_.clear();
  if (!GetResourceList()) {
    WriteLogLine("UnPackFromRes::UnPack ->GetResourceList Fail");
    return false;
  }
  if (!UnPackFromList()) {
    WriteLogLine("UnPackFromRes::UnPack ->UnPackFromList Fail");
    return false;
  }
  return true;
}

bool UnPackFromRes::GetResourceList() {
  if (!folderSet_) {
    WriteLogLine("UnPackFromRes::GetResourceList ->didn,t set Dir ");
    return false;
  }
  if (!initialised_) {
    WriteLogLine("UnPackFromRes::GetResourceList ->didn,t Init");
    return false;
  }
  const QString table = loadString(105);
  if (table.isEmpty()) {
    WriteLogLine("UnPackFromRes::GetResourceList ->load table fail");
    return false;
  }
  for (const QString &item : table.split(',', Qt::SkipEmptyParts)) {
    // "130-104" splits into resource 130 and name 104; an item without exactly two parts is
    // skipped.
    const QStringList ids = item.split('-');
    if (ids.size() != 2) continue;
    const int nameId = ids[1].toInt();
    // Only the library (104) takes the platform's library name. ExtractArchive() builds its path
    // with the same call, so the two have to stay in step.
    const QString name = quillon::platform::runtimeLibraryName(loadString(nameId).toStdString()).c_str();
    list_.append(Entry{ids[0].toInt(), nameId, outDir_ + "/" + (nameId == 104 ? name : loadString(nameId))});
  }
  return true;
}

// Stops at the first entry that fails; files already written stay in the folder.
bool UnPackFromRes::UnPackFromList() {
  if (list_.isEmpty()) {
    WriteLogLine("UnPackFromRes::UnPackFromList ->List unknow error!");
    return false;
  }
  for (const Entry &e : list_) {
    const QByteArray data = resourceBytes(e.resourceId);
    const QString out = Sandbox::confine(e.outPath);
    if (data.isEmpty() || out.isEmpty() || !quillon::platform::writeWholeFile(out, data)) {
      WriteLogLine("UnPackFromRes::UnPackFromList ->Get Source %s fail!", qUtf8Printable(e.outPath));
      return false;
    }
  }
  Q_UNUSED(kResourceType);
  return true;
}

// ---- Installer -------------------------------------------------------------------------
Installer::Installer(SetupView &view, const OsInfo &os) : view_(view), os_(os) {}

// The worker is joined first because it is the one that starts driver_; once it has ended, no new
// driver thread can appear. On the window's thread wait() should have run before, as these joins
// run no event loop.
Installer::~Installer() {
  if (worker_.joinable()) worker_.join();
  // Every tool the threads wait for is ended at its bound, so both threads end.
  if (driver_.joinable()) driver_.join();
}

// The worker reads both paths without a lock, so they must not change once start() has been
// called.
void Installer::setFolders(const QString &programFiles, const QString &unpackDir) {
  programFiles_ = programFiles;
  unpackDir_ = unpackDir;
}

// An earlier run must have been joined by wait() before this is called again, since assigning to a
// std::thread that is still joinable ends the program.
void Installer::start() {
  workerEnded_ = false;
  worker_ = std::thread([this] {
    workerResult_ = ThreadAdapterSetup();
    // Set after the result and before the wake-up call: wait() looks at the flag again when an
    // event arrives, and would go back to sleep if it were not yet true.
    workerEnded_ = true;
    // Wakes a wait on the window's thread.
    if (QCoreApplication *app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
  });
}

int Installer::wait() {
  // The window's thread waits in its event loop: the worker's boxes and its calls to the window
  // are queued to it and would never be taken by a plain join.
  QCoreApplication *app = QCoreApplication::instance();
  if (worker_.joinable() && app && QThread::currentThread() == app->thread())
    while (!workerEnded_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // On any other thread, or without an application, this join does all the waiting. It also makes
  // the result visible here, and a second call just returns that result again.
  if (worker_.joinable()) worker_.join();
  return workerResult_;
}

// Called as "return fail(), 1", so the worker ends with 1 after the box and the abort. Steps that
// show a box of their own are followed by this general one.
void Installer::fail() {
  messageBox("Error!!!", kFailure);
  view_.setupAbort();
}

// The flag is cleared before the thread exists; cleared later, it could wipe out the end of a
// quick driver run. The return value says nothing about the driver, whose result is read after
// waitDriver().
bool Installer::startDriverThread() {
  {
    std::lock_guard<std::mutex> lock(driverMutex_);
    driverEnded_ = false;
  }
  driver_ = std::thread([this] {
    const int result = ThreadSetupDriver();
    std::lock_guard<std::mutex> lock(driverMutex_);
    driverResult_ = result;
    driverEnded_ = true;
    driverDone_.notify_all();
  });
  return true;
}

// True means that the driver thread has ended, not that it succeeded. As the flag is checked as
// well as the signal, an end that came before the call is noticed at once. The time is multiplied
// by the sandbox's time scale.
bool Installer::waitDriver(int ms) {
  std::unique_lock<std::mutex> lock(driverMutex_);
  const auto wait = std::chrono::milliseconds(static_cast<long long>(ms * Sandbox::timeScale()));
  return driverDone_.wait_for(lock, wait, [this] { return driverEnded_; });
}

// Returns 0 for success and 1 for failure, the reverse of ThreadSetupDriver().
int Installer::ThreadAdapterSetup() {
  WriteLogLine("{ThreadAdapterSetup}ThreadAdapterSetup start\n");
  progress(5);
  if (!ExtractArchive()) return fail(), 1;
  return continueAfterExtract();
}

int Installer::continueAfterExtract() {
  Sandbox::sleepMs(200);
  progress(10);
  // Has to precede the copying and the driver thread, as it fills in the target folder, the source
  // paths and the tool name that they use.
  if (!ReadConfigFromIni()) return fail(), 1;
  progress(15);
  Sandbox::sleepMs(500);
  progress(20);
  if (!copyFiles()) return fail(), 1;
  progress(25);
  Sandbox::sleepMs(200);

  // A driver thread still running after the loop is waited for, and its own result judged.
  auto driverSucceeded = [this] {
    // A driver thread that outlasts even this wait counts as failed, and its result is not read.
    // The destructor still joins it.
    if (!waitDriver(kDriverEndWaitMs)) return false;
    std::lock_guard<std::mutex> lock(driverMutex_);
    return driverResult_ != 0;
  };

  // On XP with a driver not marked WHQL the service is installed before the driver; in all other
  // cases it comes after the driver has succeeded.
  if (os_.osType == OS_TYPE_XP && !whql_) {
    progress(30);
    if (!installAutoService()) {
      WriteLogLine("ThreadSetupDriAndUI>> installUtility Fail!\n");
      return fail(), 1;
    }
    progress(35);
    Sandbox::sleepMs(1000);
    progress(39);
    startDriverThread();
    progress(40);
    int p = 40;
    bool timedOut;
    // Each pass waits up to 2 seconds and moves the bar by one, from 41 to 73. The 34th pass
    // breaks off, so the loop lasts at most 68 seconds before scaling; driverSucceeded() then does
    // the remaining waiting.
    do {
      timedOut = !waitDriver(2000);
      if (++p >= 74) break;
      progress(p);
    } while (timedOut);
    if (!driverSucceeded()) return fail(), 1;
    progress(75);
  } else {
    progress(26);
    startDriverThread();
    progress(30);
    int p = 30;
    bool timedOut;
    // Passes of 1 second move the bar by 5, from 35 to 60. The seventh adds a last wait of 3
    // seconds, which makes at most 10 seconds before scaling.
    do {
      timedOut = !waitDriver(1000);
      if (p >= 60) {
        timedOut = !waitDriver(3000);
        break;
      }
      p += 5;
      progress(p);
    } while (timedOut);
    if (!driverSucceeded()) return fail(), 1;
    progress(65);
    progress(70);
    if (!installAutoService()) {
      WriteLogLine("ThreadSetupDriAndUI>> installUtility Fail!\n");
      return fail(), 1;
    }
    progress(75);
  }

  Sandbox::sleepMs(3000);
  progress(79);
  if (!createShoutCut()) {
    WriteLogLine("ThreadSetupDriAndUI>> createShoutCut Fail!\n");
    return fail(), 1;
  }
  Sandbox::sleepMs(1500);
  progress(83);
  Sandbox::sleepMs(2000);
  progress(91);
  // By now everything is installed, so leftover temporary files are logged and do not fail the
  // setup.
  if (!delTempFile()) WriteLogLine("ThreadSetupDriAndUI>> delTempFile Fail!\n");
  Sandbox::sleepMs(2000);
  progress(98);
  Sandbox::sleepMs(2000);
  progress(100, true);
  Sandbox::sleepMs(2000);
  view_.setupEnd();
  return 0;
}

// Loads the decoder library that UnPackFromRes wrote to the unpack folder and lets it extract the
// archive into that same folder.
bool Installer::ExtractArchive() {
  const QString archiveName = loadString(103);
  const QString library = join(unpackDir_, quillon::platform::runtimeLibraryName(loadString(104).toStdString()).c_str());
  const QString archive = join(unpackDir_, archiveName);
  const QString output = unpackDir_ + "/";
  const QString libraryPath = Sandbox::confine(library);
  void *lib = libraryPath.isEmpty() ? nullptr : dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    messageBox("AdapterSetup", "Load library error,Setup is not complete!");
    return false;
  }
  using ExtractFn = int (*)(const char *, const char16_t *, void (*)(const char16_t *));
  // dlsym checks no types: the function type above must match the library's export, with a narrow
  // archive path, a UTF-16 output folder and the progress callback.
  auto extract = reinterpret_cast<ExtractFn>(dlsym(lib, "ExtractFiles"));
  if (!extract) {
    messageBox("AdapterSetup", "GetProcAddress error!");
    dlclose(lib);
    return false;
  }
  const QString archivePath = Sandbox::confine(archive), outputPath = Sandbox::confine(output);
  const QByteArray narrow = QFile::encodeName(archivePath);
  const std::u16string wide = (outputPath + "/").toStdU16String();
  g_extractView = &view_;
  // A path that was refused, or an archive path of 260 bytes or more, gives 1 without calling the
  // decoder, so it takes the same failure route as an error from the decoder itself.
  const int rc = archivePath.isEmpty() || outputPath.isEmpty() || narrow.size() >= 260
                     ? 1
                     : extract(narrow.constData(), wide.c_str(), &extractProgress);
  g_extractView = nullptr;
  dlclose(lib);
  if (rc != 0) WriteLogLine("ExtractArchive>> ExtractFiles failed (%d)\n", rc);
  return rc == 0;
}

bool Installer::ReadConfigFromIni() {
  const ProfileFile ini(join(join(unpackDir_, loadString(113)), "FilesModifyConfig.ini"));
  // The fallback 0 is no valid supplier, so a missing file or key ends here as well. The supplier
  // later decides the tool, its arguments, the folder layout and the service program.
  supplier_ = ini.intValue("CurrentCard", "Chip_Supplier", 0);
  if (supplier_ != 1 && supplier_ != 2) {
    messageBox("Error!!!", "配置文件中芯片供应商设置为无效值！！");
    return false;
  }
  targetDir_ = join(programFiles_, ini.value("TargetDirSet", "TargetDir"));
  WriteLogLine("ReadConfigFromIni>>gTargetDir is %s", qUtf8Printable(targetDir_));
  serviceSource_ = ini.value("AutoInstSvc", "SOURCE_PATH");
  uninstallSource_ = ini.value("Uninst", "SOURCE_PATH");
  if (os_.architecture != 0) {
    toolSource_ = ini.value("DriverInstall", "Driver_Install_Tool_X64");
    toolName_ = supplier_ == 1 ? "WifiAutoInstallDriver64" : "RaInst64";
    WriteLogLine("ReadConfigFromIni>>OS architecture is x64");
  } else {
    toolSource_ = ini.value("DriverInstall", "Driver_Install_Tool_X86");
    toolName_ = supplier_ == 1 ? "WifiAutoInstallDriver" : "RaInst";
    WriteLogLine("ReadConfigFromIni>>OS architecture is x86");
  }
  toolPath_ = targetDir_ + "/DriverFiles/" + toolName_;
  // A missing key counts as WHQL, which leads to the plain install verb and the driver before the
  // service.
  whql_ = ini.intValue("DriverInstall", "DriverWHQL", 1) == 1;

  const char *stem = nullptr;
  switch (os_.osType) {
    case OS_TYPE_XP: WriteLogLine("ReadConfigFromIni>>OS type is xp"); stem = "Windows_XP"; break;
    case OS_TYPE_VISTA: WriteLogLine("ReadConfigFromIni>>OS type is vista"); stem = "Windows_Vista"; break;
    case OS_TYPE_WIN7: WriteLogLine("ReadConfigFromIni>>OS type is win7"); stem = "Windows_7"; break;
    case OS_TYPE_WIN8: WriteLogLine("ReadConfigFromIni>>OS type is win8"); stem = "Windows_8"; break;
    case OS_TYPE_WIN8_1: WriteLogLine("ReadConfigFromIni>>OS type is win8.1"); stem = "Windows_8_1"; break;
    case OS_TYPE_WIN10: WriteLogLine("ReadConfigFromIni>>OS type is win10"); stem = "Windows_10"; break;
    default: return true;  // no driver package folder: the driver step fails
  }
  // The system and architecture form the key whose value is the package folder, such as
  // "Windows_7_X64". Architectures other than 0 and 2 fail the step.
  QString key = stem;
  if (os_.architecture == 0) key += "_X86";
  else if (os_.architecture == 2) key += "_X64";
  else return false;
  (void)ini.intValue("SupportSystem", key, 0);  // read, not acted on
  driverPackage_ = ini.value("DriverInstall", key);
  return true;
}

// Copies a single file, the uninstaller, to the place that createShoutCut() later registers. The
// outcome of creating the folder is not checked here, since a missing folder makes the copy fail.
bool Installer::copyFiles() {
  const QString source = join(join(unpackDir_, uninstallSource_), "Uninstall");
  const QString destination = targetDir_ + "/Uninstall";
  CreateFolderPath(targetDir_);
  const QString from = Sandbox::confine(source), to = Sandbox::confine(destination);
  bool ok = !from.isEmpty() && !to.isEmpty() && QFileInfo(from).isFile();
  if (ok)
    ok = quillon::platform::copyWholeFile(from, to);
  if (!ok) WriteLogLine("copyFiles>>copy Config fail\n");
  return ok;
}

// Runs on the driver thread and returns 1 for success, 0 for failure. It reads the configured
// members without a lock because the worker has set them before starting this thread.
int Installer::ThreadSetupDriver() {
  WriteLogLine("ThreadSetupDriver>> begin!");
  if (driverPackage_.isEmpty()) {
    WriteLogLine("ThreadSetupDriver>> no driver package for this system!\n");
    return 0;
  }
  const QString sourceDir = join(unpackDir_, driverPackage_);
  WriteLogLine("ThreadSetupDriver>> szSrcDriverDir is %s!\n", qUtf8Printable(sourceDir));
  const QString driverDir = targetDir_ + "/DriverFiles";
  WriteLogLine("ThreadSetupDriver>> strDriverDir is %s!\n", qUtf8Printable(driverDir));
  const QString toolSource = join(unpackDir_, toolSource_);

  // Supplier 2 takes package and tool side by side in DriverFiles, and the tool is given the path
  // of the INF file found there. The tool has to be copied before it runs, as toolPath_ points
  // into this folder.
  if (supplier_ == 2) {
    CreateFolderPath(driverDir);
    if (!CopyFolderFiles(sourceDir, driverDir)) {
      WriteLogLine("ThreadSetupDriver>> copy DriverFiles Fail(%d)!\n", 5);
      return 0;
    }
    if (!CopyFolderFiles(toolSource, driverDir)) {
      WriteLogLine("ThreadSetupDriver>> copy Driver Tool Fail(%d)!\n", 5);
      return 0;
    }
    QString inf;
    if (!FindInfFileName(driverDir, inf)) {
      WriteLogLine("ThreadSetupDriver>> get  inf filename fail！\n");
      return 0;
    }
    const QString verb = os_.osType == OS_TYPE_XP && !whql_ ? "BetaInstall" : "Install";
    if (!runDriverTool({verb, driverDir + "/" + inf}, QString())) return 0;
  } else {
    // Here the package gets a subfolder named after its last path component, and the tool, started
    // in DriverFiles, is passed only "-i" and no INF path.
    const QString packageDir = driverDir + "/Driver/" + LastPathComponent(driverPackage_);
    WriteLogLine("ThreadSetupDriver>> strDriverDir is %s!\n", qUtf8Printable(packageDir));
    CreateFolderPath(packageDir);
    if (!CopyFolderFiles(sourceDir, packageDir)) {
      WriteLogLine("ThreadSetupDriver>> copy DriverFiles Fail(%d)!\n", 5);
      return 0;
    }
    if (!CopyFolderFiles(toolSource, driverDir)) {
      WriteLogLine("ThreadSetupDriver>> copy Driver Tool Fail(%d)!\n", 5);
      return 0;
    }
    if (!runDriverTool({"-i"}, driverDir)) return 0;
  }
  WriteLogLine("ThreadSetupDriver>> end!");
  return 1;
}

bool Installer::runDriverTool(const QStringList &arguments, const QString &workingDir) {
  // The tool's failure is the installation's: a driver it did not install is not installed.
  int code = 0;
  if (!runExe(toolPath_, arguments, workingDir, &code)) return false;
  if (code == kToolEndedAtBound) WriteLogLine("ThreadSetupDriver>> driver tool did not end and was ended!\n");
  else if (code != 0) WriteLogLine("ThreadSetupDriver>> driver tool failed (%d)!\n", code);
  return code == 0;
}

bool Installer::installAutoService() {
  WriteLogLine("installAutoService>> begin!");
  const QString source = join(unpackDir_, serviceSource_);
  const QString destination = targetDir_ + "/AutoInstSvc";
  CreateFolderPath(destination);
  // A failed copy is only logged; the step's result depends on the service program started below.
  if (!CopyFolderFiles(source, destination)) WriteLogLine("ThreadSetupDriver>> copy Driver Tool Fail(%d)!\n", 5);
  const QString program = destination + "/" + (supplier_ == 2 ? "RaAutoInstSrv" : "WifiAutoInstallSrv");
  // Without its service the adapter is not installed: a service program that cannot start or
  // fails fails the installation.
  int code = 0;
  if (!runExe(program, {supplier_ == 2 ? "/install" : "-i"}, QString(), &code)) return false;
  if (code == kToolEndedAtBound) WriteLogLine("installAutoService>> service program did not end and was ended!\n");
  else if (code != 0) WriteLogLine("installAutoService>> service program failed (%d)!\n", code);
  return code == 0;
}

// The uninstall command is quoted so that a target folder with spaces in its name still reads as
// one program path.
bool Installer::createShoutCut() {
  const QString uninstaller = targetDir_ + "/Uninstall";
  const QMap<QString, QString> values{
      {"DisplayIcon", ""},
      {"DisplayName", loadString(115)},
      {"DisplayVersion", GetFileVersionString(uninstaller)},
      {"InstallLocation", targetDir_},
      {"Publisher", loadString(118)},
      {"UninstallString", "\"" + uninstaller + "\""},
      {"URLInfoAbout", loadString(119)},
  };
  if (!Sandbox::writeUninstallEntry(loadString(117), values)) {
    WriteLogLine("createShoutCut>>CreateUnInstallShortcut fail \n");
    return false;
  }
  return true;
}

bool Installer::delTempFile() {
  WriteLogLine("delTempFile>> bagin !, delete folder is %s\n", qUtf8Printable(unpackDir_));
  WriteLogLine("WNDeleteFolder>> begin! lpFolderPath is %s \n", qUtf8Printable(unpackDir_));
  bool ok = RecursiveDelete(unpackDir_);
  if (!ok) {
    WriteLogLine("WNDeleteFolder>>RecursiveDelete fail, lpFolderPath is %s\n", qUtf8Printable(unpackDir_));
  } else if (!QDir().rmdir(Sandbox::confine(unpackDir_))) {
    WriteLogLine("WNDeleteFolder>> RemoveDirectory fail! lpFolderPath is  %s", qUtf8Printable(unpackDir_));
    ok = false;
  } else {
    WriteLogLine("WNDeleteFolder>> end! return TRUE \n");
  }
  WriteLogLine(ok ? "delTempFile>> end !\n" : "delTempFile>> WNDeleteFolder fail !\n");
  return ok;
}

}  // namespace adaptersetup
