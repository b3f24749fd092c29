#include "quillon/testing/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>

namespace quillon::testing {

quint16 freeLoopbackPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

QString binDir()
{
    return QString::fromLocal8Bit(qgetenv("QUILLON_BIN_DIR"));
}

QString sourceDir()
{
    return QString::fromLocal8Bit(qgetenv("QUILLON_SOURCE_DIR"));
}

QString findSystemProgram(const QString &name)
{
    for (const char *dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        const QFileInfo info(QString::fromLatin1(dir) + '/' + name);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return {};
}

bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout.count());
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void settle(int ms)
{
    waitUntil([] { return false; }, std::chrono::milliseconds(ms));
}

}  // namespace quillon::testing
