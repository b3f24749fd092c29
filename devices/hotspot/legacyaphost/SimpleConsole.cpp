#include "SimpleConsole.h"

#include <quillon/platform/qt/DialogAnswers.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <cstdio>
#include <thread>

namespace DialogAnswers = quillon::platform::DialogAnswers;

namespace {

std::mutex &logMutex()
{
    static std::mutex m;
    return m;
}

void printLine(const QString &text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

bool hasDisplay()
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

}  // namespace

SimpleConsole::SimpleConsole(QString programDir) : m_programDir(std::move(programDir))
{
    m_advertiser.setListener(this);
}

SimpleConsole::~SimpleConsole() { m_advertiser.setListener(nullptr); }

QByteArray SimpleConsole::formatEntry(const QDateTime &time, const QString &text)
{
    const QDate d = time.date();
    const QTime t = time.time();
    return "\r\n"
           + QStringLiteral("%1-%2-%3 %4:%5  ").arg(d.year()).arg(d.month()).arg(d.day()).arg(t.hour()).arg(t.minute()).toLocal8Bit()
           + text.toLocal8Bit();
}

void SimpleConsole::logEntry(const QString &text)
{
    std::lock_guard<std::mutex> lock(logMutex());
    QFile f(QStringLiteral("./Wlanlog.txt"));
    if (f.open(QIODevice::Append))
        f.write(formatEntry(QDateTime::currentDateTime(), text));
}

void SimpleConsole::signalEvent()
{
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_eventSet = true;
    }
    m_event.notify_one();
}

void SimpleConsole::showNotice(const QString &text)
{
    if (DialogAnswers::unattended()) {
        DialogAnswers::report(text);
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Notice"), text, QMessageBox::Ok);
        DialogAnswers::clickWhenShown(box.button(QMessageBox::Ok));
        box.exec();
        return;
    }
    if (!hasDisplay()) {
        std::fprintf(stderr, "Notice: %s\n", text.toLocal8Bit().constData());
        return;
    }
    QMessageBox::information(nullptr, QStringLiteral("Notice"), text, QMessageBox::Ok);
}

void SimpleConsole::StartSoftAp(const QString &ssid, long long holdMs)
{
    const QString passphrase = QSettings(m_programDir + QStringLiteral("/setting.ini"), QSettings::IniFormat)
                                   .value(QStringLiteral("WIFI/passphrase"), QStringLiteral("kelp5870"))
                                   .toString();
    const QString defaultName = QStringLiteral("DefaultName");
    if (ssid.isEmpty() || ssid == defaultName || passphrase.isEmpty() || passphrase == defaultName) {
        showNotice(QStringLiteral("Pls input wifi SSID"));
        return;
    }
    m_advertiser.setSsid(ssid);
    m_advertiser.setPassphrase(passphrase);
    const auto hold = [this, holdMs] {
        std::unique_lock<std::mutex> lock(m_eventMutex);
        m_event.wait_for(lock, std::chrono::milliseconds(holdMs), [this] { return m_stopped; });
    };
    try {
        m_advertiser.Start();
        {
            std::unique_lock<std::mutex> lock(m_eventMutex);
            m_event.wait(lock, [this] { return m_eventSet || m_stopped; });
            m_eventSet = false;
        }
        hold();
    } catch (const WlanHostedNetworkException &e) {
        logEntry(QStringLiteral("Caught Exception: ") + QString::fromLocal8Bit(e.what()));
        hold();
    }
}

void SimpleConsole::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_stopped = true;
    }
    m_event.notify_all();
}

void SimpleConsole::OnPeerConnected(const QString &remoteHostName)
{
    logEntry(QStringLiteral("Peer connected: ") + remoteHostName);
}

void SimpleConsole::OnSoftApStarted() { signalEvent(); }

void SimpleConsole::OnSoftApStopped(const QString &)
{
    printLine(QStringLiteral("Soft AP stopped."));
    signalEvent();
}

void SimpleConsole::OnSoftApAborted(const QString &reason)
{
    printLine(QStringLiteral("Soft AP aborted: ") + reason);
    signalEvent();
}

void SimpleConsole::OnAsyncMethodError(const QString &message)
{
    logEntry(QStringLiteral("Caught exception in asynchronous method: ") + message);
}

void SimpleConsole::OnStatusText(const QString &) {}
