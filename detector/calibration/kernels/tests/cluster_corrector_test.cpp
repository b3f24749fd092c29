#include <gtest/gtest.h>

#include <vector>

#include "morvane/ClusterDefectCorrector.h"

using namespace morvane;

namespace {

int Reflect(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); }

// Periodic texture (7 across, 3 down) and a defect map of the same size.
struct Scene {
    int w, h;
    std::vector<uint16_t> image, original;
    std::vector<uint8_t> map;
    Scene(int width, int height) : w(width), h(height), map(std::size_t(width * height), 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.push_back(uint16_t(1000 + 97 * (x % 7) + 131 * (y % 3)));
        original = image;
    }
    std::size_t k(int x, int y) const { return std::size_t(y * w + x); }
    void mark(int x0, int y0, int cols, int rows, uint16_t spoil = 60000) {
        for (int y = y0; y < y0 + rows; ++y)
            for (int x = x0; x < x0 + cols; ++x) {
                map[k(x, y)] = 255;  // 255 also keeps the pixel out of patch windows
                image[k(x, y)] = spoil;
            }
    }
    // The masked 5 x 5 mean of the original image over mirrored positions the map calls good.
    int maskedMean(int x, int y) const {
        static const int mask[5][5] = {{1, 0, 1, 0, 1}, {0, 1, 1, 1, 0}, {1, 1, 1, 1, 1}, {0, 1, 1, 1, 0}, {1, 0, 1, 0, 1}};
        long sum = 0;
        int n = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int yy = Reflect(y + dy, h), xx = Reflect(x + dx, w);
                if (!mask[dy + 2][dx + 2] || map[k(xx, yy)]) continue;
                sum += original[k(xx, yy)];
                ++n;
            }
        return n ? int(sum / n) : 0;
    }
    // The 3 x 3 mean of the original image over good pixels (clipped at the edges).
    int mean3(int x, int y) const {
        long sum = 0;
        int n = 0;
        for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, h - 1); ++yy)
            for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, w - 1); ++xx)
                if (!map[k(xx, yy)]) {
                    sum += original[k(xx, yy)];
                    ++n;
                }
        return n ? int(sum / n) : 0;
    }
    int run(int patch = 3, int search = 10) {
        ClusterDefectCorrector c;
        EXPECT_TRUE(c.Init(w, h));
        EXPECT_EQ(c.LoadDefectMap(map.data(), std::size_t(w), h), 0);
        const int count = c.clusterCount();
        EXPECT_EQ(c.Correct(image.data(), patch, search), 0);
        return count;
    }
};

TEST(ClusterDefectCorrector, SizeClassesAreFixed) {
    // Horizontal lines in row 4, within the search radius of the top edge: a small cluster
    // takes the masked mean, a medium one the 3 x 3 edge mean, a large elongated one the
    // edge search, which finds the texture.
    struct Case {
        int length;
        char expect;  // 's' masked mean, 'm' 3 x 3 mean, 'l' texture
    } cases[] = {{1, 's'}, {4, 's'}, {5, 'm'}, {40, 'm'}, {41, 'l'}};
    for (const Case &c : cases) {
        Scene s(80, 30);
        s.mark(12, 4, c.length, 1);
        EXPECT_EQ(s.run(), 1);
        const int x = 12;
        const int expected = c.expect == 's' ? s.maskedMean(x, 4) : c.expect == 'm' ? s.mean3(x, 4) : s.original[s.k(x, 4)];
        EXPECT_EQ(s.image[s.k(x, 4)], expected) << c.length;
        if (c.expect == 'l') {
            EXPECT_EQ(s.image, s.original) << c.length;
        }
    }
}

TEST(ClusterDefectCorrector, EdgeAndCornerCases) {
    // A 2 x 2 cluster in the corner: each pixel from the mirrored mask, with the loaded map
    // deciding, so pixels corrected before still count as defective.
    {
        Scene s(20, 20);
        s.mark(0, 0, 2, 2);
        s.run();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(s.image[s.k(x, y)], s.maskedMean(x, y)) << x << "," << y;
    }
    // No usable position: the pixel becomes 0.
    {
        Scene s(2, 2);
        s.mark(0, 0, 2, 2, 500);
        s.run();
        EXPECT_EQ(s.image, std::vector<uint16_t>(4, 0));
    }
    // A medium cluster whose first row is S - 1 takes the 3 x 3 edge mean.
    {
        Scene s(60, 60);
        s.mark(25, 9, 3, 3);
        s.run(3, 10);
        EXPECT_EQ(s.image[s.k(25, 9)], s.mean3(25, 9));
    }
    // A medium cluster inside: the distance-ordered filling finds the texture.
    {
        Scene s(60, 60);
        s.mark(25, 25, 3, 3);
        s.run(3, 10);
        EXPECT_EQ(s.image, s.original);
    }
    // A compact 50 x 50 cluster stays; a 3 x 40 line is corrected pixel by pixel.
    {
        Scene s(100, 100);
        s.mark(25, 25, 50, 50);
        const std::vector<uint16_t> spoiled = s.image;
        s.run();
        EXPECT_EQ(s.image, spoiled);
    }
    {
        Scene s(100, 60);
        s.mark(30, 30, 40, 3);
        s.run();
        EXPECT_EQ(s.image, s.original);
    }
    // No defects: the image is left as it was.
    {
        Scene s(30, 30);
        EXPECT_EQ(s.run(), 0);
        EXPECT_EQ(s.image, s.original);
    }
}

