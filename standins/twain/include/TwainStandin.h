#pragma once
// The simulated TWAIN data source manager "TWAIN_32.so": besides DSM_Entry it exports a control
// function through which a test sets its sources, pictures and faults, and a log of the requests
// it answered. This header is for tests; product code never includes it.
#include <cstdint>

extern "C" {
// Sets one behaviour and answers 1 (0 for an unknown key or value):
//   "reset"         back to the defaults below, log cleared, manager closed
//   "sources"       comma-separated product names ("" = no source); default "Simulated Scanner A,Simulated Scanner B"
//   "depth"         bits per pixel of the pictures: 1, 4, 8, 24 or 16 (refused by a client); default 24
//   "width", "height"  picture size; default 37 x 5
//   "images"        pending images each transfer-ready notice announces; default 1
//   "notices"       transfer-ready notices per enable; default 1
//   "checkstatus"   the count reported when the first CAP_XFERCOUNT set answers TWRC_CHECKSTATUS ("" = off)
//   "enable"        "accept" or "refuse"
//   "transfer"      "ok", "fail" (native transfer fails), "cancel" (the user cancels) or "truncate"
//                   (the memory block ends before the rows do)
//   "closerequest"  "1": a close request follows the last notice's transfer
int TwainStandinControl(const char *key, const char *value);
// The requests answered since the last reset, one line each ("CONTROL IDENTITY OPENDS Simulated Scanner A").
const char *TwainStandinLog();
}

namespace twainstandin {

// The test picture's colour (0xRRGGBB) at column x, row y (row 0 at the top) for a depth.
inline uint32_t pixel(int depth, int x, int y)
{
    auto grey = [](uint32_t v) { return (v << 16) | (v << 8) | v; };
    switch (depth) {
    case 1: return (x + y) % 3 == 0 ? 0xffffffu : 0u;
    case 4: return grey(static_cast<uint32_t>(((x + 2 * y) & 15) * 17));
    case 8: return grey(static_cast<uint32_t>((x * 7 + y * 13) & 0xff));
    default:
        return (static_cast<uint32_t>(((x + y) * 3) & 0xff) << 16) | (static_cast<uint32_t>((y * 9) & 0xff) << 8) |
               static_cast<uint32_t>((x * 5) & 0xff);
    }
}

}  // namespace twainstandin
