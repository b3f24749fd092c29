#include "quillon/platform/qt/HotspotPlatform.h"

#include "quillon/platform/NetScope.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace quillon::platform {

namespace {

std::mutex &exchangeMutex()
{
    static std::mutex m;
    return m;
}

ExchangeFunction &exchangeFunction()
{
    static ExchangeFunction f;
    return f;
}

// The simulated access point's socket.
QString backendSocket()
{
    const QByteArray dir = qgetenv("QUILLON_SOFTAP");
    if (dir.isEmpty())
        return QString();
    return QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("softap.sock"));
}

int connectBackend()
{
    const QByteArray path = QFile::encodeName(backendSocket());
    if (path.isEmpty())
        return -1;
    sockaddr_un addr{};
    if (size_t(path.size()) >= sizeof(addr.sun_path))
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendLine(int fd, const QByteArray &line)
{
    QByteArray data = line + '\n';
    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::send(fd, p, size_t(left), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// Reads one line; false on time-out (timeoutMs < 0: no limit), close, error or a line past the limit.
bool readLine(int fd, QByteArray &buffer, QByteArray &line, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        switch (takeBackendLine(buffer, line)) {
        case BackendLine::Line:
            return true;
        case BackendLine::TooLong:
            return false;
        case BackendLine::More:
            break;
        }
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            wait = int(left.count());
        }
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char chunk[512];
        const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer.append(chunk, int(n));
    }
}

QByteArray ask(const QByteArray &request, int timeoutMs)
{
    const int fd = connectBackend();
    if (fd < 0)
        return QByteArray();
    QByteArray buffer, line;
    const bool ok = sendLine(fd, request) && readLine(fd, buffer, line, timeoutMs);
    ::close(fd);
    return ok ? line : QByteArray();
}

}  // namespace

BackendLine takeBackendLine(QByteArray &arrived, QByteArray &line)
{
    const int nl = arrived.indexOf('\n');
    if (nl > kBackendLineLimit || (nl < 0 && arrived.size() > kBackendLineLimit))
        return BackendLine::TooLong;
    if (nl < 0)
        return BackendLine::More;
    line = arrived.left(nl);
    arrived.remove(0, nl + 1);
    return BackendLine::Line;
}

ExchangeResult tcpExchange(const QString &address, quint16 port, const QByteArray &frame, int connectMs, int ioMs)
{
    if (!targetAllowed(address.toStdString()))
        return ExchangeResult();
    ExchangeFunction fake;
    {
        std::lock_guard<std::mutex> lock(exchangeMutex());
        fake = exchangeFunction();
    }
    if (fake)
        return fake(address, port, frame, connectMs, ioMs);
    ExchangeResult result;
    QTcpSocket socket;
    socket.connectToHost(address, port);
    if (!socket.waitForConnected(connectMs)) {
        socket.abort();
        return result;
    }
    result.connected = true;
    if (!frame.isEmpty()) {
        socket.write(frame);
        socket.waitForBytesWritten(ioMs);
    }
    if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(ioMs))
        result.reply = socket.read(1024);
    socket.abort();
    return result;
}

void setTcpExchange(ExchangeFunction exchange)
{
    std::lock_guard<std::mutex> lock(exchangeMutex());
    exchangeFunction() = std::move(exchange);
}

HotspotOs hotspotOs()
{
    const QByteArray v = ask("version", 2000);
    if (v == "7")
        return HotspotOs::Win7;
    if (v == "8")
        return HotspotOs::Win8;
    if (v == "8.1")
        return HotspotOs::Win8_1;
    if (v == "10")
        return HotspotOs::Win10;
    return HotspotOs::Other;
}

bool runHostedNetworkCommand(const QString &text, int timeoutMs)
{
    return ask("cmd " + text.toUtf8(), timeoutMs) == "ok";
}

struct ApAdvertiser::Impl {
    int fd = -1;
    QByteArray buffer;
    std::thread reader;
    std::atomic<bool> stopping{false};
};

ApAdvertiser::ApAdvertiser() : d(new Impl) {}

ApAdvertiser::~ApAdvertiser() { stop(); }

bool ApAdvertiser::open()
{
    if (d->fd < 0)
        d->fd = connectBackend();
    return d->fd >= 0;
}

int ApAdvertiser::publish(const QString &ssid, const QString &passphrase, Handlers handlers)
{
    if (d->fd < 0 && !open())
        return -1;
    QByteArray line;
    if (!sendLine(d->fd, "advertise " + ssid.toUtf8() + '\t' + passphrase.toUtf8())
        || !readLine(d->fd, d->buffer, line, 5000))
        return -1;
    if (line != "ok") {
        bool ok = false;
        const int code = line.mid(5).toInt(&ok);
        return ok && code != 0 ? code : -1;
    }
    d->reader = std::thread([this, handlers]() {
        QByteArray ev;
        while (readLine(d->fd, d->buffer, ev, -1))
            deliver(ev, handlers);
    });
    return 0;
}

void ApAdvertiser::deliver(const QByteArray &ev, const Handlers &handlers)
{
    if (ev == "started" && handlers.status)
        handlers.status(Status::Started, 0);
    else if (ev == "stopped" && handlers.status)
        handlers.status(Status::Stopped, 0);
    else if (ev.startsWith("aborted ") && handlers.status)
        handlers.status(Status::Aborted, ev.mid(8).toInt());
    else if (ev.startsWith("peer ") && handlers.peer)
        handlers.peer(QString::fromUtf8(ev.mid(5)));
    else if (ev.startsWith("error ") && handlers.error)
        handlers.error(ev.mid(6).toInt());
}

void ApAdvertiser::stop()
{
    if (d->fd >= 0)
        ::shutdown(d->fd, SHUT_RDWR);
    if (d->reader.joinable())
        d->reader.join();
    if (d->fd >= 0)
        ::close(d->fd);
    d->fd = -1;
}

}  // namespace quillon::platform
