#pragma once
// Stops a server (SIGSTOP) for a part of a test: the system still takes its connections, and the
// requests sent on them wait unread in their sockets until it goes on, which it always does
// before the test ends. requestsWaiting() counts the connections made since the stop whose bytes
// the server holds unread (from the system's socket table), so a test waits for a request to have
// reached the stopped server, not for a time.
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>
#include <csignal>
#include <sys/types.h>

class StalledServer
{
public:
    StalledServer(qint64 pid, quint16 port) : pid_(pid), port_(port)
    {
        before_ = connections(false);
        ::kill(pid_t(pid_), SIGSTOP);
    }
    ~StalledServer() { resume(); }
    StalledServer(const StalledServer &) = delete;
    StalledServer &operator=(const StalledServer &) = delete;

    void resume()
    {
        if (pid_ > 0)
            ::kill(pid_t(pid_), SIGCONT);
        pid_ = 0;
    }
    int requestsWaiting() const
    {
        int waiting = 0;
        for (const QString &peer : connections(true))
            waiting += !before_.contains(peer);
        return waiting;
    }

private:
    // The client ends ("address:port" as the table writes them) of the server's connections on
    // 127.0.0.1 (only those with unread bytes when unread is set).
    QSet<QString> connections(bool unread) const
    {
        QSet<QString> peers;
        QFile table("/proc/net/tcp");
        if (!table.open(QIODevice::ReadOnly))
            return peers;
        const QString local = QString("0100007F:%1").arg(port_, 4, 16, QChar('0')).toUpper();
        table.readLine();  // the heading
        while (!table.atEnd()) {
            const QStringList f = QString::fromLatin1(table.readLine()).simplified().split(' ');
            // sl local remote state tx_queue:rx_queue ...; state 01 is an established connection.
            if (f.size() < 5 || f.at(1) != local || f.at(3) != "01")
                continue;
            if (unread && f.at(4).section(':', 1).toULongLong(nullptr, 16) == 0)
                continue;
            peers.insert(f.at(2));
        }
        return peers;
    }

    qint64 pid_;
    quint16 port_;
    QSet<QString> before_;
};
