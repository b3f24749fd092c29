/*
 * Checks the ghost correction, which adds (level - ghost) x factor to each pixel, where level is
 * the mean of the ghost frame. A job without templates uses the frame as stored; a job with
 * offset, gain and defect data first prepares the frame in place, and then takes its mean. The
 * same job is run inline and over a lane pool, and the results must agree. The last test takes the
 * compensation kernel alone and holds it to a scalar formula, including its rounding and its
 * limits.
 */
#include "morvane/GhostCorrection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "morvane/Kernels.h"
#include "morvane/Lanes.h"

using namespace morvane;

namespace {

// An even number of pixels, 48, so that alternating values of 100 and 300 average to exactly 200.
constexpr int kW = 8, kH = 6, kN = kW * kH;

TEST(ApplyGhostCorrection, StoredFrameUsedAsIs) {
    std::vector<uint16_t> ghost(kN), src(kN), dst(kN);
    for (int i = 0; i < kN; ++i) {
        ghost[i] = i % 2 ? 300 : 100;  // mean 200
        src[i] = uint16_t(1000 + i);
    }
    src[0] = 50;  // 50 + 200 - 100 = 150
    src[1] = 16380;  // clamps at the 14-bit maximum: 16380 + 200 - 300 = 16280, kept
    GhostJob job;
    job.ghostFrame = ghost.data();
    job.width = kW;
    job.height = kH;
    job.bitDepth = 14;
    job.method = 1;
    job.c = 0.5;
    job.k = 2.0;
    job.b = 0.3;  // t = 0: the factor is C x K = 1
    // With no templates in the job the stored frame must survive the call, so a copy is kept to
    // compare.
    const auto ghostBefore = ghost;
    double factor = 0;
    uint16_t level = 0;
    ApplyGhostCorrection(false, 1, dst.data(), src.data(), &job, &factor, &level, nullptr);
    EXPECT_DOUBLE_EQ(factor, 1.0);
    EXPECT_EQ(level, 200);
    EXPECT_EQ(ghost, ghostBefore);
    for (int i = 0; i < kN; ++i) EXPECT_EQ(dst[i], src[i] + 200 - ghost[i]) << i;

    // In place, default double exponential model: e^0 C + e^0 A, times K.
    job.method = 0;
    // At t = 0 both exponentials are 1, so the factor is A + C = 0.7239 - 0.4875 = 0.2364 and the
    // rates b and d do not matter.
    job.a = 0.7239;
    job.b = 0.0001061;
    job.c = -0.4875;
    job.d = -0.08906;
    job.k = 1.0;
    ApplyGhostCorrection(false, 1, src.data(), src.data(), &job, &factor, nullptr, nullptr);
    EXPECT_NEAR(factor, 0.2364, 1e-12);
    // The ghost is 100 here, so the pixel becomes 1002 + 100 x 0.2364 = 1025.64, cut to 1025.
    EXPECT_EQ(src[2], uint16_t(1002 + (200 - 100) * factor));
}

// Owns every buffer its job points to and has to outlive the call. A copy would carry a job that
// still points into the source object, so each run constructs its own.
struct Prepared {
    // The work buffer starts at 0xAAAA, so a pixel the preparation did not write stands out.
    std::vector<uint16_t> ghost, work, offset, templates, src;
    std::vector<uint8_t> map;
    uint16_t levels[2] = {3000, 6000};
    GhostJob job;
    explicit Prepared(uint16_t points) : ghost(kN, 1200), work(kN, 0xAAAA), offset(kN, 200), templates(2 * kN),
                                         src(kN), map(kN, 0) {
        for (int i = 0; i < kN; ++i) {
            // After the offset step the frame is at 1100, exactly the first template, so one point
            // and two points both map it to the first level, 3000.
            templates[i] = 1100;
            templates[i + kN] = 2100;
            src[i] = uint16_t(4000 + 13 * i);
        }
        // Left uncorrected, this pixel would differ from its neighbours and also pull the mean
        // away from 3000. It lies inside the frame, with good pixels on all sides.
        ghost[2 * kW + 3] = 9000;  // a hot defective pixel
        map[2 * kW + 3] = 1;
        job.ghostFrame = ghost.data();
        job.workBuffer = work.data();
        job.width = kW;
        job.height = kH;
        job.offsetTemplate = offset.data();
        job.bitDepth = 16;
        job.base = 100;
        job.gainPoints = points;
        job.gainTemplates = templates.data();
        job.gainLevels = levels;
        job.defectMap = map.data();
        job.smoothRadius = 1;
        job.method = 1;
        job.c = 0.25;
        job.k = 1.0;
    }
};

TEST(ApplyGhostCorrection, PreparesTheFrameOnEveryRoute) {
    LanePool pool;
    struct { const char *name; uint16_t points; bool autoFlag; int lanes; } routes[] = {
        {"inline, one point", 1, false, 1},
        {"inline, two points", 2, false, 1},
        {"lanes, one point", 1, false, 3},
        {"lanes, two points", 2, false, 3},
        {"auto lanes, two points", 2, true, 0},
    };
    for (const auto &r : routes) {
        // The preparation overwrites the ghost frame, so each route needs fresh buffers.
        Prepared p(r.points);
        std::vector<uint16_t> dst(kN);
        uint16_t level = 0;
        ApplyGhostCorrection(r.autoFlag, r.lanes, dst.data(), p.src.data(), &p.job, nullptr, &level, &pool);
        // 1200 - 200 + 100 = 1100 -> gain 3000 everywhere once the hot pixel is interpolated.
        for (int i = 0; i < kN; ++i) {
            EXPECT_EQ(p.ghost[i], 3000) << r.name << " frame " << i;
            EXPECT_EQ(p.work[i], 3000) << r.name << " work " << i;
        }
        EXPECT_EQ(level, 3000) << r.name;
        // The prepared frame is uniform, so level - ghost is 0 and the source comes through
        // unchanged whatever the factor.
        EXPECT_EQ(dst, p.src) << r.name;
    }
}

TEST(ApplyGhostCorrection, LanesGiveTheInlineResult) {
    std::mt19937 rng(3);
    // Two separate sets with equal contents, because the first run changes its ghost frame and
    // work buffer.
    Prepared a(2), b(2);
    for (int i = 0; i < kN; ++i) {
        a.ghost[i] = b.ghost[i] = uint16_t(900 + rng() % 2000);
        a.src[i] = b.src[i] = uint16_t(rng() % 30000);
    }
    std::vector<uint16_t> dstA(kN), dstB(kN);
    double fa = 0, fb = 0;
    uint16_t la = 0, lb = 0;
    LanePool pool;
    ApplyGhostCorrection(false, 1, dstA.data(), a.src.data(), &a.job, &fa, &la, nullptr);
    ApplyGhostCorrection(false, 4, dstB.data(), b.src.data(), &b.job, &fb, &lb, &pool);
    EXPECT_EQ(dstA, dstB);
    EXPECT_EQ(a.work, b.work);
    EXPECT_EQ(la, lb);
    // Rules out a trivial match in which neither run corrected anything.
    EXPECT_NE(dstA, a.src);
}

}  // namespace

