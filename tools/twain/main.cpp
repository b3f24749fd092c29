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
        qWarning("TWAIN: %s; this start ends", qPrintable(reason));
        const QString text = QStringLiteral("The program cannot start: %1").arg(reason);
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
