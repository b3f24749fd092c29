// UpgradeFetch: downloads one upgrade package without showing anything; always exits with 0.
#include "ObjectStorageSettings.h"
#include "Widget.h"
#include "ossDownload.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The window is never shown, so the program also runs where no display is.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY")
        && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ObjectStorageSettings::load().apply();
    Widget window;
    window.download()->start();
    app.exec();
    return 0;
}
