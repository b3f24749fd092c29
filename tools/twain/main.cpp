// TWAIN: drives one Tarn sensor for the TWAIN data source; one instance per user.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "TwainStyle.h"
#include "Widget.h"
#include "quillon/platform/qt/DialogAnswers.h"
#include "quillon/platform/qt/QtLocalPeer.h"
#include "quillon/ImageCodecs.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    quillon::platform::QtLocalPeer peer("ZavazoRUVAR");
    if (peer.isClient()) {
        peer.sendMessage("raise_window_noop", 4000);
        return 0;
    }
    if (!peer.lockFailure().isEmpty()) {
        qWarning("TWAIN: %s; this start ends", qPrintable(peer.lockFailure()));
        // Told to a person who started it from the desktop, too.
        const QString text = QStringLiteral("The program cannot start: %1").arg(peer.lockFailure());
        QMessageBox box(QMessageBox::Critical, QStringLiteral("TWAIN"), text, QMessageBox::Ok);
        quillon::platform::DialogAnswers::report(text);
        quillon::platform::DialogAnswers::clickWhenShown(box.button(QMessageBox::Ok));
        box.exec();
        return 1;
    }
    quillon::preloadImageCodecs();
    Widget window;
    window.show();
    TwainStyle::apply(app);
    return app.exec();
}
