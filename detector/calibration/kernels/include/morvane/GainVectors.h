#pragma once
// Vector forms of the gain kernels: the single-point and multi-point gain and the one-pass
// offset and gain (Kernels.h), and the 16-bit multiple-gain and factory-shading kernels of the
// portable appliers. Each lane runs the scalar kernel's IEEE operations in the scalar kernel's
// order (products and quotients of whole numbers below 2^33, no fused multiply-add), so every
// pixel equals the scalar kernel's bit for bit. An entry does the leading whole blocks of its
// lanes and returns how many pixels it did; the caller does the rest with the scalar kernel.
#include <cstdint>

namespace morvane::vectors {

enum class Isa { kScalar = 0, kAvx2 = 1, kAvx512 = 2 };

struct GainVectors {
    Isa isa;
    int lanes;
    // dst = gain of (src - base), or of (src - offset) when offset is given (the one-pass
    // offset and gain); level is the target level, base the pedestal already limited to max.
    int (*linear)(uint16_t *dst, const uint16_t *src, const uint16_t *offset, const uint16_t *gain, int level,
                  int base, int max, int count);
    // n >= 2 points; byLevel: segment mode 1.
    int (*multiPoint)(uint16_t *image, int n, const uint16_t *templates, const uint16_t *levels, int base, int max,
                      int count, int stride, bool byLevel);
    // The portable multiple gain of 16-bit pixels, n >= 1 frames, max not 0.
    uint64_t (*portableMultiple)(uint16_t *image, uint32_t n, uint64_t count, uint64_t stride, const uint16_t *gain,
                                 const uint16_t *targets, int32_t method, uint16_t base, uint16_t max);
    // The portable factory gain and shading of 16-bit pixels, n >= 1 factory frames, max not 0.
    uint64_t (*factoryShading)(uint16_t *image, uint32_t n, uint64_t count, uint64_t stride, const uint16_t *factory,
                               const uint16_t *factoryTargets, const uint16_t *gain, const uint16_t *gainTargets,
                               double base, double max, double scale, double threshold);
};

// The widest set this processor runs (and the build has), at most the limit; null: scalar only.
const GainVectors *Active();
// The widest set this processor runs.
Isa Supported();
// Test seam: the widest set Active may choose (kAvx512, the default, means no limit).
void LimitIsa(Isa widest);

// The sets themselves; null where the build has none.
const GainVectors *Avx512Vectors();
const GainVectors *Avx2Vectors();

}  // namespace morvane::vectors
