// The vector forms of the gain kernels against the scalar kernels, pixel for pixel: every
// instruction set this processor runs, odd run lengths (whole blocks and tails), random pixels
// and the values where the rules turn (divisors of 0, the rounding edges, keys hit exactly).
#include "morvane/GainVectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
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
        // Each case fills two blocks of the widest set and a tail, so both paths take it.
        src.assign(33, c.src);
        gain.assign(33, c.gain);
        ExpectSameAsScalar(src, [&](std::vector<uint16_t> &img) {
            ApplyGainLinear(img.data(), img.data(), gain.data(), c.level, 16, c.base, 33);
        }, "edge " + std::to_string(c.src) + "/" + std::to_string(c.gain));
    }
}

// The quotient q = (s - b)(L - b) / (g - b) for every divisor g - b, with s chosen so that
// (s - b)(L - b) is one below, at and one above a multiple of the divisor and of its half, for
// small quotients, quotients near the top of the pixel range and the largest ones the frame
// allows (products up to 2^32): there an estimate of q is most easily one off.
TEST(GainVectors, QuotientsNextToWholeNumbersAndHalves) {
    struct Setting {
        uint16_t level, base;
        uint8_t bits;
    } settings[] = {{65535, 0, 16}, {65534, 1, 16}, {40000, 7, 16}, {2, 1, 16}, {0, 65535, 16},
                    {65535, 0, 14}, {3, 16383, 14}, {9000, 700, 14}};
    for (const Setting &st : settings) {
        const int64_t b = std::min<int64_t>(st.base, PixelMaxForBits(st.bits)), span = int64_t(st.level) - b;
        const int64_t top = PixelMaxForBits(st.bits);
        std::vector<uint16_t> src, gain;
        auto add = [&](int64_t s, int64_t g) {
            if (s < 0 || s > 65535) return;
            src.push_back(uint16_t(s));
            gain.push_back(uint16_t(g));
        };
        for (int64_t g = 0; g <= 65535; ++g) {
            const int64_t c = g - b, m = c < 0 ? -c : c;
            if (m == 0) {
                add(b + 5, g);
                continue;
            }
            // d = s - b with span * d congruent to a residue r modulo m: d = r * inverse(span) when
            // span and m are coprime, d = r otherwise.
            int64_t inverse = -1;
            {
                int64_t r0 = m, r1 = ((span % m) + m) % m, t0 = 0, t1 = 1;
                while (r1 != 0) {
                    const int64_t k = r0 / r1;
                    std::tie(r0, r1) = std::make_pair(r1, r0 - k * r1);
                    std::tie(t0, t1) = std::make_pair(t1, t0 - k * t1);
                }
                if (r0 == 1) inverse = ((t0 % m) + m) % m;
            }
            for (int64_t r : {m - 1, m, m + 1, m / 2 - 1, m / 2, m / 2 + 1, (m + 1) / 2}) {
                const int64_t d0 = inverse < 0 ? r % m : (r % m) * inverse % m;
                // Near 0, near the top of the range (q + b about top - 1) and at the end of s.
                const int64_t atTop = span == 0 ? 0 : ((top - 1 - b) * c / span - d0) / m;
                for (int64_t j : {int64_t(0), int64_t(1), atTop - 1, atTop, atTop + 1, (65535 - b - d0) / m}) {
                    add(b + d0 + j * m, g);
                    add(b - d0 - j * m, g);
                }
            }
        }
        ExpectSameAsScalar(src, [&](std::vector<uint16_t> &img) {
            ApplyGainLinear(img.data(), img.data(), gain.data(), st.level, st.bits, st.base, int(img.size()));
        }, "level " + std::to_string(st.level) + " base " + std::to_string(st.base) + " bits " + std::to_string(st.bits));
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
