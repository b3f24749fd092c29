// The connection library's receive loop: random streams in random pieces; every frame handed
// over must lie inside the bytes received and be one the sink measures at its length (whole, or an
// image data packet, which is handed over only once the bytes after it began a frame).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FrameScanner.h"
#include "fpd/e4/E4Frame.h"

namespace {
struct Sink : fpd::IFpdConnDataSink {
    bool CheckFrame(const uint8_t *d, uint32_t n, bool &complete, uint32_t &length) override {
        return fpd::e4::CheckFrame(d, n, 1007, 2, complete, length);
    }
    void OnData(const uint8_t *, uint32_t) override {}
    void OnCommandChannelState(int) override {}
    void OnImageChannelState(int) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint32_t piece = 1 + data[0] % 64;
    Sink sink;
    fpdconn::FrameScanner scanner(4096);
    uint64_t delivered = 0;
    const auto deliver = [&](const uint8_t *frame, uint32_t length) {
        bool complete = false;
        uint32_t check = 0;
        if (!sink.CheckFrame(frame, length, complete, check) || check != length) __builtin_trap();
        if (!complete && !fpd::e4::IsImageDataPrefix(fpd::e4::PrefixOf(frame))) __builtin_trap();
        delivered += length;
    };
    for (size_t at = 1; at < size;) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>({piece, size - at, scanner.FreeBytes()}));
        if (n == 0) __builtin_trap();  // the buffer must always make room
        std::memcpy(scanner.FreeSpace(), data + at, n);
        scanner.Commit(n, sink, deliver);
        at += n;
    }
    if (delivered + scanner.dropped + scanner.Pending() != size - 1) __builtin_trap();
    return 0;
}
