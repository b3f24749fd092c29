#pragma once
// Stops a server (SIGSTOP) for a part of a test: the system still takes its connections, and the
// requests sent on them wait unread in their sockets until it goes on, which it always does
// before the test ends. requestsWaiting() counts the connections made since the stop whose bytes
// the server holds unread (from the system's socket table), so a test waits for a request to have
// reached the stopped server, not for a time.
#include <QSet>
#include <QString>
#include <QStringList>
#include <csignal>
#include <fstream>
#include <string>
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

    // The server's connections as the system's table lists them (for a failure's message).
    QString describe() const
    {
        QStringList lines;
        for (const QString &line : tableLines())
            if (line.section(' ', 1, 1) == localAddress())
                lines << line.section(' ', 1, 4) + (before_.contains(line.section(' ', 2, 2)) ? " (before)" : "");
        return lines.join('\n');
    }

private:
    // The client ends ("address:port" as the table writes them) of the server's connections on
    // 127.0.0.1 (only those with unread bytes when unread is set).
    QSet<QString> connections(bool unread) const
    {
        QSet<QString> peers;
        const QString local = localAddress();
        for (const QString &line : tableLines()) {
            const QStringList f = line.split(' ');
            // sl local remote state tx_queue:rx_queue ...; state 01 is an established connection.
            if (f.size() < 5 || f.at(1) != local || f.at(3) != "01")
                continue;
            if (unread && f.at(4).section(':', 1).toULongLong(nullptr, 16) == 0)
                continue;
            peers.insert(f.at(2));
        }
        return peers;
    }
    QString localAddress() const { return QString("0100007F:%1").arg(port_, 4, 16, QChar('0')).toUpper(); }
    // The lines of the system's table of TCP sockets (read to its end: its size reads as 0).
    static QStringList tableLines()
    {
        QStringList lines;
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the heading
        while (std::getline(table, line))
            lines << QString::fromStdString(line).simplified();
        return lines;
    }

    qint64 pid_;
    quint16 port_;
    QSet<QString> before_;
};
