/*
 * Checks the low-level pixel kernels with small hand-computed inputs: pixel type lookup, lifting
 * pixels over a floor, clearing corner triangles, area means and block medians, and the reusable
 * buffer. The tests share no state. Expected values cover the edges too, such as wrap-around,
 * areas outside the image and unsupported type codes.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "portable/Records.h"

using namespace fpd::portable;

TEST(PortableKernels, PixelTypes) {
    const struct {
        uint32_t code;
        int32_t depth;
        uint32_t acc, bytes;
        // Only depth 14 lowers the limit for code 0 here, to 16383; depth 12 still gives 65535.
        // Code 9 has a size of 8 bytes but a maximum of 0, so a known size does not imply a usable
        // range.
        double max;
    } cases[] = {{0, 14, 4, 2, 16383}, {0, 12, 4, 2, 65535}, {0, 16, 4, 2, 65535}, {1, 0, 5, 2, 32767},
                 {4, 0, 6, 4, 4294967295.0}, {6, 0, 9, 0, 0}, {9, 0, 9, 8, 0}, {42, 0, 9, 0, 0}};
    for (const auto &c : cases) {
        PixelTypeInfo t(c.code, c.depth);
        EXPECT_EQ(t.type, c.code);
        EXPECT_EQ(t.accumulatorType, c.acc) << c.code;
        EXPECT_EQ(t.bytesPerPixel, c.bytes) << c.code;
        EXPECT_DOUBLE_EQ(t.maxValue, c.max) << c.code;
    }
}

// A pixel at or below its floor becomes the level plus one, or its own value plus one when no
// level is given: 100 over floor 100 gives 301 or 101. Without a floor the level itself is the
// threshold, so 300 becomes 301 and 301 stays. With neither, the pixel is left alone.
TEST(PortableKernels, RaiseAboveFloor) {
    const PixelTypeInfo u16(0, 16);
    const double level = 300;
    const struct {
        uint16_t pixel, floor;
        const double *level;
        bool useFloor;
        uint16_t result;
    } cases[] = {
        {200, 100, &level, true, 200}, {100, 100, &level, true, 301}, {100, 100, nullptr, true, 101},
        {300, 0, &level, false, 301},  {301, 0, &level, false, 301},  {5, 0, nullptr, false, 5},
        {65535, 65535, nullptr, true, 0},  // wraps like the type
    };
    for (const auto &c : cases) {
        uint16_t p = c.pixel;
        RaiseAboveFloor(&p, u16, 1, c.level, c.useFloor ? &c.floor : nullptr);
        EXPECT_EQ(p, c.result) << c.pixel << "/" << c.floor;
    }
    float f = 1.5f;
    const double fl = 2.0;
    RaiseAboveFloor(&f, PixelTypeInfo(8, 0), 1, &fl, nullptr);
    EXPECT_FLOAT_EQ(f, 3.0f);
}

TEST(PortableKernels, ClearCornerTriangles) {
    std::vector<uint16_t> img(4 * 6, 1);
    // Size 3 clears 3, 2 and 1 pixels at both ends of rows 0 to 2; row 3 is untouched.
    ClearCornerTriangles(img.data(), 6, 3, 0, 0);
    const std::vector<uint16_t> want = {0, 0, 0, 0, 0, 0,  //
                                        0, 0, 1, 1, 0, 0,  //
                                        0, 1, 1, 1, 1, 0,  //
                                        1, 1, 1, 1, 1, 1};
    EXPECT_EQ(img, want);
    // with an origin to the right, the right triangle stops at the row's last pixel
    std::vector<uint8_t> bytes(3 * 6, 1);
    ClearCornerTriangles(bytes.data(), 6, 3, 2, 0);
    const std::vector<uint8_t> wantBytes = {1, 1, 0, 0, 0, 0,  //
                                            1, 1, 0, 0, 1, 1,  //
                                            1, 1, 0, 1, 1, 1};
    EXPECT_EQ(bytes, wantBytes);
    // A null image must be accepted without being written to.
    ClearCornerTriangles(static_cast<uint32_t *>(nullptr), 6, 3, 0, 0);
}

TEST(PortableKernels, MeansAndBlockMedians) {
    std::vector<uint16_t> img(10 * 4);
    std::iota(img.begin(), img.end(), 0);
    // Corners are inclusive and the mean is cut to an integer: 0 to 39 average 19.5, giving 19. A
    // right edge of 10 is already outside a width of 10 and yields 0.
    EXPECT_EQ(MeanOfArea(0, img.data(), 10, 4, 0, 0, 9, 3), 19u);
    EXPECT_EQ(MeanOfArea(0, img.data(), 10, 4, 2, 1, 2, 1), 12u);
    EXPECT_EQ(MeanOfArea(0, img.data(), 10, 4, 0, 0, 10, 3), 0u);
    EXPECT_EQ(MeanOfArea(0, img.data(), 10, 4, 0xFFFFFFFFu, 0, 3, 3), 0u);
    EXPECT_EQ(MeanOfArea(2, img.data(), 10, 4, 0, 0, 1, 1), 0u);
    EXPECT_EQ(MeanOfArea(0, img.data(), 10, 3, 0, 0, 0, 0, 10), 10u);
    uint16_t scratch[64];
    // blocks 4 x 2 over the inner 10 x 4: columns 0, 4 and the last at 6; rows 0 and 2
    EXPECT_EQ(MaxOfBlockMedians(0, img.data(), 10, 4, scratch, 4, 2, 0, 0, 0, 0), 36u);
    // an inner area narrower than the block: one column of blocks of the inner width
    EXPECT_EQ(MaxOfBlockMedians(0, img.data(), 10, 4, scratch, 8, 4, 1, 0, 6, 0), 21u);
    EXPECT_EQ(MaxOfBlockMedians(0, img.data(), 10, 4, scratch, 4, 2, 10, 0, 0, 0), 0u);
}

TEST(PortableKernels, RecyclingBuffer) {
    AutomaticRecyclingData d;
    ASSERT_TRUE(d.Allocate(8, true, false));
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    d.CopyIn(src);
    ASSERT_TRUE(d.Allocate(8, true, false));  // same size: contents and flag kept
    EXPECT_TRUE(d.IsFilled());
    EXPECT_EQ(d.Data()[7], 8);
    // A new size drops the filled flag and the old contents, so the first byte reads 0 instead of
    // 1.
    ASSERT_TRUE(d.Allocate(4, true, false));
    EXPECT_FALSE(d.IsFilled());
    EXPECT_EQ(d.Data()[0], 0);
    // The last argument chooses how a failed allocation is reported, by exception or by false.
    // After the failure the buffer is empty, not left at its former 4 bytes.
    EXPECT_THROW(d.Allocate(~0ull, false, true), std::bad_alloc);
    EXPECT_FALSE(d.Allocate(~0ull, false, false));
    EXPECT_EQ(d.Size(), 0u);
    EXPECT_EQ(d.Data(), nullptr);
}
