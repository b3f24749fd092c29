#include "Uninstaller.h"

#include "ui_UninstallDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QShortcut>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

using namespace setupframe;

// The icon lives in this static library's resources.
static void initUninstallResources() { Q_INIT_RESOURCE(uninstall); }

namespace uninstall {

bool CopySelfToTempAndStart(const QString &selfPath) {
  const QString temp = Sandbox::temp();
  const QString copy = Sandbox::confine(temp + "/UninstTmp");
  if (copy.isEmpty()) return false;
  QFile::remove(copy);
  QFile::remove(Sandbox::confine(temp + "/Uninstall"));
  if (!QFile::copy(selfPath, copy)) return false;
  QString folder = QFileInfo(selfPath).absolutePath();
  return QProcess::startDetached(copy, {folder});
}

bool AcceptedInstallDir(const QString &dir) {
  const QString given = Sandbox::confine(dir);
  if (given.isEmpty() || !Sandbox::uninstallEntryExists(kEntryKey)) return false;
  const QString registered = Sandbox::confine(Sandbox::readUninstallEntry(kEntryKey).value("InstallLocation"));
  return !registered.isEmpty() && given == registered && QFileInfo(given + "/Uninstall").isFile();
}

Context InitUninstallContext(const QString &installDir) {
  Context c;
  c.installDir = Sandbox::confine(installDir);
  if (QFileInfo::exists(c.installDir + "/AutoInstSvc/WifiAutoInstallSrv")) c.supplier = 1;
  else if (QFileInfo::exists(c.installDir + "/AutoInstSvc/RaAutoInstSrv")) c.supplier = 2;
  DetectOsVersion(c.os, false);
  const bool x64 = c.os.architecture == 2;
  if (c.supplier == 1) c.toolName = x64 ? "WifiAutoInstallDriver64" : "WifiAutoInstallDriver";
  else if (c.supplier == 2) c.toolName = x64 ? "RaInst64" : "RaInst";
  return c;
}

namespace {
// Runs a removal program and waits for it; true only when it ended with 0, so that a service or
// a driver that was not removed stops the removal with the entry and the folder still there.
bool runRemoval(const QString &program, const QStringList &arguments, const QString &workingDir = QString()) {
  int code = 0;
  if (!runExe(program, arguments, workingDir, &code)) return false;
  if (code == kToolEndedAtBound) WriteLogLine("runRemoval>> %s did not end and was ended!\n", qUtf8Printable(program));
  else if (code != 0) WriteLogLine("runRemoval>> %s failed (%d)!\n", qUtf8Printable(program), code);
  return code == 0;
}

bool UninstallAutoService(const Context &c) {
  bool removed = false;
  if (c.supplier == 2) removed = runRemoval(c.installDir + "/AutoInstSvc/RaAutoInstSrv", {"/uninstall"});
  else if (c.supplier == 1) removed = runRemoval(c.installDir + "/AutoInstSvc/WifiAutoInstallSrv", {"-u"});
  if (!removed) messageBox("Error!!!", "AutoInstSvc删除失败！");
  return removed;
}

bool UninstallDriver(const Context &c) {
  const QString driverDir = c.installDir + "/DriverFiles";
  const QString tool = driverDir + "/" + c.toolName;
  bool removed;
  if (c.supplier == 2) {
    QString inf;
    if (!FindInfFileName(driverDir, inf)) WriteLogLine("ThreadSetupDriver>> get  inf filename fail！\n");
    removed = runRemoval(tool, {"Uninstall", driverDir + "/" + inf});
  } else {
    removed = !c.toolName.isEmpty() && runRemoval(tool, {"-u"}, driverDir);
  }
  if (!removed) messageBox("Error!!!", "Driver删除失败！");
  return removed;
}

void RemoveShortcut() {
  WriteLogLine("RemoveShortcut begin.\n");
  if (Sandbox::uninstallEntryExists(kEntryKey) && !Sandbox::removeUninstallEntry(kEntryKey))
    WriteLogLine("Error opening key.\n");
  WriteLogLine("RemoveShortcut end.\n");
}
}  // namespace

bool ThreadUninstall(const Context &c) {
  if (!UninstallAutoService(c)) return false;
  if (!UninstallDriver(c)) return false;
  RemoveShortcut();
  if (RecursiveDelete(c.installDir)) QDir().rmdir(c.installDir);
  ShellDelete(c.installDir);
  const QString parent = ParentPath(c.installDir);
  if (IsFolderEmpty(parent)) ShellDelete(parent);
  return true;
}

void FinishUninstall(const Context &c) {
  OsInfo os;
  DetectOsVersion(os, false);
  if (os.osType == OS_TYPE_XP && os.architecture == 0 && QFileInfo::exists(c.installDir)) ShellDelete(c.installDir);
  DeleteSelf(QCoreApplication::applicationFilePath());
}

bool DeleteSelf(const QString &file) {
  const QString target = Sandbox::confine(file);
  if (target.isEmpty()) return false;
  return QProcess::startDetached(target, {"--remove-after", QString::number(QCoreApplication::applicationPid()), target});
}

namespace {
// Whether process pid still runs the program in file: a process that has ended (also one whose
// status is not yet taken) or that runs another program under the same id does not.
bool runsProgram(qint64 pid, const QString &file) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
  char link[4096];
  const ssize_t n = ::readlink(QString("/proc/%1/exe").arg(pid).toLocal8Bit().constData(), link, sizeof link - 1);
  if (n <= 0) return false;  // no program image: ended
  const QString exe = QFile::decodeName(QByteArray(link, static_cast<int>(n)));
  const QString canonical = QFileInfo(file).canonicalFilePath();
  return exe == canonical || exe == canonical + " (deleted)";
}
}  // namespace

