/*
 * Supplies the small helpers around the calibration code: bounded text output, interval timing,
 * ini access, image statistics, margin filling and simple parameter containers. Text helpers
 * convert or format the whole string first or measure what was cut, then end the buffer with a
 * terminator at a character boundary. Image helpers check the rectangle before touching pixels and
 * return 0 for bad input, a value that a dark image can give too. Timing works on raw ticks that
 * become microseconds only when elapsed time is asked for.
 */
#include "morvane/Support.h"
#include <quillon/platform/WholeFile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "fpd/IniParser.h"
#include "fpd/Text.h"

namespace morvane {

namespace {
std::atomic<ProcessorCountFn> g_processorCount{nullptr};
}  // namespace

void SetProcessorCountSource(ProcessorCountFn source) { g_processorCount.store(source); }

// The source is loaded once into a local, so the null test and the call use the same pointer even
// if another thread replaces it in between. Without a source the standard library answers, and it
// may return 0 when the count is unknown.
int ProcessorCount() {
    if (const ProcessorCountFn source = g_processorCount.load()) return source();
    return int(std::thread::hardware_concurrency());
}

std::size_t WideToAnsiBuffer(const WString &text, char *buffer, std::size_t size) {
    if (!buffer || size == 0) return 0;
    const std::string narrow = fpd::WStringToString(text);
    // One byte is held back for the terminator written at buffer[n], so a buffer of size 1 yields
    // an empty string.
    const std::size_t n = fpd::Utf8CutLength(narrow.data(), narrow.size(), size - 1);
    std::memcpy(buffer, narrow.data(), n);
    buffer[n] = '\0';
    return n;
}

// Returns the length only when the whole text fitted. A result of -1 after formatting still leaves
// a terminated, shortened text in the buffer, whereas -1 for bad arguments leaves the buffer
// untouched.
int FormatWideArgsInto(char16_t *buffer, std::size_t size, const char16_t *fmt, const fpd::LogArg *args,
                       std::size_t count) {
    if (!buffer || size == 0 || !fmt) return -1;
    const WString full = fpd::FormatWideArgs(fmt, args, count);
    const std::size_t n = fpd::Utf16CutLength(full.data(), full.size(), size - 1);
    std::copy(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    buffer[n] = u'\0';
    return n == full.size() ? static_cast<int>(n) : -1;
}

int FormatNarrow(char *buffer, std::size_t size, const char *fmt, ...) {
    if (!buffer || size == 0 || !fmt) return -1;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buffer, size, fmt, ap);
    va_end(ap);
    if (n < 0) return -1;
    // vsnprintf returns the length the full text needs, not what it wrote. With size 8 and a
    // 10-byte text, n is 10 and the buffer holds 7 bytes plus the terminator; n equal to size is
    // also a cut.
    if (static_cast<std::size_t>(n) >= size) {
        // cut at a character boundary
        const std::size_t keep = fpd::Utf8CompleteLength(buffer, size - 1);
        buffer[keep] = '\0';
        return -1;
    }
    return n;
}

// Ticks are nanoseconds of a steady clock, so a change of the wall clock cannot make an interval
// jump. Only differences between two readings mean anything.
int64_t PerfCounterNow(int64_t &frequency) {
    frequency = 1000000000;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PerfTimer::Start() {
    start = PerfCounterNow(frequency);
    stop = start;
    stopped = false;
}

void PerfTimer::Stop() {
    stop = PerfCounterNow(frequency);
    stopped = true;
}

// Reads a running timer against the current time and a stopped one against its stored end, without
// changing either. A frequency of zero or less would break the division and gives 0.
uint64_t ElapsedMicroseconds(const PerfTimer &t) {
    if (t.frequency <= 0) return 0;
    int64_t freq = 0;
    const int64_t end = t.stopped ? t.stop : PerfCounterNow(freq);
    const int64_t span = end - t.start;
    if (span <= 0) return 0;
    // span * 1e6 / frequency without overflow for long spans
    const uint64_t s = static_cast<uint64_t>(span), f = static_cast<uint64_t>(t.frequency);
    // Whole seconds and the remainder are scaled apart. At 1e9 ticks per second, 2500001500 ticks
    // give 2 * 1000000 + 500001500 * 1000000 / 1e9 = 2500001, rounded down. Multiplying the whole
    // span first would overflow 64 bits after about five hours.
    return (s / f) * 1000000u + (s % f) * 1000000u / f;
}

// The buffer must have room for 260 UTF-16 units. It is emptied before the file is read, so a
// failed load or an absent key leaves an empty string, not old contents.
void ReadLastImageTick(char16_t *buffer260, const char16_t *path) {
    if (!buffer260 || !path) return;
    buffer260[0] = u'\0';
    fpd::CIniParser ini(fpd::CIniParser::BackupRule::KeepCopy);
    std::string text;
    if (!ini.Load(fpd::WStringToString(path)) || !ini.GetString("params", "LastImgTimeTick", text)) return;
    const WString wide = fpd::StringToWString(text);
    const std::size_t n = fpd::Utf16CutLength(wide.data(), wide.size(), 259);
    std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(n), buffer260);
    buffer260[n] = u'\0';
}

void WriteIniValue(const char16_t *section, const char16_t *key, const char16_t *value, const char16_t *path) {
    if (!section || !key || !value || !path) return;
    const std::string file = fpd::WStringToString(path);
    fpd::CIniParser ini(fpd::CIniParser::BackupRule::TempFile);
    // Loading before setting lets the save carry the file's other entries along with the changed
    // one.
    ini.Load(file);
    if (ini.SetString(fpd::WStringToString(section), fpd::WStringToString(key), fpd::WStringToString(value), true))
        ini.Save(file);
}

// Sums in 32-bit blocks and adds each block to a 64-bit total, which keeps the inner loop narrow.
// The largest block is 65536 * 65535 = 4294901760, just below 2^32. The mean is rounded down.
uint32_t MeanOfPixels(const uint16_t *pixels, std::size_t count) {
    if (!pixels || count == 0) return 0;
    uint64_t sum = 0;
    for (std::size_t i = 0; i < count; i += 65536) {
        uint32_t part = 0;  // 65536 values of 16 bits fit in 32 bits
        const std::size_t end = std::min(count, i + 65536);
        for (std::size_t k = i; k < end; ++k) part += pixels[k];
        sum += part;
    }
    return static_cast<uint32_t>(sum / count);
}

namespace {
// Corners are inclusive, so x1 may be at most width - 1 and a single pixel has x0 == x1. Passing
// this test guarantees at least one pixel, which the divisions and the median rely on.
bool rectOk(int width, int height, int x0, int y0, int x1, int y1) {
    return width > 0 && height > 0 && x0 >= 0 && y0 >= 0 && x1 < width && y1 < height && x1 >= x0 && y1 >= y0;
}

// Copies the rectangle row by row, because nth_element reorders its input and the image must stay
// as it is. If memory for the copy runs out at the reserve, the result is 0.
template <class T> T medianOf(const T *pixels, int rowLength, int rows, int x0, int y0, int x1, int y1) {
    if (!pixels || !rectOk(rowLength, rows, x0, y0, x1, y1)) return 0;
    std::vector<T> v;
    try {
        v.reserve(static_cast<std::size_t>(x1 - x0 + 1) * static_cast<std::size_t>(y1 - y0 + 1));
    } catch (const std::bad_alloc &) {
        return 0;
    }
    for (int y = y0; y <= y1; ++y) {
        const T *row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowLength);
        v.insert(v.end(), row + x0, row + x1 + 1);
    }
    // odd count: the middle value; even count: the upper middle value
    auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}
}  // namespace

