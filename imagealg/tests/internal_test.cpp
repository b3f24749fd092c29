/*
 * Checks the brix image steps against stored references, worked pixel values or a second, plainer
 * computation of the same result. Helpers in the unnamed namespace build flat or noisy pictures,
 * compare two pictures exactly and read the wavelet reference file into signal and image cases.
 * Several of the functions work in place, so tests that compare before and after keep a clone. A
 * recurring expectation is that row denoising and the tone curve leave the last row and column as
 * they were, and the preset test builds on it.
 */
#include "brixImage.h"
#include "Internal.h"
#include "Wavelet.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Scalar::all sets each channel; a plain cv::Scalar(value) would fill the first channel of a
// colour picture and zero the others.
cv::Mat filled(int rows, int cols, int type, double value)
{
    return cv::Mat(rows, cols, type, cv::Scalar::all(value));
}

// Size and type are compared first because cv::norm raises an error for pictures that differ in
// either. A zero maximum difference means exact equality, with no tolerance.
bool same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// A horizontal brightness ramp with Gaussian noise, for single-channel 8-bit or 16-bit pictures.
// The generator is seeded on each call, so equal arguments give the same picture again.
cv::Mat textured(int rows, int cols, int type, int seed)
{
    cv::Mat m(rows, cols, type);
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    const double top = type == CV_16UC1 ? 65535 : 255;
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < cols; ++k) {
            // 0.6 * k comes first, which keeps the division in floating point. Column 14 of 28 has
            // a mean of 0.2 + 0.3 = 0.5 of the top value, 127.5 in 8 bits; the noise can leave the
            // range, hence the saturating casts below.
            const double v = top * (0.2 + 0.6 * k / cols) + rng.gaussian(0.05 * top);
            if (type == CV_16UC1)
                m.at<std::uint16_t>(r, k) = cv::saturate_cast<std::uint16_t>(v);
            else
                m.at<uchar>(r, k) = cv::saturate_cast<uchar>(v);
        }
    return m;
}

// Reference results written by data/make_wavelet_expectations.py (PyWavelets).
struct SignalCase {
    std::vector<double> input, expected;
};
struct ImageCase {
    cv::Mat input, expected;
};

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves this function but not the
// calling test, so callers must check the number of cases before relying on them.
void readReference(std::vector<SignalCase>& signalCases, std::vector<ImageCase>& images)
{
    std::ifstream in(std::string(IMAGEALG_TEST_DATA) + "/wavelet_expected.txt");
    ASSERT_TRUE(in) << "reference file missing";
    std::string line;
    // Takes the next whole line of the file as n numbers. It overwrites the line variable shared
    // with the loop below, which is harmless there because the header stream holds its own copy of
    // the text.
    auto readValues = [&](size_t n) {
        std::getline(in, line);
        std::istringstream s(line);
        std::vector<double> v(n);
        for (double& x : v)
            s >> x;
        // One failed extraction keeps the stream in its failed state, so checking once after the
        // loop covers all n numbers. Values that could not be read stay 0.
        EXPECT_TRUE(s) << "short line";
        return v;
    };
    while (std::getline(in, line)) {
        std::istringstream head(line);
        std::string kind;
        head >> kind;
        if (kind == "signal") {
            size_t n = 0;
            head >> n;
            SignalCase c;
            c.input = readValues(n);
            // The order of these two calls is the file format: the input line stands before the
            // expected line, and each call consumes one.
            c.expected = readValues(n);
            signalCases.push_back(c);
        } else if (kind == "image") {
            int depth = 0, rows = 0, cols = 0;
            head >> depth >> rows >> cols;
            const int type = depth == 16 ? CV_16UC1 : CV_8UC1;
            ImageCase c;
            for (cv::Mat* m : {&c.input, &c.expected}) {
                const std::vector<double> v = readValues(static_cast<size_t>(rows) * cols);
                // The temporary Mat only borrows the memory of v, which ends with this loop pass.
                // convertTo writes into storage owned by the case, so the picture outlives v. The
                // const_cast serves the constructor's signature; nothing is written through it.
                cv::Mat(rows, cols, CV_64FC1, const_cast<double*>(v.data())).convertTo(*m, type);
            }
            images.push_back(c);
        }
    }
}

} // namespace

