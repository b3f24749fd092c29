// TWAIN: drives one Tarn sensor for the TWAIN data source; one instance per user.
#include <QApplication>

#include "TwainStyle.h"
#include "Widget.h"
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
        return 1;
    }
    quillon::preloadImageCodecs();
    Widget window;
    window.show();
    TwainStyle::apply(app);
    return app.exec();
}
