// Row walk over a raw Ostra scan stream: packet head, 0xAA row heads, 2000-byte rows and
// 0x55 tails, all recognised by byte value alone.
#pragma once

#include <QByteArray>

#include <functional>

namespace ostra {

constexpr int kRowBytes = 2000;

struct RowWalkOptions {
    // The library caps the head count at 15 (the 16th 0xAA of a long run is data); the clip
    // tool's own decoder counts without a ceiling.
    bool headCountCap = true;
    // Receives the decoder's trace lines: a text and its number.
    std::function<void(const char *text, long long value)> trace;
};

// Collects the finished rows, each exactly kRowBytes long, in stream order. A row still open
// at the end of the stream is dropped.
QByteArray collectRows(const QByteArray &raw, const RowWalkOptions &options = {});

}  // namespace ostra
