#pragma once
// Sizes declared by outside files. Each factor is checked on its own and every product is
// overflow-checked, so no header can wrap a size around to a small value that passes a limit.
#include <cstdint>
#include <initializer_list>

namespace brixdcm {

// The product of the factors; false when it does not fit in 64 bits.
inline bool checkedProduct(std::initializer_list<std::uint64_t> factors, std::uint64_t &out)
{
    std::uint64_t product = 1;
    for (const std::uint64_t f : factors) {
        if (__builtin_mul_overflow(product, f, &product))
            return false;
    }
    out = product;
    return true;
}

// a + b; false when the sum does not fit in 64 bits.
inline bool checkedSum(std::uint64_t a, std::uint64_t b, std::uint64_t &out)
{
    return !__builtin_add_overflow(a, b, &out);
}

struct DeclaredImage {
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
    std::uint64_t samplesPerPixel = 0;
    std::uint64_t frames = 0;
    std::uint64_t bitsAllocated = 0;
};

// Samples and bytes of the pixel data an image declares. False when a factor is out of range
// (no rows or columns, samples per pixel outside 1 to 4, frames outside 1 to 2^31 - 1, bits
// allocated outside 1 to 64), when a product overflows, or when the image has more than
// maxSamples samples.
bool declaredImageSize(const DeclaredImage &image, std::uint64_t maxSamples, std::uint64_t &samples,
                       std::uint64_t &bytes);

}  // namespace brixdcm
