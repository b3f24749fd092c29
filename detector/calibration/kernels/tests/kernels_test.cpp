/*
 * Checks the pixel kernels against hand-worked numbers, from offset and gain correction to
 * clipping, ghost compensation, averaging and smoothing. The correction tests feed one pixel per
 * table row and compare an exact integer, which pins down clamping and truncation as well as the
 * formula. The base argument of the offset and gain kernels is a pedestal that the result sits on.
 * The tests share no state, but within some of them a buffer changed by one call is the input of
 * the next.
 */
#include "morvane/Kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

using namespace morvane;

namespace {

// One pixel for the offset kernel. With hasSecond false the kernel gets nullptr, which counts as
// no second offset. Results follow src + base - offset - second, held between 0 and the maximum
// for bits: 1000 + 100 - 200 = 900.
struct OffsetCase {
    const char *name;
    uint16_t src, offset;
    bool hasSecond;
    int16_t second;
    uint8_t bits;
    uint16_t base;
    uint16_t expected;
};

TEST(SubtractOffsetClamped, Cases) {
    const OffsetCase cases[] = {
        {"worked example", 1000, 200, false, 0, 16, 100, 900},
        {"below zero clamps to 0", 100, 300, false, 0, 16, 100, 0},
        {"exactly zero", 100, 200, false, 0, 16, 100, 0},
        {"16-bit top clamps", 65500, 10, false, 0, 16, 100, 65535},
        {"14-bit top clamps", 16380, 10, false, 0, 14, 100, 16383},
        {"15-bit maximum", 40000, 0, false, 0, 15, 100, 32767},
        {"base above 14-bit maximum acts as maximum", 0, 16383, false, 0, 14, 60000, 0},
        {"base above maximum, in range", 100, 16383, false, 0, 14, 60000, 100},
        {"negative second raises", 1000, 200, true, -50, 16, 100, 950},
        {"positive second lowers", 1000, 200, true, 50, 16, 100, 850},
    };
    for (const auto &c : cases) {
        uint16_t src = c.src, off = c.offset, out = 0xAAAA;
        SubtractOffsetClamped(&out, &src, &off, c.hasSecond ? &c.second : nullptr, c.bits, c.base, 1);
        EXPECT_EQ(out, c.expected) << c.name;
        // Source and destination may be the same buffer. This call comes second because it
        // overwrites src.
        SubtractOffsetClamped(&src, &src, &off, c.hasSecond ? &c.second : nullptr, c.bits, c.base, 1);
        EXPECT_EQ(src, c.expected) << c.name << " (in place)";
    }
}

// One pixel for the gain kernel: gain is the pixel's template value and level the value that
// template maps to. The first row gives 100 + (900 - 100) * (3000 - 100) / (1100 - 100) = 2420.
struct GainCase {
    const char *name;
    uint16_t src, gain, level;
    uint8_t bits;
    uint16_t base;
    uint16_t expected;
};

// With base 0 and gain 10000: x = src * level / 10000, so fractional results are easy to place.
TEST(ApplyGainLinear, Cases) {
    const GainCase cases[] = {
        {"worked example after offset", 900, 1100, 3000, 16, 100, 2420},
        {"raw through gain alone", 600, 1100, 3000, 16, 100, 1550},
        {"gain equal to base gives base", 5000, 100, 3000, 16, 100, 100},
        {"65534.7 rounds up to 65535", 31207, 10, 21, 16, 0, 65535},  // 31207 * 21 / 10
        {"65534.4 truncates", 40959, 5, 8, 16, 0, 65534},              // 40959 * 8 / 5
        {"65534.5 gives 65535", 2473, 2, 53, 16, 0, 65535},
        {"0.4 gives 0", 4, 10000, 1000, 16, 0, 0},
        {"0.5 gives 0", 5, 10000, 1000, 16, 0, 0},
        {"0.6 truncates to 0", 6, 10000, 1000, 16, 0, 0},
        {"1.9 gives 1", 19, 10000, 1000, 16, 0, 1},
        {"negative gives 0", 50, 1100, 3000, 16, 100, 0},
        {"14-bit above maximum", 16000, 1100, 3000, 14, 100, 16383},
        {"14-bit negative", 50, 1100, 3000, 14, 100, 0},
        {"14-bit truncates toward zero", 601, 1100, 3000, 14, 100, 1552},  // 100 + 501*2900/1000 = 1552.9
        {"15-bit in range", 20000, 1100, 3000, 15, 100, 32767},
        {"15-bit exact", 600, 1100, 3000, 15, 100, 1550},
        {"base above maximum acts as maximum", 100, 16483, 16433, 14, 60000, 8242},  // 16383 - 8141
        {"14-bit raw beyond range does not overflow", 65535, 101, 65535, 14, 100, 16383},
    };
    for (const auto &c : cases) {
        uint16_t src = c.src, g = c.gain, out = 0xAAAA;
        // At 14 bits the quotient is truncated before the base is added. With base 60000 held to
        // 16383, -16283 * 50 / 100 = -8141.5 becomes -8141 and the result is 8242; truncating the
        // sum would give 8241.
        ApplyGainLinear(&out, &src, &g, c.level, c.bits, c.base, 1);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// At 16 bits fractions are dropped, except that a result from 65534.5 upwards becomes 65535. This
// is not rounding to nearest: 43689 * 6 / 4 = 65533.5 stays at 65533.
TEST(ApplyGainLinear, RoundingRuleAtTheTop) {
    // base 0: x = src * level / gain.
    struct { uint16_t src, gain, level; uint16_t expected; } cases[] = {
        {65535, 2, 2, 65535},   // 65535.0
        {65534, 2, 2, 65534},   // 65534.0
        {43689, 4, 6, 65533},   // 65533.5 truncated
        {43690, 4, 6, 65535},   // 65535.0
        {21845, 2, 6, 65535},   // 65535.0
        {65535, 65535, 65534, 65534},
        {3, 2, 1, 1},           // 1.5 truncated
    };
    for (const auto &c : cases) {
        uint16_t src = c.src, g = c.gain, out = 0;
        ApplyGainLinear(&out, &src, &g, c.level, 16, 0, 1);
        EXPECT_EQ(out, c.expected) << c.src << " " << c.gain << " " << c.level;
    }
}

TEST(ApplyOffsetGainLinear, OnePassMatchesTwoStepsInRange) {
    // One pass computes base + (raw - offset) * (level - base) / (gain - base), here 100 + 800 *
    // 2900 / 1000 = 2420. Two steps reach the same value by way of 900.
    uint16_t raw = 1000, off = 200, g = 1100;
    ApplyOffsetGainLinear(&raw, &off, &g, 3000, 16, 100, 1);
    EXPECT_EQ(raw, 2420);
    // No intermediate clamp: raw below the offset still goes through the gain formula.
    uint16_t low = 100, off2 = 150, g2 = 1100;  // 100 + (-50)*2900/1000 = -45 -> 0
    ApplyOffsetGainLinear(&low, &off2, &g2, 3000, 16, 100, 1);
    EXPECT_EQ(low, 0);
    uint16_t low2 = 100, off3 = 120, g3 = 1100;  // 100 + (-20)*2.9 = 42; two steps: 80 -> 100 - 58 = 42
    ApplyOffsetGainLinear(&low2, &off3, &g3, 3000, 14, 100, 1);
    EXPECT_EQ(low2, 42);
    // A gain equal to the base would make the divisor zero; the kernel gives the base instead.
    uint16_t pedestal = 5000, off4 = 0, g4 = 100;
    ApplyOffsetGainLinear(&pedestal, &off4, &g4, 3000, 16, 100, 1);
    EXPECT_EQ(pedestal, 100);
}

struct MultiCase {
    const char *name;
    uint16_t raw;
    uint8_t mode;
    uint16_t expected;
};

// Mode 0 finds the segment by comparing the raw value with the templates, mode 1 by comparing it
// with the levels. Raw 1600 is past template 1100, so mode 0 gives 3000 + 500 * 3000 / 1000 =
// 4500; it is below level 3000, so mode 1 uses the line from the pedestal and gives 4450. Past the
// last level, mode 1 draws the line from the pedestal to the last point: 100 + 6900 * 5900 / 2000
// = 20455.
TEST(ApplyMultiPointGain, SegmentsAndExtrapolation) {
    // Two points: templates 1100 / 2100, levels 3000 / 6000, base 100.
    const MultiCase cases[] = {
        {"mode 0 inside the segment", 1600, 0, 4500},
        {"mode 0 below the first point", 600, 0, 1550},
        {"mode 0 extends the last segment", 7000, 0, 20700},
        {"mode 1 beyond the last level through the pedestal", 7000, 1, 20455},
        {"mode 1 below the first level", 1600, 1, 4450},  // 100 + 2900*1500/1000
        {"mode 1 between the levels", 4000, 1, 11700},    // 3000 + 3000*2900/1000
        {"mode 0 at the first template", 1100, 0, 3000},
        {"mode 2 behaves as mode 0", 7000, 2, 20700},
    };
    for (const auto &c : cases) {
        uint16_t image = c.raw;
        const uint16_t templates[] = {1100, 2100};
        const uint16_t levels[] = {3000, 6000};
        ApplyMultiPointGain(&image, 2, templates, levels, 16, 100, 1, 1, c.mode);
        EXPECT_EQ(image, c.expected) << c.name;
    }
}

TEST(ApplyMultiPointGain, StrideSlicesAndEqualTemplates) {
    // Three pixels, templates stored whole-image; run the middle pixel as a one-pixel slice.
    const uint16_t templates[] = {1100, 1100, 1100, 2100, 1100, 2100};  // point 1: 2100, 1100, 2100
    const uint16_t levels[] = {3000, 6000};
    uint16_t image[] = {1600, 1600, 1600};
    // The pointers move by one pixel while the stride stays 3, the size of the whole image, so
    // point 1 is read from templates[1 + 3]. Passing the slice length as the stride would read
    // templates[2].
    ApplyMultiPointGain(image + 1, 2, templates + 1, levels, 16, 100, 1, 3, 0);
    EXPECT_EQ(image[0], 1600);
    EXPECT_EQ(image[1], 100) << "equal templates of the segment give the pedestal";
    EXPECT_EQ(image[2], 1600);
    ApplyMultiPointGain(image, 2, templates, levels, 16, 100, 3, 3, 0);
    EXPECT_EQ(image[0], 4500);
    EXPECT_EQ(image[2], 4500);
}

TEST(ApplyMultiPointGain, OnePointEqualsSingleGainAndIntegerPath) {
    const uint16_t raw[] = {0, 50, 600, 1100, 9000, 65535};
    const uint16_t gain[] = {1100, 1100, 1100, 100, 1500, 1100};
    for (uint8_t bits : {uint8_t(14), uint8_t(16)}) {
        uint16_t a[6], b[6];
        std::copy(raw, raw + 6, a);
        std::copy(raw, raw + 6, b);
        ApplyMultiPointGain(a, 1, gain, std::vector<uint16_t>{3000}.data(), bits, 100, 6, 6, 0);
        ApplyGainLinear(b, b, gain, 3000, bits, 100, 6);
        EXPECT_TRUE(std::equal(a, a + 6, b)) << int(bits);
    }
    // 14-bit segment results clamp.
    uint16_t image = 7000;
    const uint16_t templates[] = {1100, 2100};
    const uint16_t levels[] = {3000, 6000};
    ApplyMultiPointGain(&image, 2, templates, levels, 14, 100, 1, 1, 0);
    EXPECT_EQ(image, 16383);
}

// Each call lacks something it needs, such as a buffer, a point, a stride or a positive count, and
// must leave v alone. They all share v, so the one check at the end covers them together.
TEST(Kernels, RequiredBuffersAndEmptyRuns) {
    uint16_t v = 1234, t = 1000;
    const uint16_t levels[] = {3000};
    SubtractOffsetClamped(&v, &v, nullptr, nullptr, 16, 100, 1);
    ApplyGainLinear(&v, &v, nullptr, 3000, 16, 100, 1);
    ApplyOffsetGainLinear(&v, &t, nullptr, 3000, 16, 100, 1);
    ApplyMultiPointGain(&v, 0, &t, levels, 16, 100, 1, 1, 0);
    ApplyMultiPointGain(&v, 1, &t, levels, 16, 100, 1, 0, 0);
    ApplyMultiPointGain(&v, 1, &t, nullptr, 16, 100, 1, 1, 0);
    ClipToLevel(&v, nullptr, 16, 5, 1);
    SubtractOffsetClamped(&v, &v, &t, nullptr, 16, 100, 0);
    ClipToLevel(&v, &v, 16, 5, -3);
    CompensateGhostLinear(&v, &v, &t, 0, 1.0, 0, 65535);
    EXPECT_EQ(v, 1234);
}

TEST(ClipToLevel, LevelLimitedToMaximumAndWideRuns) {
    // 37 is not a multiple of 4, 8 or 16, so a kernel working in wide steps must also finish a
    // tail. The ramp reaches the 14-bit maximum at index 13.
    std::vector<uint16_t> src(37);
    std::iota(src.begin(), src.end(), uint16_t(16370));
    std::vector<uint16_t> dst(src.size());
    ClipToLevel(dst.data(), src.data(), 14, 60000, int(src.size()));
    for (std::size_t i = 0; i < src.size(); ++i) EXPECT_EQ(dst[i], std::min<int>(src[i], 16383)) << i;
    ClipToLevel(src.data(), src.data(), 16, 16375, int(src.size()));
    for (std::size_t i = 0; i < src.size(); ++i) EXPECT_EQ(src[i], std::min<int>(16370 + int(i), 16375)) << i;
}

TEST(CompensateGhostLinear, Cases) {
    struct { uint16_t src, ghost, level; double factor; uint16_t max; uint16_t expected; } cases[] = {
        {1000, 300, 500, 0.5, 65535, 1100},
        {1000, 700, 500, 0.5, 65535, 900},
        {1000, 301, 500, 0.5, 65535, 1099},   // 99.5 + 1000 truncated
        {100, 900, 500, 1.0, 65535, 0},       // below zero
        {16000, 0, 1000, 1.0, 16383, 16383},  // above the maximum
        {0, 0, 1, 0.5, 65535, 0},             // 0.5 truncates to 0
        {5, 0, 10, -1e300, 65535, 0},
        {5, 0, 10, 1e300, 65535, 65535},
    };
    for (const auto &c : cases) {
        uint16_t out = 0xAAAA;
        // The result is src + (level - ghost) * factor, truncated. The factors of 1e300 need the
        // clamp to come before the conversion to an integer, because converting a double outside
        // the integer's range is undefined in C++.
        CompensateGhostLinear(&out, &c.src, &c.ghost, 1, c.factor, c.level, c.max);
        EXPECT_EQ(out, c.expected) << c.src << " " << c.ghost << " " << c.factor;
    }
}

TEST(MeanU16, Cases) {
    // The sum is 6553500000, which does not fit in 32 bits, so the accumulator has to be wider.
    std::vector<uint16_t> full(100000, 65535);
    EXPECT_EQ(MeanU16(full.data(), uint32_t(full.size())), 65535);
    EXPECT_EQ(MeanU16(full.data(), 0), 0);
    EXPECT_EQ(MeanU16(nullptr, 5), 0);
    const uint16_t few[] = {1, 2, 2};
    EXPECT_EQ(MeanU16(few, 3), 1);  // 5 / 3 truncated
    std::vector<uint16_t> mixed(65537, 0);
    mixed.back() = 65535;  // the value past the first block still counts
    mixed[0] = 65535;
    // 131070 / 65537 is just under 2 and truncates to 1; losing either end value would give 0.
    EXPECT_EQ(MeanU16(mixed.data(), uint32_t(mixed.size())), 1);
}

TEST(SmoothImageBox, Radii) {
    std::vector<uint16_t> src(25);
    // On a straight ramp the mean of a symmetric window equals its centre and would look like a
    // plain copy; squares keep the two apart.
    for (int i = 0; i < 25; ++i) src[i] = uint16_t(i * i);
    const int sumAll = std::accumulate(src.begin(), src.end(), 0);

    std::vector<uint16_t> dst(25, 0xAAAA);
    // With radius 2 the 5 x 5 window fits around the centre pixel alone, and the others are
    // copied. The centre becomes 4900 / 25 = 196 instead of 144.
    SmoothImageBox(dst.data(), src.data(), 5, 5, 2);
    for (int i = 0; i < 25; ++i)
        if (i != 12) {
            EXPECT_EQ(dst[i], src[i]) << i;
        }
    EXPECT_EQ(dst[12], sumAll / 25);

    // Radius 0 is not a plain copy: it averages a five-pixel cross, 232 / 5 = 46 at pixel (1, 1).
    SmoothImageBox(dst.data(), src.data(), 5, 5, 0);
    // Pixel (1, 1): itself, up, down, left, right.
    EXPECT_EQ(dst[6], (src[6] + src[1] + src[11] + src[5] + src[7]) / 5);
    EXPECT_EQ(dst[0], src[0]);
    EXPECT_EQ(dst[24], src[24]);

    SmoothImageBox(dst.data(), src.data(), 5, 5, 1);
    int s = 0;
    for (int y = 2; y <= 4; ++y)
        for (int x = 2; x <= 4; ++x) s += src[y * 5 + x];
    EXPECT_EQ(dst[18], s / 9);  // pixel (3, 3)
    EXPECT_EQ(dst[19], src[19]);

    // A radius too large for the image copies it unchanged.
    SmoothImageBox(dst.data(), src.data(), 5, 5, 3);
    EXPECT_EQ(dst, src);
}

TEST(GhostDecayFactor, Models) {
    // Default coefficients at t = 0: e^0 * C + e^0 * A.
    EXPECT_NEAR(GhostDecayFactor(0, 0.0, 0.7239, 0.0001061, -0.4875, -0.08906, 1.0), 0.2364, 1e-12);
    // Method 1 at t = 0 with B > 0: C * K.
    EXPECT_DOUBLE_EQ(GhostDecayFactor(1, 0.0, 0.7, 0.5, 0.3, 0.0, 2.0), 0.6);
    // Method 1 raises the time to a power: 4 to the 0.5 is 2, and the sum with the constant is
    // scaled by the last argument, 2.5 in all.
    EXPECT_DOUBLE_EQ(GhostDecayFactor(1, 4.0, 0.5, 0.5, 0.25, 0.0, 2.0), (2.0 * 0.5 + 0.25) * 2.0);
    // Both exponents are zero, so the two terms are 1.0 each and (1 + 1) * 1.5 = 3.
    EXPECT_DOUBLE_EQ(GhostDecayFactor(0, 1.0, 1.0, 0.0, 1.0, 0.0, 1.5), 3.0);
}

}  // namespace
