// Uninstall: removes what AdapterSetup installed, inside the sandbox folder that stands for the
// Windows machine.
#include "Uninstaller.h"

#include "quillon/platform/qt/QtLocalPeer.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

SETUPFRAME_VERSION_RECORD("1.0.0.1");

using namespace setupframe;

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QStringList args = app.arguments();
  if (args.contains("--help") || args.contains("-h")) {
    std::printf(
        "Usage: Uninstall --sandbox DIR [INSTALL_FOLDER]\n"
        "Removes the wireless adapter's service, driver, uninstall entry and installation folder.\n"
        "Everything happens below the sandbox folder DIR (or QUILLON_SETUP_SANDBOX), which stands for\n"
        "the Windows machine; no real service, driver store or registry is touched. DIR is an empty\n"
        "folder or one the setup made before, never / or the home folder.\n"
        "Started without a folder it copies itself to Temp/UninstTmp and starts the copy.\n"
        "QUILLON_SETUP_ANSWER=yes|no answers the question without showing it.\n");
    return 0;
  }
  const QString root = Sandbox::rootFromArguments(args);
  if (!root.isEmpty() && !Sandbox::refusal(root).isEmpty())
    std::fprintf(stderr, "%s: %s is refused as the sandbox: %s\n", "Uninstall", qPrintable(root),
                 qPrintable(Sandbox::refusal(root)));
  if (root.isEmpty() || !Sandbox::install(root)) {
    messageBox("Error!!!", "未指定安装环境目录（--sandbox DIR 或 QUILLON_SETUP_SANDBOX）！");
    return 1;
  }
  if (args.size() == 4 && args[1] == "--remove-after") return uninstall::RemoveAfterExit(args[2].toLongLong(), args[3]);
  // The first start only hands over to the copy; it ends silently either way.
  if (args.size() < 2) {
    uninstall::CopySelfToTempAndStart(app.applicationFilePath());
    return 0;
  }

  // One of the installer and the uninstaller at a time: the installer's lock, held until the end.
  quillon::platform::QtLocalPeer lock(kSetupLockId, nullptr, setupLockFolder());
  if (lock.isClient()) {
    messageBox("Error!!!", setupLockHeldBySameProgram(lock.lockPath()) ? "卸载程序已经在运行！"
                                                                        : "安装程序正在运行，请在安装结束后再卸载！");
    return 1;
  }
  if (!lock.lockFailure().isEmpty()) {
    messageBox("Error!!!", "无法创建锁文件：" + lock.lockFailure());
    return 1;
  }
  // What an earlier run that was killed left is ended before anything else happens.
  holdRunRecord(lock.lockPath());
  if (!uninstall::AcceptedInstallDir(args[1])) {
    messageBox("Error!!!", "卸载目录与已安装的产品不符！");
    return 1;
  }
  const uninstall::Context context = uninstall::InitUninstallContext(args[1]);
  uninstall::UninstallDlg dialog(context);
  const QByteArray answer = qgetenv("QUILLON_SETUP_ANSWER").toLower();
  if (answer == "yes" || answer == "y") {
    QObject::connect(&dialog, &uninstall::UninstallDlg::removalEnded, &dialog, [&dialog](bool removed) {
      if (removed) dialog.accept();
    });
    QTimer::singleShot(0, &dialog, &uninstall::UninstallDlg::yes);
  } else if (!answer.isEmpty()) {
    QTimer::singleShot(0, &dialog, &QDialog::reject);
  }
  const int result = dialog.exec();
  // Nothing a removal tool started outlives the uninstallation.
  endLeftProcesses();
  if (result == uninstall::kRemovalFailed) return 1;  // the entry and the folder stay for another try
  if (result == QDialog::Accepted) {
    uninstall::FinishUninstall(context);
    const QString parent = ParentPath(context.installDir);
    if (IsFolderEmpty(parent)) ShellDelete(parent);
  }
  return 0;
}
