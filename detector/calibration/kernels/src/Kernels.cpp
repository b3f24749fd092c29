/*
 * Per-pixel correction kernels for 16-bit images: offset subtraction, gain by one or several
 * templates, ghost compensation, clipping, a mean and a box blur. The correction kernels treat
 * each pixel on its own and keep no data between calls, so a caller may cut an image into ranges
 * and run them on several threads. The gain kernels first offer the pixels to the active vector
 * routines, and a scalar loop continues from the index these return. Bit depth and base are
 * reduced to an upper limit and a usable base before the loops start.
 */
#include "morvane/Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "morvane/GainVectors.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace morvane {
namespace {

// Takes 64 bits so that a quotient far outside the pixel range is clamped instead of being wrapped
// by the narrowing cast.
inline uint16_t clampToMax(int64_t v, int max) {
    if (v <= 0) return 0;
    if (v >= max) return static_cast<uint16_t>(max);
    return static_cast<uint16_t>(v);
}

// The same for 32-bit values, written so that the loops around it vectorise.
inline uint16_t clampToMax32(int v, int max) { return static_cast<uint16_t>(std::min(std::max(v, 0), max)); }

// The 16-bit rounding rule of the gain kernels.
inline uint16_t roundGain16(double x) {
    // Between the two limits the value is truncated, not rounded to nearest: 99.9 gives 99, while
    // 65534.5 already gives 65535.
    if (x <= 0.5) return 0;
    if (x >= 65534.5) return 0xFFFF;
    return static_cast<uint16_t>(x);
}

// numerator / denominator + add, by the path of the bit depth. Products are taken in 64 bits
// so that raw values beyond the bit depth cannot overflow.
inline uint16_t scaled(int64_t a, int64_t b, int64_t denominator, int64_t add, int max) {
    // The full 16-bit range keeps the fraction until after the sum, while the other depths first
    // truncate the quotient towards zero. For a * b = -7, denominator 2 and add 10 this path gets
    // 6.5 and returns 6, the integer path -3 + 10 = 7. Callers must rule out a zero denominator.
    if (max == 0xFFFF) return roundGain16(static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(denominator) + static_cast<double>(add));
    return clampToMax(add + (a * b) / denominator, max);
}

// A base above the largest pixel value is lowered to it, so a pixel set to the base stays within
// the bit depth.
inline int limitedBase(uint16_t base, int max) { return std::min<int>(base, max); }

}  // namespace

// Every term has at most 16 bits, so the 32-bit sum cannot overflow before it is clamped: src
// 1200, second -20, base 100 and offset 300 give 1020. A null second drops that term; another null
// pointer or a count below 1 leaves dst untouched.
void SubtractOffsetClamped(uint16_t *dst, const uint16_t *src, const uint16_t *offset, const int16_t *second,
                           uint8_t bitDepth, uint16_t base, int count) {
    if (!dst || !src || !offset || count <= 0) return;
    const int max = PixelMaxForBits(bitDepth);
    const int b = limitedBase(base, max);
    if (second) {
        for (int i = 0; i < count; ++i) dst[i] = clampToMax32(int(src[i]) - second[i] + b - offset[i], max);
    } else {
        for (int i = 0; i < count; ++i) dst[i] = clampToMax32(int(src[i]) + b - offset[i], max);
    }
}

// Stretches the distance from the base so that a pixel equal to its gain value lands on level.
// With base 100, level 2100 and gain 1100, src 600 becomes 500 * 2000 / 1000 + 100 = 1100.
void ApplyGainLinear(uint16_t *dst, const uint16_t *src, const uint16_t *gain, uint16_t level, uint8_t bitDepth,
                     uint16_t base, int count) {
    if (!dst || !src || !gain || count <= 0) return;
    const int max = PixelMaxForBits(bitDepth);
    const int b = limitedBase(base, max);
    const int span = int(level) - b;
    const vectors::GainVectors *v = vectors::Active();
    for (int i = v ? v->linear(dst, src, nullptr, gain, level, b, max, count) : 0; i < count; ++i) {
        const int g = gain[i];
        // A gain value equal to the base would be a zero divisor, so such a pixel becomes the
        // base.
        dst[i] = g == b ? uint16_t(b) : scaled(int(src[i]) - b, span, g - b, b, max);
    }
}

// Offset and gain in one pass, in place. The pixel's own offset is subtracted in place of the
// base, and the base is added back after scaling.
void ApplyOffsetGainLinear(uint16_t *image, const uint16_t *offset, const uint16_t *gain, uint16_t level,
                           uint8_t bitDepth, uint16_t base, int count) {
    if (!image || !offset || !gain || count <= 0) return;
    const int max = PixelMaxForBits(bitDepth);
    const int b = limitedBase(base, max);
    const int span = int(level) - b;
    const vectors::GainVectors *v = vectors::Active();
    for (int i = v ? v->linear(image, image, offset, gain, level, b, max, count) : 0; i < count; ++i) {
        const int g = gain[i];
        image[i] = g == b ? uint16_t(b) : scaled(int(image[i]) - offset[i], span, g - b, b, max);
    }
}

