// The vector forms of the gain kernels against the scalar kernels, pixel for pixel: every
// instruction set this processor runs, odd run lengths (whole blocks and tails), random pixels
// and the values where the rules turn (divisors of 0, the rounding edges, keys hit exactly).
#include "morvane/GainVectors.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "morvane/Kernels.h"

using namespace morvane;
using vectors::Isa;

namespace {

struct IsaLimit {
    explicit IsaLimit(Isa isa) { vectors::LimitIsa(isa); }
    ~IsaLimit() { vectors::LimitIsa(Isa::kAvx512); }
};

// The sets to compare with the scalar kernels; a processor without them compares nothing.
std::vector<Isa> VectorSets() {
    std::vector<Isa> sets;
    for (Isa isa : {Isa::kAvx2, Isa::kAvx512})
        if (int(isa) <= int(vectors::Supported())) sets.push_back(isa);
    return sets;
}

// Runs kernel(out) with the scalar kernels and with each vector set on a copy of `in`, and
// expects the same pixels.
void ExpectSameAsScalar(const std::vector<uint16_t> &in, const std::function<void(std::vector<uint16_t> &)> &kernel,
                        const std::string &what) {
    std::vector<uint16_t> expected = in;
    {
        IsaLimit scalar(Isa::kScalar);
        ASSERT_EQ(vectors::Active(), nullptr);
        kernel(expected);
    }
    for (Isa isa : VectorSets()) {
        IsaLimit limit(isa);
        ASSERT_NE(vectors::Active(), nullptr);
        std::vector<uint16_t> got = in;
        kernel(got);
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << what << ", set " << int(isa) << ", pixel " << i << " of " << got.size();
    }
}

const int kCounts[] = {1, 7, 8, 9, 15, 16, 17, 33, 1001};

// Pixels around the pedestal, the level and the top, and random ones.
std::vector<uint16_t> Pixels(std::mt19937 &rng, int count, int base, int level) {
    std::uniform_int_distribution<int> any(0, 65535), near(-3, 3);
    std::vector<uint16_t> v(static_cast<std::size_t>(count));
    for (uint16_t &p : v) {
        const int kind = any(rng) % 6;
        const int at = kind == 0 ? base : kind == 1 ? level : kind == 2 ? 65535 : kind == 3 ? 0 : -1;
        p = uint16_t(at < 0 ? any(rng) : std::min(65535, std::max(0, at + near(rng))));
    }
    return v;
}

}  // namespace

TEST(GainVectors, TheSetsThisProcessorRuns) {
    EXPECT_EQ(vectors::Avx512Vectors() == nullptr, vectors::Avx2Vectors() == nullptr) << "both or neither are built";
    IsaLimit scalar(Isa::kScalar);
    EXPECT_EQ(vectors::Active(), nullptr);
    vectors::LimitIsa(Isa::kAvx512);
    const vectors::GainVectors *v = vectors::Active();
    if (vectors::Supported() == Isa::kScalar) {
        EXPECT_EQ(v, nullptr);
    } else {
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->isa, vectors::Supported());
        EXPECT_EQ(v->lanes, v->isa == Isa::kAvx512 ? 8 : 4);
    }
}

TEST(GainVectors, SingleGainAndOnePassOffsetAndGain) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> any(0, 65535);
    for (uint8_t bits : {16, 15, 14})
        for (int trial = 0; trial < 40; ++trial)
            for (int count : kCounts) {
                const uint16_t base = uint16_t(trial % 4 == 0 ? any(rng) : any(rng) % 400);
                const uint16_t level = uint16_t(trial % 5 == 0 ? base : any(rng));
                const std::vector<uint16_t> src = Pixels(rng, count, base, level), gain = Pixels(rng, count, base, level),
                                            offset = Pixels(rng, count, base, level);
                const std::string what = "bits " + std::to_string(bits) + " base " + std::to_string(base) + " level " +
                                         std::to_string(level);
                ExpectSameAsScalar(src, [&](std::vector<uint16_t> &img) {
                    ApplyGainLinear(img.data(), img.data(), gain.data(), level, bits, base, count);
                }, "gain, " + what);
                ExpectSameAsScalar(src, [&](std::vector<uint16_t> &img) {
                    ApplyOffsetGainLinear(img.data(), offset.data(), gain.data(), level, bits, base, count);
                }, "offset and gain, " + what);
            }
}

