/*
 * Holds 16-bit images and maps them to 8-bit gray bitmaps through a window given by width and
 * level. ImageBuffer owns the pixels, CWLLUT the lookup table and Bitmap8 the output rows;
 * Bitmap8::Create and a filled table must come before Bitmap8::Fill. Where a single-precision line
 * reproduces the whole table, Fill calculates pixels with vector loops instead of looking them up,
 * with the same result. Failed allocations leave empty buffers, which later calls test for, and
 * CWLLUT also reports them through a shared handler.
 */
#include "exposuretool/ImageBuffer.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace exposuretool {

namespace {
AllocFailureHandler &Handler() {
    static AllocFailureHandler handler;
    return handler;
}

// One entry of the window-level line exactly as the vector loops compute it: truncation to 32 bits
// (anything out of range becomes the lowest value), then saturation to 16 bits and to a byte.
uint8_t LinearEntry(uint16_t p, float lower, float scale) {
    // Subtract, multiply and truncate must stay in step with the vector loops, or the check in
    // CWLLUT::Fill proves nothing about them. An x of 300.7 ends as 255 and -5 as 0, but 3e9
    // leaves the 32-bit range, becomes the lowest value and ends as 0.
    const float x = (float(p) - lower) * scale;
    const int32_t whole = x >= -2147483648.f && x < 2147483648.f ? int32_t(x) : INT32_MIN;
    return uint8_t(std::clamp(std::clamp(whole, -32768, 32767), 0, 255));
}

}  // namespace

void SetAllocFailureHandler(AllocFailureHandler handler) { Handler() = std::move(handler); }

void ReportAllocFailure(const std::string &text, const std::string &title) {
    if (Handler()) Handler()(text, title);
}

bool ImageBuffer::Allocate(int w, int h) {
    // The old buffers are released first, so old and new images need not fit in memory together.
    // After a failure all three are empty, while width and height keep their former values.
    raw.clear();
    spare.clear();
    display.clear();
    raw.shrink_to_fit();
    spare.shrink_to_fit();
    display.shrink_to_fit();
    newImage = 1;
    if (w <= 0 || h <= 0) return false;
    const size_t count = size_t(w) * size_t(h);
    try {
        raw.assign(count, 65535);
        spare.assign(count, 65535);
        display.assign(count, 65535);
    } catch (const std::bad_alloc &) {
        raw.clear();
        spare.clear();
        display.clear();
        return false;
    }
    width = copyWidth = w;
    height = copyHeight = h;
    bytesPerPixel = 2;
    bitsPerPixel = 16;
    return true;
}

int ImageBuffer::Store(const uint16_t *pixels) {
    // The buffers must have been allocated, and pixels must hold width * height values, since the
    // count comes from the stored size.
    if (raw.empty() || display.empty() || !pixels) return 0;
    valid = 1;
    const size_t count = size_t(width) * size_t(height);
    std::copy(pixels, pixels + count, raw.begin());
    std::copy(raw.begin(), raw.begin() + std::ptrdiff_t(count), display.begin());
    return 1;
}

uint16_t ImageBuffer::PixelAt(int column, int row) const {
    // Outside the image the answer is 0, which a real pixel can also hold.
    if (column < 0 || row < 0 || column >= copyWidth || row >= copyHeight || display.empty()) return 0;
    return display[size_t(column) + size_t(row) * size_t(copyWidth)];
}

CWLLUT::CWLLUT(uint16_t length, float width, float level) : width_(width), level_(level), length_(length) {
    if (Allocate("内存不足1", "错误1")) Fill();
}

bool CWLLUT::Allocate(const char *text, const char *title) {
    try {
        // length_ is the highest index, not the count: 65535 makes 65536 entries.
        table_.assign(size_t(length_) + 1, 0);
        return true;
    } catch (const std::bad_alloc &) {
        table_.clear();
        ReportAllocFailure(text, title);
        return false;
    }
}

void CWLLUT::Fill() {
    // Width 1000 at level 2000 spans 1500 to 2500, and entry 2000 gets 500 * 255 / 1000 = 127.5,
    // cut to 127. With width 0 both limits coincide, so the first two branches take every entry
    // and the division is not reached.
    const double lower = double(level_) - double(width_) / 2;
    const double upper = double(level_) + double(width_) / 2;
    for (size_t i = 0; i < table_.size(); ++i) {
        const double v = double(i);
        if (v >= upper)
            table_[i] = 255;
        else if (v < lower)
            table_[i] = 0;
        else
            table_[i] = uint8_t(int((v - lower) * 255.0 / double(width_)));
    }
    // The same entries by the single-precision line, checked entry by entry.
    linearLower_ = float(lower);
    linearScale_ = float(255.0 / double(width_));
    linear_ = std::isfinite(linearScale_) && std::isfinite(linearLower_);
    // Float rounding can differ from the double table. One differing entry clears linear_ and ends
    // the loop, and Bitmap8::Fill then uses the table.
    for (size_t i = 0; linear_ && i < table_.size(); ++i) linear_ = LinearEntry(uint16_t(i), linearLower_, linearScale_) == table_[i];
}

bool CWLLUT::Update(uint16_t length, float width, float level) {
    if (length != length_) {
        length_ = length;
        width_ = width;
        level_ = level;
        outputMax_ = 255;
        if (!Allocate("内存不足2", "错误2")) return false;
        Fill();
    } else {
        // Changes of up to 1 are skipped without storing them, so small steps add up: from level
        // 100, a move to 101 is ignored, but 102 then differs by 2 and refills the table.
        if (std::abs(level - level_) <= 1 && std::abs(width - width_) <= 1) return false;
        width_ = width;
        level_ = level;
        // An empty table here means an earlier allocation failed, and this tries again.
        if (table_.empty() && !Allocate("内存不足3", "错误3")) return false;
        Fill();
    }
    dirty = true;
    return true;
}

