// AdapterSetup: installs the wireless adapter's driver, its auto-install service and its
// uninstall entry, inside a sandbox folder that stands for the Windows machine.
#include "SetupWindow.h"

#include "quillon/platform/qt/QtLocalPeer.h"

#include <QApplication>
#include <cstdio>

SETUPFRAME_VERSION_RECORD("1.0.0.1");

using namespace setupframe;

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QStringList args = app.arguments();
  if (args.contains("--help") || args.contains("-h")) {
    std::printf(
        "Usage: AdapterSetup --sandbox DIR\n"
        "Installs the wireless adapter's driver, service and uninstall entry.\n"
        "Everything is written below the sandbox folder DIR (or QUILLON_SETUP_SANDBOX), which stands\n"
        "for the Windows machine: ProgramFiles/, Temp/, AppData/Roaming/, registry/ and sandbox.ini.\n"
        "DIR is an empty folder or one the setup made before, never / or the home folder.\n"
        "No real driver store, service or registry is touched.\n"
        "QUILLON_SETUP_LOG=1 writes AppData/Roaming/InstallLog/Install.log;\n"
        "QUILLON_SETUP_ANSWER=ok shows no message box (boxes go to standard error).\n");
    return 0;
  }
  const QString root = Sandbox::rootFromArguments(args);
  if (!root.isEmpty() && !Sandbox::refusal(root).isEmpty())
    std::fprintf(stderr, "%s: %s is refused as the sandbox: %s\n", "AdapterSetup", qPrintable(root),
                 qPrintable(Sandbox::refusal(root)));
  if (root.isEmpty() || !Sandbox::install(root)) {
    messageBox("Error!!!", "未指定安装环境目录（--sandbox DIR 或 QUILLON_SETUP_SANDBOX）！");
    return 1;
  }
  quillon::platform::QtLocalPeer peer(kSetupLockId, nullptr, setupLockFolder());
  if (peer.isClient()) {
    // An uninstallation under way would remove what this one installs.
    if (!setupLockHeldBySameProgram(peer.lockPath())) {
      messageBox("Error!!!", "卸载程序正在运行，请在卸载结束后再安装！");
      return 1;
    }
    messageBox("Error!!!", "安装程序已经在运行！");
    return 0;
  }
  if (!peer.lockFailure().isEmpty()) {
    messageBox("Error!!!", "无法创建锁文件：" + peer.lockFailure());
    return 1;
  }
  // What an earlier run that was killed left is ended before anything else happens.
  holdRunRecord(peer.lockPath());
  if (!IsRunAsAdmin()) {
    messageBox("Error!!!", "请以管理员身份运行程序！");
    return 0;
  }
  OsInfo os;
  DetectOsVersion(os);
  if (os.osType == OS_TYPE_VISTA) {
    messageBox("Error!!!", "网卡不支持您当前使用的系统，请更换系统使用该网卡！");
    return 0;
  }
  adaptersetup::SetupWindow window(os);
  window.show();
  if (!window.initialise()) return 0;
  app.exec();
  const int result = window.installerResult();
  // Nothing a driver tool or service program started outlives the setup.
  endLeftProcesses();
  return result;
}