TEST(BrixWavelet, DenoisedSignalsMatchTheReference)
{
    std::vector<SignalCase> signalCases;
    std::vector<ImageCase> images;
    readReference(signalCases, images);
    ASSERT_GE(signalCases.size(), 4u);
    for (const SignalCase& c : signalCases) {
        const int n = static_cast<int>(c.input.size());
        // The denoiser is built for one signal length, so each case needs its own.
        brix::wavelet::Denoiser denoiser(n);
        ASSERT_TRUE(denoiser.usable()) << n;
        std::vector<double> x = c.input;
        denoiser.run(x.data());
        double worst = 0;
        for (int i = 0; i < n; ++i)
            worst = std::max(worst, std::fabs(x[i] - c.expected[i]));
        EXPECT_LT(worst, 1e-9) << "n = " << n;
        // And the denoising really changed something.
        double moved = 0;
        // Without this, a reference whose expected values equal its input would let a run that
        // does nothing pass.
        for (int i = 0; i < n; ++i)
            moved = std::max(moved, std::fabs(x[i] - c.input[i]));
        EXPECT_GT(moved, 1.0) << "n = " << n;
    }
}

TEST(BrixWavelet, RowDenoisingOfImagesMatchesTheReference)
{
    std::vector<SignalCase> signalCases;
    std::vector<ImageCase> images;
    readReference(signalCases, images);
    ASSERT_GE(images.size(), 4u);
    for (const ImageCase& c : images) {
        // The case is const, but a plain copy of the Mat would share its pixels and the in-place
        // call would change the input.
        cv::Mat work = c.input.clone();
        brix::waveletRowDenoise(work);
        EXPECT_TRUE(same(work, c.expected)) << c.input.size() << " depth " << c.input.depth();
    }
}

TEST(BrixWavelet, SinglePassesAndThresholds)
{
    // Perfect reconstruction without thresholding (a multiple of 2 keeps the lengths exact).
    std::vector<double> x(40);
    for (int i = 0; i < 40; ++i)
        x[i] = std::sin(i * 0.7) * 50 + i;
    // With 23 coefficients per band, the way back yields 2 * 23 - 6 = 40 samples, exactly the
    // input length, so back can be compared sample by sample.
    const int m = brix::wavelet::stepLength(40);
    EXPECT_EQ(m, 23);
    std::vector<double> a(m), d(m), back(2 * m - 6);
    brix::wavelet::decompose(x.data(), 40, a.data(), d.data());
    brix::wavelet::reconstruct(a.data(), d.data(), m, back.data());
    for (int i = 0; i < 40; ++i)
        EXPECT_NEAR(back[i], x[i], 1e-9) << i;

    // Starts empty and is reused for the second call with a different count, so medianAbs has to
    // size it itself.
    std::vector<double> scratch;
    const double odd[] = {-3, 1, 2};
    EXPECT_DOUBLE_EQ(brix::wavelet::medianAbs(odd, 3, scratch), 2);
    // The magnitudes sort to 1, 2, 3, 4; an even count gives the mean of the middle two, (2 + 3) /
    // 2 = 2.5.
    const double even[] = {4, -1, 3, -2};
    EXPECT_DOUBLE_EQ(brix::wavelet::medianAbs(even, 4, scratch), 2.5);

    // Values move towards zero by the threshold: -3 becomes -2 and 2.5 becomes 1.5. Magnitudes of
    // at most 1 become 0, including -1 and 1, which lie exactly on the threshold.
    double c[] = {-3, -1, 0.5, 1, 2.5};
    brix::wavelet::softThreshold(c, 5, 1.0);
    const double expected[] = {-2, 0, 0, 0, 1.5};
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(c[i], expected[i]) << i;
}

TEST(BrixWavelet, NarrowImagesSkipAndWideImagesFit)
{
    for (int type : {CV_8UC1, CV_16UC1}) {
        const cv::Mat narrow = textured(6, 27, type, 3);
        cv::Mat work = narrow.clone();
        brix::waveletRowDenoise(work);
        EXPECT_TRUE(same(work, narrow)) << "27 columns are too few for two levels";

        // One column more than the skipped picture, which pins the smallest width that is denoised
        // at 28.
        const cv::Mat enough = textured(6, 28, type, 3);
        work = enough.clone();
        brix::waveletRowDenoise(work);
        EXPECT_FALSE(same(work, enough));

        // Wider than any fixed-size buffer of 10240 samples.
        const cv::Mat wide = textured(3, 12000, type, 5);
        work = wide.clone();
        brix::waveletRowDenoise(work);
        EXPECT_FALSE(same(work.row(0), wide.row(0)));
        // Row 2 and column 11999 are the last ones and must come through unchanged, while row 0
        // must not.
        EXPECT_TRUE(same(work.row(2), wide.row(2)));
        EXPECT_TRUE(same(work.col(11999), wide.col(11999)));
    }
    cv::Mat floats = filled(4, 40, CV_32FC1, 1.5);
    brix::waveletRowDenoise(floats);
    EXPECT_TRUE(same(floats, filled(4, 40, CV_32FC1, 1.5)));
}

