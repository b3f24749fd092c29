/*
 * Tests the kovo preset at two levels. KovoCpro is run as a whole and checked for properties:
 * result type and size, an untouched input and pixels of its own. The depth conversion, gamma
 * choice, low-signal darkening, tone table and histogram window are called directly, mostly on
 * flat or tiny matrices with results worked out by hand. The helpers radiograph and overlaps serve
 * the last test, which adds realistic pictures and regions.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "processing/imageKovoN.h"

TEST(KovoPreset, OnlyOtherSizesThan1500By1200AreNormalisedBeforeEightBits)
{
    for (const cv::Size size : {cv::Size(1200, 1500), cv::Size(1200, 1501)}) {
        cv::Mat img(size, CV_16UC1, cv::Scalar(1000));
        // Two levels give the stretch a known minimum and maximum: with 1501 rows 1000 goes to 0
        // and 2000 to 255, while with 1500 rows the values are just divided by 255.
        img(cv::Rect(0, 0, 10, 10)).setTo(2000);
        const cv::Mat out = kovo::toEightBit(img);
        ASSERT_EQ(out.type(), CV_8UC1);
        double lo = 0, hi = 0;
        cv::minMaxLoc(out, &lo, &hi);
        if (size.height == 1500) {
            EXPECT_EQ(lo, 4);  // 1000 / 255, rounded
            EXPECT_EQ(hi, 8);
        } else {
            EXPECT_EQ(lo, 0);
            EXPECT_EQ(hi, 255);
        }
    }
    // Values from 64898 up saturate at 255.
    cv::Mat high(1500, 1200, CV_16UC1, cv::Scalar(64898));
    // 64898 / 255 is 254.502 and rounds to 255, whereas 64897 / 255 is 254.498 and would give 254.
    EXPECT_EQ(cv::countNonZero(kovo::toEightBit(high) != 255), 0);
}

TEST(KovoPreset, BlackInGivesBlackOut)
{
    for (int type : {CV_16UC1, CV_8UC1}) {
        const cv::Mat out = KovoCpro(cv::Mat::zeros(120, 90, type));
        ASSERT_EQ(out.type(), CV_8UC1);
        EXPECT_EQ(cv::countNonZero(out), 0) << type;
    }
}

TEST(KovoPreset, KeepsItsInputAndTurnsARadiographIntoEightBits)
{
    cv::Mat in(200, 150, CV_16UC1);
    cv::randu(in, 0, 65535);
    cv::GaussianBlur(in, in, cv::Size(9, 9), 3);
    const cv::Mat copy = in.clone();
    const cv::Mat out = KovoCpro(in);
    EXPECT_EQ(cv::norm(in, copy, cv::NORM_INF), 0);
    EXPECT_EQ(out.type(), CV_8UC1);
    EXPECT_EQ(out.size(), in.size());
    EXPECT_NE(out.data, in.data);
}

TEST(KovoPreset, OtherImageTypesComeBackUnchanged)
{
    // For these types the result is another header over the input's own buffer, so writing to it
    // would change the input, unlike the results for CV_8UC1 and CV_16UC1.
    for (int type : {CV_8UC3, CV_32FC1, CV_16SC1}) {
        const cv::Mat in(20, 10, type, cv::Scalar(3, 4, 5));
        cv::Mat out;
        EXPECT_NO_THROW(out = KovoCpro(in)) << type;
        EXPECT_EQ(out.data, in.data) << type;
    }
}

TEST(KovoPreset, AutomaticGammaOnlyAboveMean125)
{
    const struct {
        double mean;
        bool applied;
        float gamma;
    } cases[] = {{125.0, false, 0}, {124.0, false, 0}, {125.5, true, 0.8467f}, {148.0, true, 0.70f}};
    for (const auto &c : cases) {
        float g = 0;
        EXPECT_EQ(kovo::autoGamma(c.mean, g), c.applied) << c.mean;
        if (c.applied) {
            EXPECT_NEAR(g, c.gamma, 5e-5) << c.mean;
        }
    }
}

TEST(KovoPreset, LowSignalWeights)
{
    // The expected weights follow tanh(2.5 * t): t = 0.5 gives tanh(1.25) = 0.848 and t = 1 gives
    // 0.987, so even full signal is darkened slightly.
    const struct {
        float t, weight;
    } cases[] = {{0.0f, 0.0f}, {0.25f, 0.555f}, {0.5f, 0.848f}, {1.0f, 0.987f}};
    for (const auto &c : cases)
        EXPECT_NEAR(kovo::signalWeight(c.t), c.weight, 5e-4) << c.t;

    // The weight comes from the source pixel at the same place; a black source darkens fully.
    cv::Mat source(2, 2, CV_16UC1, cv::Scalar(65535));
    source.at<ushort>(0, 0) = 0;
    source.at<ushort>(1, 1) = 32768;
    cv::Mat target(2, 2, CV_8UC1, cv::Scalar(200));
    kovo::darkenLowSignal(source, target);
    EXPECT_EQ(target.at<uchar>(0, 0), 0);
    EXPECT_EQ(target.at<uchar>(0, 1), 197);  // 200 * 0.98661
    // The product is cut off, not rounded: 200 * 0.84828 is 169.66 and 169 is expected.
    EXPECT_EQ(target.at<uchar>(1, 1), 169);  // 200 * 0.84828

    // An 8-bit source is weighted by its own values over 255.
    cv::Mat source8 = (cv::Mat_<uchar>(1, 3) << 0, 64, 255);
    cv::Mat target8 = source8.clone();
    kovo::darkenLowSignal(source8, target8);
    EXPECT_EQ(target8.at<uchar>(0, 0), 0);
    EXPECT_EQ(target8.at<uchar>(0, 1), 35);   // 64 * 0.5563
    EXPECT_EQ(target8.at<uchar>(0, 2), 251);  // 255 * 0.98661
}

TEST(KovoPreset, ArcCurveMapsZeroToZeroAndTheTopOneBelowAndCoversEveryPixel)
{
    for (int n : {255, 65535}) {
        // The table is indexed by pixel value, so it needs n + 1 entries for 0 to n.
        const std::vector<int> &t = kovo::arcTable(n);
        ASSERT_EQ(t.size(), size_t(n) + 1);
        EXPECT_EQ(t.front(), 0) << n;
        EXPECT_EQ(t.back(), n - 1) << n;
        // The middle lies below the straight line: for n = 255, entry 127 must be within 2.55 of
        // 109.65.
        EXPECT_NEAR(t[size_t(n) / 2], 0.43 * n, 0.01 * n) << n;
        EXPECT_TRUE(std::is_sorted(t.begin(), t.end())) << n;
    }
    cv::Mat img(5, 4, CV_8UC1, cv::Scalar(255));
    kovo::applyArcCurve(img);
    EXPECT_EQ(cv::countNonZero(img != 254), 0);  // last row and column included
    cv::Mat img16(5, 4, CV_16UC1, cv::Scalar(65535));
    kovo::applyArcCurve(img16);
    EXPECT_EQ(cv::countNonZero(img16 != 65534), 0);
}

TEST(KovoPreset, WindowFromTheHistogramGaps)
{
    // Builds a matrix holding each value of the range 40 times, which leaves the histogram bins
    // outside it empty. Sixteen-bit values are v * 255, so 70 is stored as 17850 and is still
    // expected in bin 70.
    auto ramp = [](int from, int to, int depth) {
        cv::Mat m(1, to - from + 1, CV_32S);
        for (int v = from; v <= to; ++v)
            m.at<int>(0, v - from) = depth == CV_16U ? v * 255 : v;
        cv::Mat tiled;
        cv::repeat(m, 40, 1, tiled);
        cv::Mat out;
        tiled.convertTo(out, depth);
        return out;
    };
    const struct {
        int from, to, depth, low, high;
    } cases[] = {
        {60, 200, CV_8U, 60, 200},
        {0, 255, CV_8U, 1, 255},   // no gap keeps the full window
        {10, 50, CV_8U, 10, 255},  // the upper bound looks only above 128
        {3, 254, CV_8U, 1, 255},   // gaps shorter than five bins do not count
        {70, 180, CV_16U, 70, 180},
    };
    for (const auto &c : cases) {
        int low = -1, high = -1;
        makeHist(ramp(c.from, c.to, c.depth), low, high);
        EXPECT_EQ(low, c.low) << c.from << ".." << c.to;
        EXPECT_EQ(high, c.high) << c.from << ".." << c.to;
        // The two ranges cannot meet: with low at most 127 and high at least 129, the window is
        // never empty.
        EXPECT_GE(low, 1);
        EXPECT_LE(low, 127);
        EXPECT_GE(high, 129);
        EXPECT_LE(high, 255);
    }
}

namespace {

// A radiograph-like picture: smooth shapes, a bright band and noise, over the full value range.
cv::Mat radiograph(cv::Size size, int type, int seed)
{
    cv::RNG rng(seed);
    cv::Mat wide(size, CV_32F);
    rng.fill(wide, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::GaussianBlur(wide, wide, cv::Size(0, 0), 6);
    cv::Mat noise(size, CV_32F);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 0.02);
    wide += noise;
    wide(cv::Rect(size.width / 3, 0, size.width / 6, size.height)) += 0.35;
    // Stretches to exactly 0..1 after the noise and the band have moved the limits, so the scaling
    // below reaches both ends of the type without clipping.
    cv::normalize(wide, wide, 0.0, 1.0, cv::NORM_MINMAX);
    cv::Mat out;
    wide.convertTo(out, type, type == CV_16UC1 ? 65535.0 : 255.0);
    return out;
}

// A region's datastart and dataend still span the matrix it was cut from, so pixels around the
// region count too. The ranges are half-open: buffers that merely touch do not overlap.
bool overlaps(const cv::Mat &a, const cv::Mat &b)
{
    const uchar *aEnd = a.datastart + (a.dataend - a.datastart);
    const uchar *bEnd = b.datastart + (b.dataend - b.datastart);
    return a.datastart < bEnd && b.datastart < aEnd;
}

}  // namespace

// Whole pictures and regions of larger ones, in both depths: the preset leaves its input as it
// was, gives pixels of its own, and treats a region as the picture it shows (the pixels around
// it play no part).
TEST(KovoPreset, EveryPictureKeepsItsPixelsAndARegionIsProcessedAsItsOwnPicture)
{
    const cv::Mat big16 = radiograph(cv::Size(900, 700), CV_16UC1, 7);
    const cv::Mat big8 = radiograph(cv::Size(640, 480), CV_8UC1, 8);
    const struct {
        const char *name;
        cv::Mat picture;
    } cases[] = {
        {"sensor 1300x1800", radiograph(cv::Size(1300, 1800), CV_16UC1, 1)},
        {"kovo 1200x1500", radiograph(cv::Size(1200, 1500), CV_16UC1, 2)},
        {"eight bits 333x217", radiograph(cv::Size(333, 217), CV_8UC1, 3)},
        {"region of sixteen bits", big16(cv::Rect(101, 53, 517, 389))},
        {"region of eight bits", big8(cv::Rect(40, 33, 301, 250))},
        {"one column", big16(cv::Rect(450, 0, 1, 700))},
    };
    for (const auto &c : cases) {
        const cv::Mat before = c.picture.clone();
        const cv::Mat out = KovoCpro(c.picture);
        ASSERT_EQ(out.type(), CV_8UC1) << c.name;
        ASSERT_EQ(out.size(), c.picture.size()) << c.name;
        EXPECT_TRUE(out.isContinuous()) << c.name;
        EXPECT_EQ(cv::norm(c.picture, before, cv::NORM_INF), 0) << c.name;
        EXPECT_FALSE(overlaps(out, c.picture)) << c.name;
        EXPECT_EQ(cv::countNonZero(out != KovoCpro(before)), 0) << c.name;
        // The caller's later changes to the input do not reach the result.
        const cv::Mat kept = out.clone();
        // The temporary header shares the pixels and is not const, so this clears the picture
        // itself, or the region inside big16 or big8.
        cv::Mat(c.picture).setTo(0);
        EXPECT_EQ(cv::countNonZero(out != kept), 0) << c.name;
        // Puts the pixels back in place; size and type match, so no new buffer is made. The column
        // at x = 450 crosses the first region of big16 (x 101 to 617) and would otherwise hold its
        // zeros.
        before.copyTo(cv::Mat(c.picture));
    }
}
