/*
 * Checks the exported picture functions on small synthetic pictures, mostly by comparing whole
 * matrices for exact equality. Helpers build constant pictures, small listed grids and a textured
 * 16-bit gradient, and turn an OpenCV assertion into its text. Expected values come from worked
 * tables or from plain reference forms that rebuild the result the slow way. A second matrix
 * header on the same buffer, or a clone taken before the call, shows whether a function wrote into
 * the caller's pixels.
 */
#include "brixImage.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Lays the values out row by row; their count must be a multiple of rows, or reshape throws. Six
// values with rows = 2 make a 2 x 3 picture.
cv::Mat grey8(std::initializer_list<int> values, int rows)
{
    std::vector<uchar> v;
    for (int x : values)
        v.push_back(static_cast<uchar>(x));
    return cv::Mat(v, true).reshape(1, rows);
}

cv::Mat filled(int rows, int cols, int type, double value)
{
    return cv::Mat(rows, cols, type, cv::Scalar::all(value));
}

// A smooth 16-bit gradient with some texture.
cv::Mat gradient16(int rows, int cols)
{
    // Values stay within 2000 to 61999, clear of both ends of the 16-bit range. Pixel (1, 1) is 37
    // + 53 + 1 + 2000 = 2091; the r * k term breaks up the even slope.
    cv::Mat m(rows, cols, CV_16UC1);
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < cols; ++k)
            m.at<std::uint16_t>(r, k) = static_cast<std::uint16_t>((r * 37 + k * 53 + (r * k) % 101) % 60000 + 2000);
    return m;
}

bool same(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type go first because cv::norm throws on a mismatch. An infinity norm of 0 means
    // that no element differs.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Runs f and returns the OpenCV assertion it raised ("" when none).
std::string assertionOf(const std::function<void()>& f, std::string* function = nullptr)
{
    // Other exceptions than OpenCV's pass through to the test framework. function is written when
    // something was raised and otherwise keeps its old value, so it means something just when an
    // assertion was expected.
    try {
        f();
    } catch (const cv::Exception& e) {
        // -215 is OpenCV's code for a failed CV_Assert; err is the text of the asserted expression
        // and func the function that holds it.
        EXPECT_EQ(e.code, -215);
        if (function)
            *function = e.func;
        return e.err;
    }
    return {};
}

} // namespace

TEST(BrixImage, EmptyInputComesBackAsTheSameMatrix)
{
    const cv::Point p(1, 1);
    int out = 7;
    const std::vector<std::pair<const char*, std::function<cv::Mat(cv::Mat)>>> calls = {
        {"flip", [](cv::Mat m) { return brix_flip(m, 1); }},
        {"rotate", [](cv::Mat m) { return brix_rotate(m, 45); }},
        {"reverse", [](cv::Mat m) { return brix_Reserse(m); }},
        {"contrast", [](cv::Mat m) { return brix_contrast(m, 80); }},
        {"luminance", [](cv::Mat m) { return brix_luminance(m, 80); }},
        {"gamma", [](cv::Mat m) { return brix_Gamma(m, 0.5f); }},
        {"emboss", [](cv::Mat m) { return brix_Emboss(m, 2); }},
        {"edge", [](cv::Mat m) { return brix_EnhanceEdge(m, 3); }},
        {"colormap", [](cv::Mat m) { return brix_ApplyColormap(m); }},
        {"window", [](cv::Mat m) { return brix_HistogramProc(m, 300, -1); }},
        {"histogram", [](cv::Mat m) { return brix_Histogram(m, 300, -1); }},
        {"fine", [](cv::Mat m) { return brix_Fine(m); }},
        {"caries", [](cv::Mat m) { return brix_Caries(m); }},
        {"hd", [](cv::Mat m) { return brix_HD(m); }},
        {"kovo", [&](cv::Mat m) { return brix_InitKovoImg(m, out); }},
        {"sensor", [&](cv::Mat m) { return brix_InitSensorImg(m, out); }},
        {"normSensor", [](cv::Mat m) { return brix_NormSensorImg(m); }},
        {"magnifier", [&](cv::Mat m) { return brix_magnifyingGlass(m, p, 5); }},
        {"flashlight", [&](cv::Mat m) { return brix_Flashlight(m, p, 5); }},
    };
    for (const auto& [name, call] : calls) {
        // A default-made matrix would have type CV_8UC1, so the 16-bit type surviving in the
        // result tells the input header from a fresh empty matrix.
        cv::Mat empty(0, 0, CV_16UC1);
        const cv::Mat result = call(empty);
        EXPECT_TRUE(result.empty()) << name;
        EXPECT_EQ(result.type(), CV_16UC1) << name << ": not the same matrix";
    }
    EXPECT_EQ(out, 7);
}

TEST(BrixImage, FlipCodes)
{
    const cv::Mat in = grey8({1, 2, 3, 4, 5, 6}, 2);
    // Code 0 swaps the rows, a positive code mirrors left to right and a negative one does both; 7
    // must act like 1, since just the sign counts.
    EXPECT_TRUE(same(brix_flip(in, 0), grey8({4, 5, 6, 1, 2, 3}, 2)));
    EXPECT_TRUE(same(brix_flip(in, 1), grey8({3, 2, 1, 6, 5, 4}, 2)));
    EXPECT_TRUE(same(brix_flip(in, 7), grey8({3, 2, 1, 6, 5, 4}, 2)));
    EXPECT_TRUE(same(brix_flip(in, -1), grey8({6, 5, 4, 3, 2, 1}, 2)));
    EXPECT_TRUE(same(in, grey8({1, 2, 3, 4, 5, 6}, 2)));
}

TEST(BrixImage, RotateQuarterTurnsAndRejectedAngles)
{
    const cv::Mat in = grey8({1, 2, 3, 4, 5, 6}, 2); // 2 rows, 3 columns
    // 90: counter-clockwise, first row is the last column read top to bottom.
    EXPECT_TRUE(same(brix_rotate(in, 90), grey8({3, 6, 2, 5, 1, 4}, 3)));
    // 270: clockwise, first row is the first column read bottom to top.
    EXPECT_TRUE(same(brix_rotate(in, 270), grey8({4, 1, 5, 2, 6, 3}, 3)));
    EXPECT_TRUE(same(brix_rotate(in, 180), grey8({6, 5, 4, 3, 2, 1}, 2)));
    EXPECT_TRUE(same(brix_rotate(brix_rotate(in, 90), 270), in));

    const cv::Mat copy = brix_rotate(in, 0);
    EXPECT_TRUE(same(copy, in));
    EXPECT_NE(copy.data, in.data);

    // These angles give an empty matrix: -90 is not read as 270, nor 360 as 0.
    for (int angle : {45, -90, 360, 1})
        EXPECT_TRUE(brix_rotate(in, angle).empty()) << angle;
}