TEST(BrixToneCurve, WorkedValuesAndUntouchedEdges)
{
    const std::pair<int, int> values[] = {{0, 0}, {64, 51}, {128, 109}, {192, 177}, {254, 253}, {255, 254}};
    for (const auto& [in, out] : values) {
        cv::Mat img = filled(3, 3, CV_8UC1, in);
        // Remembered so that the returned Mat can be shown to share the caller's pixels rather
        // than hold a new copy.
        const uchar* data = img.data;
        const cv::Mat result = brix::toneCurve(img);
        EXPECT_EQ(result.data, data);
        EXPECT_EQ(img.at<uchar>(0, 0), out) << in;
        EXPECT_EQ(img.at<uchar>(1, 1), out) << in;
        EXPECT_EQ(img.at<uchar>(2, 0), in) << "last row";
        EXPECT_EQ(img.at<uchar>(0, 2), in) << "last column";
    }
    // In a 2 x 2 picture just pixel (0, 0) lies outside the last row and column. It may be off by
    // 2 from rounding, while (1, 1) must keep its exact value.
    cv::Mat wide = filled(2, 2, CV_16UC1, 65535);
    brix::toneCurve(wide);
    EXPECT_NEAR(wide.at<std::uint16_t>(0, 0), 65535, 2);
    EXPECT_EQ(wide.at<std::uint16_t>(1, 1), 65535);
    cv::Mat colour = filled(3, 3, CV_8UC3, 128);
    brix::toneCurve(colour);
    EXPECT_TRUE(same(colour, filled(3, 3, CV_8UC3, 128)));
}

TEST(BrixSCurveWeight, WeightsFromReferenceBrightness)
{
    struct Case {
        int refType;
        int ref;
        int target;
        int out;
    };
    // Full brightness gives a weight slightly below 1 at either depth: 255 becomes 251 and 100
    // becomes 98. A black reference clears the target.
    const Case cases[] = {
        {CV_8UC1, 0, 200, 0},        {CV_8UC1, 255, 255, 251},     {CV_8UC1, 255, 100, 98},
        {CV_16UC1, 0, 200, 0},       {CV_16UC1, 65535, 255, 251},  {CV_16UC1, 32768, 200, 169},
        {CV_8UC1, 64, 200, 111},
    };
    for (const Case& c : cases) {
        cv::Mat target = filled(2, 2, CV_8UC1, c.target);
        const cv::Mat out = brix::sCurveWeight(filled(2, 2, c.refType, c.ref), target);
        EXPECT_EQ(out.data, target.data);
        // This is the last row and column, so unlike the tone curve the weighting reaches the edge
        // pixels too.
        EXPECT_EQ(target.at<uchar>(1, 1), c.out) << c.ref << " " << c.target;
    }
    // A zero reference of a supported type would turn 90 into 0; the value left standing shows
    // that a float reference is ignored.
    cv::Mat target = filled(2, 2, CV_8UC1, 90);
    brix::sCurveWeight(filled(2, 2, CV_32FC1, 0.0), target);
    EXPECT_EQ(target.at<uchar>(0, 0), 90);
}

