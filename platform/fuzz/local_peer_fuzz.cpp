// What arrives on the hand-over socket from another process of the user, cut into the pieces
// the receiving start reads it in: the message is taken as soon as the bytes so far hold it
// whole, its text is the bytes behind the length, and no piece is read beyond what arrived.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QByteArray>
#include <QString>

#include <quillon/platform/qt/QtLocalPeer.h>

using quillon::platform::QtLocalPeer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte sets the size of each piece as it arrives; the rest is the stream.
    const int piece = data[0] + 1;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), int(size - 1));
    QByteArray received;
    for (int at = 0; at < stream.size(); at += piece) {
        received += stream.mid(at, piece);
        QByteArray text;
        if (!QtLocalPeer::readMessage(received, text))
            continue;
        const quint32 length = quint32(uchar(received[0])) << 24 | quint32(uchar(received[1])) << 16 |
                               quint32(uchar(received[2])) << 8 | quint32(uchar(received[3]));
        if (length == 0xFFFFFFFFu) {
            if (!text.isNull())
                __builtin_trap();
        } else if (quint64(length) + 4 > quint64(received.size()) || text.size() != int(length) ||
                   std::memcmp(text.constData(), received.constData() + 4, length) != 0) {
            __builtin_trap();
        }
        (void)QString::fromUtf8(text);
        return 0;
    }
    return 0;
}
