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
    // A running instance takes the raise and this start ends; one that never answers, or a lock
    // that cannot be made, ends it with the reason, told to a person who started it from the
    // desktop, too.
    using HandOver = quillon::platform::QtLocalPeer::HandOver;
    const HandOver handed = peer.handOver(QStringLiteral("raise_window_noop"), 4000);
    if (handed == HandOver::Delivered)
        return 0;
    if (handed != HandOver::BecameInstance) {
        const QString reason =
            handed == HandOver::NoAnswer ? QStringLiteral("the running instance does not answer") : peer.lockFailure();
        qWarning("HotspotTray: %s; this start ends", qPrintable(reason));
        const QString text = QStringLiteral("The program cannot start: %1").arg(reason);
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