int RemoveAfterExit(qint64 pid, const QString &file) {
  const QString target = Sandbox::confine(file);
  if (target.isEmpty() || pid <= 0) return 1;
  for (int i = 0; i < 1200 && runsProgram(pid, target); ++i) QThread::msleep(50);
  if (runsProgram(pid, target)) return 1;
  return QFile::remove(target) ? 0 : 1;
}

UninstallDlg::UninstallDlg(const Context &context, QWidget *parent)
    : QDialog(parent), ui_(std::make_unique<Ui::UninstallDlg>()), context_(context) {
  initUninstallResources();
  ui_->setupUi(this);
  const QString appData = Sandbox::appDataRoaming();
  const QString logDir = appData + "/UninstallLog";
  if (!QFileInfo(logDir).isDir()) {
    WriteLogLine("log dir is invalid\n");
    QDir().mkdir(Sandbox::confine(logDir));
  }
  WriteLogLine("{OnInitDialog} gLogDir is %s", qUtf8Printable(logDir));
  setLogPath(logDir + "/Uninstall.log");
  WriteLogLine("{OnInitDialog} gLogPath is %s", qUtf8Printable(logPath()));
  setWindowIcon(QIcon(":/uninstall/128"));
  ui_->labelBusy->hide();
  ui_->labelDone->hide();
  ui_->buttonOk->hide();
  connect(ui_->buttonYes, &QPushButton::clicked, this, &UninstallDlg::yes);
  connect(ui_->buttonNo, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->buttonOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(new QShortcut(QKeySequence(Qt::Key_Y), this), &QShortcut::activated, ui_->buttonYes, &QPushButton::click);
  connect(new QShortcut(QKeySequence(Qt::Key_N), this), &QShortcut::activated, ui_->buttonNo, &QPushButton::click);
}

UninstallDlg::~UninstallDlg() {
  if (worker_.joinable()) worker_.join();
}

void UninstallDlg::yes() {
  if (worker_.joinable() || ended_) return;
  ui_->labelQuestion->hide();
  ui_->labelBusy->show();
  ui_->labelDone->hide();
  ui_->buttonYes->hide();
  ui_->buttonNo->hide();
  // The removal's boxes are queued to this thread and shown by its event loop, which runs on
  // meanwhile; the worker hands its result back the same way.
  worker_ = std::thread([this] {
    const bool removed = ThreadUninstall(context_);
    QMetaObject::invokeMethod(this, [this, removed] { onRemovalEnded(removed); }, Qt::QueuedConnection);
  });
}

void UninstallDlg::onRemovalEnded(bool removed) {
  worker_.join();
  ended_ = true;
  if (removed) showDone();
  else done(kRemovalFailed);  // the box of the tool that failed was shown
  emit removalEnded(removed);
}

void UninstallDlg::reject() {
  if (!removing()) QDialog::reject();
}

void UninstallDlg::closeEvent(QCloseEvent *event) {
  if (removing()) event->ignore();
  else QDialog::closeEvent(event);
}

void UninstallDlg::showDone() {
  ui_->labelQuestion->hide();
  ui_->labelBusy->hide();
  ui_->buttonYes->hide();
  ui_->buttonNo->hide();
  ui_->labelDone->show();
  ui_->buttonOk->show();
  repaint();
}

}  // namespace uninstall