// Piecewise linear gain through n templates, where template j starts j * stride values after the
// first. The levels belong to templates, not to pixels, so a caller working on a slice shifts
// image and templates but not levels.
void ApplyMultiPointGain(uint16_t *image, uint16_t n, const uint16_t *templates, const uint16_t *levels,
                         uint8_t bitDepth, uint16_t base, int count, int stride, uint8_t segmentMode) {
    if (!image || !templates || !levels || n == 0 || stride <= 0 || count <= 0) return;
    if (n == 1) {
        ApplyGainLinear(image, image, templates, levels[0], bitDepth, base, count);
        return;
    }
    const int max = PixelMaxForBits(bitDepth);
    const int b = limitedBase(base, max);
    const bool byLevel = segmentMode == 1;
    const int last = n - 1;
    const vectors::GainVectors *v = vectors::Active();
    for (int i = v ? v->multiPoint(image, n, templates, levels, b, max, count, stride, byLevel) : 0; i < count; ++i) {
        const int r = image[i];
        const uint16_t *t = templates + i;  // t[j * stride] is the pixel's value in template j
        // Looks for the first threshold the pixel does not exceed, so the thresholds are expected
        // in ascending order. They are the levels when segmentMode is 1 and this pixel's template
        // values otherwise.
        int j = 0;
        while (j < last && r > (byLevel ? int(levels[j]) : int(t[std::ptrdiff_t(j) * stride]))) ++j;
        // Only the search by level can end at n, above the last level. The search by template
        // stops at the last segment, and brighter pixels are extrapolated along it.
        if (byLevel && j == last && r > levels[last]) j = n;
        if (j == 0 || j == n) {
            const int k = j == 0 ? 0 : last;
            const int tk = t[std::ptrdiff_t(k) * stride];
            image[i] = tk == b ? uint16_t(b) : scaled(r - b, int(levels[k]) - b, tk - b, b, max);
        } else {
            // Interpolates from level to level: templates 1000 and 2000 with levels 1100 and 2100
            // turn 1500 into 1000 * 500 / 1000 + 1100 = 1600. Equal templates span no segment and
            // give the base.
            const int t0 = t[std::ptrdiff_t(j - 1) * stride];
            const int t1 = t[std::ptrdiff_t(j) * stride];
            image[i] = t1 == t0 ? uint16_t(b)
                                : scaled(int(levels[j]) - levels[j - 1], r - t0, t1 - t0, levels[j - 1], max);
        }
    }
}

void ClipToLevel(uint16_t *dst, const uint16_t *src, uint8_t bitDepth, uint16_t level, int count) {
    if (!dst || !src || count <= 0) return;
    const uint16_t top = static_cast<uint16_t>(std::min<int>(level, PixelMaxForBits(bitDepth)));
    for (int i = 0; i < count; ++i) dst[i] = std::min(src[i], top);
}

namespace {

// One pixel of the ghost compensation: the product and the sum rounded separately (never a
// fused multiply-add), clamped before truncating, a NaN giving 0.
inline uint16_t ghostPixel(uint16_t src, uint16_t ghost, double factor, int level, double top) {
    // Level 1000, ghost 900, factor 0.25 and src 500 give 525. With a positive factor, a ghost
    // value above level darkens the pixel.
    double v = double(level - int(ghost)) * factor + double(src);
    v = v > 0 ? v : 0.0;
    v = v < top ? v : top;
    return static_cast<uint16_t>(static_cast<int>(v));
}

void ghostScalar(uint16_t *dst, const uint16_t *src, const uint16_t *ghost, int count, double factor, int level,
                 double top) {
    for (int i = 0; i < count; ++i) dst[i] = ghostPixel(src[i], ghost[i], factor, level, top);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define MORVANE_GHOST_AVX2 1
// Four pixels. The 16-bit inputs become doubles without the conversion instruction, the
// bottleneck of this loop: level - ghost and src are placed in the mantissa of 1.5 x 2^52 and
// 2^52 (exact, as |level - ghost| < 2^51) and the magic subtracted. max(v, 0) gives 0 for a NaN
// as the compare does and min(v, top) then holds the top. The multiply and the add stay
// separate instructions (no FMA in this target), so every pixel equals the scalar formula.
struct GhostConstants {
    __m256i levelBits, magicBits;
    __m256d levelMagic, magic, factor, top;
};

__attribute__((target("avx2"))) inline __m128i ghostFour(const uint16_t *src, const uint16_t *ghost,
                                                          const GhostConstants &c) {
    const __m256i g = _mm256_cvtepu16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(ghost)));
    const __m256i s = _mm256_cvtepu16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(src)));
    // The extra half in the magic leaves room for a negative difference: level 10 and ghost 30
    // leave 1.5 x 2^52 - 20, and the subtraction yields -20.
    const __m256d d = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_sub_epi64(c.levelBits, g)), c.levelMagic);
    const __m256d sv = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(c.magicBits, s)), c.magic);
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(d, c.factor), sv);
    // The order of the operands matters: the maximum returns its second operand when one is a NaN,
    // so v has to come first. The limits are applied before the conversion, which truncates like
    // the scalar cast.
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), c.top));
}

