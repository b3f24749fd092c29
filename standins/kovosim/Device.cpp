/*
 * Plays the device's end of a link of frames, each a type and a payload length as little-endian
 * 32-bit integers, then the payload. Received bytes collect in a buffer, are cut into whole frames
 * and are answered by type. The script steers the answers, and its faults, claims and frame
 * allowance are used up across connections, not per connection. Delayed and chunked answers run on
 * timers that remember the socket they began with and compare it with the current one before going
 * on. While a long message is under way a busy flag keeps ordinary answers from landing inside it.
 */
#include "Device.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <cstring>
#include <memory>

namespace {

void put(QByteArray &out, qint32 v)
{
    char b[4];
    qToLittleEndian<qint32>(v, b);
    out.append(b, 4);
}

qint32 get(const char *p) { return qFromLittleEndian<qint32>(p); }

// The length leaves out the 8 header bytes: type 26 with one integer is 12 bytes long and claims
// 4.
QByteArray frame(int type, const QByteArray &payload)
{
    QByteArray out;
    put(out, type);
    put(out, payload.size());
    return out + payload;
}

QByteArray ints(const QVector<int> &values)
{
    QByteArray out;
    for (int v : values)
        put(out, v);
    return out;
}

}  // namespace

Device::Device(const DeviceScript &script, const QVector<QByteArray> &images, const QString &logPath)
    : m_script(script), m_images(images), m_log(logPath), m_server(new QTcpServer(this))
{
    // Appends, so lines of earlier runs stay. With no path, or when opening fails, log() does
    // nothing.
    if (!logPath.isEmpty())
        m_log.open(QIODevice::WriteOnly | QIODevice::Append);
    connect(m_server, &QTcpServer::newConnection, this, &Device::accept);
}

bool Device::listen(const QString &address, quint16 port)
{
    // Reports success without listening, so the program keeps running while clients find no
    // listener.
    if (m_script.refuse)
        return true;
    return m_server->listen(QHostAddress(address), port);
}

void Device::log(const QByteArray &line)
{
    if (!m_log.isOpen())
        return;
    m_log.write(line + '\n');
    m_log.flush();
}

void Device::send(const QByteArray &bytes)
{
    // Timers may fire after the client has left; their bytes are then dropped.
    if (m_socket)
        m_socket->write(bytes);
}

// Takes out one entry and tells whether there was one, so a fault listed twice fires twice.
bool Device::takeFault(const QString &name) { return m_script.faults.removeOne(name); }

void Device::accept()
{
    while (QTcpSocket *s = m_server->nextPendingConnection()) {
        if (m_socket) {  // one connection at a time: the newest one
            QTcpSocket *old = m_socket;
            // abort() emits disconnected before it returns. With m_socket already cleared, that
            // handler only logs and schedules the deletion, and "disconnect" is logged before the
            // new "connect".
            m_socket = nullptr;
            old->abort();
        }
        m_socket = s;
        // These belong to the former connection: half a frame left over would shift the new one's
        // framing, and a busy flag left set would mute it.
        m_buffer.clear();
        m_dropRest.clear();
        m_busy = false;
        log("connect");
        connect(s, &QTcpSocket::readyRead, this, &Device::onRead);
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            log("disconnect");
            // A socket already replaced must not clear its successor.
            if (m_socket == s)
                m_socket = nullptr;
            s->deleteLater();
        });
        if (!m_script.announce.isEmpty())
            send(frame(23, ints(m_script.announce)));
    }
}

void Device::onRead()
{
    m_buffer.append(m_socket->readAll());
    // One read may bring several frames or part of one; an incomplete frame waits in the buffer
    // for the rest.
    while (m_buffer.size() >= 8) {
        const int type = get(m_buffer.constData());
        // 64 bits wide, so adding 8 to a length near the 32-bit limit does not overflow.
        const qint64 length = get(m_buffer.constData() + 4);
        if (length < 0 || m_buffer.size() < length + 8)
            return;
        const QByteArray whole = m_buffer.left(int(length + 8));
        m_buffer.remove(0, int(length + 8));
        log("recv " + whole.toHex());
        // Frames past the allowance are still logged. Starting from 2, two frames bring it to 0;
        // the default -1 never counts down.
        if (m_script.silentAfter == 0)
            continue;
        if (m_script.silentAfter > 0)
            --m_script.silentAfter;
        if (m_script.garbage && !m_script.silent)
            send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        else if (!m_script.silent && !m_busy)
            handle(type, whole);
        // The answer may have closed the connection, and handle() uses m_socket directly in
        // places.
        if (!m_socket)
            return;
    }
}

QByteArray Device::head(int index) const
{
    QByteArray h;
    quint32 raw;
    // Carries the float's bit pattern over unchanged, so put() can write it like an integer.
    std::memcpy(&raw, &m_script.factor, 4);
    put(h, qint32(raw));
    QVector<int> t = m_script.time;
    t[5] += index;  // one second apart
    h += ints(t);
    // Pads to a fixed 100 bytes: 4 for the factor, 24 for six time values, 72 zeros.
    h.append(QByteArray(100 - h.size(), '\0'));
    return h;
}