TEST(BrixAutoWindow, FallbacksAndWindows)
{
    // One value throughout: full window, whatever the value.
    for (int v : {0, 1, 77, 255}) {
        int lo = 0, hi = 0;
        const cv::Mat out = brix::autoWindow(filled(50, 50, CV_8UC1, v), lo, hi, -1);
        EXPECT_EQ(lo, 0) << v;
        EXPECT_EQ(hi, 255) << v;
        EXPECT_TRUE(same(out, brix_HistogramProc(filled(50, 50, CV_8UC1, v), 0, 255)));
    }

    // 16-bit: lo 300 and hi 500 are too close and reset to the full range.
    cv::Mat close = filled(101, 101, CV_16UC1, 300);
    // The rectangle is the upper half of the 100 x 100 counted area, so 5000 pixels hold 500 and
    // 5000 hold 300.
    close(cv::Rect(0, 0, 100, 50)).setTo(500);
    int lo = 0, hi = 0;
    brix::autoWindow(close, lo, hi, -1);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 65535);

    // lo 1000 and hi 60000: window 3 .. 234.
    cv::Mat apart = filled(101, 101, CV_16UC1, 1000);
    apart(cv::Rect(0, 0, 100, 50)).setTo(60000);
    apart.col(100).setTo(65000); // the last column is not counted
    // Cleared so that results left by the previous call cannot satisfy the checks below.
    lo = hi = 0;
    const cv::Mat windowed = brix::autoWindow(apart, lo, hi, -1);
    EXPECT_EQ(lo, 1000);
    EXPECT_EQ(hi, 60000);
    // The limits are reported in 16-bit units but applied in 8-bit ones: 1000 / 256 gives 3 and
    // 60000 / 256 gives 234, fractions dropped.
    EXPECT_TRUE(same(windowed, brix_HistogramProc(apart, 3, 234)));

    // 8-bit: 0.01 % of 200 x 200 is 4 pixels; bin 0 and bin 255 are never counted.
    cv::Mat eight = filled(201, 201, CV_8UC1, 128);
    // If bin 0 were counted, this pixel and the four of value 10 would make five, past the clip
    // count, and lo would be 10 instead of 20.
    eight.at<uchar>(0, 0) = 0;
    for (int i = 0; i < 4; ++i)
        eight.at<uchar>(1, i) = 10;      // exactly the clip count: not past it
    eight.at<uchar>(2, 0) = 20;          // the fifth pixel from below
    // Five pixels exceed the clip count of 4 on their own, so the search from above stops at 250.
    for (int i = 0; i < 5; ++i)
        eight.at<uchar>(3, i) = 250;
    eight.at<uchar>(4, 0) = 255;
    lo = hi = 0;
    brix::autoWindow(eight, lo, hi, -1);
    EXPECT_EQ(lo, 20);
    EXPECT_EQ(hi, 250);

    // Other types: an unchanged copy with the full window.
    const cv::Mat floats = filled(5, 5, CV_32FC1, 0.25);
    lo = hi = 0;
    EXPECT_TRUE(same(brix::autoWindow(floats, lo, hi, -1), floats));
    EXPECT_EQ(hi, 255);
}

TEST(BrixHistogramHelpers, SmoothingWindowAndEmptyCounts)
{
    std::vector<float> q(256, 0.0f);
    q[0] = 8;
    q[255] = 1000; // never contributes
    q[254] = 4;
    // The checked means cover bins i - 2 to i + 1, cut to 0 .. 254, and divide by the number of
    // bins left. For s[3] that is bins 1 to 4, which no longer reach the 8 in bin 0.
    const std::vector<float> s = brix::smoothHistogram(q);
    EXPECT_FLOAT_EQ(s[0], 4);   // (q0 + q1) / 2
    EXPECT_FLOAT_EQ(s[1], 8 / 3.0f);
    EXPECT_FLOAT_EQ(s[2], 2);   // q0..q3 / 4
    EXPECT_FLOAT_EQ(s[3], 0);
    EXPECT_FLOAT_EQ(s[255], 2); // (q253 + q254) / 2
    EXPECT_FLOAT_EQ(s[254], 4 / 3.0f);

    const cv::Mat blank = brix::drawHistogram(std::vector<float>(256, 0.0f));
    EXPECT_TRUE(same(blank, cv::Mat(256, 256, CV_8UC3, cv::Scalar(40, 40, 40))));
}

// The histogram picture equals the drawn bars with every pixel of every column outside
// the window shaded, for windows touching either edge, a narrow one and the full range.
TEST(BrixHistogramHelpers, PictureShadesExactlyTheColumnsOutsideTheWindow)
{
    const cv::Mat img = textured(120, 90, CV_8UC1, 5);
    std::vector<int> bins(256, 0);
    for (int r = 0; r < img.rows; ++r)
        for (int k = 0; k < img.cols; ++k)
            ++bins[img.at<uchar>(r, k)];
    bins[255] = 0;
    const std::vector<float> counts(bins.begin(), bins.end());
    const cv::Mat bars = brix::drawHistogram(counts);
    const int windows[][2] = {{0, 255}, {0, 1}, {254, 255}, {20, 230}, {100, 101}, {0, 128}, {127, 255}};
    for (const auto& w : windows) {
        cv::Mat expected = bars.clone();
        for (int r = 0; r < expected.rows; ++r)
            for (int j = 0; j < expected.cols; ++j)
                if (j < w[0] || j > w[1]) {
                    cv::Vec3b& p = expected.at<cv::Vec3b>(r, j);
                    // The first channel is enough to tell background (40) from bar, and each has
                    // its own shaded colour.
                    p = p[0] == 40 ? cv::Vec3b(47, 47, 47) : cv::Vec3b(87, 76, 40);
                }
        EXPECT_TRUE(same(brix_Histogram(img, w[0], w[1]), expected)) << w[0] << ".." << w[1];
    }
}

