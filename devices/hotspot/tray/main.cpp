// HotspotTray: keeps the hotspot open while the main program is not running.
#include "HotspotTray.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <quillon/platform/qt/DialogAnswers.h>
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
        // Told to a person who started it from the desktop, too.
        const QString text = QStringLiteral("The program cannot start: %1").arg(peer.lockFailure());
        QMessageBox box(QMessageBox::Critical, QStringLiteral("HotspotTray"), text, QMessageBox::Ok);
        quillon::platform::DialogAnswers::report(text);
        quillon::platform::DialogAnswers::clickWhenShown(box.button(QMessageBox::Ok));
        box.exec();
        return 1;
    }
    HotspotTray window;
    window.show();
    return app.exec();
}