TEST(BrixImage, ReverseInvertsGreyImagesOnly)
{
    // A value goes to 255 - v, or to 65535 - v in 16 bits: 100 gives 155 and 1000 gives 64535.
    // Doing it twice restores the picture.
    EXPECT_TRUE(same(brix_Reserse(grey8({0, 255, 100}, 1)), grey8({255, 0, 155}, 1)));
    const cv::Mat wide = (cv::Mat_<std::uint16_t>(1, 3) << 0, 65535, 1000);
    const cv::Mat inverted = brix_Reserse(wide);
    EXPECT_TRUE(same(inverted, (cv::Mat_<std::uint16_t>(1, 3) << 65535, 0, 64535)));
    EXPECT_TRUE(same(brix_Reserse(inverted), wide));

    const cv::Mat colour = filled(2, 2, CV_8UC3, 10);
    const cv::Mat out = brix_Reserse(colour);
    EXPECT_TRUE(same(out, colour));
    EXPECT_NE(out.data, colour.data);
}

TEST(BrixImage, ContrastWorkedValues)
{
    struct Case {
        int type;
        int value;
        int in;
        int out;
    };
    // Below 50 the range shrinks around the middle: at 25, 1000 in 16 bits gives 32768 + (1000 -
    // 32768) / 2 = 16884, and at 0 all is mid-grey. Above 50 a narrower input band is stretched to
    // the full range: at 75 the band 64 to 191 gives (100 - 64) * 255 / 127 = 72, cut to a whole
    // number. At 100 it is a step just above the middle. The rows with -5 and 150 match those two
    // limits.
    const Case cases[] = {
        {CV_8UC1, 0, 0, 128},         {CV_8UC1, 0, 255, 128},       {CV_8UC1, -5, 17, 128},
        {CV_8UC1, 25, 0, 64},         {CV_8UC1, 25, 255, 191},      {CV_8UC1, 25, 128, 128},
        {CV_8UC1, 75, 64, 0},         {CV_8UC1, 75, 100, 72},       {CV_8UC1, 75, 191, 255},
        {CV_8UC1, 100, 128, 0},       {CV_8UC1, 100, 129, 255},     {CV_8UC1, 150, 0, 0},
        {CV_16UC1, 0, 65535, 32768},  {CV_16UC1, 25, 0, 16384},     {CV_16UC1, 25, 1000, 16884},
        {CV_16UC1, 25, 40000, 36384}, {CV_16UC1, 25, 65535, 49151}, {CV_16UC1, 75, 16384, 0},
        {CV_16UC1, 75, 16385, 2},     {CV_16UC1, 75, 20000, 7232},  {CV_16UC1, 75, 49150, 65533},
        {CV_16UC1, 75, 49151, 65535}, {CV_16UC1, 100, 32768, 0},    {CV_16UC1, 100, 32769, 65535},
    };
    for (const Case& c : cases) {
        const cv::Mat in = filled(3, 4, c.type, c.in);
        const cv::Mat out = brix_contrast(in, c.value);
        EXPECT_TRUE(same(out, filled(3, 4, c.type, c.out)))
            << "value " << c.value << " in " << c.in << " got " << cv::Mat(out.row(0));
        EXPECT_TRUE(same(in, filled(3, 4, c.type, c.in)));
    }
    // Neutral value gives an identical copy.
    const cv::Mat g = gradient16(20, 30);
    EXPECT_TRUE(same(brix_contrast(g, 50), g));
    cv::Mat g8;
    g.convertTo(g8, CV_8U, 1 / 255.0);
    EXPECT_TRUE(same(brix_contrast(g8, 50), g8));
    // Other types: all zero.
    EXPECT_TRUE(same(brix_contrast(filled(2, 3, CV_8UC3, 200), 70), filled(2, 3, CV_8UC3, 0)));
}

TEST(BrixImage, LuminanceOffsets)
{
    struct Case {
        int type;
        int value;
        int in;
        int out;
    };
    // The setting shifts all values by a constant: in 8 bits 2.4 per step away from 50, so 75
    // turns 10 into 70 and 0 turns 200 into 80. In 16 bits the ends shift by 30720, and 50 still
    // adds 119 (1000 gives 1119), so 50 is neutral for 8-bit pictures only. Results saturate, and
    // -3 acts like 0.
    const Case cases[] = {
        {CV_8UC1, 50, 77, 77},        {CV_8UC1, 0, 100, 0},         {CV_8UC1, 0, 200, 80},
        {CV_8UC1, 100, 100, 220},     {CV_8UC1, 100, 200, 255},     {CV_8UC1, 75, 10, 70},
        {CV_8UC1, 25, 100, 40},       {CV_16UC1, 50, 1000, 1119},   {CV_16UC1, 50, 65500, 65535},
        {CV_16UC1, 0, 40000, 9280},   {CV_16UC1, 0, 20000, 0},      {CV_16UC1, 100, 1000, 31720},
        {CV_16UC1, 25, 20000, 4700},  {CV_16UC1, -3, 30720, 0},
    };
    for (const Case& c : cases) {
        const cv::Mat in = filled(2, 5, c.type, c.in);
        EXPECT_TRUE(same(brix_luminance(in, c.value), filled(2, 5, c.type, c.out)))
            << "value " << c.value << " in " << c.in;
    }
    const cv::Mat colour = filled(2, 2, CV_8UC3, 33);
    EXPECT_TRUE(same(brix_luminance(colour, 90), colour));
}

