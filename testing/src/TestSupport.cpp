#include "quillon/testing/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>
#include <QtGlobal>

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

double timeScale()
{
    static const double scale = [] {
        bool ok = false;
        const double value = qEnvironmentVariable("QUILLON_TEST_TIME_SCALE").toDouble(&ok);
        return ok && value > 0 ? value : 1.0;
    }();
    return scale;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds bound)
{
    return std::chrono::milliseconds(qRound64(double(bound.count()) * timeScale()));
}

int scaledMs(int ms)
{
    return int(scaled(std::chrono::milliseconds(ms)).count());
}

namespace {

bool runUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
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

}  // namespace

bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    return runUntil(pred, scaled(timeout));
}

ScopedVariable::ScopedVariable(const char *name, const QByteArray &value)
    : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

ScopedVariable::~ScopedVariable()
{
    if (had_)
        qputenv(name_.constData(), old_);
    else
        qunsetenv(name_.constData());
}

void settle(int ms)
{
    runUntil([] { return false; }, std::chrono::milliseconds(ms));
}

}  // namespace quillon::testing
