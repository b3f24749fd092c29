#include "HotspotTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <quillon/testing/TestSupport.h>

#include <unistd.h>

namespace hotspottest {

QString ownSegment()
{
    const qint64 pid = QCoreApplication::applicationPid();
    return QStringLiteral("127.%1.%2").arg(100 + pid % 100).arg((pid / 100) % 250 + 1);
}

QString program(const QString &name) { return quillon::testing::binDir() + QLatin1Char('/') + name; }

DataDir::DataDir() { QDir().mkpath(wifiDir()); }

void DataDir::writeIps(const QList<QPair<QString, QString>> &values)
{
    QSettings s(wifiDir() + QStringLiteral("/IPsetting.ini"), QSettings::IniFormat);
    for (const auto &v : values)
        s.setValue(v.first, v.second);
}

void DataDir::writePassphrase(const QString &passphrase)
{
    QSettings s(wifiDir() + QStringLiteral("/setting.ini"), QSettings::IniFormat);
    s.setValue(QStringLiteral("WIFI/passphrase"), passphrase);
}

SoftAp::SoftAp(const QStringList &args)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program(QStringLiteral("SoftApSim")), QStringList{QStringLiteral("--dir"), m_dir.path()} + args);
    m_ok = m_process.waitForStarted(5000) && m_process.waitForReadyRead(5000)
           && m_process.readAll().startsWith("listening");
    qputenv("QUILLON_SOFTAP", m_dir.path().toLocal8Bit());
    qputenv("QUILLON_FAKE_ADAPTERS", adapterFile().toLocal8Bit());
}

SoftAp::~SoftAp()
{
    qunsetenv("QUILLON_SOFTAP");
    qunsetenv("QUILLON_FAKE_ADAPTERS");
    m_process.stop();
}

bool SoftAp::ctl(const QStringList &words) const
{
    QProcess p;
    p.start(program(QStringLiteral("SoftApSim")), QStringList{QStringLiteral("--dir"), m_dir.path(), QStringLiteral("ctl")} + words);
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

QStringList SoftAp::log(const QString &prefix) const
{
    QFile f(m_dir.path() + QStringLiteral("/softap.log"));
    QStringList lines;
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.startsWith(prefix))
            lines.append(line);
    return lines;
}

KovoSim::KovoSim(const QStringList &devices)
{
    QStringList args;
    for (const QString &d : devices)
        args << QStringLiteral("--device") << d;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program(QStringLiteral("KovoSim")), args);
    m_ok = m_process.waitForStarted(5000) && m_process.waitForReadyRead(5000)
           && m_process.readAll().startsWith("listening");
}

}  // namespace hotspottest