QByteArray Device::imageMessage() const
{
    // Without images this is an empty array, and a message is sent all the same.
    const QByteArray image = m_images.value(0);
    if (m_script.openType == 19)
        return frame(19, image);
    return frame(20, head(0) + image);
}

// The image message on the current connection, with the image faults of the script.
void Device::sendImage()
{
    // The faults are tried in the order below, not the script's, and the first one found is the
    // only one used for this message.
    QPointer<QTcpSocket> socket = m_socket;
    const QByteArray message = imageMessage();
    if (takeFault(QStringLiteral("oversize"))) {  // a header claiming 500,000,000 bytes, then the image
        QByteArray lying = message;
        qToLittleEndian<qint32>(500000000, lying.data() + 4);
        send(lying);
        return;
    }
    if (takeFault(QStringLiteral("headonly"))) {  // the head without the image
        send(frame(20, head(0)));
        return;
    }
    if (takeFault(QStringLiteral("stall"))) {  // half the image, then silence on this connection
        send(message.left(message.size() / 2));
        // No timer is started to clear this, unlike in the drop case below; accept() clears it for
        // the next connection.
        m_busy = true;
        return;
    }
    if (takeFault(QStringLiteral("drop"))) {
        // A message of 1003 bytes goes out as 501, then 250, and leaves 252 in m_dropRest.
        const int half = message.size() / 2, quarter = message.size() / 4;
        // Half the image, a pause, a quarter; the rest comes with the next frame received.
        send(message.left(half));
        m_busy = true;
        QTimer::singleShot(m_script.dropPauseMs, this, [this, socket, message, half, quarter] {
            if (socket != m_socket)
                return;
            send(message.mid(half, quarter));
            m_dropRest = message.mid(half + quarter);
            // Lets the next frame reach handle(), which sends the rest in place of that frame's
            // own answer.
            m_busy = false;
        });
        return;
    }
    if (m_script.slowImageBytes > 0) {
        sendInChunks(message, m_script.slowImageBytes, m_script.slowImageMs);
        return;
    }
    send(message);
}

// A long message in chunks; frames received meanwhile are logged, not answered.
void Device::sendInChunks(const QByteArray &message, int chunk, int everyMs)
{
    QPointer<QTcpSocket> socket = m_socket;
    auto *timer = new QTimer(this);
    auto offset = std::make_shared<int>(0);
    m_busy = true;
    connect(timer, &QTimer::timeout, this, [this, socket, timer, offset, message, chunk] {
        // The end is noticed one tick after the last chunk: 2500 bytes in chunks of 1000 go out in
        // three ticks, and the fourth clears m_busy. If another connection has taken over, the
        // flag is its own and stays untouched.
        if (socket != m_socket || *offset >= message.size()) {
            if (socket == m_socket)
                m_busy = false;
            timer->deleteLater();
            return;
        }
        send(message.mid(*offset, chunk));
        *offset += chunk;
    });
    timer->start(everyMs);
}

// A header claiming length bytes, then zero bytes in 64 KiB chunks, made as they go, while the
// connection is this one.
void Device::sendClaim(int type, int length)
{
    QByteArray header;
    put(header, type);
    put(header, length);
    send(header);
    QPointer<QTcpSocket> socket = m_socket;
    auto *timer = new QTimer(this);
    auto left = std::make_shared<qint64>(length);
    m_busy = true;
    connect(timer, &QTimer::timeout, this, [this, socket, timer, left] {
        // Once the client has left and its socket is deleted, both pointers are null and compare
        // equal; the separate null test keeps bytesToWrite() from being called on no socket.
        if (!socket || socket != m_socket || *left <= 0) {
            if (socket && socket == m_socket)
                m_busy = false;
            timer->deleteLater();
            return;
        }
        // Only what the peer takes is queued.
        if (m_socket->bytesToWrite() > 4 * 65536)
            return;
        // A claim of 100000 bytes goes out as 65536 and then 34464.
        const int chunk = int(qMin<qint64>(*left, 65536));
        send(QByteArray(chunk, '\0'));
        *left -= chunk;
    });
    timer->start(1);
}

