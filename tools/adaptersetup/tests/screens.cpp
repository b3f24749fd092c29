// Pictures of the installer window at about half and at 100 %, of its about box and of its
// failure and refusal boxes, for docs/.
#include "SetupWindow.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  const QString out = argc > 1 ? argv[1] : ".";
  QTemporaryDir box;
  setupframe::Sandbox::install(box.path());
  setupframe::OsInfo os;
  adaptersetup::SetupWindow window(os);
  window.show();
  const struct {
    bool finished;
    int percent;
    const char *file;
  } states[] = {{false, 45, "adaptersetup-45.png"}, {true, 100, "adaptersetup-100.png"}};
  for (const auto &s : states) {
    window.SetProgress(s.finished, s.percent);
    app.processEvents();
    window.grab().save(out + "/" + s.file);
  }
  QTimer::singleShot(200, [&] {
    if (QWidget *about = QApplication::activeModalWidget()) {
      about->grab().save(out + "/adaptersetup-about.png");
      about->close();
    }
  });
  window.showAbout();
  // The boxes of a failed setup and of a setup started while the uninstaller works.
  const struct {
    const char *text;
    const char *file;
  } boxes[] = {{"初始化失败！请删除软件并重启电脑再试！", "adaptersetup-failed.png"},
               {"卸载程序正在运行，请在卸载结束后再安装！", "adaptersetup-uninstall-running.png"}};
  for (const auto &b : boxes) {
    QTimer::singleShot(300, [&] {
      if (QWidget *box = QApplication::activeModalWidget()) {
        box->grab().save(out + "/" + b.file);
        box->close();
      }
    });
    setupframe::messageBox("Error!!!", b.text);
  }
  return 0;
}