TEST(BrixImage, GammaWorkedValues)
{
    struct Case {
        int type;
        float gamma;
        int in;
        int out;
    };
    // A gamma under 1 darkens and one over 1 brightens: 128 becomes 77 at 0.5 and 170 at 2. Black
    // stays black, but in 16 bits full white gives 65534 at 0.5, in line with gammaTable16, which
    // divides by 65536 and not by 65535.
    const Case cases[] = {
        {CV_8UC1, 0.5f, 64, 23},        {CV_8UC1, 0.5f, 128, 77},       {CV_8UC1, 0.5f, 192, 155},
        {CV_8UC1, 0.5f, 0, 0},          {CV_8UC1, 0.5f, 255, 255},      {CV_8UC1, 2.0f, 1, 10},
        {CV_8UC1, 2.0f, 64, 113},       {CV_8UC1, 2.0f, 128, 170},      {CV_8UC1, 2.0f, 192, 216},
        {CV_8UC1, 2.0f, 0, 0},          {CV_8UC1, 2.0f, 255, 255},      {CV_16UC1, 0.5f, 256, 4},
        {CV_16UC1, 0.5f, 4096, 517},    {CV_16UC1, 0.5f, 32768, 19530}, {CV_16UC1, 0.5f, 65535, 65534},
        {CV_16UC1, 2.0f, 256, 2517},    {CV_16UC1, 2.0f, 4096, 12842},  {CV_16UC1, 2.0f, 32768, 43604},
        {CV_16UC1, 2.0f, 65535, 65535},
    };
    for (const Case& c : cases) {
        const cv::Mat in = filled(2, 3, c.type, c.in);
        EXPECT_TRUE(same(brix_Gamma(in, c.gamma), filled(2, 3, c.type, c.out)))
            << "gamma " << c.gamma << " in " << c.in << " got " << cv::Mat(brix_Gamma(in, c.gamma).row(0));
    }
    // Gamma 5 and above share one exponent; gamma <= 0 is the darkest curve.
    const cv::Mat ramp = grey8({10, 60, 120, 200}, 1);
    EXPECT_TRUE(same(brix_Gamma(ramp, 5.0f), brix_Gamma(ramp, 9.0f)));
    EXPECT_TRUE(same(brix_Gamma(ramp, 0.0f), brix_Gamma(ramp, -2.0f)));
    // Gamma 1 is not the identity.
    EXPECT_FALSE(same(brix_Gamma(ramp, 1.0f), ramp));
    // Colour and float pictures give an empty matrix here, not a copy, so a caller must test the
    // result before using it.
    EXPECT_TRUE(brix_Gamma(filled(2, 2, CV_8UC3, 9), 0.5f).empty());
    EXPECT_TRUE(brix_Gamma(filled(2, 2, CV_32FC1, 9), 0.5f).empty());
}

TEST(BrixImage, EmbossBlendsBorderAndInterior)
{
    // The result is 0.9 of the input plus 0.4 of an embossed picture whose border keeps the input.
    // At level 0 the interior of that picture is 0, hence 0.9 * 100 = 90 inside and (0.9 + 0.4) *
    // 100 = 130 on the border.
    const cv::Mat in = filled(4, 5, CV_8UC1, 100);
    // Level 0: interior 0.9 x input, border 1.3 x input.
    const cv::Mat flat = brix_Emboss(in, 0);
    EXPECT_EQ(flat.at<uchar>(1, 1), 90);
    EXPECT_EQ(flat.at<uchar>(2, 3), 90);
    EXPECT_EQ(flat.at<uchar>(0, 2), 130);
    EXPECT_EQ(flat.at<uchar>(3, 4), 130);
    EXPECT_EQ(brix_Emboss(filled(3, 3, CV_8UC1, 250), 0).at<uchar>(0, 0), 255);

    // Interior: (I(r+1,k+1) - I(r,k-1)) x level, saturated.
    cv::Mat img = filled(3, 3, CV_8UC1, 50);
    img.at<uchar>(2, 2) = 90; // below right of the centre
    img.at<uchar>(1, 0) = 20; // left of the centre
    EXPECT_EQ(brix_Emboss(img, 2).at<uchar>(1, 1), 101); // 0.9 * 50 + 0.4 * (90 - 20) * 2
    EXPECT_EQ(brix_Emboss(img, -1).at<uchar>(1, 1), 45);  // negative difference saturates to 0

    cv::Mat wide = filled(3, 3, CV_16UC1, 1000);
    wide.at<std::uint16_t>(2, 2) = 3000;
    EXPECT_EQ(brix_Emboss(wide, 40).at<std::uint16_t>(1, 1), 27114); // 900 + 0.4 * 65535 (saturated)

    const cv::Mat colour = filled(3, 3, CV_8UC3, 7);
    const cv::Mat out = brix_Emboss(colour, 3);
    EXPECT_TRUE(same(out, colour));
    EXPECT_NE(out.data, colour.data);
}

TEST(BrixImage, EnhanceEdgeAmountsAndBlurWidth)
{
    const cv::Mat g = gradient16(40, 1000);
    // Levels outside 1 to 5 switch the step off but still return a copy.
    for (int level : {0, 6, -1}) {
        const cv::Mat out = brix_EnhanceEdge(g, level);
        EXPECT_TRUE(same(out, g)) << level;
        EXPECT_NE(out.data, g.data);
    }
    const std::pair<int, double> amounts[] = {{1, 1.5}, {3, 3.5}, {5, 5.5}};
    for (const auto& [level, amount] : amounts) {
        cv::Mat blurred;
        // The kernel size is left for OpenCV to work out from sigma, which follows the picture's
        // width: 1000 / 220 is about 4.5 pixels.
        cv::GaussianBlur(g, blurred, cv::Size(0, 0), 1000 / 220.0, 1000 / 220.0, cv::BORDER_REFLECT_101);
        cv::Mat expected;
        // Unsharp masking: the input plus amount times its difference from the blur, with amount =
        // level + 0.5. Doing it as one weighted sum matters, because storing the difference in 16
        // bits first would cut negative values to 0.
        cv::addWeighted(g, 1 + amount, blurred, -amount, 0, expected);
        EXPECT_TRUE(same(brix_EnhanceEdge(g, level), expected)) << level;
    }
}

TEST(BrixImage, ColormapGivesJetColours)
{
    cv::Mat wide = (cv::Mat_<std::uint16_t>(1, 2) << 0, 65535);
    const cv::Mat out = brix_ApplyColormap(wide);
    ASSERT_EQ(out.type(), CV_8UC3);
    ASSERT_EQ(out.size(), wide.size());
    // Vec3b is in BGR order, so the first number is blue.
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(128, 0, 0)); // dark blue
    EXPECT_EQ(out.at<cv::Vec3b>(0, 1), cv::Vec3b(0, 0, 128)); // dark red
    EXPECT_EQ(wide.at<std::uint16_t>(0, 1), 65535);
}

