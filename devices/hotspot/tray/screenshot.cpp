// Writes a picture of the tray program's window (before it hides) to the given file.
#include "HotspotTray.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QTemporaryDir dir;
    HotspotTray window(dir.path() + QStringLiteral("/scanConfig.ini"));
    window.show();
    app.processEvents();
    return window.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
