/*
 * Checks the arithmetic that guards image sizes. declaredImageSize() gets rows, columns, samples a
 * pixel, frames and bits in that order, and must either give sample and byte counts or refuse. The
 * second test takes checkedProduct() and checkedSum() by themselves, with values just inside 64
 * bits and beyond them.
 */
#include "SizeCheck.h"

#include <gtest/gtest.h>

#include <cstdint>

using brixdcm::DeclaredImage;

namespace {

constexpr std::uint64_t kLimit = std::uint64_t(1) << 27;

}  // namespace

TEST(DeclaredImageSize, FactorsAndProductsOfOutsideHeaders)
{
    struct Case {
        const char *name;
        DeclaredImage image;
        bool ok;
        std::uint64_t samples, bytes;
    };
    // 1352 * 864 gives 1168128 samples, and twice that in bytes at 16 bits. 3 * 5 one-bit samples
    // fill 15 bits, rounded up to 2 bytes. 8192 * 16384 is 2^27, kLimit itself, which still
    // passes.
    const Case cases[] = {
        {"12-bit grey", {1352, 864, 1, 1, 16}, true, 1168128, 2336256},
        {"colour, 10 frames", {100, 50, 3, 10, 8}, true, 150000, 150000},
        {"one bit a sample", {3, 5, 1, 1, 1}, true, 15, 2},
        {"exactly at the limit", {8192, 16384, 1, 1, 8}, true, kLimit, kLimit},
        {"one row over the limit", {8193, 16384, 1, 1, 8}, false, 0, 0},
        {"no rows", {0, 64, 1, 1, 8}, false, 0, 0},
        {"no columns", {64, 0, 1, 1, 8}, false, 0, 0},
        {"rows beyond 16 bits", {65536, 1, 1, 1, 8}, false, 0, 0},
        {"no samples", {64, 64, 0, 1, 8}, false, 0, 0},
        {"32768 samples a pixel", {32768, 32768, 32768, 524288, 8}, false, 0, 0},
        {"no frames", {64, 64, 1, 0, 8}, false, 0, 0},
        {"frames beyond 2^31 - 1", {1, 1, 1, 0x80000000ull, 8}, false, 0, 0},
        {"no bits", {64, 64, 1, 1, 0}, false, 0, 0},
        {"65 bits", {64, 64, 1, 1, 65}, false, 0, 0},
        // Every factor in range; the 64-bit product wraps to 111 606 104, below the limit.
        {"product wraps", {43718, 65535, 3, 2146173748, 8}, false, 0, 0},
        {"largest factors", {65535, 65535, 4, 0x7FFFFFFF, 64}, false, 0, 0},
    };
    for (const Case &c : cases) {
        // 7 is no case's expected count, so a write to samples on refusal shows.
        std::uint64_t samples = 7, bytes = 7;
        EXPECT_EQ(brixdcm::declaredImageSize(c.image, kLimit, samples, bytes), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(samples, c.samples) << c.name;
            EXPECT_EQ(bytes, c.bytes) << c.name;
        } else {
            EXPECT_EQ(samples, 7u) << c.name;
        }
    }
}

TEST(CheckedProduct, RefusesWhatDoesNotFitIn64Bits)
{
    std::uint64_t out = 0;
    EXPECT_TRUE(brixdcm::checkedProduct({0xFFFFFFFFull, 0xFFFFFFFFull}, out));
    EXPECT_EQ(out, 0xFFFFFFFE00000001ull);
    // 2^32 * 2^32 is 2^64, which would wrap to 0.
    EXPECT_FALSE(brixdcm::checkedProduct({0x100000000ull, 0x100000000ull}, out));
    // The product is 2^64 + 2, which would wrap to a harmless-looking 2.
    EXPECT_FALSE(brixdcm::checkedProduct({3, 0x5555555555555556ull}, out));
    // A product of no factors is 1.
    EXPECT_TRUE(brixdcm::checkedProduct({}, out));
    EXPECT_EQ(out, 1u);
    EXPECT_FALSE(brixdcm::checkedSum(~0ull, 1, out));
}
