// What a host on the hotspot's network answers the device search's probe: any reply is read
// by the probe as it is read in a search, and counts as a Kovo device only when it begins with a
// message type of the device protocol (13, or 16 to 28) and no negative length.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QCoreApplication>

#include <quillon/platform/qt/HotspotPlatform.h>

#include "HotspotCommon.h"
#include "MySearchDeviceThread.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

QByteArray g_reply;

void setUp()
{
    static int argc = 1;
    static char name[] = "device_reply_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const bool done = [] {
        qInstallMessageHandler(quiet);
        // The probe's exchange answers with the fuzzer's bytes, as the platform's exchange
        // hands over what one receive brought (at most 1024 bytes).
        quillon::platform::setTcpExchange([](const QString &, quint16, const QByteArray &, int, int) {
            quillon::platform::ExchangeResult r;
            r.connected = true;
            r.reply = g_reply.left(1024);
            return r;
        });
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUp();
    g_reply = QByteArray(reinterpret_cast<const char *>(data), int(size));
    const bool device = MySearchIPThread::probeIP(QStringLiteral("127.0.0.1"), hotspot::kDevicePort);
    bool typed = false;
    if (size >= 4) {
        const qint32 type = qint32(quint32(data[0]) | quint32(data[1]) << 8 | quint32(data[2]) << 16 | quint32(data[3]) << 24);
        typed = type == 13 || (type >= 16 && type <= 28);
        if (typed && size >= 8)
            typed = (data[7] & 0x80) == 0;
    }
    if (device != typed)
        __builtin_trap();
    return 0;
}
