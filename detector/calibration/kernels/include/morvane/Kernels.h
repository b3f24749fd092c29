#pragma once
// Per-pixel correction kernels: offset, gain, clipping, ghost compensation, mean and box
// smoothing. Each works on a flat run of unsigned 16-bit pixels (an image or a slice of one),
// holds no state and allocates nothing. Source and destination may be the same buffer.
// A kernel whose required buffers are null, or whose count is 0 or less, writes nothing.
#include <cstdint>

namespace morvane {

// Largest pixel value of a bit depth: 16 -> 65535, 15 -> 32767, anything else 16383.
constexpr int PixelMaxForBits(uint8_t bitDepth) {
    return bitDepth == 16 ? 0xFFFF : bitDepth == 15 ? 0x7FFF : 0x3FFF;
}

// dst = src + base - offset (- second, read as signed), clamped to 0 ... max.
void SubtractOffsetClamped(uint16_t *dst, const uint16_t *src, const uint16_t *offset, const int16_t *second,
                           uint8_t bitDepth, uint16_t base, int count);

// Single-point gain: dst = (src - base) * (level - base) / (gain - base) + base; a gain value
// equal to the pedestal gives the pedestal. 16 bits: in double, <= 0.5 gives 0, >= 65534.5
// gives 65535, otherwise truncated; other depths: integer, clamped.
void ApplyGainLinear(uint16_t *dst, const uint16_t *src, const uint16_t *gain, uint16_t level, uint8_t bitDepth,
                     uint16_t base, int count);

// Offset and single-point gain in one pass: base + (src - offset) * (level - base) / (gain - base).
void ApplyOffsetGainLinear(uint16_t *image, const uint16_t *offset, const uint16_t *gain, uint16_t level,
                           uint8_t bitDepth, uint16_t base, int count);

// Piecewise-linear gain through n dose points. Template j lies at templates + j * stride
// (stride is the pixel count of the whole image, also for a slice); levels ascend with the
// dose. Segment mode 1 picks the segment by the target levels and extrapolates beyond the
// last point through the pedestal; any other mode picks it by the pixel's template values
// and extends the last segment.
void ApplyMultiPointGain(uint16_t *image, uint16_t n, const uint16_t *templates, const uint16_t *levels,
                         uint8_t bitDepth, uint16_t base, int count, int stride, uint8_t segmentMode);

// dst = min(src, level limited to the bit depth's maximum).
void ClipToLevel(uint16_t *dst, const uint16_t *src, uint8_t bitDepth, uint16_t level, int count);

// dst = src + (level - ghost) * factor, truncated and clamped to 0 ... maximum.
void CompensateGhostLinear(uint16_t *dst, const uint16_t *src, const uint16_t *ghost, int count, double factor,
                           uint16_t level, uint16_t maximum);

// Truncated mean; 0 for a null buffer or an empty run.
uint16_t MeanU16(const uint16_t *values, uint32_t count);

// Copies src into dst (when they differ) and writes the box mean of src into dst's inner
// pixels: radius 0 the five-point cross, 1 the 3 x 3 square (rows and columns 1 ... size - 2),
// r >= 2 the (2r + 1)^2 square (rows and columns r ... size - r - 1). Means are truncated.
void SmoothImageBox(uint16_t *dst, const uint16_t *src, uint16_t width, uint16_t height, uint8_t radius);

// Decay factor of the ghost model at time t: method 1 (t^B * A + C) * K, any other method
// (e^(D t) * C + e^(B t) * A) * K.
double GhostDecayFactor(int16_t method, double t, double a, double b, double c, double d, double k);

}  // namespace morvane