TEST(ClusterDefectCorrector, PatchSizeAndRadiusAreHeldInsideTheImage) {
    struct Case {
        int patch, search, expectPatch, expectSearch;
    } cases[] = {
        {3, 10, 3, 10}, {0, 10, 1, 10}, {4, 10, 3, 10}, {9, 2, 5, 2}, {3, 0, 3, 1}, {3, 500, 3, 14}, {-5, -5, 1, 1},
    };
    for (const Case &c : cases) {
        Scene s(60, 29);
        s.mark(20, 14, 2, 3);  // medium
        s.mark(2, 20, 1, 5);   // medium at the edge
        s.mark(5, 1, 45, 1);   // large
        ClusterDefectCorrector cd;
        ASSERT_TRUE(cd.Init(s.w, s.h));
        ASSERT_EQ(cd.LoadDefectMap(s.map.data(), std::size_t(s.w), s.h), 0);
        cd.Correct(s.image.data(), c.patch, c.search);
        EXPECT_EQ(cd.patchSize(), c.expectPatch) << c.patch << "," << c.search;
        EXPECT_EQ(cd.searchRadius(), c.expectSearch) << c.patch << "," << c.search;
        // A 1 x 1 window with a search radius of 1 finds no candidate and keeps the pixel.
        if (cd.patchSize() == 1 && cd.searchRadius() == 1) continue;
        for (std::size_t i = 0; i < s.image.size(); ++i) ASSERT_LT(s.image[i], 2000) << c.patch << "," << c.search << " at " << i;
    }
}

TEST(ClusterDefectCorrector, LoadDefectMapChecksSizesAndKeepsClusters) {
    Scene s(30, 20);
    s.mark(5, 5, 2, 1);
    s.mark(15, 10, 6, 1);
    ClusterDefectCorrector cd;
    ASSERT_TRUE(cd.Init(s.w, s.h));
    EXPECT_EQ(cd.LoadDefectMap(nullptr, 30, 20), -1);
    ASSERT_EQ(cd.LoadDefectMap(s.map.data(), 30, 20), 0);
    ASSERT_EQ(cd.clusterCount(), 2);
    EXPECT_EQ(cd.clusters()[0].count, 2);
    EXPECT_EQ(cd.clusters()[1].count, 6);
    EXPECT_EQ(cd.clusters()[1].pixels[0].first, 10);  // (row, column)
    EXPECT_EQ(cd.clusters()[1].pixels[0].second, 15);

    std::vector<uint8_t> other(30 * 20, 1);
    EXPECT_EQ(cd.LoadDefectMap(other.data(), 29, 20), -1);
    EXPECT_EQ(cd.LoadDefectMap(other.data(), 30, 19), -1);
    EXPECT_EQ(cd.clusterCount(), 2);

    // A wider stride reads each row from its own start.
    std::vector<uint8_t> wide(32 * 20, 0);
    wide[3 * 32 + 29] = 1;
    ASSERT_EQ(cd.LoadDefectMap(wide.data(), 32, 20), 0);
    ASSERT_EQ(cd.clusterCount(), 1);
    EXPECT_EQ(cd.clusters()[0].pixels[0].first, 3);
    EXPECT_EQ(cd.clusters()[0].pixels[0].second, 29);

    // Every image is corrected from the same loaded map.
    Scene t(30, 20);
    t.mark(12, 12, 1, 1);
    ASSERT_EQ(cd.LoadDefectMap(t.map.data(), 30, 20), 0);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<uint16_t> img = t.image;
        cd.Correct(img.data(), 3, 10);
        EXPECT_EQ(img[t.k(12, 12)], t.maskedMean(12, 12)) << pass;
    }
    cd.Release();
    EXPECT_EQ(cd.clusterCount(), 0);
    EXPECT_EQ(cd.LoadDefectMap(t.map.data(), 30, 20), -1);
}

}  // namespace