uint32_t MeanOfRect(const uint16_t *pixels, int width, int height, int x0, int y0, int x1, int y1) {
    if (!pixels || !rectOk(width, height, x0, y0, x1, y1)) return 0;
    const uint64_t cols = static_cast<uint64_t>(x1 - x0 + 1);
    // With 3000 columns a band takes 65536 / 3000 = 21 rows, or 63000 pixels. Rows wider than
    // 65536 would make the quotient 0, so it is raised to 1 and such rows add straight to the
    // 64-bit sum.
    const uint64_t rowsPerBand = std::max<uint64_t>(1, 65536 / cols);  // a band's sum fits in 32 bits
    uint64_t sum = 0;
    for (int y = y0; y <= y1;) {
        uint32_t band = 0;
        for (uint64_t r = 0; r < rowsPerBand && y <= y1; ++r, ++y) {
            const uint16_t *row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            if (cols > 65536) {
                for (int x = x0; x <= x1; ++x) sum += row[x];
            } else {
                for (int x = x0; x <= x1; ++x) band += row[x];
            }
        }
        sum += band;
    }
    return static_cast<uint32_t>(sum / (cols * static_cast<uint64_t>(y1 - y0 + 1)));
}

uint16_t MedianOfRect16(const uint16_t *pixels, int rowLength, int rows, int x0, int y0, int x1, int y1) {
    return medianOf(pixels, rowLength, rows, x0, y0, x1, y1);
}