// Sixteen pixels, 0 ... 65535 each, packed.
__attribute__((target("avx2"))) inline __m256i ghostSixteen(const uint16_t *src, const uint16_t *ghost,
                                                             const GhostConstants &c) {
    // Packing 128-bit halves keeps the pixels in order; the 256-bit pack works within each half
    // and would interleave them.
    const __m128i lo = _mm_packus_epi32(ghostFour(src, ghost, c), ghostFour(src + 4, ghost + 4, c));
    const __m128i hi = _mm_packus_epi32(ghostFour(src + 8, ghost + 8, c), ghostFour(src + 12, ghost + 12, c));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// The last 0 to 15 pixels go through the scalar loop. Each block is loaded completely before it is
// stored, so dst may equal src.
__attribute__((target("avx2"))) void ghostAvx2(uint16_t *dst, const uint16_t *src, const uint16_t *ghost, int count,
                                               double factor, int level, double top) {
    GhostConstants c;
    c.levelBits = _mm256_set1_epi64x(0x4338000000000000ll + level);
    c.magicBits = _mm256_set1_epi64x(0x4330000000000000ll);
    c.levelMagic = _mm256_set1_pd(0x1.8p52);
    c.magic = _mm256_set1_pd(0x1p52);
    c.factor = _mm256_set1_pd(factor);
    c.top = _mm256_set1_pd(top);
    int i = 0;
    for (; i + 16 <= count; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), ghostSixteen(src + i, ghost + i, c));
    ghostScalar(dst + i, src + i, ghost + i, count - i, factor, level, top);
}
#endif

}  // namespace

// The pointers are not tested here and must be valid for count pixels.
void CompensateGhostLinear(uint16_t *dst, const uint16_t *src, const uint16_t *ghost, int count, double factor,
                           uint16_t level, uint16_t maximum) {
    if (count <= 0) return;
#if defined(MORVANE_GHOST_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        ghostAvx2(dst, src, ghost, count, factor, level, maximum);
        return;
    }
#endif
    ghostScalar(dst, src, ghost, count, factor, level, maximum);
}

// The mean is truncated, and empty input gives 0.
uint16_t MeanU16(const uint16_t *values, uint32_t count) {
    if (!values || count == 0) return 0;
    uint64_t total = 0;
    for (uint32_t start = 0; start < count; start += 65536u) {
        const uint32_t end = count - start > 65536u ? start + 65536u : count;
        uint32_t block = 0;  // 65536 values of at most 65535 fit 32 bits
        for (uint32_t i = start; i < end; ++i) block += values[i];
        total += block;
    }
    return static_cast<uint16_t>(total / count);
}

void SmoothImageBox(uint16_t *dst, const uint16_t *src, uint16_t width, uint16_t height, uint8_t radius) {
    if (!dst || !src) return;
    const int w = width, h = height;
    // The copy supplies the border, since the loops write only pixels whose whole window lies
    // inside the image. An image smaller than the window is therefore just copied.
    if (dst != src) std::memmove(dst, src, std::size_t(w) * std::size_t(h) * sizeof(uint16_t));
    // Radius 0 does not mean no smoothing: it selects the mean of the pixel and its four direct
    // neighbours.
    if (radius == 0) {
        for (int y = 1; y <= h - 2; ++y)
            for (int x = 1; x <= w - 2; ++x) {
                const uint16_t *p = src + std::ptrdiff_t(y) * w + x;
                dst[std::ptrdiff_t(y) * w + x] = uint16_t((uint32_t(p[0]) + p[-1] + p[1] + p[-w] + p[w]) / 5);
            }
        return;
    }
    const int r = radius;
    const int lo = r == 1 ? 1 : r;
    const uint32_t area = uint32_t(2 * r + 1) * uint32_t(2 * r + 1);
    for (int y = lo; y <= h - lo - 1; ++y)
        for (int x = lo; x <= w - lo - 1; ++x) {
            // From radius 128 on, 257 * 257 * 65535 no longer fits 32 bits.
            uint64_t sum = 0;
            for (int yy = y - r; yy <= y + r; ++yy) {
                const uint16_t *row = src + std::ptrdiff_t(yy) * w;
                for (int xx = x - r; xx <= x + r; ++xx) sum += row[xx];
            }
            dst[std::ptrdiff_t(y) * w + x] = uint16_t(sum / area);
        }
}

// Method 1 is the power law (a * t^b + c) * k; any other value selects the sum of two
// exponentials, which at t = 0 is (a + c) * k.
double GhostDecayFactor(int16_t method, double t, double a, double b, double c, double d, double k) {
    const double f = method == 1 ? std::pow(t, b) * a + c : std::exp(d * t) * c + std::exp(b * t) * a;
    return f * k;
}

}  // namespace morvane
