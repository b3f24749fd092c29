// The vector forms of the appliers' 16-bit kernels against their scalar forms, pixel for pixel:
// every instruction set this processor runs, odd run lengths, each search method and clamp
// policy, frames equal to their neighbours or to the pedestal, and values on the frames.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "morvane/GainVectors.h"
#include "portable/FactoryShading.h"
#include "portable/GainApplying.h"

using morvane::vectors::Isa;
namespace vectors = morvane::vectors;
namespace portable = fpd::portable;

namespace {

void ExpectSameAsScalar(const std::vector<uint16_t> &in, const std::function<void(std::vector<uint16_t> &)> &kernel,
                        const std::string &what) {
    std::vector<uint16_t> expected = in;
    vectors::LimitIsa(Isa::kScalar);
    kernel(expected);
    for (Isa isa : {Isa::kAvx2, Isa::kAvx512}) {
        if (int(isa) > int(vectors::Supported())) continue;
        vectors::LimitIsa(isa);
        std::vector<uint16_t> got = in;
        kernel(got);
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << what << ", set " << int(isa) << ", pixel " << i << " of " << got.size();
    }
    vectors::LimitIsa(Isa::kAvx512);
}

const uint64_t kCounts[] = {1, 7, 8, 9, 17, 33, 1001};

// n frames of stride pixels rising from the pedestal, with repeats and pedestal values, and an
// image whose pixels fall in every segment, on frame values and beyond the frames.
struct Frames {
    uint64_t stride;
    std::vector<uint16_t> frames, targets, image;
    Frames(std::mt19937 &rng, uint32_t n, uint64_t count, int base) : stride(count + 5) {
        std::uniform_int_distribution<int> any(0, 65535);
        frames.resize(n * stride);
        targets.resize(n);
        int target = base;
        for (uint32_t j = 0; j < n; ++j) targets[j] = uint16_t(std::min(65535, target += 1 + any(rng) % 12000));
        for (uint32_t j = 0; j < n; ++j)
            for (uint64_t i = 0; i < stride; ++i) {
                const int k = any(rng) % 10;
                const int v = k == 0 ? base : k == 1 && j > 0 ? frames[(j - 1) * stride + i]
                                                              : targets[j] + any(rng) % 800 - 400;
                frames[j * stride + i] = uint16_t(std::min(65535, std::max(0, v)));
            }
        image.resize(count);
        for (uint64_t i = 0; i < count; ++i) {
            const int k = any(rng) % 4;
            image[i] = k == 0 ? frames[(i % n) * stride + i] : k == 1 ? targets[i % n] : uint16_t(any(rng));
        }
    }
};

}  // namespace

TEST(PortableVectorKernels, MultipleGainByMethodAndPolicy) {
    std::mt19937 rng(3);
    for (uint32_t n : {1u, 2u, 3u, 5u})
        for (int32_t method : {0, 1, 2})
            for (uint16_t max : {uint16_t(65535), uint16_t(16383), uint16_t(13000)})
                for (int trial = 0; trial < 6; ++trial)
                    for (uint64_t count : kCounts) {
                        const uint16_t base = uint16_t(trial == 0 ? 0 : rng() % 400);
                        const Frames f(rng, n, count, base);
                        ExpectSameAsScalar(f.image, [&](std::vector<uint16_t> &img) {
                            portable::MultipleGainU16(img.data(), n, count, f.stride, f.frames.data(), f.targets.data(),
                                                      method, base, max);
                        }, "n " + std::to_string(n) + " method " + std::to_string(method) + " max " +
                               std::to_string(max));
                    }
}

TEST(PortableVectorKernels, FactoryGainAndShading) {
    std::mt19937 rng(5);
    for (uint32_t n : {1u, 2u, 4u})
        for (double max : {65535.0, 13000.4})
            for (int trial = 0; trial < 8; ++trial)
                for (uint64_t count : kCounts) {
                    const double base = trial % 3 == 0 ? 100.0 : 100.5 + trial;
                    const double scale = trial % 2 ? 1.0 : 0.97, threshold = trial % 4 == 1 ? -1.0 : 3000.0 * trial;
                    Frames factory(rng, n, count, int(base));
                    const Frames gain(rng, 2, count, int(base));
                    // Every fifth pixel lies on two equal factory frames: a segment of no width.
                    for (uint64_t i = 0; n > 1 && i < count; i += 5) {
                        factory.frames[factory.stride + i] = factory.frames[i];
                        factory.image[i] = factory.frames[i];
                    }
                    ExpectSameAsScalar(factory.image, [&](std::vector<uint16_t> &img) {
                        // Both sets of frames have the same stride.
                        portable::FactoryShadingU16(img.data(), n, count, factory.stride, factory.frames.data(),
                                                    factory.targets.data(), gain.frames.data(), gain.targets.data(),
                                                    base, max, scale, threshold);
                    }, "n " + std::to_string(n) + " max " + std::to_string(max) + " trial " + std::to_string(trial));
                }
}