int MedianOfRect32(const int32_t *pixels, int rowLength, int rows, int x0, int y0, int x1, int y1) {
    return medianOf(pixels, rowLength, rows, x0, y0, x1, y1);
}

void FillMargins(uint16_t *pixels, uint16_t value, int width, int height, int top, int bottom, int left,
                 int right) {
    if (!pixels || width < 1 || height < 1 || top < 0 || bottom < 0 || left < 0 || right < 0) return;
    const std::size_t w = static_cast<std::size_t>(width);
    top = std::min(top, height);
    // Each margin is limited to what its opposite leaves over: height 10 with top 8 and bottom 5
    // gives bottom 2. This keeps the fills inside the image even for oversized margins.
    bottom = std::min(bottom, height - top);
    left = std::min(left, width);
    right = std::min(right, width - left);
    std::fill(pixels, pixels + static_cast<std::size_t>(top) * w, value);
    std::fill(pixels + static_cast<std::size_t>(height - bottom) * w, pixels + static_cast<std::size_t>(height) * w,
              value);
    for (int y = top; y < height - bottom; ++y) {
        uint16_t *row = pixels + static_cast<std::size_t>(y) * w;
        std::fill(row, row + left, value);
        std::fill(row + width - right, row + width, value);
    }
}

// Gives the position of a bit among the set bits of the mask, or -1 if it is not set. For mask
// 0b1011 and bit 3, two lower bits are set, so the rank is 2. An empty mask with bit 0 counts as
// rank 0.
int BitRank(uint32_t mask, uint32_t bit) {
    if (mask == 0 && bit == 0) return 0;
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
    if (bit >= 32 || !(mask & (1u << bit))) return -1;
    return __builtin_popcount(mask & ((1u << bit) - 1u));
}

int WriteBinaryFile(const void *bytes, std::size_t length, const char16_t *path) {
    if (!bytes || !path) return kCalibInvalidParam;
    const std::string file = fpd::WStringToString(path);
    return quillon::platform::writeWholeFile(file, bytes, length) ? kCalibOk : kCalibFailed;
}

void FpdParams::Clear() {
    std::fill(std::begin(flags), std::end(flags), 0);
    std::fill(std::begin(ints), std::end(ints), 0);
    for (auto &w : wide) w.clear();
    for (auto &n : narrow) n.clear();
}

// Returns true when the region was reset, false when it was kept. One coordinate outside the full
// frame clears all four, so no half-valid region remains; a zero full width or height clears it
// too.
bool SizeParams::DropInappropriateRoi() {
    const uint32_t w = slots[kFullWidth], h = slots[kFullHeight];
    if (slots[kRoiColStart] < w && slots[kRoiColEnd] < w && slots[kRoiRowStart] < h && slots[kRoiRowEnd] < h)
        return false;
    slots[kRoiColStart] = slots[kRoiColEnd] = slots[kRoiRowStart] = slots[kRoiRowEnd] = 0;
    return true;
}

void CGridPartition::Assign(GridPartitionRecord &&record) {
    Clear();
    part_ = std::move(record);
}

void CGridPartition::Clear() {
    part_.rects.clear();
    part_.pairs.clear();
    part_.starts.clear();
}

// Returns the first index of each thread's run; a run ends where the next starts, and the last at
// count. For 10 items and 3 threads the starts are 0, 3, 6, giving lengths 3, 3, 4. With fewer
// items than threads some starts repeat, which means empty runs.
std::vector<int32_t> CGridPartition::SplitRuns(int32_t count, int32_t threads) {
    std::vector<int32_t> starts;
    if (threads < 1) return starts;
    starts.push_back(0);
    for (int32_t j = 0; j + 1 < threads; ++j) starts.push_back(starts[j] + (count - starts[j]) / (threads - j));
    return starts;
}

}  // namespace morvane
