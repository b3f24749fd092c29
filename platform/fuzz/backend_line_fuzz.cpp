// What the access-point backend sends the workstation, cut into the pieces it arrives in: lines
// are taken as soon as they are whole, none is longer than the limit or holds its newline, what
// waits for the rest of a line never grows past the limit, and each line is handed to the
// advertiser's handlers as its thread hands it.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include <quillon/platform/qt/HotspotPlatform.h>

using quillon::platform::ApAdvertiser;
using quillon::platform::BackendLine;
using quillon::platform::kBackendLineLimit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte sets the size of each piece as it arrives; the rest is the stream.
    const int piece = data[0] * 64 + 1;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), int(size - 1));
    ApAdvertiser::Handlers handlers;
    handlers.status = [](ApAdvertiser::Status, int) {};
    handlers.peer = [](const QString &name) {
        if (name.size() > kBackendLineLimit)
            __builtin_trap();
    };
    handlers.error = [](int) {};
    QByteArray arrived, line;
    for (int at = 0; at < stream.size(); at += piece) {
        arrived += stream.mid(at, piece);
        for (;;) {
            const BackendLine taken = quillon::platform::takeBackendLine(arrived, line);
            if (taken == BackendLine::TooLong)
                return 0;  // the reader gives the backend up
            if (taken == BackendLine::More)
                break;
            if (line.size() > kBackendLineLimit || line.contains('\n'))
                __builtin_trap();
            ApAdvertiser::deliver(line, handlers);
        }
        if (arrived.size() > kBackendLineLimit || arrived.contains('\n'))
            __builtin_trap();
    }
    return 0;
}