TEST(BrixImage, HistogramWindowMapsValues)
{
    struct Case {
        int nbegin;
        int nEnd;
        int in;
        int out;
    };
    // A value maps to (v - nbegin) * 255 / (nEnd - nbegin) with the fraction dropped: 15 in 10..20
    // gives 1275 / 10 = 127. Values outside go to 0 or 255, and both bounds belong to the window.
    const Case eight[] = {{10, 20, 9, 0},     {10, 20, 10, 0},  {10, 20, 15, 127}, {10, 20, 20, 255},
                          {10, 20, 21, 255},  {0, 255, 0, 0},   {0, 255, 137, 137}, {0, 255, 255, 255},
                          {100, 101, 100, 0}, {100, 101, 101, 255}};
    for (const Case& c : eight)
        EXPECT_EQ(brix_HistogramProc(filled(1, 2, CV_8UC1, c.in), c.nbegin, c.nEnd).at<uchar>(0, 1), c.out)
            << c.nbegin << ".." << c.nEnd << " in " << c.in;
    // For 16 bits the bounds are multiplied by 256: 10..20 is 2560..5120, and 3840 gives 1280 *
    // 65535 / 2560 = 32767. The window 0..255 therefore ends at 65280 and is no identity, as 1000
    // turning into 1003 shows.
    const Case wide[] = {{0, 255, 65280, 65535},   {0, 255, 65281, 65535}, {0, 255, 65279, 65533},
                         {0, 255, 1000, 1003},     {10, 20, 2559, 0},      {10, 20, 2560, 0},
                         {10, 20, 3840, 32767},    {10, 20, 5120, 65535},  {10, 20, 5121, 65535}};
    for (const Case& c : wide)
        EXPECT_EQ(brix_HistogramProc(filled(1, 2, CV_16UC1, c.in), c.nbegin, c.nEnd).at<std::uint16_t>(0, 0), c.out)
            << c.nbegin << ".." << c.nEnd << " in " << c.in;

    const cv::Mat ramp = gradient16(10, 10);
    cv::Mat ramp8;
    ramp.convertTo(ramp8, CV_8U, 1 / 255.0);
    EXPECT_TRUE(same(brix_HistogramProc(ramp8, 0, 255), ramp8));
    const cv::Mat floats = filled(2, 2, CV_32FC1, 3.5);
    EXPECT_TRUE(same(brix_HistogramProc(floats, 10, 20), floats));
}

TEST(BrixImage, HistogramWindowAssertions)
{
    struct Case {
        int nbegin;
        int nEnd;
        const char* text;
    };
    // -1 with 300 breaks two rules, and the lower bound is the one reported. The texts must match
    // the asserted expressions character for character, since OpenCV stores them as written. The
    // last case is valid and expects an empty text.
    const Case cases[] = {{100, 100, "nbegin<nEnd"}, {-1, 300, "nbegin>=0"}, {0, 256, "nEnd<=255"},
                          {200, 100, "nbegin<nEnd"}, {-5, 3, "nbegin>=0"},   {10, 20, ""}};
    const cv::Mat img8 = filled(4, 4, CV_8UC1, 50);
    const cv::Mat img16 = filled(4, 4, CV_16UC1, 5000);
    for (const Case& c : cases) {
        for (const cv::Mat& img : {img8, img16}) {
            std::string fn;
            EXPECT_EQ(assertionOf([&] { brix_HistogramProc(img, c.nbegin, c.nEnd); }, &fn), c.text);
            if (*c.text) {
                // The name shows that the check runs in the exported function itself; moving it
                // into a helper that both functions call would change what callers see.
                EXPECT_EQ(fn, "brix_HistogramProc");
            }
            EXPECT_EQ(assertionOf([&] { brix_Histogram(img, c.nbegin, c.nEnd); }, &fn), c.text);
            if (*c.text) {
                EXPECT_EQ(fn, "brix_Histogram");
            }
        }
    }
    EXPECT_TRUE(same(img16, filled(4, 4, CV_16UC1, 5000)));
}

namespace {

// Height of the bar drawn in one column of a histogram picture (0 when none).
int barHeight(const cv::Mat& picture, int column, const cv::Vec3b& bar)
{
    // Counts exact colour matches, so a shaded bar counts as 0 unless its shaded colour is passed
    // in.
    int h = 0;
    for (int r = 0; r < picture.rows; ++r)
        if (picture.at<cv::Vec3b>(r, column) == bar)
            ++h;
    return h;
}

} // namespace

TEST(BrixImage, HistogramPictureBarsAndShading)
{
    const cv::Vec3b background(40, 40, 40), bar(239, 187, 0);
    const cv::Vec3b shadedBackground(47, 47, 47), shadedBar(87, 76, 40);

    const cv::Mat hundred = filled(30, 40, CV_8UC1, 100);
    const cv::Mat picture = brix_Histogram(hundred, 0, 255);
    ASSERT_EQ(picture.type(), CV_8UC3);
    ASSERT_EQ(picture.size(), cv::Size(256, 256));
    // One grey value: its smoothed bars reach the full bar height (0.9 of 256).
    for (int j = 0; j < 256; ++j) {
        // Smoothing spreads the one filled bin over columns 99 to 102, all equally high. The
        // tallest bar reaches 0.9 * 256 = 230.4, cut to 230 pixels.
        const int expected = (j >= 99 && j <= 102) ? 230 : 0;
        EXPECT_EQ(barHeight(picture, j, bar), expected) << j;
    }
    EXPECT_EQ(picture.at<cv::Vec3b>(255 - 229, 100), bar);
    EXPECT_EQ(picture.at<cv::Vec3b>(255 - 230, 100), background);
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 0), background);

    // Window 100..200: columns outside are shaded, bars included.
    const cv::Mat shaded = brix_Histogram(hundred, 100, 200);
    EXPECT_EQ(barHeight(shaded, 99, shadedBar), 230);
    EXPECT_EQ(barHeight(shaded, 100, bar), 230);
    EXPECT_EQ(barHeight(shaded, 102, bar), 230);
    EXPECT_EQ(shaded.at<cv::Vec3b>(10, 99), shadedBackground);
    EXPECT_EQ(shaded.at<cv::Vec3b>(10, 200), background);
    EXPECT_EQ(shaded.at<cv::Vec3b>(10, 201), shadedBackground);

    // A black border twenty times the rest of the picture does not flatten the rest: the bars
    // between the ends are scaled among themselves, the border's bar is cut at the top.
    cv::Mat bordered = filled(100, 100, CV_8UC1, 0);
    // The two blocks hold 100 pixels each, so their bars must come out equal at 230. Grey 130 lies
    // between them and has no pixels, which shows that smoothing does not reach that far.
    bordered(cv::Rect(45, 45, 10, 10)).setTo(100);
    bordered(cv::Rect(45, 55, 10, 10)).setTo(160);
    const cv::Mat framed = brix_Histogram(bordered, 0, 255);
    EXPECT_EQ(barHeight(framed, 0, bar), 230);
    EXPECT_EQ(barHeight(framed, 100, bar), 230);
    EXPECT_EQ(barHeight(framed, 160, bar), 230);
    EXPECT_EQ(barHeight(framed, 130, bar), 0);

    // A 16-bit image draws the picture of its 8-bit conversion.
    const cv::Mat g = gradient16(50, 60);
    cv::Mat g8;
    g.convertTo(g8, CV_8U, 1 / 255.0);
    EXPECT_TRUE(same(brix_Histogram(g, 30, 140), brix_Histogram(g8, 30, 140)));

    // Nothing counted (every pixel 255, or one pixel of 255): no bars and no failure.
    for (const cv::Mat& blank : {filled(20, 20, CV_8UC1, 255), filled(1, 1, CV_16UC1, 65535)}) {
        const cv::Mat none = brix_Histogram(blank, 0, 255);
        EXPECT_TRUE(same(none, cv::Mat(256, 256, CV_8UC3, cv::Scalar(40, 40, 40))));
    }
}