TEST(BrixSensorCorners, FillWithoutInversion)
{
    cv::Mat img = filled(300, 300, CV_16UC1, 5);
    const cv::Mat out = brix::maskSensorCorners(img, 777, false);
    EXPECT_EQ(out.data, img.data);
    EXPECT_EQ(img.at<std::uint16_t>(0, 280), 777);
    EXPECT_EQ(img.at<std::uint16_t>(0, 281), 777); // 0 + (300 - 281) <= 280 from the right
    // On the left a pixel is filled while row + column <= 280: (280, 0) and (140, 140) sum to
    // exactly 280, (281, 0) and (141, 140) to 281.
    EXPECT_EQ(img.at<std::uint16_t>(280, 0), 777);
    EXPECT_EQ(img.at<std::uint16_t>(281, 0), 5);
    EXPECT_EQ(img.at<std::uint16_t>(140, 140), 777);
    EXPECT_EQ(img.at<std::uint16_t>(141, 140), 5);
    // Narrower than the cut: whole rows at the top, no write past the row.
    cv::Mat narrow = filled(400, 100, CV_16UC1, 5);
    brix::maskSensorCorners(narrow, 9, false);
    EXPECT_EQ(cv::countNonZero(narrow.row(0) != 9), 0);
    EXPECT_EQ(narrow.at<std::uint16_t>(281, 50), 5);
}

TEST(BrixPresets, LastRowAndColumnBypassToneCurveAndDenoising)
{
    // 499 columns: the median aperture is 1, so the last row and column of Fine and
    // Caries are those of the contrast-equalised image.
    const cv::Mat in = textured(40, 499, CV_8UC1, 11);
    int lo = 0, hi = 0;
    // Rebuilds the stages before the tone curve and denoising. As those two skip the last row and
    // column, Fine must show this picture there, while row 10 must differ.
    cv::Mat expected = brix_EnhanceEdge(brix::autoWindow(in, lo, hi, -1), 1);
    cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(1.0, cv::Size(2, 2));
    clahe->apply(expected, expected);
    const cv::Mat fine = brix_Fine(in);
    EXPECT_TRUE(same(fine.row(39), expected.row(39)));
    EXPECT_TRUE(same(fine.col(498), expected.col(498)));
    EXPECT_FALSE(same(fine.row(10), expected.row(10)));

    // A 16-bit image goes through HD's automatic window, an 8-bit one does not:
    // an 8-bit image with a narrow band stays darker than its stretched 16-bit twin.
    cv::Mat band8 = filled(60, 600, CV_8UC1, 0);
    // randu excludes the upper bound, so the band is 100 to 129 and its 16-bit twin runs from
    // 25500 to 32895.
    cv::randu(band8, 100, 130);
    cv::Mat band16;
    band8.convertTo(band16, CV_16U, 255);
    EXPECT_EQ(brix_HD(band8).type(), CV_8UC1);
    EXPECT_GT(cv::norm(brix_HD(band8), brix_HD(band16), cv::NORM_INF), 10);
}

TEST(BrixGammaTable, EqualsScalarPowerEverywhere)
{
    // Exponents of gamma <= 0, 0.25, 0.5, 0.9, 1, 1.5, 2, 3, 5 and a sweep between.
    std::vector<float> exponents = {6.2742f, 1.7466216f, 1.0485f, 0.9233f, 0.7211f, 0.58784246f, 0.4089f, 0.1925f};
    // Multiplying by 1.37 gives twelve more exponents, from 0.19 to about 6.06.
    for (float e = 0.19f; e < 6.3f; e *= 1.37f)
        exponents.push_back(e);
    for (float e : exponents) {
        const std::vector<std::uint16_t> table = brix::gammaTable16(e);
        int mismatches = 0;
        for (int i = 0; i < 65536; ++i) {
            const float u = static_cast<float>(i * (1.0 / 65536.0));
            // The power is taken in double but rounded to float before scaling; skipping that
            // rounding could tip values near a half to the neighbouring entry.
            const float f = static_cast<float>(std::pow(static_cast<double>(u), static_cast<double>(e)));
            // Saturation matters at the top: for i = 65535 and exponent 0.1925 the product is
            // about 65535.8, which rounds to 65536 and must be stored as 65535.
            mismatches += table[i] != cv::saturate_cast<std::uint16_t>(f * 65536.0f);
        }
        EXPECT_EQ(mismatches, 0) << "exponent " << e;
    }
}
