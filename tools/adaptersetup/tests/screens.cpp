// Pictures of the installer window at about half and at 100 %, and of its about box, for docs/.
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
  return 0;
}