TEST(BrixImage, PresetsLeaveInputAndReturnEightBits)
{
    // 520 columns give the width-based median filter an aperture of 3 and exceed the 28 samples
    // the row denoiser needs, so neither step falls away.
    const cv::Mat g16 = gradient16(60, 520);
    cv::Mat g8;
    g16.convertTo(g8, CV_8U, 1 / 255.0);
    const std::vector<std::pair<const char*, cv::Mat (*)(cv::Mat)>> presets = {
        {"Fine", brix_Fine}, {"Caries", brix_Caries}, {"HD", brix_HD}};
    for (const auto& [name, preset] : presets) {
        // The 8-bit input is the one to watch: reducing it to 8 bits returns the same matrix, so
        // the presets rely on other steps for pixels of their own.
        for (const cv::Mat& in : {g16, g8}) {
            const cv::Mat before = in.clone();
            const cv::Mat out = preset(in);
            EXPECT_EQ(out.type(), CV_8UC1) << name;
            EXPECT_EQ(out.size(), in.size()) << name;
            EXPECT_NE(out.data, in.data) << name;
            EXPECT_TRUE(same(in, before)) << name << " wrote into its input";
            EXPECT_GT(cv::norm(out, cv::NORM_INF), 0) << name;
        }
    }
}

TEST(BrixImage, PresetsOnARegionViewReadOnlyTheRegion)
{
    // A region of a larger picture whose surroundings are hard stripes: a step
    // that read past the region's edges would carry them into the result.
    const std::vector<std::pair<const char*, cv::Mat (*)(cv::Mat)>> presets = {
        {"Fine", brix_Fine}, {"Caries", brix_Caries}, {"HD", brix_HD}};
    const cv::Rect region(40, 30, 520, 90);
    for (int type : {CV_16UC1, CV_8UC1}) {
        cv::Mat parent(150, 640, type);
        for (int r = 0; r < parent.rows; ++r)
            parent.row(r).setTo(r % 4 < 2 ? 0 : (type == CV_16UC1 ? 65535 : 255));
        cv::Mat inside = gradient16(region.height, region.width);
        if (type == CV_8UC1)
            inside.convertTo(inside, CV_8U, 1 / 255.0);
        inside.copyTo(parent(region));
        const cv::Mat before = parent.clone();
        const cv::Mat view = parent(region);
        ASSERT_FALSE(view.isContinuous());
        for (const auto& [name, preset] : presets) {
            const cv::Mat out = preset(view);
            // A clone has no surroundings, while OpenCV's filters on a view may read the parent's
            // pixels past its edge; equal results show that no surrounding pixel got in.
            EXPECT_TRUE(same(out, preset(view.clone()))) << name << " type " << type;
            EXPECT_TRUE(same(parent, before)) << name << " wrote into the picture around or inside the region";
        }
    }
}

TEST(BrixImage, KovoNormalisationStretchesInPlace)
{
    // Central region spans 1000 .. 50000; the border holds the extremes 500 and 60000.
    cv::Mat img(100, 120, CV_16UC1);
    cv::randu(img, 1000, 50001);
    // The centre covers columns 12 to 107 and rows 10 to 89, so these two pixels fix its extremes,
    // while the two corner pixels below lie outside it and count just for the stretch.
    img.at<std::uint16_t>(10, 12) = 1000;
    img.at<std::uint16_t>(80, 90) = 50000;
    img.at<std::uint16_t>(0, 0) = 500;
    img.at<std::uint16_t>(99, 119) = 60000;
    cv::Mat caller = img; // shares the buffer
    int quality = -1;
    const cv::Mat out = brix_InitKovoImg(img, quality);
    // (50000 - 1000) * 100 * 6.103515625e-05 = 299.07, cut to 299; rating the whole picture with
    // its corner extremes would have given 363.
    EXPECT_EQ(quality, 299);
    ASSERT_EQ(out.type(), CV_16UC1);
    double mn, mx;
    cv::minMaxLoc(out, &mn, &mx);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 65535);
    // convertTo keeps the buffer when size and type stay the same, which is why the caller sees
    // the stretched pixels.
    EXPECT_EQ(out.data, caller.data);
    EXPECT_EQ(caller.at<std::uint16_t>(0, 0), 0);
    EXPECT_EQ(caller.at<std::uint16_t>(99, 119), 65535);
    // (1000 - 500) * 65536 / 59500, rounded.
    EXPECT_EQ(caller.at<std::uint16_t>(10, 12), 551);
}

TEST(BrixImage, KovoNormalisationRejectsFlatImages)
{
    struct Case {
        const char* name;
        cv::Mat image;
    };
    cv::Mat lowSpread(80, 80, CV_16UC1);
    cv::randu(lowSpread, 30000, 30200); // quality 1
    cv::Mat lowDeviation = filled(80, 80, CV_16UC1, 30000);
    // A lone pixel 400 above the rest passes the quality test with 2.44 cut to 2, but among 6400
    // pixels it gives a deviation of 400 / 80 = 5, under the limit of 100.
    lowDeviation.at<std::uint16_t>(40, 40) = 30400; // quality 2, deviation 5
    cv::Mat eight(80, 80, CV_8UC1);
    // Even the whole 8-bit range rates 255 * 0.0061 = 1.56, cut to 1, so a grey 8-bit picture can
    // never pass.
    cv::randu(eight, 0, 256);
    const Case cases[] = {{"flat", filled(50, 60, CV_16UC1, 1234)},
                          {"low spread", lowSpread},
                          {"low deviation", lowDeviation},
                          {"8-bit", eight}};
    for (const Case& c : cases) {
        const cv::Mat before = c.image.clone();
        int quality = -1;
        const cv::Mat out = brix_InitKovoImg(c.image, quality);
        EXPECT_EQ(quality, 0) << c.name;
        EXPECT_TRUE(same(out, filled(1500, 1200, CV_16UC1, 65535))) << c.name;
        EXPECT_TRUE(same(c.image, before)) << c.name;
    }
}