void Device::handle(int type, const QByteArray &whole)
{
    if (!m_dropRest.isEmpty()) {  // the device goes on with the rest of the cut image
        send(m_dropRest);
        m_dropRest.clear();
        return;
    }
    // Kept for the timers below, which compare it with m_socket so that a late answer does not go
    // to a newer connection.
    QPointer<QTcpSocket> socket = m_socket;
    switch (type) {
    case 1:
        // Claims are used up before any heartbeat fault, and one heartbeat takes one claim or one
        // fault.
        if (!m_script.claims.isEmpty()) {
            const QPair<int, int> claim = m_script.claims.takeFirst();
            sendClaim(claim.first, claim.second);
        } else if (takeFault(QStringLiteral("unknown")))
            send(frame(99, QByteArray()));
        else if (takeFault(QStringLiteral("twoinone")))
            send(frame(16, QByteArray()) + frame(27, QByteArray()));
        else if (takeFault(QStringLiteral("short")))  // a version answer without its numbers, then 27
            send(frame(28, ints({1})) + frame(27, QByteArray()));
        else if (takeFault(QStringLiteral("split"))) {
            // Five bytes end inside the length field, so the peer gets a header cut in two. The
            // flush and the pause keep the pieces from being written together.
            const QByteArray reply = frame(23, ints(m_script.version));
            send(reply.left(5));
            m_socket->flush();
            QTimer::singleShot(150, this, [this, socket, reply] {
                if (socket == m_socket)
                    send(reply.mid(5));
            });
        } else if (takeFault(QStringLiteral("negative"))) {
            // Built by hand because frame() would write the payload's true length.
            QByteArray bad;
            put(bad, 16);
            put(bad, -1);
            send(bad);
        } else if (takeFault(QStringLiteral("huge"))) {
            QByteArray bad;
            put(bad, 21);
            put(bad, 0x7fffffff);
            send(bad);
        } else if (takeFault(QStringLiteral("lose"))) {
            m_socket->disconnectFromHost();
        } else {
            send(frame(16, QByteArray()));
        }
        break;
    case 13:
        if (!m_script.noVersion)
            send(frame(28, ints(m_script.version)));
        break;
    case 2: {
        send(frame(17, QByteArray()));
        // With openType 0 the answer ends at 17. Otherwise 18 and the image follow one delay
        // apart: at about 50 and 100 ms with the default.
        if (m_script.openType == 0)
            break;
        QTimer::singleShot(m_script.openDelayMs, this, [this, socket] {
            if (socket != m_socket)
                return;
            send(frame(18, QByteArray()));
            QTimer::singleShot(m_script.openDelayMs, this, [this, socket] {
                if (socket == m_socket)
                    sendImage();
            });
        });
        break;
    }
    case 5:
        sendImage();
        break;
    case 7: {
        const bool lies = takeFault(QStringLiteral("lastrecordlies"));
        // When the first fault fires, takeFault() is not called for the second, which stays for
        // the next message.
        const bool spoiled = !lies && takeFault(QStringLiteral("spoiledrecord"));  // one fault a message
        QByteArray records;
        for (int i = 0; i < m_images.size(); ++i) {
            QByteArray record = frame(22, head(i) + m_images[i]);
            // Only the record's own length is raised; the enclosing frame counts the real bytes,
            // so the last record seems to run past its end.
            if (lies && i == m_images.size() - 1)  // claims 50,000 bytes more than it carries
                qToLittleEndian<qint32>(get(record.constData() + 4) + 50000, record.data() + 4);
            // Spoils the type of the second record, so it shows only with two images or more.
            if (spoiled && i == 1)
                qToLittleEndian<qint32>(99, record.data());
            records += record;
        }
        const QByteArray message = frame(21, records);
        if (m_script.slowSync)
            sendInChunks(message, 1000, 100);
        else
            send(message);
        break;
    }
    case 8:
        if (!m_script.want.isEmpty())
            send(frame(24, ints(m_script.want)));
        else
            send(frame(16, QByteArray()));
        break;
    case 9: {
        const char *p = whole.constData() + 8;
        // The payload is 10, name length, name, 11, file length, file. Each size test stands
        // before the reads it covers, and && stops at the first failure. With a 5-byte name, 11 is
        // at offset 21, the file length at 25 and the file from 29.
        bool ok = whole.size() >= 16 && get(p) == 10;
        const int nameLength = ok ? get(p + 4) : 0;
        ok = ok && nameLength >= 0 && whole.size() >= 24 + nameLength && get(p + 8 + nameLength) == 11;
        const QByteArray name = ok ? whole.mid(16, nameLength) : QByteArray();
        const int fileLength = ok ? get(p + 12 + nameLength) : -1;
        const QByteArray file = whole.mid(24 + nameLength);
        // All lengths must agree: a 5-byte name and a 100-byte file need a frame length of 121. A
        // failed parse leaves fileLength at -1, which matches no file size.
        ok = ok && fileLength == file.size()
             && get(whole.constData() + 4) == 8 + nameLength + 8 + fileLength
             && (m_script.packageName.isEmpty() || name == m_script.packageName.toUtf8())
             && (m_script.packageMd5.isEmpty()
                 || QCryptographicHash::hash(file, QCryptographicHash::Md5).toHex() == m_script.packageMd5.toLatin1());
        log(ok ? "package ok " + name : "package bad " + name);
        // A bad package gets no answer; only the log tells.
        if (!ok || m_script.stallPackage)
            break;
        send(frame(26, ints({5000})));
        QTimer::singleShot(100, this, [this, socket] {
            // Both frames go in one write, so the peer may read them together.
            if (socket == m_socket)
                send(frame(26, ints({10000})) + frame(27, QByteArray()));
        });
        break;
    }
    default:
        send(frame(16, QByteArray()));
        break;
    }
}