Bitmap8::Bitmap8() {
    for (int i = 0; i < 256; ++i) {
        info_.palette[size_t(i) * 4 + 0] = uint8_t(i);
        info_.palette[size_t(i) * 4 + 1] = uint8_t(i);
        info_.palette[size_t(i) * 4 + 2] = uint8_t(i);
        info_.palette[size_t(i) * 4 + 3] = 0;
    }
}

bool Bitmap8::Create(int width, int height, int padding) {
    if (width <= 0 || height <= 0 || padding < 0) return false;
    // The stored width is the row stride including padding: 1021 plus 3 gives 1024. A matching
    // bitmap is reused with its old pixels still in place. After a failed allocation bits_ is
    // empty, so the same size is tried afresh.
    if (!bits_.empty() && info_.width == width + padding && info_.height == height) return true;
    bits_.clear();
    bits_.shrink_to_fit();
    info_.width = width + padding;
    info_.height = height;
    try {
        bits_.assign(size_t(info_.width) * size_t(height), 0);
    } catch (const std::bad_alloc &) {
        bits_.clear();
        return false;
    }
    return true;
}

namespace {

#if defined(__x86_64__)
// Sixteen pixels through the line.
__attribute__((target("avx2"))) inline __m128i LineOf16(const uint16_t *src, __m256 low, __m256 k) {
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 8));
    __m256 a = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(p0));
    __m256 b = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(p1));
    a = _mm256_mul_ps(_mm256_sub_ps(a, low), k);
    b = _mm256_mul_ps(_mm256_sub_ps(b, low), k);
    // The packs saturate to the byte range; they work per 128-bit lane: put the four quarters back in pixel order.
    const __m256i words =
        _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_cvttps_epi32(a), _mm256_cvttps_epi32(b)), 0xD8);
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// Thirty-two pixels a step on processors with AVX2; returns the columns done.
__attribute__((target("avx2"))) int FillLinearAvx2(const uint16_t *src, uint8_t *dst, int width, float lower,
                                                   float scale) {
    const __m256 low = _mm256_set1_ps(lower), k = _mm256_set1_ps(scale);
    int column = 0;
    for (; column + 32 <= width; column += 32) {
        const __m128i first = LineOf16(src + column, low, k);
        const __m128i second = LineOf16(src + column + 16, low, k);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + column), first);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + column + 16), second);
    }
    for (; column + 16 <= width; column += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + column), LineOf16(src + column, low, k));
    return column;
}

bool HasAvx2() {
    // The processor is asked once. FillLinearAvx2 must not run without this check, because its
    // instructions would fault on a processor lacking AVX2.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

// Pixels through the line of a linear table, eight or sixteen at a time where the processor can.
void FillLinear(const uint16_t *src, uint8_t *dst, int width, float lower, float scale) {
    // Each stage continues at the column where the last one stopped. For width 1021 with AVX2, 992
    // columns go in steps of 32, 16 more reach 1008, the 8-wide loop reaches 1016 and the scalar
    // loop does the last 5.
    int column = 0;
#if defined(__x86_64__)
    if (HasAvx2()) column = FillLinearAvx2(src, dst, width, lower, scale);
    const __m128 low = _mm_set1_ps(lower), k = _mm_set1_ps(scale);
    const __m128i none = _mm_setzero_si128();
    for (; column + 8 <= width; column += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + column));
        __m128 a = _mm_cvtepi32_ps(_mm_unpacklo_epi16(p, none));
        __m128 b = _mm_cvtepi32_ps(_mm_unpackhi_epi16(p, none));
        a = _mm_mul_ps(_mm_sub_ps(a, low), k);
        b = _mm_mul_ps(_mm_sub_ps(b, low), k);
        const __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + column), _mm_packus_epi16(words, words));
    }
#endif
    for (; column < width; ++column) dst[column] = LinearEntry(src[column], lower, scale);
}

}  // namespace

bool Bitmap8::Fill(const uint16_t *pixels, int width, int height, const CWLLUT &table) {
    if (bits_.empty() || !pixels || !table.Ready()) return false;
    if (width <= 0 || height <= 0 || width > info_.width || height > info_.height) return false;
    const uint8_t *lut = table.Table();
    const size_t stride = size_t(info_.width);
    const uint16_t last = table.Length();
    float lower = 0, scale = 0;
    // The line has no clamp at the table's end, so it may replace lookups just for a full table.
    // With length 4095, a pixel of 5000 must read entry 4095 instead.
    const bool linear = last == 65535 && table.Linear(lower, scale);
    for (int row = 0; row < height; ++row) {
        // Source rows are packed at width, while target rows are stride apart, so padding columns
        // are left as they were.
        const uint16_t *src = pixels + size_t(row) * size_t(width);
        uint8_t *dst = bits_.data() + size_t(row) * stride;
        if (linear)
            FillLinear(src, dst, width, lower, scale);
        else if (last == 65535)
            for (int column = 0; column < width; ++column) dst[column] = lut[src[column]];
        else  // a shorter table clamps, never reads past its end
            for (int column = 0; column < width; ++column) dst[column] = lut[std::min(src[column], last)];
    }
    return true;
}

}  // namespace exposuretool
