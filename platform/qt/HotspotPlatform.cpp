#include "quillon/platform/qt/HotspotPlatform.h"

#include "quillon/platform/NetScope.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QRegularExpression>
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

bool loopbackText(const QString &ip)
{
    std::uint32_t value = 0;
    return parseIPv4(ip.toStdString(), value) && isLoopbackIPv4(value);
}

AdapterListing applyScope(AdapterListing listing)
{
    if (!loopbackOnly())
        return listing;
    QList<KindAdapter> kept;
    for (const KindAdapter &a : listing.adapters) {
        bool foreign = false;
        for (const QString &ip : a.ipv4)
            if (ip != QLatin1String("0.0.0.0") && !loopbackText(ip))
                foreign = true;
        if (!foreign)
            kept.append(a);
    }
    listing.adapters = kept;
    return listing;
}

AdapterKind kindOf(const QString &text)
{
    if (text == QLatin1String("wireless"))
        return AdapterKind::Wireless;
    if (text == QLatin1String("ethernet"))
        return AdapterKind::Ethernet;
    return AdapterKind::Other;
}

AdapterListing systemListing()
{
    AdapterListing listing;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    if (interfaces.isEmpty())
        return listing;
    listing.readable = true;
    for (const QNetworkInterface &ni : interfaces) {
        KindAdapter a;
        a.name = ni.name();
        a.loopback = ni.flags().testFlag(QNetworkInterface::IsLoopBack);
        a.hardwareAddress = parseHardwareAddress(ni.hardwareAddress());
        const QString sys = QStringLiteral("/sys/class/net/") + ni.name();
        if (QFile::exists(sys + QStringLiteral("/wireless")) || QFile::exists(sys + QStringLiteral("/phy80211"))) {
            a.kind = AdapterKind::Wireless;
        } else {
            QFile type(sys + QStringLiteral("/type"));
            if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "1")  // ARPHRD_ETHER
                a.kind = AdapterKind::Ethernet;
        }
        for (const QNetworkAddressEntry &e : ni.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                a.ipv4.append(e.ip().toString());
        if (a.ipv4.isEmpty())
            a.ipv4.append(QStringLiteral("0.0.0.0"));
        listing.adapters.append(a);
    }
    return listing;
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

// Reads one line; false on time-out (timeoutMs < 0: no limit), close or error.
bool readLine(int fd, QByteArray &buffer, QByteArray &line, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int nl = buffer.indexOf('\n');
        if (nl >= 0) {
            line = buffer.left(nl);
            buffer.remove(0, nl + 1);
            return true;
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

// One request and its one-line answer.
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

QByteArray parseHardwareAddress(const QString &text)
{
    QByteArray bytes;
    const QStringList parts = text.trimmed().split(QRegularExpression(QStringLiteral("[-:]")));
    if (text.trimmed().isEmpty() || parts.size() > 8)
        return QByteArray();
    for (const QString &p : parts) {
        bool ok = false;
        const uint v = p.toUInt(&ok, 16);
        if (!ok || p.size() != 2 || v > 255)
            return QByteArray();
        bytes.append(char(v));
    }
    return bytes;
}

AdapterListing parseFakeAdapters(const QByteArray &json)
{
    AdapterListing listing;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return listing;
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("error")).toBool())
        return listing;
    listing.readable = true;
    for (const QJsonValue &v : root.value(QStringLiteral("adapters")).toArray()) {
        const QJsonObject o = v.toObject();
        KindAdapter a;
        a.name = o.value(QStringLiteral("name")).toString();
        a.kind = kindOf(o.value(QStringLiteral("kind")).toString());
        a.loopback = o.value(QStringLiteral("loopback")).toBool();
        a.hardwareAddress = parseHardwareAddress(o.value(QStringLiteral("mac")).toString());
        for (const QJsonValue &ip : o.value(QStringLiteral("addresses")).toArray())
            a.ipv4.append(ip.toString());
        listing.adapters.append(a);
    }
    return listing;
}

AdapterListing kindAdapters()
{
    const QByteArray fake = qgetenv("QUILLON_FAKE_ADAPTERS");
    if (!fake.isEmpty()) {
        QFile file(QString::fromLocal8Bit(fake));
        if (!file.open(QIODevice::ReadOnly))
            return AdapterListing();
        return applyScope(parseFakeAdapters(file.readAll()));
    }
    return applyScope(systemListing());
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
        while (readLine(d->fd, d->buffer, ev, -1)) {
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
    });
    return 0;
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