// The 16-bit rounding edges: x = (s - b) x (L - b) / (G - b) + b at 0.5, just above it,
// 65534.5 and just below it, and a whole number exactly.
TEST(GainVectors, SixteenBitRoundingEdges) {
    struct Case {
        uint16_t src, gain, level, base;
    } cases[] = {
        {101, 102, 101, 100},      // 0.5 + 100: truncated to 100
        {1, 3, 0, 0},              // 0: pedestal 0, x = 0
        {3, 6, 1, 2},              // x = 2 + 1 x -1 / 4 = 1.75
        {65534, 65535, 65535, 1},  // just below the top
        {4, 3, 43690, 1},          // 3 x 43689 / 2 + 1: exactly 65534.5 rounds up
        {40000, 20000, 32767, 0},  // exactly 65534
        {65535, 2, 3, 1},          // far above: 65535
        {0, 2, 3, 1},              // below 0: 0
    };
    std::vector<uint16_t> src, gain;
    for (const Case &c : cases) {
        // Each case fills one block and the tail of the next, so both paths take it.
        src.assign(9, c.src);
        gain.assign(9, c.gain);
        ExpectSameAsScalar(src, [&](std::vector<uint16_t> &img) {
            ApplyGainLinear(img.data(), img.data(), gain.data(), c.level, 16, c.base, 9);
        }, "edge " + std::to_string(c.src) + "/" + std::to_string(c.gain));
    }
}

TEST(GainVectors, MultiPointGainOverSegmentsAndEnds) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> any(0, 65535);
    for (int n : {2, 3, 4, 7})
        for (uint8_t mode : {0, 1})
            for (uint8_t bits : {16, 14})
                for (int trial = 0; trial < 12; ++trial)
                    for (int count : kCounts) {
                        const int stride = count + 3;
                        const uint16_t base = uint16_t(any(rng) % 300);
                        std::vector<uint16_t> levels(static_cast<std::size_t>(n)),
                            templates(static_cast<std::size_t>(n * stride));
                        int level = base;
                        for (int j = 0; j < n; ++j) levels[std::size_t(j)] = uint16_t(level += any(rng) % 9000);
                        for (int j = 0; j < n; ++j)
                            for (int i = 0; i < stride; ++i) {
                                // Rising templates, with equal neighbours and pedestal values mixed in.
                                const int k = any(rng) % 10;
                                const int v = k == 0 ? base
                                              : k == 1 && j > 0 ? templates[std::size_t((j - 1) * stride + i)]
                                                                : levels[std::size_t(j)] + any(rng) % 600 - 300;
                                templates[std::size_t(j * stride + i)] = uint16_t(std::min(65535, std::max(0, v)));
                            }
                        std::vector<uint16_t> img = Pixels(rng, count, base, levels[std::size_t(n - 1)]);
                        // Some pixels sit exactly on a template value or a level.
                        for (int i = 0; i < count; i += 3)
                            img[std::size_t(i)] = i % 2 ? templates[std::size_t((i % n) * stride + i)]
                                                        : levels[std::size_t(i % n)];
                        ExpectSameAsScalar(img, [&](std::vector<uint16_t> &im) {
                            ApplyMultiPointGain(im.data(), uint16_t(n), templates.data(), levels.data(), bits, base,
                                                count, stride, mode);
                        }, "n " + std::to_string(n) + " mode " + std::to_string(mode) + " bits " + std::to_string(bits));
                    }
}
