/*
 * Checks the path from 16-bit pixels to an 8-bit picture: ImageBuffer holds the raw image, a
 * window/level table maps gray values to 0..255, and Bitmap8 fills its padded rows through that
 * table. A bitmap has to be created before it is filled, and a buffer allocated before it stores.
 * The last test covers the process-wide handler for allocation failures.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exposuretool/ImageBuffer.h"

using namespace exposuretool;

TEST(WindowLevelTable, EntriesFollowTheWindow) {
    // Width 200 around level 1000 gives a window from 900 to 1100. Inside it an entry is (value -
    // 900) x 255 / 200, truncated: 901 gives 1.275, so 1, and 1000 gives 127.5, so 127.
    CWLLUT table(65535, 200.f, 1000.f);
    ASSERT_TRUE(table.Ready());
    struct Case { uint16_t index; uint8_t entry; };
    for (const Case c : {Case{0, 0}, {899, 0}, {900, 0}, {901, 1}, {1000, 127}, {1099, 253}, {1100, 255},
                         {65535, 255}})
        EXPECT_EQ(table.Lookup(c.index), c.entry) << c.index;
    for (int i = 0; i < 900; ++i) ASSERT_EQ(table.Lookup(uint16_t(i)), 0) << i;
    for (int i = 1100; i <= 65535; ++i) ASSERT_EQ(table.Lookup(uint16_t(i)), 255) << i;
}

TEST(WindowLevelTable, UpdateRules) {
    CWLLUT table(65535, 200.f, 1000.f);
    EXPECT_FALSE(table.dirty);
    // Within one of the stored values: nothing changes, the dirty flag stays as it was.
    EXPECT_FALSE(table.Update(65535, 200.f, 1001.f));
    EXPECT_FALSE(table.Update(65535, 201.f, 999.f));
    EXPECT_FALSE(table.dirty);
    // The level stays at 1000 after both ignored updates, so small steps are measured against the
    // last applied window and can add up to a rebuild.
    EXPECT_EQ(table.Level(), 1000.f);
    EXPECT_EQ(table.Lookup(1000), 127);

    EXPECT_TRUE(table.Update(65535, 200.f, 2000.f));
    EXPECT_TRUE(table.dirty);
    EXPECT_EQ(table.Lookup(1000), 0);
    EXPECT_EQ(table.Lookup(2000), 127);

    // Another length rebuilds even for the same window.
    table.dirty = false;
    EXPECT_TRUE(table.Update(4095, 200.f, 2000.f));
    EXPECT_TRUE(table.dirty);
    EXPECT_EQ(table.Length(), 4095);
    EXPECT_EQ(table.Lookup(4095), 255);
}

TEST(WindowLevelTable, BaseTableIsIdentity) {
    CLUT<uint8_t, uint16_t> base;
    EXPECT_TRUE(base.Ready());
    EXPECT_EQ(base.Lookup(200), 200);
    // Entries are 8 bits wide, so the identity wraps: 300 - 256 = 44.
    EXPECT_EQ(base.Lookup(300), 44);
}

TEST(ImageBufferTest, AllocateStoreAndPixelAt) {
    ImageBuffer image;
    // Storing before allocation is refused with 0, and reading a pixel of an empty buffer gives 0.
    EXPECT_EQ(image.Store(std::vector<uint16_t>(4).data()), 0);
    EXPECT_EQ(image.PixelAt(0, 0), 0);
    ASSERT_TRUE(image.Allocate(3, 2));
    EXPECT_EQ(image.newImage, 1);
    EXPECT_EQ(image.bytesPerPixel, 2);
    EXPECT_EQ(image.bitsPerPixel, 16);
    // A fresh buffer is filled with 65535 and is not valid until pixels are stored.
    EXPECT_EQ(image.PixelAt(2, 1), 65535);
    EXPECT_EQ(image.valid, 0);
    const std::vector<uint16_t> pixels{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(image.Store(pixels.data()), 1);
    EXPECT_EQ(image.valid, 1);
    EXPECT_EQ(image.raw, pixels);
    EXPECT_EQ(image.PixelAt(0, 0), 1);
    EXPECT_EQ(image.PixelAt(2, 0), 3);
    EXPECT_EQ(image.PixelAt(0, 1), 4);
    EXPECT_EQ(image.PixelAt(2, 1), 6);
    // PixelAt takes column, then row. Each pair lies one step outside the 3 x 2 image on one side
    // and reads 0.
    for (auto [c, r] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 2}}) EXPECT_EQ(image.PixelAt(c, r), 0) << c << "," << r;
}

TEST(BitmapTest, HeaderAndGreyPalette) {
    Bitmap8 bitmap;
    const BitmapInfo &info = bitmap.Info();
    EXPECT_EQ(info.size, 40u);
    EXPECT_EQ(info.planes, 1);
    EXPECT_EQ(info.bitCount, 8);
    EXPECT_EQ(info.compression, 0u);
    for (int i = 0; i < 256; ++i) {
        // Each palette entry has 4 bytes: three equal color bytes, which make gray i, and a
        // reserved byte of 0.
        ASSERT_EQ(info.palette[size_t(i) * 4], i);
        ASSERT_EQ(info.palette[size_t(i) * 4 + 1], i);
        ASSERT_EQ(info.palette[size_t(i) * 4 + 2], i);
        ASSERT_EQ(info.palette[size_t(i) * 4 + 3], 0);
    }
    EXPECT_FALSE(bitmap.Create(0, 5, 0));
    EXPECT_FALSE(bitmap.Create(5, -1, 0));
    EXPECT_FALSE(bitmap.HasBitmap());
}

TEST(BitmapTest, PaddedRowsTopRowFirst) {
    // Padding brings a row of 8-bit pixels up to a multiple of 4 bytes: 1001 + 3 = 1004.
    EXPECT_EQ(RowPadding(1001), 3);
    EXPECT_EQ(RowPadding(1004), 0);
    EXPECT_EQ(RowPadding(1002), 2);
    const int w = 1001, h = 3;
    Bitmap8 bitmap;
    ASSERT_TRUE(bitmap.Create(w, h, RowPadding(w)));
    EXPECT_EQ(bitmap.Stride(), 1004);
    // The header carries the padded width, so it equals the stride and not the image width.
    EXPECT_EQ(bitmap.Info().width, 1004);
    EXPECT_EQ(bitmap.Info().height, 3);
    std::vector<uint16_t> pixels(size_t(w) * h, 0);
    pixels[0] = 1100;                      // row 0, column 0
    pixels[size_t(w) + w - 1] = 1000;      // row 1, last column
    pixels[size_t(2) * w + 5] = 65535;     // row 2
    CWLLUT table(65535, 200.f, 1000.f);
    ASSERT_TRUE(bitmap.Fill(pixels.data(), w, h, table));
    const uint8_t *bits = bitmap.Bits();
    EXPECT_EQ(bits[0], 255);
    // A pixel is found at row x stride + column. Using the image width 1001 instead would shift
    // each row after the first.
    EXPECT_EQ(bits[1004 + 1000], 127);
    EXPECT_EQ(bits[2 * 1004 + 5], 255);
    EXPECT_EQ(bits[1004 + 1001], 0);  // padding stays empty
    // The same size keeps the bitmap; another size makes a new one.
    const uint8_t *before = bitmap.Bits();
    EXPECT_TRUE(bitmap.Create(w, h, 3));
    EXPECT_EQ(bitmap.Bits(), before);
    EXPECT_TRUE(bitmap.Create(8, 2, 0));
    EXPECT_EQ(bitmap.Stride(), 8);
}

TEST(BitmapTest, ShortTableNeverReadsPastItsEnd) {
    Bitmap8 bitmap;
    ASSERT_TRUE(bitmap.Create(2, 1, 2));
    // The window runs from 3950 to 4050 in a table that ends at 4095. The value 60000 lies beyond
    // the table and takes the last entry, 255.
    CWLLUT table(4095, 100.f, 4000.f);
    const std::vector<uint16_t> pixels{60000, 3950};
    ASSERT_TRUE(bitmap.Fill(pixels.data(), 2, 1, table));
    EXPECT_EQ(bitmap.Bits()[0], 255);
    EXPECT_EQ(bitmap.Bits()[1], 0);
    // A width of 5 does not fit the stride of 4, so the fill is refused.
    EXPECT_FALSE(bitmap.Fill(pixels.data(), 5, 1, table));
}

// Every pixel value, in rows of odd widths (vector steps and their tails), gives the table's entry,
// for windows whose table is a clean line and for ones that are not.
TEST(BitmapTest, FillEqualsTheTableForEveryValue) {
    std::vector<uint16_t> all(65536);
    // 7919 is odd, so the multiplication permutes the 65536 values: each occurs once, but
    // neighbors differ widely, which mixes dark, windowed and bright pixels within a vector step.
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint16_t(i * 7919 % 65536);
    struct Window {
        float width, level;
    } windows[] = {{200, 1000}, {200, 5100}, {65535, 65535.f / 12}, {4, 30000}, {333.3f, 12345.6f}, {7, 3.5f}};
    for (const Window &w : windows) {
        const CWLLUT table(65535, w.width, w.level);
        // The first width puts all values into one row. The others leave out the remainder that
        // does not fill a row: 1001 gives 65 rows, 65,065 pixels.
        for (int width : {65536, 1001, 13}) {
            const int height = int(all.size()) / width;
            Bitmap8 bitmap;
            ASSERT_TRUE(bitmap.Create(width, height, RowPadding(width)));
            ASSERT_TRUE(bitmap.Fill(all.data(), width, height, table));
            for (int r = 0; r < height; ++r)
                for (int c = 0; c < width; ++c) {
                    const uint16_t p = all[size_t(r) * width + c];
                    ASSERT_EQ(bitmap.Bits()[size_t(r) * bitmap.Stride() + c], table.Lookup(p))
                        << w.width << "/" << w.level << " value " << p;
                }
        }
    }
    float lower = 0, scale = 0;
    // Linear reports the line behind a table when there is one; its lower end is 1000 - 200 / 2 =
    // 900.
    EXPECT_TRUE(CWLLUT(65535, 200, 1000).Linear(lower, scale));
    EXPECT_EQ(lower, 900.f);
}

TEST(AllocFailure, HandlerGetsTextAndTitle) {
    std::string text, title;
    SetAllocFailureHandler([&](const std::string &t, const std::string &h) { text = t, title = h; });
    ReportAllocFailure("内存不足1", "错误1");
    // The handler refers to this test's local strings, so it must be removed before they go out of
    // scope.
    SetAllocFailureHandler(nullptr);
    EXPECT_EQ(text, "内存不足1");
    EXPECT_EQ(title, "错误1");
}