TEST(BrixImage, KovoNormalisationRejectsEveryColourPicture)
{
    // Whatever the depth, a picture with more than one channel is rejected to the
    // white image and left as it was; the 16-bit one spans 1000 .. 50000, which a
    // grey picture would rate 299 and stretch in place.
    struct Case {
        int type;
        double low, high;
    };
    const Case cases[] = {{CV_8UC3, 0, 256},         {CV_16UC3, 1000, 50001},  {CV_8SC3, -128, 128},
                          {CV_16SC3, -30000, 30000}, {CV_32SC3, 0, 1000000},   {CV_32FC3, 1000, 50000},
                          {CV_64FC3, 1000, 50000},   {CV_16UC4, 1000, 50001},  {CV_16UC2, 1000, 50001}};
    for (const Case& c : cases) {
        cv::Mat img(100, 120, c.type);
        cv::randu(img, c.low, c.high);
        const cv::Mat before = img.clone();
        const uchar* data = img.data;
        int quality = -1;
        const cv::Mat out = brix_InitKovoImg(img, quality);
        EXPECT_EQ(quality, 0) << "type " << c.type;
        EXPECT_TRUE(same(out, filled(1500, 1200, CV_16UC1, 65535))) << "type " << c.type;
        EXPECT_EQ(img.data, data);
        EXPECT_TRUE(same(img, before)) << "type " << c.type << " written in place";
    }
}

namespace {

bool inCorner(int r, int k, int cols, int cut)
{
    // The right side uses cols - k, which is at least 1, so that triangle is one column narrower
    // than the left one: with cut 210, row 0 has 211 pixels on the left and 210 on the right.
    return r + k <= cut || r + (cols - k) <= cut;
}

} // namespace

TEST(BrixImage, SensorCornersFollowTheImageSize)
{
    // cv::Size is width first. The 210 cut belongs to 1000 wide by 1500 high alone; the same shape
    // lying on its side, in the last entry, gets 280.
    const std::pair<cv::Size, int> sizes[] = {{cv::Size(1000, 1500), 210}, {cv::Size(1200, 1600), 280},
                                              {cv::Size(1500, 1000), 280}};
    for (const auto& [size, cut] : sizes) {
        cv::Mat img = filled(size.height, size.width, CV_16UC1, 1000);
        const cv::Mat caller = img;
        const cv::Mat out = brix_NormSensorImg(img);
        ASSERT_EQ(out.type(), CV_16UC1);
        ASSERT_NE(out.data, caller.data);
        for (int r = 0; r < cut + 3; ++r) {
            // Samples the last corner pixel and the first plain one at both slanted edges, plus
            // the outer columns. The rows run two past the last corner row, cut, where some
            // positions leave the picture and are skipped.
            for (int k : {0, 1, cut - r, cut - r + 1, size.width - cut + r - 1, size.width - cut + r,
                          size.width - 1}) {
                if (k < 0 || k >= size.width)
                    continue;
                const bool corner = inCorner(r, k, size.width, cut);
                EXPECT_EQ(caller.at<std::uint16_t>(r, k), corner ? 65535 : 1000) << r << "," << k;
                EXPECT_EQ(out.at<std::uint16_t>(r, k), corner ? 0 : 64535) << r << "," << k;
            }
        }
        // Row 0: cut + 1 pixels on the left, cut on the right.
        EXPECT_EQ(cv::countNonZero(out.row(0) == 0), 2 * cut + 1);
        EXPECT_EQ(out.at<std::uint16_t>(size.height - 1, 0), 64535);
    }
    const cv::Mat eight = filled(10, 10, CV_8UC1, 3);
    EXPECT_TRUE(same(brix_NormSensorImg(eight), filled(10, 10, CV_8UC1, 3)));
}

TEST(BrixImage, SensorInitialisationLevelAndShape)
{
    // Exposure level from the upper edge of the window of the inverted image.
    struct Case {
        int bright; // value (after inversion) of a tenth of the pixels
        int level;
    };
    // The window's upper edge lands on the bright value, as a tenth of the pixels is far more than
    // the clipped 0.01 %. 42400 gives -607 * 100 / 43007 = -1, so 99; 42577 gives -0.99, cut to 0,
    // so 100; 60000 is held at 100.
    const Case cases[] = {{21504, 51}, {42577, 100}, {42400, 99}, {60000, 100}, {30000, 70}};
    for (const Case& c : cases) {
        const int rows = 1600, cols = 1200;
        cv::Mat work = filled(rows, cols, CV_16UC1, 1000);
        work(cv::Rect(300, 300, 600, 320)).setTo(c.bright);
        work.at<std::uint16_t>(700, 600) = 1000; // centre pixel
        // The function inverts first, so the input is the inverse of the picture the window has to
        // see.
        const cv::Mat input = 65535 - work;
        const cv::Mat caller = input;
        int level = -7;
        const cv::Mat out = brix_InitSensorImg(input, level);
        EXPECT_EQ(level, c.level) << c.bright;
        ASSERT_EQ(out.type(), CV_16UC1);
        ASSERT_EQ(out.size(), input.size());
        // Caller's corners white, result's corners black.
        EXPECT_EQ(caller.at<std::uint16_t>(0, 0), 65535);
        EXPECT_EQ(caller.at<std::uint16_t>(0, cols - 1), 65535);
        EXPECT_EQ(caller.at<std::uint16_t>(1000, 1000), 65535 - 1000);
        EXPECT_EQ(out.at<std::uint16_t>(0, 0), 0);
        EXPECT_EQ(out.at<std::uint16_t>(280, 0), 0);
        EXPECT_EQ(out.at<std::uint16_t>(0, cols - 1), 0);
        // Last row one value throughout; last column the same below the corner.
        const std::uint16_t v = out.at<std::uint16_t>(rows - 1, 0);
        EXPECT_EQ(cv::countNonZero(out.row(rows - 1) != v), 0);
        EXPECT_EQ(cv::countNonZero(out(cv::Rect(cols - 1, 281, 1, rows - 281)) != v), 0);
        EXPECT_EQ(out.at<std::uint16_t>(281, cols - 1), v);
        EXPECT_EQ(out.at<std::uint16_t>(700, 600), v); // built from the centre pixel
    }

    int level = 42;
    const cv::Mat eight = filled(30, 30, CV_8UC1, 9);
    const cv::Mat out = brix_InitSensorImg(eight, level);
    EXPECT_EQ(out.data, eight.data);
    EXPECT_EQ(level, 42);
}

