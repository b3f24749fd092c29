// The kernels against outputs computed independently by testdata/reference_kernels.py.
#include <gtest/gtest.h>

#include "TestData.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "morvane/Kernels.h"
#include "morvane/Lanes.h"
#include "morvane/Statistics.h"

using namespace morvane;

namespace {

// Pixels of one frame, 3072. It does not divide evenly by five, so the five-lane runs below cannot
// give their lanes equal shares.
constexpr int kN = 64 * 48;

// Builds names such as "kernels_14_gain.u16". The ending stays .u16 even for the signed "second"
// data; only T decides how the values are read.
template <class T> std::vector<T> load(int bits, const char *name) {
    return LoadTestData<T>("kernels_" + std::to_string(bits) + "_" + name + ".u16");
}

// Runs each kernel at both depths, on one lane and on five, against the same stored output. A
// kernel whose result depended on how the pixels are shared out would therefore fail here.
TEST(KernelsReference, MatchBitForBit) {
    struct Depth { int bits; uint16_t levels[3]; };
    const Depth depths[] = {{16, {3000, 9000, 30000}}, {14, {2000, 6000, 12000}}};
    const uint16_t base = 100, level = 3000;
    LanePool pool;
    for (const auto &d : depths) {
        const uint8_t bits = uint8_t(d.bits);
        const auto raw = load<uint16_t>(d.bits, "raw");
        const auto off = load<uint16_t>(d.bits, "offset");
        const auto second = load<int16_t>(d.bits, "second");
        const auto gain = load<uint16_t>(d.bits, "gain");
        const auto templates = load<uint16_t>(d.bits, "templates");
        ASSERT_EQ(raw.size(), std::size_t(kN));
        ASSERT_EQ(templates.size(), std::size_t(3 * kN));
        for (int lanes : {1, 5}) {
            const std::string at = std::to_string(d.bits) + " bits, " + std::to_string(lanes) + " lanes: ";
            std::vector<uint16_t> out(kN);
            SubtractOffsetParallel(false, lanes, out.data(), raw.data(), off.data(), nullptr, bits, base, kN, &pool);
            EXPECT_EQ(out, load<uint16_t>(d.bits, "out_offset")) << at << "offset";
            SubtractOffsetParallel(false, lanes, out.data(), raw.data(), off.data(), second.data(), bits, base, kN, &pool);
            EXPECT_EQ(out, load<uint16_t>(d.bits, "out_offset_second")) << at << "offset with second";
            ApplyGainParallel(false, lanes, out.data(), raw.data(), gain.data(), level, bits, base, kN, &pool);
            EXPECT_EQ(out, load<uint16_t>(d.bits, "out_gain")) << at << "gain";
            // From here on the kernels work in place: out is input and result at once, so it must
            // be filled with the raw frame again. Otherwise the gain result of the step above
            // would be corrected a second time.
            out = raw;
            ApplyOffsetGainParallel(false, lanes, out.data(), off.data(), gain.data(), level, bits, base, kN, &pool);
            EXPECT_EQ(out, load<uint16_t>(d.bits, "out_offset_gain")) << at << "offset and gain";
            for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
                // Reset for each mode as well, or mode 1 would start from the output of mode 0.
                out = raw;
                ApplyMultiPointGainParallel(false, lanes, out.data(), 3, templates.data(), d.levels, bits, base, kN,
                                            kN, mode, &pool);
                EXPECT_EQ(out, load<uint16_t>(d.bits, mode ? "out_multi1" : "out_multi0")) << at << "multi mode " << int(mode);
            }
        }
    }
}

// The lag kernel carries state from frame to frame, so the eight frames must run in order on the
// same buffers, and an error in one frame can show up in later ones.
TEST(KernelsReference, LagSequence) {
    const auto raw = load<uint16_t>(16, "lag_raw");
    const auto expected = load<uint16_t>(16, "lag_out");
    ASSERT_EQ(raw.size(), std::size_t(8 * kN));
    ASSERT_EQ(expected.size(), raw.size());
    const int depth = 3;
    // One slot more than the depth, here four. Eight frames outnumber them, so the sequence goes
    // on well after each slot could have been filled once.
    std::vector<std::vector<double>> slots(depth + 1, std::vector<double>(kN));
    std::vector<double *> history;
    // These pointers go into the slot vectors, which must not be resized while history is in use.
    for (auto &s : slots) history.push_back(s.data());
    // All start at zero and are declared outside the loop, because their contents have to survive
    // from one frame to the next.
    std::vector<double> s1(kN), s2(kN), tail(kN), nearSum(kN);
    LagParams p;
    p.a1 = -0.9, p.a2 = -0.2, p.b1 = 0.05, p.b2 = 0.02, p.c1 = -0.05, p.c2 = -0.01, p.d1 = 0.01, p.d2 = 0.004;
    for (int k = 0; k < 8; ++k) {
        // A copy of frame k, since the kernel corrects in place and raw is const.
        std::vector<uint16_t> frame(raw.begin() + k * kN, raw.begin() + (k + 1) * kN);
        ApplyLagCorrection(frame.data(), history.data(), s1.data(), s2.data(), tail.data(), nearSum.data(), k, p,
                           depth, 16, kN);
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), expected.begin() + k * kN)) << "frame " << k;
    }
}

TEST(KernelsReference, TileMedians) {
    const auto image = load<uint16_t>(16, "tiles_image");
    const auto expected = load<uint16_t>(16, "tiles_max_median");
    // Neither side is a multiple of 64, so full tiles alone cannot cover the image.
    ASSERT_EQ(image.size(), std::size_t(200 * 150));
    ASSERT_EQ(expected.size(), 1u);
    uint16_t median = 0;
    ASSERT_TRUE(MaxTileMedianU16(image.data(), 200, 150, &median));
    EXPECT_EQ(median, expected[0]);
    // The same values widened to 32 bits, so one stored median serves both variants.
    std::vector<uint32_t> wide(image.begin(), image.end());
    uint32_t median32 = 0;
    ASSERT_TRUE(MaxTileMedianU32(wide.data(), 200, 150, &median32));
    EXPECT_EQ(median32, expected[0]);
}

}  // namespace