// The compensation runs as a vector loop (wider on processors that have it); every lane must give
// what one multiply and one add in double give, with no fused rounding.
TEST(CompensateGhostLinear, VectorLoopEqualsTheScalarFormula) {
    std::mt19937 rng(11);
    // 4099 = 4096 + 3, so blocks of 4, 8 or 16 leave a tail of three pixels.
    const int n = 4099;
    std::vector<uint16_t> src(n), ghost(n), out(n);
    for (int i = 0; i < n; ++i) {
        src[std::size_t(i)] = uint16_t(rng());
        ghost[std::size_t(i)] = uint16_t(rng());
    }
    // Levels 0 and full scale reach both ends of level - ghost; a NaN or infinite factor, the
    // 14-bit top and a run starting off the vector boundary go through the vector loop too.
    const double inf = std::numeric_limits<double>::infinity();
    for (uint16_t top : {uint16_t(65535), uint16_t(16383)})
        for (uint16_t level : {uint16_t(1800), uint16_t(0), uint16_t(65535)})
            for (double factor : {0.2364, -1.7, 0.1 + 1e-12, 3.0000000001, 1e300, inf, -inf,
                                  std::numeric_limits<double>::quiet_NaN()})
                for (int first : {0, 3}) {
                    // The fill makes a write before a run that starts at pixel 3 visible.
                    std::fill(out.begin(), out.end(), uint16_t(0xAAAA));
                    CompensateGhostLinear(out.data() + first, src.data() + first, ghost.data() + first, n - first,
                                          factor, level, top);
                    for (int i = first; i < n; ++i) {
                        // Storing the product in a volatile rounds it to double before the
                        // addition, which keeps the compiler from fusing the two steps in the
                        // reference itself.
                        volatile double product = double(int(level) - int(ghost[std::size_t(i)])) * factor;
                        volatile double v = product + double(src[std::size_t(i)]);
                        // The comparison is false for a NaN, which therefore gives 0; an infinite
                        // factor times level - ghost = 0 is such a case. Limiting before the
                        // conversion also matters because a double outside the range of int has no
                        // defined result.
                        const double c = v > 0 ? (v < top ? double(v) : double(top)) : 0.0;
                        ASSERT_EQ(out[std::size_t(i)], uint16_t(int(c)))
                            << i << " factor " << factor << " level " << level << " top " << top;
                    }
                    ASSERT_EQ(out[0], first ? 0xAAAA : out[0]);  // nothing before the run
                }
    // In place, as the ghost route runs it.
    std::vector<uint16_t> inPlace = src;
    CompensateGhostLinear(inPlace.data(), inPlace.data(), ghost.data(), n, 0.2364, 1800, 65535);
    CompensateGhostLinear(out.data(), src.data(), ghost.data(), n, 0.2364, 1800, 65535);
    EXPECT_EQ(inPlace, out);
    // Pixels where a fused multiply-add would round to the integer below: factor 1.1, level 1800.
    struct Case {
        // First case: (1800 - 4360) x 1.1 rounds to -2816 in double, and 2821 - 2816 = 5. The
        // double 1.1 lies slightly above 1.1, so an unrounded product would leave just under 5,
        // cut to 4.
        uint16_t ghost, src, out;
    } cases[] = {{4360, 2821, 5}, {4350, 2807, 2}, {4340, 2800, 6}, {4330, 2786, 3}};
    for (int i = 0; i < n; ++i) {
        // The four cases repeat along the run, so whole blocks and the tail both meet them.
        const Case &c = cases[i % 4];
        ghost[std::size_t(i)] = c.ghost;
        src[std::size_t(i)] = c.src;
    }
    CompensateGhostLinear(out.data(), src.data(), ghost.data(), n, 1.1, 1800, 65535);
    for (int i = 0; i < n; ++i) ASSERT_EQ(out[std::size_t(i)], cases[i % 4].out) << i;
}