TEST(BrixImage, MagnifierKeepsDepthAndStaysInsideTheDisc)
{
    const cv::Mat g = gradient16(1000, 1000);
    const cv::Mat out = brix_magnifyingGlass(g, cv::Point(500, 500), 100);
    ASSERT_EQ(out.type(), CV_16UC1);
    ASSERT_NE(out.data, g.data);
    cv::Mat diff = out != g;
    int outside = 0;
    for (int r = 0; r < diff.rows; ++r)
        for (int k = 0; k < diff.cols; ++k)
            if (diff.at<uchar>(r, k) && (r - 500) * (r - 500) + (k - 500) * (k - 500) > 100 * 100)
                ++outside;
    EXPECT_EQ(outside, 0);
    EXPECT_GT(cv::countNonZero(diff), 1000);

    // Magnified twice: the lens pixel at offset 2d shows the image at offset d.
    cv::Mat ramp(400, 400, CV_8UC1);
    for (int r = 0; r < 400; ++r)
        for (int k = 0; k < 400; ++k)
            ramp.at<uchar>(r, k) = static_cast<uchar>(k / 2);
    const cv::Mat lens = brix_magnifyingGlass(ramp, cv::Point(200, 200), 80);
    EXPECT_NEAR(lens.at<uchar>(200, 200), 100, 1);
    // 60 columns right of the centre shows the source 30 columns away: column 230 of the ramp
    // holds 115. One level of slack covers the interpolation.
    EXPECT_NEAR(lens.at<uchar>(200, 260), 115, 1);
    EXPECT_NEAR(lens.at<uchar>(200, 140), 85, 1);

    // Centres outside the image are clamped.
    const cv::Mat g8 = ramp;
    EXPECT_TRUE(same(brix_magnifyingGlass(g8, cv::Point(-40, -9), 30), brix_magnifyingGlass(g8, cv::Point(0, 0), 30)));
    // The clamp allows 400, one past the last column and row, so just the upper-left quarter of
    // the lens meets the image.
    EXPECT_TRUE(same(brix_magnifyingGlass(g8, cv::Point(900, 999), 30),
                     brix_magnifyingGlass(g8, cv::Point(400, 400), 30)));
    // At (0, 0) only the lower-right quarter of the disc comes from the image.
    const cv::Mat corner = brix_magnifyingGlass(g8, cv::Point(0, 0), 30);
    EXPECT_TRUE(same(corner(cv::Rect(30, 0, 370, 400)), g8(cv::Rect(30, 0, 370, 400))));
    EXPECT_TRUE(same(corner(cv::Rect(0, 30, 400, 370)), g8(cv::Rect(0, 30, 400, 370))));
}

TEST(BrixImage, FlashlightEqualisesTheDiscOnly)
{
    const cv::Mat g = gradient16(300, 400);
    cv::Mat g8;
    g.convertTo(g8, CV_8U, 1 / 255.0);
    struct Case {
        cv::Point centre;
        cv::Point clamped;
    };
    const Case cases[] = {{{200, 150}, {200, 150}}, {{-30, 500}, {0, 300}}, {{0, 0}, {0, 0}}};
    for (const Case& c : cases) {
        const int r = 40;
        const cv::Mat out = brix_Flashlight(g, c.centre, r);
        ASSERT_EQ(out.type(), CV_8UC1);
        ASSERT_EQ(out.size(), g.size());
        // The result is a view into the bordered picture, so its rows are 400 + 4 * 40 = 560 bytes
        // apart; callers must step by step[0], not by the width.
        EXPECT_EQ(out.step[0], static_cast<size_t>(g.cols + 4 * r)); // a region of the bordered image
        int outside = 0, changed = 0;
        for (int y = 0; y < out.rows; ++y)
            for (int x = 0; x < out.cols; ++x)
                if (out.at<uchar>(y, x) != g8.at<uchar>(y, x)) {
                    ++changed;
                    const cv::Point d = cv::Point(x, y) - c.clamped;
                    if (d.x * d.x + d.y * d.y > r * r)
                        ++outside;
                }
        EXPECT_EQ(outside, 0);
        EXPECT_GT(changed, 0);
        EXPECT_TRUE(same(brix_Flashlight(g8, c.centre, r), out));
    }
    // equalizeHist takes single-channel 8-bit pictures only, so colour ends in an exception and
    // not in a copy.
    EXPECT_THROW(brix_Flashlight(filled(20, 20, CV_8UC3, 5), cv::Point(5, 5), 4), cv::Exception);
}

