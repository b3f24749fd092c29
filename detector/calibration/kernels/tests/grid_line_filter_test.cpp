/*
 * Runs the grid line filter on synthetic images with a known grid and a known wanted pattern, and
 * measures both before and after. A filter is given geometry and parameters by SetUp, then Apply
 * finds the direction and frequency of the grid and filters the image in place, so each test keeps
 * a copy of its input. The amplitude helper projects every line onto one frequency, which turns
 * "grid gone, content kept" into two limits in decibels. Further tests cover refused settings, use
 * before SetUp and after Release, separate filters on two threads, and the symmetry of rows and
 * columns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <thread>
#include <vector>

#include "morvane/GridLineFilter.h"

using namespace morvane;

namespace {

// A sinusoid at bin/1024 fits a whole number of periods into a line, so its energy falls into a
// single bin.
constexpr int kN = 1024;

// Background with a little noise, a grid sinusoid (amplitude 100) at `gridBin`/1024 cycles per
// sample and content (amplitude 50) at 0.1 cycles per sample, both varying along the rows
// (orientation 1) or along the columns (orientation 2).
std::vector<uint16_t> GridImage(int gridBin, int orientation, bool noise = true, bool content = true) {
    std::vector<uint16_t> img(std::size_t(kN) * kN);
    // The seed is fixed, so two calls with the same arguments give the same image; several tests
    // rely on that when they compare runs.
    uint32_t state = 11;
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) {
            const int t = orientation == 1 ? x : y;
            double v = 2000;
            // Bin 0 stands for no grid at all.
            if (gridBin > 0) v += 100 * std::sin(2 * M_PI * gridBin * t / kN);
            if (content) v += 50 * std::sin(2 * M_PI * 0.1 * t + 0.3);
            if (noise) {
                state = state * 1664525u + 1013904223u;
                // The top four bits give 0 to 15, so the noise runs from -7.5 to 7.5 around a mean
                // of zero.
                v += double(state >> 28) - 7.5;
            }
            // The sum stays between 1842.5 and 2157.5, so the conversion to 16 bits needs no
            // limits.
            img[std::size_t(y) * kN + std::size_t(x)] = uint16_t(std::lround(v));
        }
    return img;
}

// Mean amplitude, over the lines of the given orientation, of the component at frequency f.
double Amplitude(const std::vector<uint16_t> &img, int orientation, double f) {
    double total = 0;
    for (int l = 0; l < kN; ++l) {
        std::complex<double> acc = 0;
        double mean = 0;
        for (int j = 0; j < kN; ++j) mean += orientation == 1 ? img[std::size_t(l) * kN + j] : img[std::size_t(j) * kN + l];
        // The content at 0.1 makes 102.4 periods per line, so a constant does not cancel there: a
        // level of 2000 would add about 12 to an amplitude of 50.
        mean /= kN;
        for (int j = 0; j < kN; ++j) {
            const double v = (orientation == 1 ? img[std::size_t(l) * kN + j] : img[std::size_t(j) * kN + l]) - mean;
            acc += v * std::polar(1.0, -2 * M_PI * f * j);
        }
        // A sinusoid of amplitude 100 sums to 100 x 1024 / 2 = 51200, and the factor 2 / kN brings
        // it back to 100.
        total += 2 * std::abs(acc) / kN;
    }
    return total / kN;
}

// A tenth of the amplitude is -20 dB. The amplitude before has to be above 0, which holds for the
// patterns the images are built with.
double Db(double after, double before) { return 20 * std::log10(after / before); }

GridFilterParams Mode(int mode) {
    GridFilterParams p;
    p.mode = int8_t(mode);
    return p;
}

// Runs each mode on a grid along the rows or the columns. Modes outside the usual numbers, 25 and
// -3, are accepted too and must still remove the grid.
TEST(GridLineFilter, DetectsAndSuppressesTheGrid) {
    struct Case {
        int mode, bin, orientation;
        int detectionLength, searchStart;
    } cases[] = {
        {2, 300, 1, kN, -1}, {2, 300, 2, kN, -1}, {6, 340, 2, kN, -1},
        {3, 450, 1, kN, -1}, {7, 440, 2, kN, -1},
        {6, 300, 1, kN / 2, 100},  // the central square of the area
        {7, 300, 2, kN / 2, 100},
        {0, 450, 1, kN, -1}, {1, 300, 2, kN, -1}, {4, 440, 1, kN, -1}, {5, 300, 1, kN, -1},
        {25, 440, 2, kN, -1}, {-3, 440, 1, kN, -1},
    };
    for (const Case &c : cases) {
        GridFilterGeometry g = GridLineFilter::GeometryFor(kN, kN);
        // With half the length, bin 300 of 1024 becomes bin 150 of 512. That is the same frequency
        // and still a whole bin, so the expected value below does not change.
        g.detectionLength = c.detectionLength;
        GridFilterParams p = Mode(c.mode);
        p.searchStart = c.searchStart;
        GridLineFilter f;
        ASSERT_EQ(f.SetUp(g, p), 0) << c.mode;
        std::vector<uint16_t> img = GridImage(c.bin, c.orientation);
        const std::vector<uint16_t> before = img;
        f.Apply(img.data());
        EXPECT_TRUE(f.Detected()) << c.mode;
        EXPECT_EQ(f.Orientation(), c.orientation) << c.mode;
        const double fg = double(c.bin) / kN;
        EXPECT_FLOAT_EQ(f.Frequencies()[0], float(fg)) << c.mode;
        const double grid = Db(Amplitude(img, c.orientation, fg), Amplitude(before, c.orientation, fg));
        const double keep = Db(Amplitude(img, c.orientation, 0.1), Amplitude(before, c.orientation, 0.1));
        // The grid has to fall from 100 to below 10, while the content of 50 has to stay between
        // about 44.6 and 56.1.
        EXPECT_LT(grid, -20) << "mode " << c.mode << " bin " << c.bin;
        EXPECT_LT(std::fabs(keep), 1.0) << "mode " << c.mode << " bin " << c.bin;
    }
}

TEST(GridLineFilter, BackgroundNotchExtensionsAndSpikes) {
    // Every extension kind still suppresses the grid and keeps the content.
    for (int kind : {0, 1, 2, 3}) {
        GridFilterGeometry g = GridLineFilter::GeometryFor(kN, kN);
        // An extension of 32 at both ends makes a line of 1024 + 64 samples, and SetUp refuses a
        // line transform shorter than the extended line.
        g.lineLength = kN + 64;
        GridFilterParams p = Mode(1);
        p.extensionKind = int8_t(kind);
        p.extension = 32;
        GridLineFilter f;
        ASSERT_EQ(f.SetUp(g, p), 0) << kind;
        std::vector<uint16_t> img = GridImage(300, 1);
        const std::vector<uint16_t> before = img;
        f.Apply(img.data());
        EXPECT_LT(Db(Amplitude(img, 1, 300.0 / kN), Amplitude(before, 1, 300.0 / kN)), -20) << kind;
        EXPECT_LT(std::fabs(Db(Amplitude(img, 1, 0.1), Amplitude(before, 1, 0.1))), 1.0) << kind;
    }
    // One bright pixel switches every line to the background-normalised path; without a
    // smoothing kind it does not.
    for (int smoothing : {-1, 0}) {
        GridFilterParams p = Mode(1);
        p.smoothingKind = int8_t(smoothing);
        GridLineFilter plain, spiked;
        ASSERT_EQ(plain.SetUp(GridLineFilter::GeometryFor(kN, kN), p), 0);
        ASSERT_EQ(spiked.SetUp(GridLineFilter::GeometryFor(kN, kN), p), 0);
        std::vector<uint16_t> a = GridImage(300, 1), b = a;
        // The spike is in row 500 and the comparison below covers rows 0 to 99, so a difference
        // there can only come from a decision made for the whole image.
        b[std::size_t(500) * kN + 500] = 9000;
        plain.Apply(a.data());
        spiked.Apply(b.data());
        // With equal frequencies both filters place the notch alike, so differing pixels are due
        // to the path taken and not to another detection.
        ASSERT_EQ(plain.Frequencies()[0], spiked.Frequencies()[0]);
        int differing = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < kN; ++x) differing += a[std::size_t(y) * kN + x] != b[std::size_t(y) * kN + x];
        // Smoothing -1 counts as a smoothing kind here; only 0 switches it off.
        if (smoothing) {
            EXPECT_GT(differing, 0);
        } else {
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST(GridLineFilter, WaveletNotches) {
    // The notches act on the detail band, which carries the higher frequencies: grids above
    // a quarter cycle per sample.
    struct Case {
        int mode, bin, orientation;
    } cases[] = {
        {9, 450, 2}, {10, 300, 2}, {11, 300, 2}, {12, 300, 1}, {13, 300, 1}, {13, 300, 2}, {17, 350, 2},
    };
    for (const Case &c : cases) {
        GridFilterParams p = Mode(c.mode);
        // These modes are given an explicit search start, well below the grid in bin 350.
        if (c.mode >= 16) p.searchStart = 100;
        GridLineFilter f;
        ASSERT_EQ(f.SetUp(GridLineFilter::GeometryFor(kN, kN), p), 0) << c.mode;
        std::vector<uint16_t> img = GridImage(c.bin, c.orientation);
        const std::vector<uint16_t> before = img;
        f.Apply(img.data());
        EXPECT_EQ(f.Orientation(), c.orientation) << c.mode;
        const double fg = double(c.bin) / kN;
        EXPECT_FLOAT_EQ(f.Frequencies()[0], float(fg)) << c.mode;
        // The limit is looser than for the plain notches: -10 dB takes the amplitude from 100 to
        // below 31.6.
        EXPECT_LT(Db(Amplitude(img, c.orientation, fg), Amplitude(before, c.orientation, fg)), -10) << c.mode;
        EXPECT_LT(std::fabs(Db(Amplitude(img, c.orientation, 0.1), Amplitude(before, c.orientation, 0.1))), 1.0)
            << c.mode;
    }
    // The two-dimensional notch leaves a pattern along the rows alone.
    {
        GridLineFilter f;
        ASSERT_EQ(f.SetUp(GridLineFilter::GeometryFor(kN, kN), Mode(11)), 0);
        std::vector<uint16_t> img = GridImage(300, 1);
        const std::vector<uint16_t> before = img;
        f.Apply(img.data());
        // The grid was found along the rows, so the unchanged image is the notch declining this
        // direction and not a missed detection.
        EXPECT_EQ(f.Orientation(), 1);
        EXPECT_EQ(img, before);
    }
    // Mode 8: fixed frequencies on every image, orientation 2, lines at 0.40 attenuated.
    {
        GridLineFilter f;
        ASSERT_EQ(f.SetUp(GridLineFilter::GeometryFor(kN, kN), Mode(8)), 0);
        // Bin 410 is 0.4004 cycles per sample, next to the fixed frequency of 0.40035714.
        std::vector<uint16_t> img = GridImage(410, 2);
        const std::vector<uint16_t> before = img;
        f.Apply(img.data());
        EXPECT_EQ(f.Orientation(), 2);
        EXPECT_TRUE(f.Detected());
        EXPECT_LT(Db(Amplitude(img, 2, 410.0 / kN), Amplitude(before, 2, 410.0 / kN)), -10);
        std::vector<uint16_t> other = GridImage(300, 1);
        f.Apply(other.data());
        // This image has its grid along the rows in bin 300, yet direction and frequency stay as
        // before: the mode does not take them from the image.
        EXPECT_EQ(f.Orientation(), 2);
        EXPECT_FLOAT_EQ(f.Frequencies()[0], 0.40035714f);
    }
    // Odd region sides: the one-dimensional notch leaves the last row and the last sample of
    // each line as they were.
    {
        GridFilterGeometry g = GridLineFilter::GeometryFor(kN, kN);
        g.regionWidth = kN - 1;
        g.regionHeight = kN - 1;
        GridLineFilter f;
        ASSERT_EQ(f.SetUp(g, Mode(13)), 0);
        std::vector<uint16_t> img = GridImage(300, 1);
        const std::vector<uint16_t> before = img;
        f.Apply(img.data());
        ASSERT_EQ(f.Orientation(), 1);
        int changedLastRow = 0, changedLastColumn = 0, changedInside = 0;
        // The region covers indices 0 to 1022, so kN - 2 is its last row and its last column;
        // index 1023 lies outside.
        for (int x = 0; x < kN; ++x) changedLastRow += img[std::size_t(kN - 2) * kN + x] != before[std::size_t(kN - 2) * kN + x];
        for (int y = 0; y < kN; ++y) changedLastColumn += img[std::size_t(y) * kN + kN - 2] != before[std::size_t(y) * kN + kN - 2];
        for (int x = 0; x < kN; ++x) changedInside += img[std::size_t(10) * kN + x] != before[std::size_t(10) * kN + x];
        EXPECT_EQ(changedLastRow, 0);
        EXPECT_EQ(changedLastColumn, 0);
        // A row in the middle of the region must change, or the two zero counts would also hold
        // for a filter that did nothing.
        EXPECT_GT(changedInside, 0);
    }
}

// Walks through the states of a filter: Apply before SetUp, with a null image and after Release
// are all without effect, and a second Release is allowed.
TEST(GridLineFilter, NothingChangesWithoutSetUpOrImage) {
    const std::vector<uint16_t> grid = GridImage(300, 1);
    std::vector<uint16_t> img = grid;
    GridLineFilter f;
    f.Apply(img.data());
    EXPECT_EQ(img, grid);
    ASSERT_EQ(f.SetUp(GridLineFilter::GeometryFor(kN, kN), Mode(2)), 0);
    f.Apply(nullptr);
    EXPECT_FALSE(f.Detected());
    f.Release();
    f.Release();
    f.Apply(img.data());
    EXPECT_EQ(img, grid);
    EXPECT_FALSE(f.Ready());
}

TEST(GridLineFilter, EqualCandidateScoresLeaveTheImage) {
    // Without grid, noise and content every pixel is 2000, so neither direction scores above the
    // other. The filter then reports orientation 0 and leaves the image alone.
    const std::vector<uint16_t> flat = GridImage(0, 1, false, false);
    std::vector<uint16_t> img = flat;
    GridLineFilter f;
    ASSERT_EQ(f.SetUp(GridLineFilter::GeometryFor(kN, kN), Mode(3)), 0);
    f.Apply(img.data());
    EXPECT_EQ(f.Orientation(), 0);
    EXPECT_FALSE(f.Detected());
    EXPECT_EQ(img, flat);
}

TEST(GridLineFilter, RedetectDecidesWhetherFrequenciesFollowTheImage) {
    for (uint8_t redetect : {0, 1}) {
        GridFilterParams p = Mode(2);
        p.redetect = redetect;
        GridLineFilter f;
        ASSERT_EQ(f.SetUp(GridLineFilter::GeometryFor(kN, kN), p), 0);
        // The second grid differs in both direction and frequency, which shows separately what is
        // kept from the first image and what is taken from the new one.
        std::vector<uint16_t> a = GridImage(300, 1), b = GridImage(360, 2);
        f.Apply(a.data());
        f.Apply(b.data());
        EXPECT_EQ(f.Orientation(), 2);  // the orientation follows every image
        // Without redetection the second image is filtered with the 300/1024 found in the first;
        // with it, 360/1024 is used.
        EXPECT_FLOAT_EQ(f.Frequencies()[0], (redetect ? 360.0f : 300.0f) / kN) << int(redetect);
    }
}

// Rounds to nearest with halves going up, limits negative values to 0, and gives full scale from
// 65534 on: 65533.9 becomes 65534, but 65534.0 already becomes 65535.
TEST(GridLineFilter, RoundingRule) {
    struct { float v; uint16_t pixel; } cases[] = {
        {-5.0f, 0}, {0.0f, 0}, {0.4f, 0}, {0.6f, 1}, {1234.49f, 1234}, {1234.5f, 1235},
        {65533.9f, 65534}, {65534.0f, 65535}, {70000.0f, 65535},
    };
    for (const auto &c : cases) EXPECT_EQ(GridLineFilter::RoundSample(c.v), c.pixel) << c.v;
}

TEST(GridLineFilter, SetUpChecksWhatTheFilterReliesOn) {
    struct Case {
        const char *name;
        // Each case edits a fresh, valid mode 2 setup. The lambdas capture nothing, which lets
        // them convert to this plain function pointer.
        void (*change)(GridFilterGeometry &, GridFilterParams &);
        int result;
    } cases[] = {
        {"mode 2", [](GridFilterGeometry &, GridFilterParams &) {}, 0},
        {"mode 9", [](GridFilterGeometry &, GridFilterParams &p) { p.mode = 9; }, 0},
        {"one-dimensional notch without width", [](GridFilterGeometry &, GridFilterParams &p) {
             p.mode = 12;
             p.filterWidth = 0;
         }, -1},
        {"mode 0", [](GridFilterGeometry &, GridFilterParams &p) { p.mode = 0; }, 0},
        {"mode 13", [](GridFilterGeometry &, GridFilterParams &p) { p.mode = 13; }, 0},
        {"smoothing without a filter width", [](GridFilterGeometry &, GridFilterParams &p) {
             p.mode = 1;
             p.smoothingKind = 1;
             p.filterWidth = 0;
         }, -1},
        {"extension as long as a line", [](GridFilterGeometry &g, GridFilterParams &p) {
             p.mode = 1;
             p.extensionKind = 2;
             p.extension = 600;
             g.regionHeight = 600;
         }, -1},
        {"extended line longer than the line transform", [](GridFilterGeometry &, GridFilterParams &p) {
             p.mode = 1;
             p.extensionKind = 3;
             // The line transform of GeometryFor has no room to spare on this size, so even 8
             // extra samples are too many.
             p.extension = 8;
         }, -1},
        {"negative extension means none", [](GridFilterGeometry &, GridFilterParams &p) {
             p.mode = 1;
             p.extensionKind = 3;
         }, 0},
        {"searchStart at Ns/2", [](GridFilterGeometry &, GridFilterParams &p) { p.searchStart = kN / 2; }, -1},
        {"33 candidates", [](GridFilterGeometry &, GridFilterParams &p) {
             p.mode = 3;
             p.candidateCount = 33;
         }, -1},
        {"7 peaks are taken as 6", [](GridFilterGeometry &, GridFilterParams &p) { p.peakCount = 7; }, 0},
        {"region outside the image", [](GridFilterGeometry &g, GridFilterParams &) { g.x0 = 1; }, -1},
        {"line longer than the line transform", [](GridFilterGeometry &g, GridFilterParams &) { g.lineLength = kN - 2; }, -1},
        {"odd detection length", [](GridFilterGeometry &g, GridFilterParams &) { g.detectionLength = kN + 1; }, -1},
        {"region rows longer than the detection transform", [](GridFilterGeometry &g, GridFilterParams &) {
             // Refused for mode 2, whose detection needs whole rows of 1024 samples; modes 6 and 7
             // accept the same 512 in the detection test because they look at a central square.
             g.detectionLength = kN / 2;
         }, -1},
    };
    for (const Case &c : cases) {
        GridFilterGeometry g = GridLineFilter::GeometryFor(kN, kN);
        GridFilterParams p = Mode(2);
        c.change(g, p);
        GridLineFilter f;
        EXPECT_EQ(f.SetUp(g, p), c.result) << c.name;
        // A refused setup leaves the filter not ready.
        EXPECT_EQ(f.Ready(), c.result == 0) << c.name;
        if (c.result == 0) {
            // Too many peaks are no error: the stored count is reduced, and the value is read back
            // from the filter here.
            EXPECT_LE(f.params().peakCount, 6);
        }
    }
}

TEST(GridLineFilter, SettingsMapping) {
    GridLineSettings s;
    GridLineFilter f;
    ASSERT_EQ(f.SetUpFromSettings(s, 2, 1000, 600), 0);
    // The detection length follows the longer side, 1000 of 1000 x 600.
    EXPECT_EQ(f.geometry().detectionLength, 1000);
    EXPECT_EQ(f.geometry().regionWidth, 1000);
    EXPECT_EQ(f.params().peakCount, 1);
    EXPECT_EQ(f.params().searchStart, 220);
    EXPECT_DOUBLE_EQ(f.params().notchWidth, 0.00125);
    s.Cfg_GrMaxPeaks = 8;
    s.Cfg_GrLineRange = 300;
    s.Cfg_GrScratchLine = 40;
    s.Cfg_GrDropRange = 0.002;
    s.Cfg_GrRingingMethod = 1;
    const GridFilterParams p = GridLineFilter::ParamsFromSettings(s, 3);
    EXPECT_EQ(p.mode, 3);
    // The 8 peaks asked for are cut to 6, the same limit SetUp applies.
    EXPECT_EQ(p.peakCount, 6);
    EXPECT_EQ(p.searchStart, 300);
    EXPECT_EQ(p.exclusionHalfWidth, 40);
    EXPECT_DOUBLE_EQ(p.notchWidth, 0.002);
    EXPECT_EQ(p.redetect, 1);
    // A length of 1001 is raised to 1008 = 16 x 63, so the transform still holds the whole line,
    // while 3072 is kept as it is.
    EXPECT_EQ(GridLineFilter::TransformLength(1001), 1008);
    EXPECT_EQ(GridLineFilter::TransformLength(3072), 3072);
}

// Shows that filters share no state. Two other filters give the reference results one after the
// other, then one and two run at the same time with different modes and images and must reproduce
// them.
TEST(GridLineFilter, OwnersAreIndependent) {
    GridLineFilter one, two;
    ASSERT_EQ(one.SetUp(GridLineFilter::GeometryFor(kN, kN), Mode(2)), 0);
    ASSERT_EQ(two.SetUp(GridLineFilter::GeometryFor(kN, kN), Mode(3)), 0);
    const std::vector<uint16_t> a = GridImage(300, 1), b = GridImage(450, 2);
    std::vector<uint16_t> as = a, bs = b;
    {
        // These two are destroyed at the end of the block while one and two are already set up, so
        // their clean-up must not take anything from the others.
        GridLineFilter s1, s2;
        ASSERT_EQ(s1.SetUp(GridLineFilter::GeometryFor(kN, kN), Mode(2)), 0);
        ASSERT_EQ(s2.SetUp(GridLineFilter::GeometryFor(kN, kN), Mode(3)), 0);
        s1.Apply(as.data());
        s2.Apply(bs.data());
    }
    std::vector<uint16_t> ar = a, br = b;
    std::thread t1([&] { one.Apply(ar.data()); });
    std::thread t2([&] { two.Apply(br.data()); });
    // Both threads have to end before the images they write are read.
    t1.join();
    t2.join();
    EXPECT_EQ(ar, as);
    EXPECT_EQ(br, bs);
    one.Release();
    EXPECT_TRUE(two.Ready());
    // Apply works in place, so the input is restored before the second run. The result has to be
    // the same although the other filter has been released.
    br = b;
    two.Apply(br.data());
    EXPECT_EQ(br, bs);
}

}  // namespace

TEST(GridLineFilter, ColumnLinesGiveTheTransposedResultOfRowLines) {
    // Rows and columns are filtered alike, so an image with a grid along its columns gives the
    // transpose of what its transpose gives with the grid along the rows: detection spectra,
    // frequencies and every pixel. Odd sizes and an offset region leave partial blocks of
    // columns and rows; the region's columns span several column blocks.
    const int W = 203, H = 77;
    GridFilterGeometry g = GridLineFilter::GeometryFor(W, H);
    // The region covers columns 3 to 197 and rows 2 to 73, leaving a border on every side that
    // must come through in both images alike.
    g.x0 = 3;
    g.y0 = 2;
    g.regionWidth = W - 8;
    g.regionHeight = H - 5;
    // Only the sides and offsets are swapped. Detection and line lengths stay the same, so both
    // filters use the same frequency bins and can be compared exactly.
    GridFilterGeometry t = g;
    std::swap(t.width, t.height);
    std::swap(t.x0, t.y0);
    std::swap(t.regionWidth, t.regionHeight);
    std::vector<uint16_t> image(std::size_t(W) * H), transposed(image.size());
    uint32_t state = 5;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            state = state * 1664525u + 1013904223u;
            // The strong wave runs down the columns at 0.31 cycles per sample. The one along the
            // rows is weaker and slow, 0.05 / 2π or about 0.008 cycles, so orientation 2 has to
            // win.
            const double v = 3000 + 120 * std::sin(2 * M_PI * 0.31 * y) + 20 * std::sin(0.05 * x) + (state >> 27);
            // The pixel is rounded once and stored in both images, so they are exact transposes
            // from the start.
            image[std::size_t(y) * W + std::size_t(x)] = transposed[std::size_t(x) * H + std::size_t(y)] =
                uint16_t(std::lround(v));
        }
    const std::vector<uint16_t> before = image;
    GridFilterParams p = Mode(2);
    p.searchStart = 10;
    GridLineFilter columns, rows;
    ASSERT_EQ(columns.SetUp(g, p), 0);
    ASSERT_EQ(rows.SetUp(t, p), 0);
    columns.Apply(image.data());
    rows.Apply(transposed.data());
    ASSERT_EQ(columns.Orientation(), 2);
    ASSERT_EQ(rows.Orientation(), 1);
    EXPECT_EQ(columns.Frequencies()[0], rows.Frequencies()[0]);
    const int K = g.detectionLength / 2;
    for (int k = 0; k < K; ++k) {
        // The row spectrum of one filter is the column spectrum of the other. Exact equality means
        // both directions have to do their sums in the same order.
        ASSERT_EQ(columns.RowSpectrum()[k], rows.ColumnSpectrum()[k]) << k;
        ASSERT_EQ(columns.ColumnSpectrum()[k], rows.RowSpectrum()[k]) << k;
    }
    // The frequency 0.31 need not fall on a bin, so two bins of error are allowed.
    EXPECT_NEAR(columns.Frequencies()[0], 0.31, 2.0 / g.detectionLength);
    int changed = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint16_t a = image[std::size_t(y) * W + std::size_t(x)];
            ASSERT_EQ(a, transposed[std::size_t(x) * H + std::size_t(y)]) << x << ", " << y;
            changed += a != before[std::size_t(y) * W + std::size_t(x)];
        }
    // More than half of the region, 195 x 72 / 2 = 7020 pixels, has to change; two untouched
    // images would be transposes as well.
    EXPECT_GT(changed, g.regionWidth * g.regionHeight / 2);  // the grid was notched
}
