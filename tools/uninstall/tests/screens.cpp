// Pictures of the uninstaller's question, its done state and its refusal box, for docs/.
#include "Uninstaller.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  const QString out = argc > 1 ? argv[1] : ".";
  QTemporaryDir box;
  setupframe::Sandbox::install(box.path());
  uninstall::UninstallDlg dialog(uninstall::Context{});
  dialog.show();
  app.processEvents();
  dialog.grab().save(out + "/uninstall-question.png");
  dialog.showDone();
  app.processEvents();
  dialog.grab().save(out + "/uninstall-done.png");
  // The box of an uninstallation started while a setup runs.
  QTimer::singleShot(300, [&] {
    if (QWidget *box = QApplication::activeModalWidget()) {
      box->grab().save(out + "/uninstall-setup-running.png");
      box->close();
    }
  });
  setupframe::messageBox("Error!!!", "安装程序正在运行，请在安装结束后再卸载！");
  return 0;
}