namespace {

// Straightforward forms of the emboss and the magnifier, pixel by pixel and with
// the whole lens enlarged, to hold the library's faster forms against.
cv::Mat embossReference(const cv::Mat& in, int level)
{
    // A copy, not zeros: the loops skip the border, which keeps the input value and so blends to
    // 1.3 times it.
    cv::Mat e = in.clone();
    for (int r = 1; r < in.rows - 1; ++r)
        for (int k = 1; k < in.cols - 1; ++k) {
            // 64-bit, because a difference of 65535 times INT_MIN goes far past 32 bits, and the
            // clamp below needs the true sign and size.
            const long long v = (static_cast<long long>(in.type() == CV_8UC1 ? in.at<uchar>(r + 1, k + 1)
                                                                             : in.at<std::uint16_t>(r + 1, k + 1)) -
                                 (in.type() == CV_8UC1 ? in.at<uchar>(r, k - 1) : in.at<std::uint16_t>(r, k - 1))) *
                                level;
            if (in.type() == CV_8UC1)
                e.at<uchar>(r, k) = static_cast<uchar>(std::min<long long>(std::max<long long>(v, 0), 255));
            else
                e.at<std::uint16_t>(r, k) =
                    static_cast<std::uint16_t>(std::min<long long>(std::max<long long>(v, 0), 65535));
        }
    cv::Mat out;
    cv::addWeighted(in, 0.9, e, 0.4, 0, out);
    return out;
}

cv::Mat magnifierReference(const cv::Mat& image, cv::Point c, int r)
{
    cv::Mat out = image.clone();
    c.x = std::clamp(c.x, 0, image.cols);
    c.y = std::clamp(c.y, 0, image.rows);
    cv::Rect s(c.x - r, c.y - r, 2 * r, 2 * r), o(0, 0, 0, 0);
    if (s.x < 0) { s.width += s.x; o.x = -s.x; s.x = 0; }
    if (s.y < 0) { s.height += s.y; o.y = -s.y; s.y = 0; }
    if (s.x + s.width > image.cols) s.width = image.cols - s.x;
    if (s.y + s.height > image.rows) s.height = image.rows - s.y;
    o.width = s.width;
    o.height = s.height;
    cv::Mat lens = cv::Mat::zeros(2 * r, 2 * r, image.type());
    out(s).copyTo(lens(o));
    cv::Mat mask = cv::Mat::zeros(2 * r, 2 * r, CV_8UC1);
    cv::circle(mask, cv::Point(r, r), r, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    cv::Mat big;
    // The library enlarges just the middle rows and columns; this form enlarges the lens whole and
    // then cuts out the same middle square.
    cv::resize(lens, big, cv::Size(4 * r, 4 * r), 0, 0, cv::INTER_LINEAR);
    cv::Mat target = out(s);
    big(cv::Rect(r, r, 2 * r, 2 * r))(o).copyTo(target, mask(o));
    return out;
}

} // namespace

TEST(BrixImage, EmbossMatchesPixelByPixelForm)
{
    // Sizes around the vector widths (with tails), a region view, full-range noise
    // (large differences) and narrow-band noise (products near the saturation
    // limits), levels around the points where products change range.
    struct Picture {
        cv::Size size;
        double low, high;
    };
    // cv::Size is width first. The sizes 1 x 1, 2 x 5 and 5 x 2 have no interior, so the whole
    // result is border.
    const Picture pictures[] = {{{29, 37}, 0, 1},      {{3, 3}, 0, 1},        {{18, 4}, 0, 1},   {{131, 20}, 0, 1},
                                {{40, 9}, 0.45, 0.46}, {{67, 11}, 0.5, 0.502}, {{2, 5}, 0, 1},   {{5, 2}, 0, 1},
                                {{1, 1}, 0, 1}};
    // INT_MAX and INT_MIN can overflow a 32-bit product, and the low 16 bits of 65536 are zero, so
    // a multiply that kept just those bits would lose the level.
    const int levels[] = {0,    1,     2,     3,     -1,    -2,     127,        128,        129,         255, 256,
                          656,  657,   65535, 65536, 65537, 70000,  -65536,     -70000,     INT_MAX,     INT_MIN};
    for (int type : {CV_8UC1, CV_16UC1}) {
        const double top = type == CV_8UC1 ? 255 : 65535;
        cv::RNG rng(7);
        for (const Picture& p : pictures) {
            cv::Mat img(p.size, type);
            rng.fill(img, cv::RNG::UNIFORM, p.low * top, p.high * top + 1);
            for (int level : levels)
                EXPECT_TRUE(same(brix_Emboss(img, level), embossReference(img, level)))
                    << type << " " << p.size << " level " << level;
        }
        cv::Mat parent(40, 90, type);
        rng.fill(parent, cv::RNG::UNIFORM, 0, top + 1);
        const cv::Mat view = parent(cv::Rect(3, 2, 70, 30));
        for (int level : {1, -3, 300})
            EXPECT_TRUE(same(brix_Emboss(view, level), embossReference(view, level))) << type << " view " << level;
    }
}

TEST(BrixImage, ColormapMatchesOpenCvJet)
{
    for (int type : {CV_8UC1, CV_16UC1}) {
        cv::Mat img(23, 31, type);
        cv::randu(img, 0, type == CV_8UC1 ? 256 : 65536);
        cv::Mat eight = img;
        // The reference reduces 16 bits by 1/255 with rounding before the lookup; dropping the low
        // byte would pick other levels for some values, as 65025 gives 255 here but 254 that way.
        if (type == CV_16UC1)
            img.convertTo(eight, CV_8U, 1 / 255.0);
        cv::Mat expected;
        cv::applyColorMap(eight, expected, cv::COLORMAP_JET);
        EXPECT_TRUE(same(brix_ApplyColormap(img), expected)) << type;
    }
}

TEST(BrixImage, MagnifierMatchesWholeLensEnlargement)
{
    for (int type : {CV_8UC1, CV_16UC1}) {
        cv::Mat img(120, 150, type);
        cv::randu(img, 0, type == CV_8UC1 ? 256 : 65536);
        // For r = 10 the library enlarges lens rows and columns 3 to 16, and for r = 1 the whole
        // lens; r = 150 around the middle reaches past the picture on all four sides.
        for (int r : {1, 2, 3, 4, 5, 7, 10, 33, 150}) {
            for (const cv::Point& c : {cv::Point(75, 60), cv::Point(0, 0), cv::Point(150, 120), cv::Point(3, 110),
                                       cv::Point(-5, 40), cv::Point(149, 1)})
                EXPECT_TRUE(same(brix_magnifyingGlass(img, c, r), magnifierReference(img, c, r)))
                    << type << " r " << r << " at " << c;
        }
    }
}

TEST(BrixImage, FlashlightBorderIsZero)
{
    const cv::Mat g = gradient16(200, 240);
    const int r = 30;
    cv::Mat out = brix_Flashlight(g, cv::Point(120, 100), r); // disc well inside the image
    cv::Mat whole = out;
    // Widens the view back over the 2r border that lies in the same buffer.
    whole.adjustROI(2 * r, 2 * r, 2 * r, 2 * r);
    ASSERT_EQ(whole.size(), cv::Size(240 + 4 * r, 200 + 4 * r));
    cv::Mat border = whole.clone();
    border(cv::Rect(2 * r, 2 * r, 240, 200)).setTo(0);
    EXPECT_EQ(cv::countNonZero(border), 0);
}

TEST(BrixImage, EightBitWindowMatchesIntegerFormulaForEveryWindow)
{
    // The second row runs backwards, so the tail of 19 pixels holds 0 to 18 in one row and 255 to
    // 237 in the other, and each value also occurs in the first 256 columns.
    cv::Mat ramp(2, 256 + 19, CV_8UC1); // wider than one vector block, with a tail
    for (int k = 0; k < ramp.cols; ++k) {
        ramp.at<uchar>(0, k) = static_cast<uchar>(k % 256);
        ramp.at<uchar>(1, k) = static_cast<uchar>(255 - k % 256);
    }
    int wrong = 0;
    for (int b = 0; b < 255; ++b)
        for (int e = b + 1; e <= 255; ++e) {
            const cv::Mat out = brix_HistogramProc(ramp, b, e);
            for (int r = 0; r < 2; ++r)
                for (int k = 0; k < ramp.cols; ++k) {
                    const int v = ramp.at<uchar>(r, k);
                    // Both bounds fall into the last branch, where v = b gives 0 and v = e gives
                    // 255.
                    const int expected = v < b ? 0 : v > e ? 255 : (v - b) * 255 / (e - b);
                    wrong += out.at<uchar>(r, k) != expected;
                }
        }
    EXPECT_EQ(wrong, 0);
}
