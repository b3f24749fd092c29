#pragma once
// Test helpers: KovoSim as one scripted device on a loopback address (ended with the test, an
// unclean end failing it), and waiting for a condition while events run.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <quillon/testing/TestProcess.h>
#include <quillon/testing/TestSupport.h>

#include <functional>

namespace {

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS").
inline qint64 statusKb(const char *key)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(QByteArray(key) + ':'))
            return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The peak resident size starts again from the present one.
inline bool resetPeak()
{
    QFile f("/proc/self/clear_refs");
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

inline bool waitFor(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class Sim
{
public:
    Sim(const QString &address, const QString &script, const QVector<QByteArray> &images)
    {
        QFile s(m_dir.filePath("script"));
        s.open(QIODevice::WriteOnly);
        s.write(script.toUtf8());
        s.close();
        QStringList args{"--bind", address, "--script", s.fileName(), "--log", m_dir.filePath("log")};
        for (int i = 0; i < images.size(); ++i) {
            QFile f(m_dir.filePath(QStringLiteral("image%1").arg(i)));
            f.open(QIODevice::WriteOnly);
            f.write(images[i]);
            args << "--image" << f.fileName();
        }
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(quillon::testing::binDir() + "/KovoSim", args);
        m_ok = m_process.waitForStarted(10000) && m_process.waitForReadyRead(10000)
               && m_process.readAll().startsWith("listening");
    }
    bool ok() const { return m_ok; }
    QStringList log() const
    {
        QFile f(m_dir.filePath("log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    int count(const QString &line) const { return log().count(line); }

private:
    QTemporaryDir m_dir;
    quillon::testing::TestProcess m_process{QStringLiteral("KovoSim")};
    bool m_ok = false;
};

}  // namespace
