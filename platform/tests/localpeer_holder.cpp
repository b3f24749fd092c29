// Test helper: the first instance of a channel that answers late or never.
//   localpeer_holder ID FOLDER MS   takes the lock, prints "held", answers only after MS
//                                   milliseconds (never for a negative MS) and prints
//                                   "got <message>" for each message.
#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <quillon/platform/qt/QtLocalPeer.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    quillon::platform::QtLocalPeer peer(QString::fromLocal8Bit(argv[1]), nullptr, QString::fromLocal8Bit(argv[2]));
    if (peer.isClient())
        return 3;
    if (!peer.lockFailure().isEmpty())
        return 4;
    QObject::connect(&peer, &quillon::platform::QtLocalPeer::messageReceived, [](const QString &message) {
        std::printf("got %s\n", message.toUtf8().constData());
        std::fflush(stdout);
    });
    std::printf("held\n");
    std::fflush(stdout);
    const int stallMs = QString::fromLocal8Bit(argv[3]).toInt();
    if (stallMs < 0) {
        for (;;)
            QThread::sleep(60);
    }
    QThread::msleep(stallMs);
    return app.exec();
}
