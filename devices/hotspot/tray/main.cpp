// HotspotTray: keeps the hotspot open while the main program is not running.
#include "HotspotTray.h"

#include <QApplication>

#include <quillon/platform/qt/QtLocalPeer.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    quillon::platform::QtLocalPeer peer(QStringLiteral("HotspotTray:") + QCoreApplication::applicationDirPath());
    if (peer.isClient()) {
        peer.sendMessage(QStringLiteral("raise_window_noop"), 4000);
        return 0;
    }
    if (!peer.lockFailure().isEmpty()) {
        qWarning("HotspotTray: %s; this start ends", qPrintable(peer.lockFailure()));
        return 1;
    }
    HotspotTray window;
    window.show();
    return app.exec();
}
