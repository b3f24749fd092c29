// Pictures of the uninstaller's question and its done state, for docs/.
#include "Uninstaller.h"

#include <QApplication>
#include <QTemporaryDir>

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
  return 0;
}
